// The hosting view: shows a declarative view in a window. It calls the body function to build
// the tree, rebuilds it (deferred to the main loop, coalesced) when an observed object announces
// a change or view-local state changes, lays it out for its frame, draws it with cairo and pango,
// and routes pointer and key events to the views' actions. Tests and the script driver inspect
// and drive it through the same tree. Main thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/AppKit.h"
#include "runtime/Observable.h"
#include "runtime/RunLoop.h"
#include "ui/Environment.h"
#include "ui/Inspect.h"
#include "ui/View.h"

namespace ui {

class StateStore;
struct HostState;

class HostingView : public platform::ContentView {
public:
    using Body = std::function<View()>;
    explicit HostingView(Body body);
    ~HostingView() override;
    HostingView(const HostingView&) = delete;
    HostingView& operator=(const HostingView&) = delete;

    // Rebuild whenever the signal fires (an object's "will change"); the rebuild runs on the
    // main loop after the change has been made.
    void observe(runtime::ChangeSignal& signal);
    template <class T>
    void observe(runtime::Observable<T>& property) {
        keep(property.onWillChange([this] { setNeedsRebuild(); }));
    }
    void keep(runtime::Subscription subscription);

    // The window's own key commands (Command-W and the like), asked before the views' keyboard
    // shortcuts; true when the key was taken.
    std::function<bool(const platform::ViewKeyEvent&)> keyCommand;

    // The environment the root view starts from (its appearance follows the window's).
    Environment& environment() { return rootEnvironment_; }

    // platform::ContentView
    base::Size fittingSize() override;  // the root's ideal size
    void setFrameSize(base::Size size) override;
    void render(base::Bitmap& target, base::Point origin, double scale,
                platform::Appearance appearance) override;
    bool mouseEvent(const platform::ViewMouseEvent& event) override;
    bool keyEvent(const platform::ViewKeyEvent& event) override;
    std::optional<std::string> tooltipAt(base::Point location) override;
    void didAppear() override;
    void didDisappear() override;

    base::Size frameSize() const { return frameSize_; }
    bool isShown() const { return shown_; }

    // Schedules a rebuild on the main loop; several requests before it runs make one rebuild.
    // With `rebuildsOnlyWhenShown`, a host that is not shown only notes the request: the tree
    // is built again when it appears, or when it is laid out or inspected.
    void setNeedsRebuild();
    // Schedules a rebuild of the component whose place has key `componentKey` alone (its
    // view-local state changed), coalesced with the others: its body runs again and its new
    // subtree is placed where the old one was. When a whole rebuild is pending, or the
    // component's size for its place would change, the whole tree is built again instead.
    void setNeedsRebuild(const std::string& componentKey);
    bool rebuildsOnlyWhenShown = false;
    // Runs a pending rebuild and layout now.
    void update();
    // Rebuilds run: of the whole tree or of components alone; and of the whole tree.
    int rebuildCount() const { return rebuilds_; }
    int treeRebuildCount() const { return treeRebuilds_; }
    // Gives the scroll view that is the view with id `id` (through its modifiers) a new
    // greatest height, to be measured and laid out again without building the tree again: a
    // window sized to its content tries heights cheaply. The body must give the scroll view
    // that height too, for its next rebuild. False when there is no such scroll view.
    bool setScrollMaxHeight(const std::string& id, double maxHeight);
    // Every cell's frame, in order, of the grid that is the view with id `id` (through its
    // modifiers and a scroll view), as laid out now: a grid of uniform cells computes those of
    // the cells it has not built. Empty when there is no such grid.
    std::vector<base::Rect> gridCellFrames(const std::string& id);

    // The view drawn alone into a new bitmap of cairo's layout at `scale`, over `background`
    // when one is given (transparent otherwise). Its size is the frame size, or the fitting
    // size when no frame was set.
    base::Bitmap snapshot(double scale, platform::Appearance appearance,
                          std::optional<Color> background = std::nullopt);

    // Inspection: the tree as built now (after a pending rebuild), in pre-order with each
    // node's subtree attached; the first entry is the root.
    std::vector<InspectNode> inspect();
    InspectNode inspectTree();
    // The frame of the first visible control or text labelled `label`.
    std::optional<base::Rect> frameOf(const std::string& label);
    // Clicks the visible, enabled control labelled `label`: a button by its title or a text in
    // its label (a grid cell), a toggle by its label, a tab by its label. False when there is
    // none, or it is disabled.
    bool press(const std::string& label);
    // Drags the list row labelled `from` onto the row labelled `to`, as the pointer would, so
    // that the section's reorder handler gets the display offsets a real drag gives (dropped on
    // a row further down, the dragged row lands after it; further up, before it). False when
    // the rows are not in the same reorderable section.
    bool dragRow(const std::string& from, const std::string& to);

private:
    void rebuild();
    void postRebuild();
    void rebuildIfNeeded();
    // False when a component could not be rebuilt alone (the whole tree must be).
    bool rebuildComponents();
    void runShownWork();
    void layoutIfNeeded();
    void drawInto(cairo_t* cr, platform::Appearance appearance, double scale);
    base::Size layoutSize();

    Body body_;
    Environment rootEnvironment_;
    std::unique_ptr<HostState> state_;
    std::vector<runtime::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Size frameSize_;
    bool frameSet_ = false;
    bool shown_ = false;
    bool rebuildPosted_ = false;
    bool needsRebuild_ = true;
    bool needsLayout_ = true;
    int rebuilds_ = 0;
    int treeRebuilds_ = 0;
    std::set<std::string> dirtyComponents_;  // keys of components to rebuild alone
};

}  // namespace ui
