/*
 * Sizes, places and paints, with cairo, a push button, a toggle shown as a checkbox or a switch,
 * and a spinner. Style, control size and enabled state come from each node's environment. Button
 * and toggle hold one child, the label at index 0, which mounting creates or guarantees and gives
 * an environment; measuring, placing and drawing then index it directly, so mounting has to come
 * first. Placing stores the frame that drawing reads, so it has to precede drawing. Metrics are
 * looked up again in each pass instead of being stored, so the passes must keep using the same
 * helpers to agree.
 */
#include <algorithm>
#include <cmath>

#include "ui/Nodes.h"

namespace ui {

namespace {

using platform::Appearance;

bool dark(const DrawContext& dc) { return dc.appearance == Appearance::darkAqua; }

Font controlFont(ControlSize size) {
    switch (size) {
        case ControlSize::mini: return Font::system(9);
        case ControlSize::small: return Font::system(11);
        case ControlSize::regular:
        case ControlSize::large: return Font::body();
    }
    return Font::body();
}

// Shared by measuring, placing, drawing and chrome(), so a changed value moves the label and the
// bezel together.
struct PushMetrics {
    double height, padH, radius;
};

PushMetrics pushMetrics(ControlSize size) {
    switch (size) {
        case ControlSize::mini: return {15, 6, 3.5};
        case ControlSize::small: return {19, 8, 4.5};
        case ControlSize::regular: return {22, 10, 5.5};
        case ControlSize::large: return {28, 12, 6.5};
    }
    // Reached only by a value that matches no enumerator; it gets the regular metrics.
    return {22, 10, 5.5};
}

// Needs both a matching pressed key and the pointer inside the frame, so dragging off a held
// button drops the pressed look and dragging back restores it.
bool isPressed(const Node& n) {
    const HostState* h = n.host;
    return h && h->pressedKey == n.key() && h->pointer && n.frame.contains(*h->pointer);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Buttons

bool ButtonNode::isPlain() const {
    return env && (env->buttonStyle == ButtonStyle::plain || env->buttonStyle == ButtonStyle::borderless);
}

void ButtonNode::mountChildren(Mounter& m) {
    // Guarantees children[0], which the methods below use without checking.
    if (children.empty()) children.push_back(std::make_shared<EmptyNode>());
    std::shared_ptr<const Environment> labelEnv = env;
    if (!isPlain()) {
        // The environment is shared and const, so the label gets its own copy to change. A plain
        // button skips this and its label inherits the surrounding font and colour.
        auto e = std::make_shared<Environment>(*env);
        e->font = controlFont(env->controlSize);
        bool prominent = shortcut == KeyboardShortcut::defaultAction && env->enabled;
        // Disabled is tested first, so a disabled default button gets the tertiary colour. White
        // is meant for the accent fill, so this condition must match the one in draw().
        e->foreground = !env->enabled ? Color::tertiary() : prominent ? Color::white() : Color::primary();
        e->lineLimit = 1;
        labelEnv = e;
    }
    mountChild(0, "label", m, labelEnv);
}

// Only horizontal insets are reported; the vertical room comes from the minimum height in
// measure().
EdgeInsets ButtonNode::chrome() const {
    if (isPlain()) return {};
    PushMetrics pm = pushMetrics(env->controlSize);
    return {0, pm.padH, 0, pm.padH};
}

base::Size ButtonNode::measure(Proposal p) {
    if (isPlain()) return children[0]->sizeFor(p);
    PushMetrics pm = pushMetrics(env->controlSize);
    // A regular button offered 100 passes 80 to its label. With no width offered, the label's
    // width stays open too, and height is left open in both cases.
    Proposal inner{p.width ? std::optional<double>(std::max(0.0, *p.width - 2 * pm.padH)) : std::nullopt, std::nullopt};
    base::Size c = children[0]->sizeFor(inner);
    // The metric height is a minimum: at regular size a label 16 high gives 22, while one 30 high
    // gives 34.
    return {c.width + 2 * pm.padH, std::max(pm.height, c.height + 4)};
}

void ButtonNode::place(base::Rect r) {
    frame = r;
    if (isPlain()) {
        children[0]->place(r);
        return;
    }
    PushMetrics pm = pushMetrics(env->controlSize);
    base::Rect inner{r.x() + pm.padH, r.y(), std::max(0.0, r.width() - 2 * pm.padH), r.height()};
    // The label is measured again at the final inner width, which may differ from the width
    // proposed earlier, and then centred.
    children[0]->place(aligned(inner, children[0]->sizeFor({inner.width(), std::nullopt}), Alignment::center));
}

// A plain button counts only where its label draws; a bezelled one answers for its whole frame,
// padding included.
bool ButtonNode::drawsAt(base::Point p) const {
    if (isPlain()) return children[0]->drawsAt(p);
    return frame.contains(p);
}

void ButtonNode::draw(DrawContext& dc) {
    cairo_t* cr = dc.cr;
    bool pressed = enabled() && isPressed(*this);
    if (isPlain()) {
        if (pressed) {
            // Grouping fades the label as one picture. Fading its parts separately would let
            // overlaps show through.
            cairo_push_group(cr);
            children[0]->draw(dc);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, 0.7);
        } else {
            children[0]->draw(dc);
        }
        return;
    }
    PushMetrics pm = pushMetrics(env->controlSize);
    // The bezel keeps its metric height, centred, however tall the frame is: at regular size a
    // frame from 0 to 40 gives 9 to 31, then 10 to 30 after the inset.
    base::Rect body{frame.x(), frame.midY() - pm.height / 2, frame.width(), pm.height};
    body = body.insetBy(0, 1);  // room for the bezel's shadow
    bool prominent = shortcut == KeyboardShortcut::defaultAction && enabled();
    // Shadow and rim.
    paint::roundedRect(cr, body.offsetBy(0, 0.5), pm.radius);
    paint::setColour(cr, dark(dc) ? RGBA{0, 0, 0, 0.25} : RGBA{0, 0, 0, 0.12});
    cairo_fill(cr);
    if (prominent) {
        RGBA accent = Color::accent().resolve(dc.appearance);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, body.minY(), 0, body.maxY());
        // At rest the gradient runs from slightly lighter than the accent down to the accent
        // itself; pressed, both ends are darker.
        double lift = pressed ? -0.08 : 0.06;
        cairo_pattern_add_color_stop_rgb(g, 0, std::min(1.0, accent.r + lift), std::min(1.0, accent.g + lift), std::min(1.0, accent.b + lift));
        cairo_pattern_add_color_stop_rgb(g, 1, accent.r + (pressed ? -0.1 : 0), accent.g + (pressed ? -0.1 : 0), accent.b + (pressed ? -0.1 : 0));
        paint::roundedRect(cr, body, pm.radius);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this releases only the one
        // created here.
        cairo_pattern_destroy(g);
    } else {
        // Pressing lightens the face in dark mode and greys it in light mode.
        RGBA face = dark(dc) ? RGBA{1, 1, 1, pressed ? 0.36 : 0.25} : (pressed ? RGBA::rgb8(224, 224, 224) : RGBA{1, 1, 1, 1});
        if (dark(dc)) {
            // An opaque base first, so the face reads the same over any background.
            paint::roundedRect(cr, body, pm.radius);
            paint::setColour(cr, RGBA::rgb8(50, 50, 50));
            cairo_fill(cr);
        }
        paint::roundedRect(cr, body, pm.radius);
        paint::setColour(cr, face);
        cairo_fill(cr);
        // Insetting by half the line width keeps the outer edge of the stroke on the body's edge.
        paint::roundedRect(cr, body.insetBy(0.25, 0.25), pm.radius);
        paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.08} : RGBA{0, 0, 0, 0.1});
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
    }
    children[0]->draw(dc);
}

void ButtonNode::describe(InspectNode& n) const {
    n.text = title;
    // Reports the shortcut even when the button is disabled, unlike the accent look.
    n.isDefault = shortcut == KeyboardShortcut::defaultAction;
}

// ---------------------------------------------------------------------------------------------
// Toggles

namespace {
constexpr double kLabelGap = 8;
constexpr double kCheckboxGap = 6;
}  // namespace

// The automatic style becomes a switch only inside a form; an explicit checkbox stays one there.
bool ToggleNode::usesSwitch() const {
    return env && (env->toggleStyle == ToggleStyle::switchStyle ||
                   (env->toggleStyle == ToggleStyle::automatic && env->inForm));
}

base::Size ToggleNode::controlSize() const {
    if (!usesSwitch()) return env->controlSize == ControlSize::small ? base::Size{12, 12} : base::Size{14, 14};
    switch (env->controlSize) {
        case ControlSize::mini: return {22, 13};
        case ControlSize::small: return {26, 15};
        default: return {32, 18};
    }
}

void ToggleNode::mountChildren(Mounter& m) {
    // The label is an ordinary text, so it wraps and inspects as one.
    auto text = std::make_shared<TextNode>();
    text->text = label;
    // Assigning the list, not appending, keeps the label at index 0 when mounting happens again.
    children = {text};
    auto e = std::make_shared<Environment>(*env);
    if (!env->enabled) e->foreground = Color::tertiary();
    mountChild(0, "label", m, e);
}

base::Size ToggleNode::measure(Proposal p) {
    base::Size c = controlSize();
    double gap = usesSwitch() ? kLabelGap : kCheckboxGap;
    std::optional<double> labelWidth;
    // A regular checkbox offered 100 leaves 100 - 14 - 6 = 80 for the label. An absent or infinite
    // width leaves the label unconstrained.
    if (p.width && std::isfinite(*p.width)) labelWidth = std::max(0.0, *p.width - c.width - gap);
    base::Size l = label.empty() ? base::Size{} : children[0]->sizeFor({labelWidth, std::nullopt});
    // An empty label drops the gap as well, leaving just the control's width.
    double w = c.width + (label.empty() ? 0 : gap + l.width);
    // In a form the switch sits at the trailing edge of the row.
    if (usesSwitch() && env->inForm && p.width && std::isfinite(*p.width)) w = std::max(w, *p.width);
    return {w, std::max(c.height, l.height)};
}

// Switches sit at the trailing edge and checkboxes at the leading edge; place() puts the label on
// the opposite side, so the two must change together.
base::Rect ToggleNode::controlRect() const {
    base::Size c = controlSize();
    double x = usesSwitch() ? frame.maxX() - c.width : frame.x();
    return {x, frame.midY() - c.height / 2, c.width, c.height};
}

void ToggleNode::place(base::Rect r) {
    frame = r;
    base::Size c = controlSize();
    double gap = usesSwitch() ? kLabelGap : kCheckboxGap;
    double room = std::max(0.0, r.width() - c.width - gap);
    base::Size l = children[0]->sizeFor({room, std::nullopt});
    double x = usesSwitch() ? r.x() : r.x() + c.width + gap;
    // Capping the width at the remaining room keeps the label's frame off the control.
    children[0]->place({x, r.midY() - l.height / 2, std::min(l.width, room), l.height});
}

void ToggleNode::draw(DrawContext& dc) {
    cairo_t* cr = dc.cr;
    bool on = isOn.get();
    base::Rect c = controlRect();
    // The control is painted as a group so the disabled fade applies once to the finished picture,
    // not to track and knob separately. The group also confines the line width, cap and join set
    // below.
    cairo_push_group(cr);
    RGBA accent = Color::accent().resolve(dc.appearance);
    if (usesSwitch()) {
        paint::roundedRect(cr, c, c.height() / 2, false);
        paint::setColour(cr, on ? accent : dark(dc) ? RGBA{1, 1, 1, 0.16} : RGBA{0, 0, 0, 0.09});
        cairo_fill(cr);
        if (!on) {
            paint::roundedRect(cr, c.insetBy(0.25, 0.25), c.height() / 2, false);
            paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.06} : RGBA{0, 0, 0, 0.06});
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
        // The knob keeps a margin of 1 on each side: in a 32 by 18 switch it is 16 across and its
        // left edge moves from x + 1 to x + 15.
        double d = c.height() - 2;
        double kx = on ? c.maxX() - 1 - d : c.x() + 1;
        // Knob with a soft shadow.
        cairo_new_path(cr);
        // Slightly larger and half a unit lower than the knob painted over it, so only a thin rim
        // shows.
        cairo_arc(cr, kx + d / 2, c.y() + 1 + d / 2 + 0.5, d / 2 + 0.25, 0, 2 * M_PI);
        paint::setColour(cr, {0, 0, 0, 0.18});
        cairo_fill(cr);
        cairo_new_path(cr);
        cairo_arc(cr, kx + d / 2, c.y() + 1 + d / 2, d / 2, 0, 2 * M_PI);
        paint::setColour(cr, dark(dc) ? RGBA::rgb8(230, 230, 230) : RGBA{1, 1, 1, 1});
        cairo_fill(cr);
    } else {
        paint::roundedRect(cr, c, 3.5, false);
        if (on) {
            paint::setColour(cr, accent);
            cairo_fill(cr);
            cairo_new_path(cr);
            // Tick points are fractions of the box, so the shape scales with the control size.
            cairo_move_to(cr, c.x() + c.width() * 0.24, c.y() + c.height() * 0.52);
            cairo_line_to(cr, c.x() + c.width() * 0.43, c.y() + c.height() * 0.71);
            cairo_line_to(cr, c.x() + c.width() * 0.77, c.y() + c.height() * 0.30);
            cairo_set_line_width(cr, 1.8);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            paint::setColour(cr, {1, 1, 1, 1});
            cairo_stroke(cr);
        } else {
            paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.12} : RGBA{1, 1, 1, 1});
            cairo_fill(cr);
            paint::roundedRect(cr, c.insetBy(0.25, 0.25), 3.5, false);
            paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.18} : RGBA{0, 0, 0, 0.25});
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, enabled() ? 1.0 : 0.45);
    // Drawn outside the group, since a disabled label is already dimmed by its tertiary colour.
    children[0]->draw(dc);
}

void ToggleNode::describe(InspectNode& n) const {
    n.text = label;
    n.isOn = isOn.get();
}

// ---------------------------------------------------------------------------------------------
// Spinner

base::Size SpinnerNode::measure(Proposal) {
    // The proposal is ignored; only the control size decides.
    switch (env->controlSize) {
        case ControlSize::mini: return {10, 10};
        case ControlSize::small: return {16, 16};
        default: return {32, 32};
    }
}

void SpinnerNode::draw(DrawContext& dc) {
    constexpr int kSpokes = 12;
    cairo_t* cr = dc.cr;
    double d = std::min(frame.width(), frame.height());
    // At 32 across the stroke is 2.88 wide; at 10 it would be 0.9 and is raised to 1.
    double outer = d / 2, inner = d * 0.24, width = std::max(1.0, d * 0.09);
    RGBA c = Color::secondary().resolve(dc.appearance);
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    for (int i = 0; i < kSpokes; ++i) {
        // Starts at the top and steps 30 degrees per spoke.
        double angle = -M_PI / 2 + i * 2 * M_PI / kSpokes;
        // Falls from 1.0 at the first spoke to 0.3125 at the last. Multiplying by 0.75 first keeps
        // the division in floating point.
        double alpha = 0.25 + 0.75 * (kSpokes - i) / kSpokes;  // the head of the sweep is darkest
        cairo_new_path(cr);
        cairo_move_to(cr, frame.midX() + std::cos(angle) * inner, frame.midY() + std::sin(angle) * inner);
        // The round cap adds half the line width, so stopping short by that much puts the tip
        // exactly at the outer radius.
        cairo_line_to(cr, frame.midX() + std::cos(angle) * (outer - width / 2),
                      frame.midY() + std::sin(angle) * (outer - width / 2));
        // An opaque colour gets plain alpha; a translucent one is lifted, so 0.5 at full strength
        // becomes 0.65.
        paint::setColour(cr, c.withAlpha(c.a * alpha + (1 - c.a) * alpha * 0.3));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace ui
