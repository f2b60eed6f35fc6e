/*
 * Keeps a tree of view nodes in step with the body that describes it, and lays it out, draws it,
 * feeds it pointer and key events and reports on it. Changes only mark the tree or a component as
 * out of date and post one callback to the main loop; layoutIfNeeded then rebuilds, measures and
 * places, and the code that reads frames calls it first. Nodes are replaced by a rebuild, so what
 * must outlast one (hover, press, scroll offsets, timers, appeared views) sits in HostState under
 * the nodes' string keys. Actions may rebuild the tree while they run, so event handlers hold the
 * old root and state is settled before actions are called.
 */
#include "ui/HostingView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/Runtime.h"
#include "ui/Bitmaps.h"
#include "ui/Nodes.h"
#include "ui/ScrollView.h"

namespace ui {

namespace {

constexpr std::uint16_t kKeyReturn = 36;
constexpr std::uint16_t kKeyEnter = 76;
constexpr std::uint16_t kKeyEscape = 53;
constexpr double kDragThreshold = 3;   // points the pointer moves before a press becomes a drag
constexpr double kScrollLine = 10;     // points per scroll-wheel step

// A control or region that takes pointer events.
struct Target {
    enum class Kind { button, toggle, tab, tap, hover, row, scroll } kind;
    // Not owned: valid only while the tree it was collected from is held, which is why the event
    // methods copy the root first.
    Node* node = nullptr;
    base::Rect rect;  // visible part, hosting view coordinates
    int tab = -1;     // tab views: the segment's index
    // Set for row targets only: the nearest list around the row.
    ListNode* list = nullptr;

    // All segments of a tab view share one node, so the index is added: segment 1 of node "k"
    // gives "k#tab1". Without it, a press on one segment and a release on another would count as a
    // click.
    std::string key() const { return node->key() + (tab >= 0 ? "#tab" + std::to_string(tab) : ""); }
    bool clickable() const { return kind != Kind::hover && kind != Kind::scroll; }
    bool enabled() const { return node->env && node->env->enabled; }
};

base::Rect clipTo(base::Rect r, const std::optional<base::Rect>& clip) {
    return clip ? r.intersection(*clip) : r;
}

// Walks parents before children, so a target inside another comes later in the list and a backward
// search meets the inner one first. The clip goes by value, so narrowing it for one branch leaves
// the siblings alone. Targets clipped to nothing are still added; callers that look up by label or
// shortcut test for an empty rect.
void collect(Node& n, std::optional<base::Rect> clip, ListNode* list, std::vector<Target>& out) {
    base::Rect visible = clipTo(n.frame, clip);
    if (dynamic_cast<ButtonNode*>(&n)) out.push_back({Target::Kind::button, &n, visible});
    else if (dynamic_cast<ToggleNode*>(&n)) out.push_back({Target::Kind::toggle, &n, visible});
    else if (auto* tv = dynamic_cast<TabViewNode*>(&n)) {
        for (std::size_t i = 0; i < tv->tabs.size(); ++i)
            out.push_back({Target::Kind::tab, &n, clipTo(tv->tabs[i].segment, clip), static_cast<int>(i)});
    } else if (dynamic_cast<TapNode*>(&n)) out.push_back({Target::Kind::tap, &n, visible});
    else if (dynamic_cast<HoverNode*>(&n)) out.push_back({Target::Kind::hover, &n, visible});
    else if (auto* row = dynamic_cast<RowNode*>(&n); row && row->draggable && list)
        out.push_back({Target::Kind::row, &n, visible, -1, list});
    // Not part of the chain above: a node can be a scroll container besides being another kind of
    // target. Its viewport is cut by the outer clip only, as its own clip is applied further down.
    if (auto* s = dynamic_cast<SectionedNode*>(&n)) out.push_back({Target::Kind::scroll, &n, clipTo(s->viewport, clip)});
    if (auto* s = dynamic_cast<ScrollNode*>(&n)) out.push_back({Target::Kind::scroll, &n, clipTo(s->viewport, clip)});
    // Set after the node itself was handled, so rows below get this list, and a list nested in
    // another takes over for its own rows.
    if (auto* l = dynamic_cast<ListNode*>(&n)) list = l;
    if (auto c = n.clipForChildren()) clip = clip ? c->intersection(*clip) : *c;
    for (auto& child : n.children)
        if (child) collect(*child, clip, list, out);
}

bool hasText(Node& n, const std::string& label) {
    bool found = false;
    visit(n, [&](Node& d) {
        if (auto* t = dynamic_cast<TextNode*>(&d); t && t->text == label) found = true;
        // A control whose label is a symbol or a sign is known by what assistive technology reads.
        if (auto* a = dynamic_cast<AccessibilityNode*>(&d); a && a->label == label) found = true;
    });
    return found;
}

// Matches the whole label exactly. Hover and scroll targets have no label and never match.
bool labelled(const Target& t, const std::string& label) {
    switch (t.kind) {
        case Target::Kind::button: {
            auto* b = static_cast<ButtonNode*>(t.node);
            return b->title == label || hasText(*b, label);
        }
        case Target::Kind::toggle: return static_cast<ToggleNode*>(t.node)->label == label;
        case Target::Kind::tab: return static_cast<TabViewNode*>(t.node)->tabs[t.tab].label == label;
        case Target::Kind::tap:
        case Target::Kind::row: return hasText(*t.node, label);
        default: return false;
    }
}

// The result tells whether the target was enabled and of a kind that acts on a click; it is true
// even when a button or tap has no action set. Rows give false, since they act through dragging.
bool activate(const Target& t) {
    if (!t.enabled()) return false;
    switch (t.kind) {
        case Target::Kind::button: {
            // A copy: the action may run a nested loop that rebuilds the tree.
            auto action = static_cast<ButtonNode*>(t.node)->action;
            if (action) action();
            return true;
        }
        case Target::Kind::toggle: {
            auto isOn = static_cast<ToggleNode*>(t.node)->isOn;
            isOn.set(!isOn.get());
            return true;
        }
        case Target::Kind::tab: {
            auto* tv = static_cast<TabViewNode*>(t.node);
            auto selection = tv->selection;
            // The binding receives the segment's tag, not its index: a click on segment 1 with tag
            // 5 writes 5.
            selection.set(tv->tabs[t.tab].tag);
            return true;
        }
        case Target::Kind::tap: {
            auto action = static_cast<TapNode*>(t.node)->action;
            if (action) action();
            return true;
        }
        default: return false;
    }
}

// Whether a click at p lands on the target: plain buttons and tap gestures only where
// something is drawn, unless a content shape says otherwise.
bool hits(const Target& t, base::Point p) {
    // The rect is already clipped, so a part scrolled out of view cannot be hit even if the node
    // draws there.
    if (!t.rect.contains(p)) return false;
    if (t.kind == Target::Kind::tap) return t.node->drawsAt(p);
    if (t.kind == Target::Kind::button) return t.node->drawsAt(p);
    return true;
}

// The offset a scrolling container has after the wheel moved it by `delta` points.
double scrolled(Node& container, double delta) {
    // A positive delta moves towards the top: from offset 30, a delta of 20 gives 10 and a delta
    // of 50 stops at 0.
    if (auto* scroll = dynamic_cast<ScrollNode*>(&container))
        return std::clamp(scroll->scrollOffset() - delta, 0.0, scroll->maxScroll());
    // The cast holds because collect makes scroll targets of these two node types only.
    auto& sec = static_cast<SectionedNode&>(container);
    return std::clamp(sec.scrollOffset() - delta, 0.0, sec.maxScroll());
}

// Moves the dragged row to the drop offset through the section's handler, unless it would
// stay where it is.
bool performMove(ListNode& list, int section, int row, int destination) {
    auto onMove = list.sections.at(section).onMove;
    // The destination is a gap counted before the row is taken out, so two gaps leave it in place:
    // row 2 dropped at 2 or 3 stays, while 4 puts it behind row 3.
    if (!onMove || destination == row || destination == row + 1) return false;
    onMove({row}, destination);
    return true;
}

}  // namespace

namespace {
// Declared ahead because layoutIfNeeded needs them before their definitions below.
std::vector<Target> targetsOf(HostState& s, base::Size bounds);
void updateHover(HostState& s, const std::vector<Target>& targets, std::optional<base::Point> p);
}  // namespace

// The body does not run here; the first call that needs the tree builds it.
HostingView::HostingView(Body body) : body_(std::move(body)), state_(std::make_unique<HostState>(this)) {}

HostingView::~HostingView() {
    for (auto& [key, slot] : state_->timers) slot.timer.invalidate();
}

void HostingView::observe(runtime::ChangeSignal& signal) {
    // The callback captures this view, so the view keeps the subscription itself.
    keep(signal.connect([this] { setNeedsRebuild(); }));
}

void HostingView::keep(runtime::Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }

void HostingView::setNeedsRebuild() {
    needsRebuild_ = true;
    postRebuild();
}

void HostingView::setNeedsRebuild(const std::string& componentKey) {
    // A pending whole rebuild covers every component and clears this set, so the key is recorded
    // only when none is pending.
    if (!needsRebuild_) dirtyComponents_.insert(componentKey);
    postRebuild();
}

// Several changes before the loop's next turn share one callback, as rebuildPosted_ stays set
// until it runs.
void HostingView::postRebuild() {
    if (rebuildPosted_ || (rebuildsOnlyWhenShown && !shown_)) {
        // Not shown: the tree is built again whole when it is next wanted.
        if (!rebuildPosted_ && !dirtyComponents_.empty()) needsRebuild_ = true;
        return;
    }
    rebuildPosted_ = true;
    // The view may be destroyed before the loop gets to the callback. The weak pointer is tested
    // before anything of the view is touched.
    std::weak_ptr<bool> alive = alive_;
    runtime::mainLoop().post([this, alive] {
        if (!alive.lock()) return;
        // Cleared before the work, so a change made during the rebuild can post again.
        rebuildPosted_ = false;
        // A layout asked for in the meantime may have brought the tree up to date already.
        if (!needsRebuild_ && dirtyComponents_.empty()) return;
        rebuildIfNeeded();
        if (setNeedsDisplay) setNeedsDisplay();
    });
}

// Tries the cheap way first: only marked components are rebuilt, and the whole tree follows when
// that reports it could not finish the job.
void HostingView::rebuildIfNeeded() {
    if (needsRebuild_ || !state_->root) rebuild();
    else if (!dirtyComponents_.empty() && !rebuildComponents()) rebuild();
}

// Builds the marked components again inside the existing tree. False tells the caller to rebuild
// everything, which also replaces whatever was mounted here before giving up.
bool HostingView::rebuildComponents() {
    HostState& s = *state_;
    // The set is emptied first, so marks made while children are mounted collect for the next
    // pass.
    auto keys = std::exchange(dirtyComponents_, {});
    if (!s.root) return false;
    std::vector<ComponentNode*> found;
    visit(*s.root, [&](Node& n) {
        if (auto* c = dynamic_cast<ComponentNode*>(&n); c && keys.count(c->key())) found.push_back(c);
    });
    // A component not built now (a cell of a lazy grid out of view) reads its state when it is.
    if (found.empty()) return true;
    ++rebuilds_;
    // With a layout already pending the frames are out of date, so components are only mounted and
    // that layout places them.
    bool placed = !needsLayout_;
    // One inside another: the outer one builds the inner again (and lets go of its node).
    const auto all = found;
    // The test compares paths up to and including a slash: "a/b" covers "a/b/c" but not "a/bc". It
    // reads the copy because erase_if shifts the elements of the original while it runs.
    std::erase_if(found, [&](ComponentNode* c) {
        return std::any_of(all.begin(), all.end(), [&](ComponentNode* o) {
            return o != c && c->path.compare(0, o->path.size() + 1, o->path + "/") == 0;
        });
    });
    for (ComponentNode* c : found) {
        base::Rect place = c->frame;
        // The sizes a parent may ask for: the ideal one, at the place's width, at the place's
        // size. A text that grew still fits the place it had by truncating, so the place alone
        // cannot tell.
        const Proposal proposals[] = {{}, {place.width(), std::nullopt}, {place.width(), place.height()}};
        auto sizes = [&] {
            std::vector<base::Size> out;
            for (const auto& p : proposals) out.push_back(c->sizeFor(p));
            return out;
        };
        auto before = sizes();
        // Uses the generation of the last whole rebuild, and the store's beginRebuild and
        // endRebuild are left out, as they bracket a mount of the entire tree.
        Mounter m{&s.store, &s, s.generation};
        c->mountChildren(m);
        if (!placed) continue;
        // Scrolling and lazy containers place their content against the visible area of a
        // whole layout; a component holding one is laid out with the tree.
        bool lays = false;
        visit(*c, [&](Node& n) { lays = lays || dynamic_cast<ScrollNode*>(&n) || dynamic_cast<GridNode*>(&n); });
        ++s.layoutGeneration;
        // A changed size could move neighbours and parents, so it takes a whole rebuild. With all
        // three sizes unchanged the component goes back into its old frame and nothing around it
        // is touched.
        if (lays || sizes() != before) return false;
        c->place(place);
    }
    runShownWork();
    return true;
}

void HostingView::update() { layoutIfNeeded(); }

void HostingView::rebuild() {
    // Both marks are cleared before the body runs, so a change signalled during the build is kept
    // for another pass.
    needsRebuild_ = false;
    dirtyComponents_.clear();
    ++rebuilds_;
    ++treeRebuilds_;
    HostState& s = *state_;
    ++s.generation;
    s.store.beginRebuild();
    View v = body_ ? body_() : View();
    // From here the previous tree lives only as long as a caller holds it.
    s.root = v.node();
    Mounter m{&s.store, &s, s.generation};
    // Mounting has to lie between beginRebuild and endRebuild. The root environment enters here,
    // which is why a change of appearance needs a rebuild.
    mountRoot(s.root, rootEnvironment_, m);
    s.store.endRebuild();
    needsLayout_ = true;

    runShownWork();
}

// Shown-time work on the tree as built: what appeared, what went, which timers run.
void HostingView::runShownWork() {
    // Works in the order collect, update the records, call: the actions come last because one of
    // them may run a nested loop that enters this method again.
    HostState& s = *state_;
    std::map<std::string, AppearNode*> appearing;
    std::map<std::string, TimerNode*> timers;
    visit(*s.root, [&](Node& n) {
        if (auto* a = dynamic_cast<AppearNode*>(&n)) appearing[a->key()] = a;
        if (auto* t = dynamic_cast<TimerNode*>(&n)) timers[t->key()] = t;
    });
    std::vector<std::function<void()>> calls;
    std::set<std::string> present;
    for (auto& [key, node] : appearing) {
        present.insert(key);
        // This node's action is for leaving. It counts as present but has nothing to run now.
        if (node->onDisappear) continue;
        // Appearing is judged by key, so a view rebuilt under the same key is not told again.
        if (shown_ && !s.appeared.count(key) && node->action) calls.push_back(node->action);
    }
    // The nodes of views that went are no longer in the tree, so their actions come from the
    // record of the previous pass. This must therefore run before the record is cleared and filled
    // anew.
    if (shown_)
        for (const auto& key : s.appeared)
            if (!present.count(key) && s.disappearActions.count(key)) calls.push_back(s.disappearActions[key]);
    s.disappearActions.clear();
    for (auto& [key, node] : appearing)
        if (node->onDisappear && node->action) s.disappearActions[key] = node->action;
    // Left alone while hidden, so a tree built before it is shown still gets its appear actions in
    // didAppear.
    if (shown_) s.appeared = present;

    // Timers whose nodes are gone stop here; the others keep their slots and their running
    // countdown.
    for (auto it = s.timers.begin(); it != s.timers.end();) {
        if (timers.count(it->first)) { ++it; continue; }
        it->second.timer.invalidate();
        it = s.timers.erase(it);
    }
    for (auto& [key, node] : timers) {
        auto& slot = s.timers[key];
        // The function is shared with the running timer, so storing the new build's action in it
        // takes effect without a restart.
        if (!slot.action) slot.action = std::make_shared<std::function<void()>>();
        *slot.action = node->action;
        // Only a stopped timer or a changed interval starts one. Starting on every rebuild would
        // reset the countdown, and a view rebuilt often would never see its timer fire.
        if (shown_ && (!slot.timer.isValid() || slot.interval != node->interval)) {
            slot.timer.invalidate();
            slot.interval = node->interval;
            // Held weakly, so a callback that comes after its slot was erased finds nothing to
            // call.
            std::weak_ptr<std::function<void()>> action = slot.action;
            slot.timer = runtime::mainLoop().every(node->interval, [action] {
                // A copy: a rebuild during the call replaces the slot's function.
                if (auto a = action.lock(); a && *a) {
                    auto fn = *a;
                    fn();
                }
            });
        }
    }
    // Hover flags of views that are gone.
    std::set<std::string> keys;
    visit(*s.root, [&](Node& n) { if (dynamic_cast<HoverNode*>(&n)) keys.insert(n.key()); });
    for (auto it = s.hovered.begin(); it != s.hovered.end();) it = keys.count(*it) ? std::next(it) : s.hovered.erase(it);

    for (auto& call : calls) call();
}

// The size set from outside, or else the root's ideal size rounded up to whole points: 120.2 by
// 17.5 becomes 121 by 18. Needs a built tree.
base::Size HostingView::layoutSize() {
    if (frameSet_) return frameSize_;
    base::Size s = state_->root->sizeFor({});
    return {std::ceil(s.width), std::ceil(s.height)};
}

void HostingView::layoutIfNeeded() {
    rebuildIfNeeded();
    if (!needsLayout_) return;
    // Cleared before the work, so that a layout requested by an action called below is not lost.
    needsLayout_ = false;
    HostState& s = *state_;
    ++s.layoutGeneration;
    base::Size size = layoutSize();
    // The root may take less than it is offered and is then centred: 100 by 40 in a view of 200 by
    // 100 starts at (50, 30).
    base::Size rootSize = s.root->sizeFor({size.width, size.height});
    // Set only while placing, for the containers that choose their content by what is visible.
    s.visibleArea = base::Rect{0, 0, size.width, size.height};
    s.root->place(aligned({0, 0, size.width, size.height}, rootSize, Alignment::center));
    s.visibleArea.reset();
    // Cells a lazy grid built for this layout have their shown-time work; those it let go
    // hear that the pointer left them.
    if (std::exchange(s.builtDuringLayout, false)) runShownWork();
    // The queue is emptied before the calls, so work added by one of them waits for the next
    // layout.
    for (auto& call : std::exchange(s.afterLayout, {})) call();
    // Views that moved under a resting pointer (or out from under it) hear of it now.
    if (s.pointer) {
        auto keepTree = s.root;
        updateHover(s, targetsOf(s, size), s.pointer);
    }
}

// Gives the ideal size even when a frame size was set. The layout is marked as needed because the
// tree has been measured under other terms than its placement.
base::Size HostingView::fittingSize() {
    rebuildIfNeeded();
    ++state_->layoutGeneration;
    needsLayout_ = true;
    base::Size s = state_->root->sizeFor({});
    return {std::ceil(s.width), std::ceil(s.height)};
}

namespace {

// The node of type T that is the view with id `id`, looking through the modifiers on it.
template <class T>
T* viewWithID(Node& root, const std::string& id) {
    T* found = nullptr;
    // The id may sit on a modifier around the wanted view, so the search follows first children
    // through wrappers until it meets a T. A view with the id but without a T inside does not end
    // the search.
    visit(root, [&](Node& n) {
        if (found || n.explicitID != id) return;
        for (Node* inner = &n; inner;) {
            if ((found = dynamic_cast<T*>(inner))) return;
            auto* wrapper = dynamic_cast<WrapperNode*>(inner);
            inner = wrapper && !wrapper->children.empty() ? wrapper->children[0].get() : nullptr;
        }
    });
    return found;
}

}  // namespace

// Changes the built node rather than the body's description, and marks the layout only on a real
// change. False means no scroll view has this id.
bool HostingView::setScrollMaxHeight(const std::string& id, double maxHeight) {
    rebuildIfNeeded();
    ScrollNode* scroll = viewWithID<ScrollNode>(*state_->root, id);
    if (!scroll) return false;
    if (scroll->maxHeight != maxHeight) {
        scroll->maxHeight = maxHeight;
        needsLayout_ = true;
    }
    return true;
}

std::vector<base::Rect> HostingView::gridCellFrames(const std::string& id) {
    layoutIfNeeded();
    GridNode* grid = viewWithID<GridNode>(*state_->root, id);
    return grid ? grid->cellFrames() : std::vector<base::Rect>{};
}

void HostingView::setFrameSize(base::Size size) {
    // The first call counts even if the size equals the stored one, as it switches layoutSize from
    // the ideal size to the given one.
    if (frameSet_ && size == frameSize_) return;
    frameSize_ = size;
    frameSet_ = true;
    needsLayout_ = true;
}

void HostingView::drawInto(cairo_t* cr, platform::Appearance appearance, double scale) {
    // The appearance reaches nodes through the environment handed down at mounting, so a new one
    // needs a rebuild and not just a redraw.
    if (appearance != rootEnvironment_.appearance) {
        rootEnvironment_.appearance = appearance;
        needsRebuild_ = true;
    }
    layoutIfNeeded();
    DrawContext dc{cr, appearance, scale, state_.get()};
    state_->root->draw(dc);
}

void HostingView::render(base::Bitmap& target, base::Point origin, double scale, platform::Appearance appearance) {
    cairo_surface_t* surface = surfaceOnBitmap(target);
    if (!surface) return;
    cairo_t* cr = cairo_create(surface);
    // Translating before scaling keeps the origin in bitmap pixels: with origin x 10 and scale 2,
    // a point at x 5 lands on pixel 20.
    cairo_translate(cr, origin.x, origin.y);
    cairo_scale(cr, scale, scale);
    drawInto(cr, appearance, scale);
    cairo_destroy(cr);
    // Finishes pending drawing into the bitmap's memory before the surface is let go.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

base::Bitmap HostingView::snapshot(double scale, platform::Appearance appearance, std::optional<Color> background) {
    // Done before measuring, since the bitmap's size must come from the tree in the requested
    // appearance. The same test in drawInto then finds nothing to change.
    if (appearance != rootEnvironment_.appearance) {
        rootEnvironment_.appearance = appearance;
        needsRebuild_ = true;
    }
    layoutIfNeeded();
    base::Size size = layoutSize();
    // Rounded up so that a partial pixel at the edge is kept: 100.5 points at scale 1.5 are 150.75
    // and give 151 pixels.
    base::Bitmap out = cairoBitmap(static_cast<int>(std::ceil(size.width * scale)),
                                   static_cast<int>(std::ceil(size.height * scale)));
    // The background is painted through its own surface, finished before render opens another on
    // the same bitmap.
    if (background) {
        cairo_surface_t* s = surfaceOnBitmap(out);
        if (s) {
            cairo_t* cr = cairo_create(s);
            paint::setColour(cr, background->resolve(appearance));
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(s);
            cairo_surface_destroy(s);
        }
    }
    render(out, {0, 0}, scale, appearance);
    return out;
}

namespace {

std::vector<Target> targetsOf(HostState& s, base::Size bounds) {
    std::vector<Target> out;
    // Starting with the view's bounds as clip keeps anything lying outside them from taking
    // events.
    if (s.root) collect(*s.root, base::Rect{0, 0, bounds.width, bounds.height}, nullptr, out);
    return out;
}

// Compares the hovered keys with those under the point and reports only the differences. Unlike
// clicks, hovering is not limited to the topmost target, so nested regions can all be hovered.
// Without a point, whatever was hovered and is still among the targets hears false.
void updateHover(HostState& s, const std::vector<Target>& targets, std::optional<base::Point> p) {
    std::set<std::string> now;
    std::map<std::string, HoverNode*> byKey;
    for (const auto& t : targets) {
        if (t.kind != Target::Kind::hover) continue;
        byKey[t.node->key()] = static_cast<HoverNode*>(t.node);
        if (p && t.rect.contains(*p)) now.insert(t.node->key());
    }
    // Actions are copied and called after s.hovered is updated, leaves before enters: moving from
    // A to B calls A with false, then B with true.
    std::vector<std::pair<std::function<void(bool)>, bool>> calls;
    for (const auto& k : s.hovered)
        if (!now.count(k) && byKey.count(k)) calls.push_back({byKey[k]->action, false});
    for (const auto& k : now)
        if (!s.hovered.count(k)) calls.push_back({byKey[k]->action, true});
    s.hovered = now;
    for (auto& [action, inside] : calls)
        if (action) action(inside);
}

}  // namespace

bool HostingView::mouseEvent(const platform::ViewMouseEvent& event) {
    using Kind = platform::ViewMouseEvent::Kind;
    layoutIfNeeded();
    auto keepTree = state_->root;  // actions may rebuild (a modal alert runs the loop)
    HostState& s = *state_;
    auto targets = targetsOf(s, layoutSize());
    base::Point p = event.location;
    bool handled = false;
    // Searches from the back, so the innermost clickable target at the point wins. A disabled one
    // is still found, and thus keeps the click from reaching what lies behind it.
    auto topmost = [&]() -> const Target* {
        for (auto it = targets.rbegin(); it != targets.rend(); ++it)
            if (it->clickable() && hits(*it, p)) return &*it;
        return nullptr;
    };
    switch (event.kind) {
        case Kind::moved:
        case Kind::dragged: {
            s.pointer = p;
            updateHover(s, targets, p);
            if (s.rowDrag) {
                s.rowDrag->current = p;
                // A move of (2, 2) is about 2.8 points and not yet a drag; (3, 0) is one. Once
                // active it stays so, even when the pointer comes back to the start.
                if (std::hypot(p.x - s.rowDrag->start.x, p.y - s.rowDrag->start.y) >= kDragThreshold)
                    s.rowDrag->active = true;
            }
            handled = true;
            break;
        }
        case Kind::down: {
            s.pointer = p;
            updateHover(s, targets, p);
            s.pressedKey.clear();
            s.rowDrag.reset();
            // A right press cancels any press in progress but starts none.
            if (event.rightButton) break;
            if (const Target* t = topmost()) {
                // Kept as a key, not a pointer, because a rebuild between press and release
                // replaces the nodes.
                s.pressedKey = t->key();
                s.pressStart = p;
                if (t->kind == Target::Kind::row) {
                    auto* row = static_cast<RowNode*>(t->node);
                    // Recorded by list key, section and index for the same reason. A button inside
                    // the row is hit before it, so pressing there starts no drag.
                    s.rowDrag = HostState::RowDrag{t->list->key(), row->section, row->index, p, p, false};
                }
                handled = true;
            }
            break;
        }
        case Kind::up: {
            s.pointer = p;
            // A release that ends an active drag drops the row and is not treated as a click.
            if (s.rowDrag && s.rowDrag->active) {
                auto drag = *s.rowDrag;
                s.rowDrag.reset();
                // Any row of the same list will do: it only serves to reach the list node in the
                // current tree.
                for (const auto& t : targets)
                    if (t.kind == Target::Kind::row && t.list->key() == drag.listKey) {
                        performMove(*t.list, drag.section, drag.row, t.list->dropOffset(drag.section, p.y));
                        break;
                    }
                handled = true;
            } else if (const Target* t = topmost(); t && t->key() == s.pressedKey && !event.rightButton) {
                // Reached only if the release is over the target that was pressed. Sliding off a
                // control before letting go cancels the click.
                activate(*t);
                handled = true;
            }
            s.rowDrag.reset();
            s.pressedKey.clear();
            break;
        }
        case Kind::exited:
            s.pointer.reset();
            updateHover(s, targets, std::nullopt);
            handled = true;
            break;
        case Kind::scroll:
            // The innermost container under the pointer takes the whole step, even when it is
            // already at its end; nothing is passed to an outer one.
            for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
                if (it->kind != Target::Kind::scroll || !it->rect.contains(p)) continue;
                // One step up moves the offset from 45 to 35. It is stored by key and so outlasts
                // a rebuild.
                s.scrollOffsets[it->node->key()] = scrolled(*it->node, event.scrollDeltaY * kScrollLine);
                needsLayout_ = true;
                handled = true;
                break;
            }
            break;
    }
    if (setNeedsDisplay) setNeedsDisplay();
    return handled;
}

bool HostingView::keyEvent(const platform::ViewKeyEvent& event) {
    // The owner's handler goes first and can keep a key from the shortcuts below.
    if (keyCommand && keyCommand(event)) return true;
    layoutIfNeeded();
    KeyboardShortcut wanted = KeyboardShortcut::none;
    if (event.keyCode == kKeyReturn || event.keyCode == kKeyEnter || event.characters == "\r")
        wanted = KeyboardShortcut::defaultAction;
    else if (event.keyCode == kKeyEscape)
        wanted = KeyboardShortcut::cancelAction;
    if (wanted == KeyboardShortcut::none) return false;
    auto keepTree = state_->root;
    for (const auto& t : targetsOf(*state_, layoutSize())) {
        // A button clipped out of view does not answer to its shortcut.
        if (t.kind != Target::Kind::button || t.rect.isEmpty()) continue;
        auto* b = static_cast<ButtonNode*>(t.node);
        if (b->shortcut != wanted) continue;
        // The first visible button with the shortcut decides: if it is disabled, the key goes
        // unhandled and no other is tried.
        if (!t.enabled()) return false;
        activate(t);
        if (setNeedsDisplay) setNeedsDisplay();
        return true;
    }
    return false;
}

std::optional<std::string> HostingView::tooltipAt(base::Point location) {
    layoutIfNeeded();
    std::optional<std::string> tip;
    base::Size bounds = layoutSize();
    std::function<void(Node&, std::optional<base::Rect>)> walk = [&](Node& n, std::optional<base::Rect> clip) {
        if (!clipTo(n.frame, clip).contains(location)) {
            // Children of a modifier share its frame; containers' children may lie outside it.
            if (dynamic_cast<WrapperNode*>(&n)) return;
        } else if (auto* h = dynamic_cast<HelpNode*>(&n)) {
            // Deeper nodes are visited later and replace the tip found so far. An empty tooltip
            // removes the one set further out.
            tip = h->tooltip.empty() ? std::nullopt : std::optional<std::string>(h->tooltip);
        }
        if (auto c = n.clipForChildren()) clip = clip ? c->intersection(*clip) : *c;
        for (auto& child : n.children)
            if (child) walk(*child, clip);
    };
    if (state_->root) walk(*state_->root, base::Rect{0, 0, bounds.width, bounds.height});
    return tip;
}

void HostingView::didAppear() {
    if (shown_) return;
    shown_ = true;
    // Forgetting the earlier views makes each appear action run on every showing. shown_ is set
    // first because runShownWork starts actions and timers only when it is true.
    state_->appeared.clear();
    // The appear actions run and the timers start on the tree as it is, built again first
    // only if it is out of date.
    if (needsRebuild_ || !state_->root) {
        // This runs the shown-time work itself. The other branch calls it explicitly, as an
        // up-to-date tree would otherwise get none; views already recorded are not told twice.
        rebuild();
    } else {
        rebuildIfNeeded();
        runShownWork();
    }
    layoutIfNeeded();
}

void HostingView::didDisappear() {
    if (!shown_) return;
    shown_ = false;
    HostState& s = *state_;
    std::vector<std::function<void()>> calls;
    for (const auto& key : s.appeared)
        if (s.disappearActions.count(key)) calls.push_back(s.disappearActions[key]);
    s.appeared.clear();
    // The slots stay, with their timers stopped, so the shown-time work starts them again at the
    // next showing.
    for (auto& [key, slot] : s.timers) slot.timer.invalidate();
    // The pointer leaves with the window: whatever was hovered hears so, or a cell would
    // still be highlighted when the window shows again.
    if (s.root)
        visit(*s.root, [&](Node& n) {
            auto* hover = dynamic_cast<HoverNode*>(&n);
            if (hover && s.hovered.count(n.key()) && hover->action)
                calls.push_back([action = hover->action] { action(false); });
        });
    s.hovered.clear();
    s.pointer.reset();
    // Shown again, scroll views start at their top, and lazy grids build the rows there.
    s.scrollOffsets.clear();
    s.revealedIDs.clear();
    s.builtCells.clear();
    // Called once everything is reset, so an action that comes back into the view finds it hidden.
    for (auto& call : calls) call();
}

// ---------------------------------------------------------------------------------------------
// Inspection and driving

namespace {

// What modifiers hand down to the nodes they wrap. It is passed by value, so each branch of the
// tree has its own copy.
struct Inherited {
    double opacity = 1;
    std::string tooltip;
    std::string id;
    std::string accessibilityLabel, accessibilityValue;
    bool hovering = false;
    std::optional<base::Rect> clip;
};

// Turns the tree into InspectNodes. A node without a kind adds no entry: its effect goes into inh,
// and its children attach to the nearest described ancestor.
void inspectInto(Node& n, InspectNode& parent, Inherited inh, const HostState& s) {
    // Nested opacities multiply: 0.5 inside 0.5 is reported as 0.25.
    if (auto* o = dynamic_cast<OpacityNode*>(&n)) inh.opacity *= o->opacity;
    if (auto* h = dynamic_cast<HelpNode*>(&n)) inh.tooltip = h->tooltip;
    if (dynamic_cast<HoverNode*>(&n)) inh.hovering = inh.hovering || s.hovered.count(n.key());
    if (!n.explicitID.empty()) inh.id = n.explicitID;
    if (auto* a = dynamic_cast<AccessibilityNode*>(&n)) {
        inh.accessibilityLabel = a->label;
        inh.accessibilityValue = a->value;
    }
    const char* kind = n.kind();
    if (!kind) {
        if (auto c = n.clipForChildren()) inh.clip = inh.clip ? c->intersection(*inh.clip) : *c;
        for (auto& c : n.children)
            if (c) inspectInto(*c, parent, inh, s);
        return;
    }
    InspectNode out;
    out.kind = kind;
    out.identity = n.path;
    out.id = inh.id;
    out.accessibilityLabel = inh.accessibilityLabel;
    out.accessibilityValue = inh.accessibilityValue;
    out.frame = n.frame;
    // An empty frame has no area to intersect, so such a node counts as visible when its origin
    // lies within the clip.
    out.visible = !clipTo(n.frame, inh.clip).isEmpty() || (n.frame.isEmpty() && (!inh.clip || inh.clip->contains(n.frame.origin)));
    out.enabled = n.env ? n.env->enabled : true;
    out.opacity = inh.opacity;
    out.tooltip = inh.tooltip;
    out.hovering = inh.hovering;
    n.describe(out);
    Inherited below = inh;
    // The id, the accessibility texts and the hovering flag belong to the first described node
    // below the modifier and end there. Opacity, tooltip and clip reach further down.
    below.id.clear();
    below.accessibilityLabel.clear();
    below.accessibilityValue.clear();
    below.hovering = false;
    if (auto* tv = dynamic_cast<TabViewNode*>(&n)) {
        for (const auto& t : tv->tabs) {
            InspectNode tab;
            tab.kind = "tab";
            // Built from the tag, whereas Target::key uses the index, so the two strings are not
            // interchangeable.
            tab.identity = n.path + "#tab" + std::to_string(t.tag);
            tab.text = t.label;
            tab.symbol = t.symbol;
            tab.frame = t.segment;
            tab.visible = out.visible;
            tab.enabled = out.enabled;
            tab.opacity = out.opacity;
            tab.tooltip = out.tooltip;
            tab.selected = t.tag == tv->selected;
            out.children.push_back(tab);
        }
    }
    if (auto* sec = dynamic_cast<SectionedNode*>(&n)) {
        if (auto c = n.clipForChildren()) below.clip = below.clip ? c->intersection(*below.clip) : *c;
        bool isList = dynamic_cast<ListNode*>(&n) != nullptr;
        for (const auto& info : sec->sections) {
            InspectNode section;
            section.kind = isList ? "listSection" : "formSection";
            section.text = info.header;
            section.frame = info.box;
            section.visible = out.visible;
            section.enabled = out.enabled;
            section.opacity = out.opacity;
            section.draggable = static_cast<bool>(info.onMove);
            // Rows hang under their section instead of the container. The indexes point into
            // n.children and must name existing nodes; a child in no section is not reported.
            for (int idx : info.rowChildren) inspectInto(*n.children[idx], section, below, s);
            out.children.push_back(section);
        }
    } else {
        if (auto c = n.clipForChildren()) below.clip = below.clip ? c->intersection(*below.clip) : *c;
        for (auto& c : n.children)
            if (c) inspectInto(*c, out, below, s);
    }
    // Needs the children to be in place, as a button without a title of its own takes the first
    // text found in it.
    if (out.kind == "button" && out.text.empty()) {
        auto texts = out.texts();
        if (!texts.empty()) out.text = texts.front();
    }
    parent.children.push_back(std::move(out));
}

// Lists a parent before its children. Each copied entry still carries its own subtree.
void flatten(const InspectNode& n, std::vector<InspectNode>& out) {
    out.push_back(n);
    for (const auto& c : n.children) flatten(c, out);
}

}  // namespace

InspectNode HostingView::inspectTree() {
    layoutIfNeeded();
    base::Size bounds = layoutSize();
    InspectNode root;
    root.kind = "root";
    root.frame = {0, 0, bounds.width, bounds.height};
    Inherited inh;
    inh.clip = root.frame;
    if (state_->root) inspectInto(*state_->root, root, inh, *state_);
    return root;
}

std::vector<InspectNode> HostingView::inspect() {
    std::vector<InspectNode> out;
    flatten(inspectTree(), out);
    return out;
}

// Looks among clickable targets first, disabled ones included, then among any visible nodes with
// this text. The frame returned is the full one, even if part of it is clipped.
std::optional<base::Rect> HostingView::frameOf(const std::string& label) {
    layoutIfNeeded();
    auto targets = targetsOf(*state_, layoutSize());
    for (const auto& t : targets)
        if (t.clickable() && !t.rect.isEmpty() && labelled(t, label))
            return t.kind == Target::Kind::tab ? static_cast<TabViewNode*>(t.node)->tabs[t.tab].segment : t.node->frame;
    std::optional<base::Rect> found;
    auto tree = inspectTree();
    if (auto* n = tree.find([&](const InspectNode& x) { return x.visible && x.text == label; })) found = n->frame;
    return found;
}

bool HostingView::press(const std::string& label) {
    layoutIfNeeded();
    auto keepTree = state_->root;
    auto targets = targetsOf(*state_, layoutSize());
    for (const auto& t : targets) {
        // Rows cannot be pressed, and a target clipped to nothing is passed over as if absent.
        if (!t.clickable() || t.kind == Target::Kind::row || t.rect.isEmpty() || !labelled(t, label)) continue;
        // Unlike a shortcut, a disabled match does not end the search: a later enabled control
        // with the same label is pressed instead.
        if (!t.enabled()) continue;
        bool done = activate(t);
        if (setNeedsDisplay) setNeedsDisplay();
        return done;
    }
    return false;
}

bool HostingView::dragRow(const std::string& from, const std::string& to) {
    layoutIfNeeded();
    auto keepTree = state_->root;
    auto targets = targetsOf(*state_, layoutSize());
    const Target* source = nullptr;
    const Target* target = nullptr;
    for (const auto& t : targets) {
        if (t.kind != Target::Kind::row) continue;
        // The row taken as source is never also the target, so equal labels pick the first two
        // rows that carry them.
        if (!source && labelled(t, from)) source = &t;
        else if (!target && labelled(t, to)) target = &t;
    }
    // A move goes through one section's handler, so both rows must share the list and, below, the
    // section.
    if (!source || !target || source->list != target->list) return false;
    auto* a = static_cast<RowNode*>(source->node);
    auto* b = static_cast<RowNode*>(target->node);
    if (a->section != b->section || a->index == b->index) return false;
    // Dropped on a row further down the pointer is in its lower half, further up in its upper half.
    double y = b->frame.midY() + (b->index > a->index ? 1 : -1) * b->frame.height() / 4;
    // For a target row from y 20 to 40, the drop point is 35 when moving down and 25 when moving
    // up. It then takes the same way through dropOffset as a drop by pointer.
    bool moved = performMove(*source->list, a->section, a->index, source->list->dropOffset(a->section, y));
    if (setNeedsDisplay) setNeedsDisplay();
    return moved;
}

}  // namespace ui
