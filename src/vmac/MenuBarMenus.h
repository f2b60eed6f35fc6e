// The menus the system shows from the menu bar on its own, above every window: a simulated
// application's item menu (opened by a click on its item or by "AXPress"), and on version 27
// the menu bar agent's overflow drop-down, which a click on "»" opens, listing the items hidden
// there with their images and names. The row under the pointer is highlighted. A click on a
// drop-down row does what a click on that item does where it is drawn: it opens the item's
// menu (below "»"), or clicks a guest's button. A click outside a menu, or Escape, closes it.
//
// Main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Events.h"
#include "vmac/EventRouter.h"
#include "vmac/ProcessTable.h"
#include "vmac/Scenario.h"
#include "vmac/WindowServer.h"
#include "vmac/display/Scene.h"

namespace vmac {

// What a status item shows, as the display draws it.
SceneGlyph sceneGlyph(const StatusSlot& slot);

class MenuBarMenus {
public:
    // What the menus read: the scenario (the display), the processes (owners' names), the
    // window server (the items, the open item menu, "»") and the event router (the pointer).
    struct Neighbours {
        const Scenario& scenario;
        ProcessTable& processes;
        WindowServer& windows;
        EventRouter& events;
    };
    explicit MenuBarMenus(Neighbours neighbours) : neighbours_(neighbours) {}

    // The open menu as drawn, with the row under the pointer highlighted; none when closed.
    std::optional<SceneMenu> scene();
    bool overflowOpen();
    // Whether "»" shows as pressed: its drop-down, or the menu of an item chosen there, is open.
    bool overflowButtonHighlighted();

    struct OverflowRow {
        std::uint32_t slot = 0;
        std::string app;    // the owner's name
        std::string title;  // what the row says: the item's description, or its owner's name
        base::Rect frame;   // window-server coordinates
    };
    // The drop-down's rows, left to right as the items stand in the menu bar; empty when closed.
    std::vector<OverflowRow> overflowRows();

    // Before any window: presses and releases inside an open menu, and the press outside it
    // that closes it (which goes on to whatever is under it).
    bool handleMouseAbove(const platform::CGEvent& event);
    // After the windows declined: a click on "»" opens the drop-down.
    bool handleMenuBarClick(const platform::CGEvent& event);
    // Escape closes an open menu.
    bool handleKey(const platform::CGEvent& event);

    // Where `press` clicks for "»" and for the drop-down's rows.
    std::optional<base::Point> pressTarget(const std::string& text);
    // `dump system-overflow`.
    nlohmann::json dump();

private:
    std::optional<SceneMenu> overflowScene(const std::vector<StatusSlot>& hidden, base::Rect button);
    std::vector<StatusSlot> hiddenSlots();
    void choose(const StatusSlot& slot, base::Rect button);

    Neighbours neighbours_;
    bool overflowOpen_ = false;
    bool buttonPressed_ = false;  // a press on "»", until its release
};

}  // namespace vmac
