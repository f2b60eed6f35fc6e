/*
 * Turns a tree of view values into placed, drawable nodes and keeps the state that outlives each
 * tree. Mounting comes first: it walks down from the root handing nodes their path, environment
 * and host, and component bodies run during it, so layout can only follow. In layout, sizeFor
 * passes proposals down and sizes back up, then place hands final rectangles down, asking sizeFor
 * again and relying on its cache. Drawing reads the frames and environments those passes left.
 * State slots are keyed by the same paths, so changing how a path is formed makes views lose their
 * state.
 */
#include "ui/Nodes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ui/HostingView.h"
#include "ui/Scope.h"
#include "ui/Symbols.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// State

std::shared_ptr<std::any> StateStore::slot(const std::string& key, const std::function<std::any()>& initial) {
    // Marking comes before the lookup, so an existing slot also counts as used and survives
    // endRebuild. The initial value is computed only when the key is new; later rebuilds get the
    // stored one.
    touched_.insert(key);
    auto it = slots_.find(key);
    if (it == slots_.end()) it = slots_.emplace(key, std::make_shared<std::any>(initial())).first;
    return it->second;
}

void StateStore::keepUnder(const std::string& path) {
    // State keys are a place's key (its path, ':' and a depth) and a name; the places below
    // it extend its path with '/'.
    for (const char* next : {":", "/"}) {
        // Two prefixes rather than the bare path keep out siblings whose names merely start alike:
        // for "/0/#a" they match "/0/#a:0#x" and "/0/#a/1:0#y" but not "/0/#ab:0#x". The map is
        // sorted, so the matches are contiguous and the scan stops at the first key without the
        // prefix.
        std::string prefix = path + next;
        for (auto it = slots_.lower_bound(prefix); it != slots_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
            touched_.insert(it->first);
    }
}

// Relies on beginRebuild having cleared the marks and on every surviving place having called slot
// or keepUnder since. Slots are shared pointers, so erasing one here does not destroy a value that
// something else still holds.
void StateStore::endRebuild() {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (touched_.count(it->first)) ++it;
        else it = slots_.erase(it);
    }
}

// The prefix is the component's key, so a state named "open" in the component at "/0" and chain
// depth 1 is stored under "/0:1#open". Two components with the same state name therefore never
// share a slot.
std::shared_ptr<std::any> Scope::slotFor(const std::string& name, const std::function<std::any()>& initial) {
    return store_->slot(path_ + "#" + name, initial);
}

// The path passed on is the component's key, which selects the overload that rebuilds that
// component alone.
void Scope::notifyChanged(StateStore* store, const std::string& path) {
    if (store && store->host) store->host->setNeedsRebuild(path);
}

// ---------------------------------------------------------------------------------------------
// Mounting and the node basics

void Node::mount(std::shared_ptr<Node>& slot, const std::string& path, int chain,
                 std::shared_ptr<const Environment> env, Mounter& m) {
    // A null child becomes an empty node, so that later passes can use the slot without a check.
    if (!slot) slot = std::make_shared<EmptyNode>();
    // A view value placed twice, kept across rebuilds or shown by two hosting views: each
    // place after the first gets its own nodes, so that no tree shares a node with another.
    if (slot->mountedGeneration != -1) slot = slot->clone();
    // The fields must be set before mountChildren, which derives the children's paths and
    // environments from them. Setting the generation also marks the node as used: a clone still
    // points to the original's children, and their marks make them get cloned in turn.
    slot->mountedGeneration = m.generation;
    slot->path = path;
    slot->chain = chain;
    slot->env = std::move(env);
    slot->host = m.host;
    slot->frame = {};
    slot->mountChildren(m);
}

void Node::mountChild(std::size_t index, const std::string& segment, Mounter& m,
                      std::shared_ptr<const Environment> childEnv) {
    // A child starts a new place, so its chain depth restarts at 0. It shares this node's
    // environment object unless given another.
    mount(children[index], path + "/" + segment, 0, childEnv ? std::move(childEnv) : env, m);
}

void Node::mountChildren(Mounter& m) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        // An explicit id replaces the index in the path. Below "/0", the child at index 2 with id
        // "a" gets "/0/#a" and keeps its state when it moves among its siblings; without an id it
        // gets "/0/2", and its state belongs to the position.
        std::string id = children[i] ? explicitIDOf(*children[i]) : "";
        mountChild(i, id.empty() ? std::to_string(i) : "#" + id, m);
    }
}

void mountRoot(std::shared_ptr<Node>& root, const Environment& env, Mounter& m) {
    // The local type derives from Node only to reach the protected static mount; it is never
    // instantiated.
    struct Access : Node {
        static void run(std::shared_ptr<Node>& r, std::shared_ptr<const Environment> e, Mounter& mm) {
            mount(r, "", 0, std::move(e), mm);
        }
    };
    // The root's path is empty, so its children's paths begin with "/". The environment is copied,
    // so later changes to the caller's do not reach this tree until it is mounted again.
    Access::run(root, std::make_shared<Environment>(env), m);
}

// Searches from the outside in, so the outermost id wins. It stops at the first node that is not a
// modifier, so the id of a child inside a stack is not taken for the stack's own.
std::string explicitIDOf(const Node& node) {
    const Node* n = &node;
    while (n) {
        if (!n->explicitID.empty()) return n->explicitID;
        auto* w = dynamic_cast<const WrapperNode*>(n);
        if (!w || w->children.empty()) break;
        n = w->children[0].get();
    }
    return {};
}

// Results hold for one layout generation, so whatever changes a size must also advance the host's
// layoutGeneration, or the old size is returned. The cache matters because stacks probe a child
// several times, and nested stacks would multiply that at every level. An absent dimension and 0
// are different proposals and are cached apart.
base::Size Node::sizeFor(Proposal p) {
    int gen = host ? host->layoutGeneration : 0;
    if (gen != cacheGeneration_) {
        cache_.clear();
        cacheGeneration_ = gen;
    }
    for (const auto& [proposal, size] : cache_)
        if (proposal == p) return size;
    base::Size s = measure(p);
    cache_.emplace_back(p, s);
    return s;
}

void Node::place(base::Rect r) {
    frame = r;
    for (auto& c : children) c->place(r);
}

void Node::draw(DrawContext& dc) {
    for (auto& c : children) c->draw(dc);
}

bool Node::drawsAt(base::Point p) const {
    for (const auto& c : children)
        if (c->drawsAt(p)) return true;
    return false;
}

void visit(Node& node, const std::function<void(Node&)>& fn) {
    fn(node);
    for (auto& c : node.children)
        if (c) visit(*c, fn);
}

void WrapperNode::mountChildren(Mounter& m) {
    if (children.empty()) children.push_back(std::make_shared<EmptyNode>());
    // The environment is shared with the child when nothing changes. Otherwise a copy is modified,
    // because siblings and ancestors may hold the same object.
    std::shared_ptr<const Environment> childEnv = env;
    if (changesEnvironment()) {
        auto e = std::make_shared<Environment>(*env);
        modifyEnvironment(*e);
        childEnv = e;
    }
    // A modifier and its content are one place, so the path stays the same and only the depth
    // grows. The depth keeps their keys distinct: "/0:0" for the outer modifier, "/0:1" for what
    // it wraps.
    mount(children[0], path, chain + 1, childEnv, m);
}

namespace {

// The view at the end of a chain of modifiers.
Node* innermost(Node* n) {
    while (auto* w = dynamic_cast<WrapperNode*>(n)) {
        if (w->children.empty()) break;
        n = w->children[0].get();
    }
    return n;
}

bool isEmptyView(Node* n) { return dynamic_cast<EmptyNode*>(innermost(n)) != nullptr; }

double mainOf(Axis a, base::Size s) { return a == Axis::horizontal ? s.width : s.height; }
double crossOf(Axis a, base::Size s) { return a == Axis::horizontal ? s.height : s.width; }
// Puts main and cross lengths back into width and height, so the stack code can be written once
// for both axes.
Proposal along(Axis a, std::optional<double> main, std::optional<double> cross) {
    return a == Axis::horizontal ? Proposal{main, cross} : Proposal{cross, main};
}

double alignOffset(HorizontalAlignment a, double room, double size) {
    switch (a) {
        case HorizontalAlignment::leading: return 0;
        // Negative when the view is larger than its room: size 30 in room 10 gives -10, so it
        // overflows equally on both sides.
        case HorizontalAlignment::center: return (room - size) / 2;
        case HorizontalAlignment::trailing: return room - size;
    }
    return 0;
}
double alignOffset(VerticalAlignment a, double room, double size) {
    switch (a) {
        case VerticalAlignment::top: return 0;
        case VerticalAlignment::center: return (room - size) / 2;
        case VerticalAlignment::bottom: return room - size;
    }
    return 0;
}

}  // namespace

base::Rect aligned(base::Rect room, base::Size size, Alignment a) {
    return {room.x() + alignOffset(a.horizontal, room.width(), size.width),
            room.y() + alignOffset(a.vertical, room.height(), size.height), size.width, size.height};
}

// ---------------------------------------------------------------------------------------------
// Stacks

std::vector<Node*> StackNode::laidOut() const {
    // Empty views are left out even under modifiers, so they take neither room nor spacing. The
    // vectors in distribute, measure and place are indexed by this list, not by children.
    std::vector<Node*> out;
    for (const auto& c : children)
        if (!isEmptyView(c.get())) out.push_back(c.get());
    return out;
}

void StackNode::mountChildren(Mounter& m) {
    Node::mountChildren(m);
    // Must follow mounting, which may replace a child with a clone; an axis set earlier could go
    // to a node another tree uses. Looking through modifiers lets a padded spacer learn its axis
    // too.
    for (auto& c : children) {
        Node* inner = innermost(c.get());
        if (auto* s = dynamic_cast<SpacerNode*>(inner)) s->axis = axis;
        if (auto* d = dynamic_cast<DividerNode*>(inner)) d->axis = axis;
    }
}

// Offers the space along the axis to the least flexible children first, each an equal share
// of what is left, as the system's stacks do.
std::vector<double> StackNode::distribute(Proposal p, std::vector<base::Size>* sizes) {
    auto kids = laidOut();
    std::size_t n = kids.size();
    std::vector<double> mains(n, 0);
    std::vector<base::Size> out(n);
    if (n == 0) {
        if (sizes) *sizes = out;
        return mains;
    }
    std::optional<double> mainProposal = axis == Axis::horizontal ? p.width : p.height;
    std::optional<double> crossProposal = axis == Axis::horizontal ? p.height : p.width;
    double spacingTotal = spacing * static_cast<double>(n - 1);
    // With no length to share out, children answer their ideal lengths and spacers are not treated
    // apart.
    if (!mainProposal) {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = kids[i]->sizeFor(along(axis, std::nullopt, crossProposal));
            mains[i] = mainOf(axis, out[i]);
        }
    } else {
        std::vector<double> flexibility(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Flexibility is the difference between the answers to no room and to endless room. A
            // child of fixed length scores 0; one that takes whatever it is offered scores
            // infinity and goes last.
            double least = mainOf(axis, kids[i]->sizeFor(along(axis, 0.0, crossProposal)));
            double most = mainOf(axis, kids[i]->sizeFor(along(axis, infinity, crossProposal)));
            flexibility[i] = most - least;
        }
        // Spacers hold only their minimum until every other child has had its share; then
        // they divide what is left.
        std::vector<std::size_t> order, spacers;
        double spacerMinimum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (auto* sp = dynamic_cast<SpacerNode*>(innermost(kids[i]))) {
                spacers.push_back(i);
                spacerMinimum += mainOf(axis, kids[i]->sizeFor(along(axis, 0.0, crossProposal)));
                (void)sp;
            } else {
                order.push_back(i);
            }
        }
        // Stable, so equally flexible children are served in their order in the stack.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });
        // For example, 200 points with spacing 10 and three children leave 180. A child fixed at
        // 40 is offered 60 and takes 40, and two fully flexible ones then get 70 each. Had the
        // fixed one needed 100, they would get 40 each.
        double remaining = *mainProposal - spacingTotal - spacerMinimum;
        std::size_t left = order.size();
        for (std::size_t idx : order) {
            // Once children have taken more than there is, the rest are offered 0, never a
            // negative length. They may still answer more, and the stack then overflows.
            double share = std::max(0.0, remaining / static_cast<double>(left));
            out[idx] = kids[idx]->sizeFor(along(axis, share, crossProposal));
            mains[idx] = mainOf(axis, out[idx]);
            remaining -= mains[idx];
            --left;
        }
        // The reserved minimum goes back into the pool before spacers divide it. In 200 points
        // without spacing, texts of 50 and 30 and a spacer of minimum 8 leave 192 - 80 = 112, plus
        // 8, so the spacer gets 120.
        remaining += spacerMinimum;
        left = spacers.size();
        for (std::size_t idx : spacers) {
            double share = std::max(0.0, remaining / static_cast<double>(left));
            out[idx] = kids[idx]->sizeFor(along(axis, share, crossProposal));
            mains[idx] = mainOf(axis, out[idx]);
            remaining -= mains[idx];
            --left;
        }
    }
    if (sizes) *sizes = out;
    return mains;
}

base::Size StackNode::measure(Proposal p) {
    auto kids = laidOut();
    if (kids.empty()) return {};
    // Without an axis the children lie on top of each other: each gets the full proposal, and the
    // largest width and height count, possibly from different children.
    if (axis == Axis::none) {
        base::Size s;
        for (Node* k : kids) {
            base::Size c = k->sizeFor(p);
            s.width = std::max(s.width, c.width);
            s.height = std::max(s.height, c.height);
        }
        return s;
    }
    std::vector<base::Size> sizes;
    auto mains = distribute(p, &sizes);
    // The answer is the sum of what the children took, not the proposal, so a stack can be smaller
    // or larger than it was offered.
    double main = spacing * static_cast<double>(kids.size() - 1), cross = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        main += mains[i];
        cross = std::max(cross, crossOf(axis, sizes[i]));
    }
    return axis == Axis::horizontal ? base::Size{main, cross} : base::Size{cross, main};
}

void StackNode::place(base::Rect r) {
    frame = r;
    auto kids = laidOut();
    // Empty children still get a frame, of no size at the stack's origin, although they take no
    // part in the distribution.
    for (auto& c : children)
        if (isEmptyView(c.get())) c->place({r.origin, {0, 0}});
    if (axis == Axis::none) {
        for (Node* k : kids) k->place(aligned(r, k->sizeFor({r.width(), r.height()}), alignment));
        return;
    }
    // Shares out the final length afresh, since the parent may place the stack at a size other
    // than the one it measured.
    auto mains = distribute({r.width(), r.height()}, nullptr);
    double crossRoom = axis == Axis::horizontal ? r.height() : r.width();
    double pos = axis == Axis::horizontal ? r.x() : r.y();
    for (std::size_t i = 0; i < kids.size(); ++i) {
        // The child is asked again at its granted length for its matching cross size. The frame
        // keeps mains[i] along the axis, so positions agree with the distribution whatever this
        // answer says.
        base::Size s = kids[i]->sizeFor(along(axis, mains[i], crossRoom));
        if (axis == Axis::horizontal) {
            double y = r.y() + alignOffset(alignment.vertical, crossRoom, s.height);
            kids[i]->place({pos, y, mains[i], s.height});
        } else {
            double x = r.x() + alignOffset(alignment.horizontal, crossRoom, s.width);
            kids[i]->place({x, pos, s.width, mains[i]});
        }
        pos += mains[i] + spacing;
    }
}

// Along its axis a spacer takes everything offered, down to its minimum, and answers the minimum
// when nothing is proposed. Across it, it is 0 thick and does not enlarge the stack. Outside an
// axis it fills the proposal.
base::Size SpacerNode::measure(Proposal p) {
    switch (axis) {
        case Axis::horizontal: return {p.width ? std::max(minLength, *p.width) : minLength, 0};
        case Axis::vertical: return {0, p.height ? std::max(minLength, *p.height) : minLength};
        case Axis::none: return {p.width.value_or(0), p.height.value_or(0)};
    }
    return {};
}

base::Size DividerNode::measure(Proposal p) {
    // The axis is that of the enclosing stack, so the line runs across it: in a horizontal stack
    // it is 1 wide and as tall as proposed. Any other axis gives a horizontal line.
    if (axis == Axis::horizontal) return {1, p.height.value_or(0)};
    return {p.width.value_or(0), 1};
}

void DividerNode::draw(DrawContext& dc) {
    paint::setColour(dc.cr, Color::separator().resolve(dc.appearance));
    cairo_rectangle(dc.cr, frame.x(), frame.y(), frame.width(), frame.height());
    cairo_fill(dc.cr);
}

// ---------------------------------------------------------------------------------------------
// Text, images, shapes

base::Size TextNode::measure(Proposal p) {
    std::optional<double> width;
    // An infinite width, as a stack proposes when probing flexibility, is treated like none: the
    // text is measured without a width limit.
    if (p.width && std::isfinite(*p.width)) width = std::max(0.0, *p.width);
    base::Size s = paint::measureText(text, env->font, width, env->lineLimit);
    if (width) s.width = std::min(s.width, *width);
    // Whole points are rounded up so that the frame is not a fraction narrower than the text
    // needs. Rounding follows the limit, so the width may exceed a fractional proposal by less
    // than a point.
    return {std::ceil(s.width), std::ceil(s.height)};
}

void TextNode::draw(DrawContext& dc) {
    paint::drawText(dc.cr, text, env->font, frame, env->foreground.resolve(dc.appearance), env->lineLimit);
}

void TextNode::describe(InspectNode& n) const {
    n.text = text;
    n.font = paint::fontName(env->font);
    n.foreground = env->foreground.describe();
}

void ImageNode::mountChildren(Mounter&) {
    // The symbol is looked up at mount because its size and weight come from the environment's
    // font, which is not known earlier.
    if (!systemName.empty()) image = symbolImage(systemName, env->font.size, env->font.weight);
}

bool ImageNode::isTemplate() const {
    // An explicit setting wins. Without one, symbols and drawn images are tinted, a bitmap follows
    // its own flag, and other kinds keep their colours.
    switch (image.kind) {
        case base::ImageKind::symbol:
        case base::ImageKind::drawn: return templated.value_or(true);
        case base::ImageKind::bitmap: return templated.value_or(image.isTemplate);
        default: return templated.value_or(false);
    }
}

base::Size ImageNode::measure(Proposal p) {
    base::Size natural = image.size;
    if ((natural.width <= 0 || natural.height <= 0) && image.bitmap)
        natural = {double(image.bitmap->width), double(image.bitmap->height)};
    if (image.isEmpty()) natural = {};
    // A fixed-size image ignores the proposal and can overflow its parent.
    if (!resizable) return natural;
    if (mode == Mode::stretch || natural.width <= 0 || natural.height <= 0)
        return {p.width.value_or(natural.width), p.height.value_or(natural.height)};
    double ratio = natural.width / natural.height;
    if (!p.width && !p.height) return natural;
    // With one dimension proposed, the other follows from the ratio, in both fit and fill.
    if (!p.width) return {*p.height * ratio, *p.height};
    if (!p.height) return {*p.width, *p.width / ratio};
    double w = *p.width, h = *p.height;
    bool wider = w / h > ratio;  // the proposal is wider than the image
    if (std::isinf(w) && std::isinf(h)) return {w, h};
    // An image of 40 by 20 has ratio 2. Offered 100 by 100, the proposal is not wider, so fit
    // takes the full width for 100 by 50, and fill takes the full height for 200 by 100. Two
    // infinite lengths were returned above because their quotient is not a number.
    if (mode == Mode::fit ? wider : !wider) return {h * ratio, h};
    return {w, w / ratio};
}

void ImageNode::draw(DrawContext& dc) {
    if (image.isEmpty() || frame.isEmpty()) return;
    base::Rect r = frame;
    base::Size natural = image.size;
    if (resizable && mode != Mode::stretch && natural.width > 0 && natural.height > 0) {
        // The same 40 by 20 image filling a 100 by 100 frame is scaled by 5, the larger of 2.5 and
        // 5, and centred, so 50 points stick out on each side. The clip below cuts them off.
        double k = mode == Mode::fit ? std::min(frame.width() / natural.width, frame.height() / natural.height)
                                     : std::max(frame.width() / natural.width, frame.height() / natural.height);
        r = aligned(frame, {natural.width * k, natural.height * k}, Alignment::center);
    }
    std::optional<RGBA> tint;
    if (isTemplate()) tint = env->foreground.resolve(dc.appearance);
    cairo_save(dc.cr);
    cairo_rectangle(dc.cr, frame.x(), frame.y(), frame.width(), frame.height());
    cairo_clip(dc.cr);
    renderImage(dc.cr, image, r, tint);
    cairo_restore(dc.cr);
}

void ImageNode::describe(InspectNode& n) const {
    switch (image.kind) {
        case base::ImageKind::symbol: n.imageKind = "symbol"; break;
        case base::ImageKind::bitmap: n.imageKind = "bitmap"; break;
        case base::ImageKind::appIcon: n.imageKind = "appIcon"; break;
        case base::ImageKind::drawn: n.imageKind = "drawn"; break;
        case base::ImageKind::empty: n.imageKind = "empty"; break;
    }
    if (image.symbol) n.symbol = image.symbol->name;
    if (isTemplate()) n.foreground = env->foreground.describe();
}

base::Size ShapeNode::measure(Proposal p) { return {p.width.value_or(10), p.height.value_or(10)}; }

void ShapeNode::draw(DrawContext& dc) {
    if (colour.isClear() || frame.isEmpty()) return;
    RGBA c = colour.resolve(dc.appearance);
    if (strokeWidth) {
        double w = *strokeWidth;
        // Cairo centres a stroke on its path, so the path is inset by half the width to keep the
        // line inside the frame: a width of 2 insets by 1.
        paint::shapePath(dc.cr, shape, frame.insetBy(w / 2, w / 2));
        paint::setColour(dc.cr, c);
        cairo_set_line_width(dc.cr, w);
        cairo_stroke(dc.cr);
    } else {
        paint::fill(dc.cr, shape, frame, c);
    }
}

// ---------------------------------------------------------------------------------------------
// Modifiers

base::Size PaddingNode::measure(Proposal p) {
    double h = insets.leading + insets.trailing, v = insets.top + insets.bottom;
    // The child is offered what the insets leave, not less than 0, and an absent dimension stays
    // absent so that it still answers its ideal size. Offered 100 with 10 on each side, the child
    // sees 80; if it takes 50, the result is 70.
    Proposal inner{p.width ? std::optional<double>(std::max(0.0, *p.width - h)) : std::nullopt,
                   p.height ? std::optional<double>(std::max(0.0, *p.height - v)) : std::nullopt};
    base::Size s = child().sizeFor(inner);
    return {s.width + h, s.height + v};
}

void PaddingNode::place(base::Rect r) {
    frame = r;
    child().place({r.x() + insets.leading, r.y() + insets.top,
                   std::max(0.0, r.width() - insets.leading - insets.trailing),
                   std::max(0.0, r.height() - insets.top - insets.bottom)});
}

namespace {
double clampTo(double v, std::optional<double> lo, std::optional<double> hi) {
    // The lower bound is applied last, so it wins if the two conflict.
    if (hi) v = std::min(v, *hi);
    if (lo) v = std::max(v, *lo);
    return v;
}

// One dimension of a flexible frame, as the system computes it.
double flexDimension(double child, std::optional<double> proposed, std::optional<double> lo,
                     std::optional<double> ideal, std::optional<double> hi) {
    // Without bounds, the ideal length counts only when nothing was proposed.
    if (!lo && !hi) return proposed || !ideal ? child : *ideal;
    double offered = proposed ? *proposed : ideal ? *ideal : child;
    double r = child;
    // A minimum lets the frame shrink below its child towards the offer, and a maximum lets it
    // grow towards the offer. With bounds 50 and 100, a child of 30 and an offer of 80, the first
    // step gives 50 and the second 80. With only a maximum of infinity, the frame takes the whole
    // offer.
    if (lo) r = std::max(*lo, std::min(r, offered));
    if (hi) r = std::min(*hi, std::max(r, offered));
    return r;
}
}  // namespace

base::Size FrameNode::measure(Proposal p) {
    if (!flexible) {
        // A fixed dimension replaces the parent's proposal for the child, and is also the answer
        // whatever the child takes.
        base::Size c = child().sizeFor({width ? width : p.width, height ? height : p.height});
        return {width.value_or(c.width), height.value_or(c.height)};
    }
    Proposal inner;
    if (p.width) inner.width = clampTo(*p.width, flex.minWidth, flex.maxWidth);
    else inner.width = flex.idealWidth;
    if (p.height) inner.height = clampTo(*p.height, flex.minHeight, flex.maxHeight);
    else inner.height = flex.idealHeight;
    base::Size c = child().sizeFor(inner);
    return {flexDimension(c.width, p.width, flex.minWidth, flex.idealWidth, flex.maxWidth),
            flexDimension(c.height, p.height, flex.minHeight, flex.idealHeight, flex.maxHeight)};
}

void FrameNode::place(base::Rect r) {
    frame = r;
    if (!flexible) {
        base::Size c = child().sizeFor({width.value_or(r.width()), height.value_or(r.height())});
        // The child keeps its own size and is aligned, so it may leave room in the frame or
        // overflow it.
        child().place(aligned(r, c, flex.alignment));
        return;
    }
    // Repeats the clamping of measure, now against the final size, so the child is measured for
    // the room it really has.
    Proposal inner{clampTo(r.width(), flex.minWidth, flex.maxWidth), clampTo(r.height(), flex.minHeight, flex.maxHeight)};
    child().place(aligned(r, child().sizeFor(inner), flex.alignment));
}

base::Size FixedSizeNode::measure(Proposal p) {
    // Dropping a proposed dimension makes the child answer its ideal length there, for instance a
    // text its unwrapped width.
    return child().sizeFor({horizontal ? std::nullopt : p.width, vertical ? std::nullopt : p.height});
}

void FixedSizeNode::place(base::Rect r) {
    frame = r;
    base::Size c = child().sizeFor({horizontal ? std::nullopt : std::optional<double>(r.width()),
                                    vertical ? std::nullopt : std::optional<double>(r.height())});
    // A child that keeps its ideal size can be larger than the rectangle; centring spreads the
    // overflow over both sides.
    child().place(aligned(r, c, Alignment::center));
}

void BackgroundNode::place(base::Rect r) {
    frame = r;
    children[0]->place(r);
    // The second child is offered the first one's rectangle and aligned in it, so a shape fills it
    // while a fixed-size view keeps its size and may stick out.
    children[1]->place(aligned(r, children[1]->sizeFor({r.width(), r.height()}), alignment));
}

void BackgroundNode::draw(DrawContext& dc) {
    // Later drawing covers earlier, so this order alone decides whether the second child lies
    // above or below the content.
    if (overlay) {
        children[0]->draw(dc);
        children[1]->draw(dc);
    } else {
        children[1]->draw(dc);
        children[0]->draw(dc);
    }
}

void OpacityNode::draw(DrawContext& dc) {
    if (opacity <= 0) return;
    if (opacity >= 1) {
        child().draw(dc);
        return;
    }
    // The subtree is drawn into a group and blended once, so that overlapping views inside do not
    // show through each other. The extremes above avoid the cost of a group.
    cairo_push_group(dc.cr);
    child().draw(dc);
    cairo_pop_group_to_source(dc.cr);
    cairo_paint_with_alpha(dc.cr, opacity);
}

void ShortcutNode::mountChildren(Mounter& m) {
    // Marks the button before it mounts, since its label's style depends on it.
    bool done = false;
    // Only the first button in pre-order gets the shortcut; the flag is needed because visit
    // cannot stop early. A component's body runs when it mounts, after this search, so a button it
    // is yet to build is not found.
    if (!children.empty() && children[0])
        visit(*children[0], [&](Node& n) {
            if (done) return;
            if (auto* b = dynamic_cast<ButtonNode*>(&n)) {
                b->shortcut = shortcut;
                done = true;
            }
        });
    WrapperNode::mountChildren(m);
}

void ComponentNode::mountChildren(Mounter& m) {
    // The scope carries this node's key, which ties the body's state to this place. The body runs
    // on each mount, and its new view replaces the previous children.
    Scope scope(m.store, m.store->alive, key(), *env);
    View v = body ? body(scope) : View();
    children = {v.node() ? v.node() : std::make_shared<EmptyNode>()};
    // The segment is fixed, so the paths below do not depend on an id given to the body's
    // outermost view.
    mountChild(0, "body", m);
}

}  // namespace ui
