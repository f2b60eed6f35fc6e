/*
 * Gives a virtual Mac's driver the dumps that show Kestrune's state, some made here and the rest
 * added by other installers. Those made here look up the current guest each time they are asked,
 * so they follow whichever guest is current then, and give null under their own name when
 * something they need is not there. They hold the machine by reference, so it must live as long as
 * the driver may call them. scriptDumps gives the names that a script can ask for.
 */
#include <algorithm>

#include "app/AppDelegate.h"
#include "arrange/MenuBarSections.h"
#include "picker/StatusBarController.h"
#include "main/OverflowDumps.h"
#include "main/PickerDumps.h"
#include "main/Wiring.h"
#include "settings/MenuBarSpacing.h"
#include "settings/Profiles.h"
#include "settings/SettingsStore.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/appkit/AppKit.h"

namespace kestrune::wiring {

// Null when the guest has no delegate or one of another type, so callers must check it.
AppDelegate* kestruneRoot(vmac::Guest& guest) {
    return dynamic_cast<AppDelegate*>(guest.appKit().applicationDelegate());
}

void installKestruneDumps(vmac::Machine& machine, vmac::Driver& driver) {
    // Passes a way to find the model, not the model itself, since the root may not exist yet when
    // the dumps are installed.
    installArrangeDumps(machine, driver, [](vmac::Guest& guest) -> std::shared_ptr<ArrangeModel> {
        auto* root = kestruneRoot(guest);
        return root ? root->arrangeModel : nullptr;
    });
    // The settings record as the running Kestrune's store holds it.
    driver.addDump("settings", [&machine] {
        auto* guest = machine.processTable().currentGuest();
        if (!guest) return nlohmann::json{{"settings", nullptr}};
        // Opened before the store is asked for, so that shared() is reached in the guest's context
        // and not in the driver's.
        runtime::Context::Scope scope(guest->context());
        const Settings& s = SettingsStore::shared().settings.get();
        return nlohmann::json{{"settings",
                               {{"onlyHiddenItems", s.onlyHiddenItems},
                                {"liveIcons", s.liveIcons},
                                {"showLabels", s.showLabels},
                                {"hotkeyEnabled", s.hotkeyEnabled},
                                {"revealOnHover", s.revealOnHover},
                                {"hideAfterSeconds", s.hideAfterSeconds}}}};
    });
    // The user's sections as the menu bar has them now (names left to right, as the picker
    // shows them), whether the hidden one is revealed, and the reveal settings.
    driver.addDump("sections", [&machine] {
        auto* guest = machine.processTable().currentGuest();
        auto* root = guest ? kestruneRoot(*guest) : nullptr;
        // Without the separators there are no borders to sort the items by, so the whole dump is
        // null.
        if (!root || !root->statusBar || !root->statusBar->separators || !root->model)
            return nlohmann::json{{"sections", nullptr}};
        runtime::Context::Scope scope(guest->context());
        auto& separators = *root->statusBar->separators;
        // Read once, so that all items are compared with the same borders.
        auto frames = separators.frames();
        nlohmann::json hidden = nlohmann::json::array(), always = nlohmann::json::array();
        pid_t self = guest->pid();
        for (const auto& item : root->model->items.get()) {
            // Leaves out Kestrune's own items, known by either the owner's or the window owner's
            // process ID. Items in the visible section are in neither list.
            if ((item.owner && item.owner->pid == self) || item.windowOwnerPID == self) continue;
            MenuBarSection section = sectionOf(item.frame, frames);
            if (section == MenuBarSection::hidden) hidden.push_back(item.displayName());
            else if (section == MenuBarSection::alwaysHidden) always.push_back(item.displayName());
        }
        const Settings& s = SettingsStore::shared().settings.get();
        // The profiles by name, the one applied last, and the spacing as stored with the
        // applications still showing the old one (null while both are the system's own).
        nlohmann::json profiles = nlohmann::json::array();
        for (const auto& p : SettingsStore::shared().profiles.get()) profiles.push_back(p.name);
        nlohmann::json profile = nullptr;
        if (root->profiles)
            if (auto active = root->profiles->active.get()) profile = *active;
        // Without the spacing model the stored values are read from the system directly, and no
        // stale applications are known.
        ItemSpacing stored = root->spacing ? root->spacing->current.get() : MenuBarSpacing::read(guest->system());
        std::vector<StaleApplication> stale;
        if (root->spacing) stale = root->spacing->stale.get();
        nlohmann::json spacing = nullptr;
        // Null needs both default values and no stale application. After a return to the defaults
        // with one application still showing the old spacing, this prints null for both numbers
        // and that application's name under relaunch.
        if (!stored.isDefault() || !stale.empty()) {
            nlohmann::json relaunch = nlohmann::json::array();
            for (const auto& app : stale) relaunch.push_back(app.name);
            auto number = [](std::optional<int> v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
            spacing = {{"spacing", number(stored.spacing)}, {"padding", number(stored.padding)}, {"relaunch", relaunch}};
        }
        return nlohmann::json{{"sections",
                               {{"hidden", hidden},
                                {"alwaysHidden", always},
                                {"revealed", separators.revealed.get()},
                                {"revealOnHover", s.revealOnHover},
                                {"hideAfterSeconds", s.hideAfterSeconds},
                                {"profile", profile},
                                {"profiles", profiles},
                                {"spacing", spacing}}}};
    });
    // Where Kestrune's own status item is in the menu bar, and whether it is drawn.
    driver.addDump("status", [&machine] {
        auto* guest = machine.processTable().currentGuest();
        if (guest)
            for (auto& item : guest->appKit().statusItems()) {
                // Kestrune's item is told from the guest's others by the autosave name in the
                // scenario.
                if (item->autosaveName() != machine.scenario().kestrune.statusItemName) continue;
                auto s = machine.windowServer().statusSlot(item->slot());
                // A matching item without a slot ends the search, and the dump is null.
                if (!s) break;
                return nlohmann::json{{"status", {{"frame", {s->frame.x(), s->frame.y(), s->frame.width(), s->frame.height()}},
                                                  {"visible", s->onScreen}}}};
            }
        return nlohmann::json{{"status", nullptr}};
    });
    installOverflowDumps(machine, driver);
    installPickerDumps(machine, driver);
}

// The names are kept by hand, apart from the addDump calls, so a new dump that scripts may use has
// to be added here too. Sorting merges them with the machine's own names.
std::vector<std::string> scriptDumps() {
    auto names = vmac::Driver::machineDumps();
    for (const char* name : {"arrange", "items", "picker", "scan", "sections", "settings", "status"}) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kestrune::wiring
