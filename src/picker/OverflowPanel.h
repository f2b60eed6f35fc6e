// The picker: a non-activating, frosted, rounded panel that drops down below the program's
// status item and shows the picker view. It places and sizes itself for its content within the
// screen, keeps the model fresh while shown, takes the keyboard (a query typed to find items,
// arrows that move a selection, Return that opens it), and closes on an outside click, Escape,
// or when an item is picked (then opens that item's menu). One per process, owned by the
// application. Main thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "arrange/MenuBarSections.h"
#include "base/Geometry.h"
#include "base/Image.h"
#include "discovery/MenuBarItem.h"
#include "picker/OverflowView.h"
#include "picker/SettingsWindows.h"
#include "platform/AppKit.h"
#include "platform/System.h"
#include "runtime/Observable.h"
#include "runtime/RunLoop.h"
#include "settings/AppServices.h"
#include "settings/SettingsStore.h"
#include "ui/HostingView.h"

namespace kestrune {

class OverflowModel;

class OverflowPanel : public platform::WindowDelegate, public std::enable_shared_from_this<OverflowPanel> {
public:
    // Builds the view and the window. `system` (the process's), `store` and `services`
    // outlive the panel; the "Settings…" footer asks `settingsWindows` once the panel has closed.
    static std::shared_ptr<OverflowPanel> create(platform::System& system, std::shared_ptr<OverflowModel> model,
                                                 SettingsStore& store, AppServices& services,
                                                 std::weak_ptr<SettingsWindows> settingsWindows);
    ~OverflowPanel() override;

    // `anchor` in kit screen coordinates: normally the frame of the status item's window.
    void show(base::Rect below);
    // Closes the panel and stops its periodic work; safe when already hidden.
    void hide();
    void layoutToContent();
    // Lays the panel out once on the next turn of the run loop, however often it is asked.
    void setNeedsLayout();
    // Closes the panel, then opens the item's menu a moment later.
    void activate(const MenuBarItem& item);
    bool isVisible() { return window->isVisible(); }

    // A key pressed while the panel is key: true when the picker used it.
    bool handleKey(const platform::NSEvent& event);
    // The query typed so far, and the selected cell's item.
    const std::string& query() const { return state_->query; }
    std::optional<WindowID> selected() const { return state_->selected; }
    // How many times the panel has been laid out (tests: nothing new, no layout).
    int layoutCount() const { return layouts_; }
    // The grid's cells as the view was last built with them, each with its frame in the view
    // (points from its top left) as laid out now, in view or scrolled out of it.
    struct ShownCell {
        ItemCell cell;
        base::Rect frame;
    };
    std::vector<ShownCell> shownCells() const;

    // Told when the panel comes on screen (true) and leaves it (false).
    std::function<void(bool shown)> onShownChange;
    // Where the user's sections begin, so that the picker tells the items hidden there.
    std::function<SeparatorFrames()> sectionFrames;

    // platform::WindowDelegate
    bool canBecomeKey() override { return true; }
    bool canBecomeMain() override { return false; }
    void didResignKey() override;

    std::shared_ptr<OverflowModel> model;
    std::shared_ptr<ui::HostingView> host;
    std::shared_ptr<platform::Window> window;
    base::Rect anchor;  // kit screen coordinates; zero until the first show

private:
    OverflowPanel(platform::System& system, std::shared_ptr<OverflowModel> model, SettingsStore& store,
                  AppServices& services, std::weak_ptr<SettingsWindows> settingsWindows);
    void build();
    void installMonitors();
    void removeMonitors();
    void setState(PickerState state);
    // Sets the state without a layout; true when it changed.
    bool applyState(PickerState state);
    void setQuery(std::string query);
    void moveSelection(SelectionMove move);
    void openSelected();
    // Where the open panel shows the item's cell, kit screen coordinates.
    std::optional<base::Rect> cellFrame(WindowID id) const;
    // The items shown now, in order, and how many columns the grid has.
    std::vector<MenuBarItem> shownItems() const;
    std::size_t columnCount() const;
    // The width and the grid's height cap that let the panel fit on `visible` below `top`.
    void fitToScreen(const base::Rect& visible, double top);
    // With a query, the first match is selected unless the selection is among the matches.
    std::optional<WindowID> keptSelection(const PickerState& state) const;
    // What the view and the layout read from the model, element references left out: a sweep
    // that only renews those changes nothing on the screen.
    struct ModelShown {
        std::vector<MenuBarItem> items;
        std::map<WindowID, base::Image> images;
        bool hasScanned = false;
        bool screenRecordingGranted = false;
        std::optional<bool> glyphsAreLight;
        bool operator==(const ModelShown&) const = default;
    };
    ModelShown modelShown() const;
    // Whether the model holds what `shown_` does, element references left out.
    bool modelStillShown();
    // The model is about to change: once the change is made, the open panel is rebuilt and laid
    // out if what it shows differs.
    void modelWillChange();
    // One layout on the next turn of the run loop, for a new state or a model that shows
    // something new.
    void postLayout();
    void layoutIfNeeded();

    platform::System& system_;
    SettingsStore& store_;
    AppServices& services_;
    std::weak_ptr<SettingsWindows> settingsWindows_;
    std::vector<ui::GridItem> columns_;
    // Shared with the view's body, which reads it at each rebuild.
    std::shared_ptr<PickerState> state_ = std::make_shared<PickerState>();
    bool layoutPosted_ = false;
    bool layoutWanted_ = false;
    bool modelChanged_ = false;
    ModelShown shown_;  // as the open panel was last built from it
    std::shared_ptr<const std::vector<ItemCell>> cells_;  // as the view was last built with them
    int layouts_ = 0;

    std::shared_ptr<platform::EventMonitor> clickMonitor_;
    std::shared_ptr<platform::EventMonitor> keyMonitor_;
    std::optional<runtime::Timer> refreshTimer_;
    runtime::Subscription modelObserver_;
};

}  // namespace kestrune
