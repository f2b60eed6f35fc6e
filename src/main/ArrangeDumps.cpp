// The order editor in scripts: `dump arrange` and `drag-row TEXT TO-TEXT`.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "arrange/ArrangeModel.h"
#include "arrange/MenuBarSections.h"
#include "main/Wiring.h"
#include "ui/HostingView.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/appkit/AppKit.h"

namespace kestrune::wiring {

namespace {

// The hosting views of the guest's visible windows, the settings window first.
std::vector<std::shared_ptr<ui::HostingView>> visibleHosts(vmac::Guest& guest) {
    // Two lists keep the windows' own order within each group. The settings window's host leads
    // because callers stop at the first host that serves them.
    std::vector<std::shared_ptr<ui::HostingView>> settings, others;
    for (auto& w : guest.appKit().windows()) {
        if (!w->isVisible()) continue;
        auto host = std::dynamic_pointer_cast<ui::HostingView>(w->contentView());
        if (!host) continue;
        (w->title() == kSettingsWindowTitle ? settings : others).push_back(host);
    }
    settings.insert(settings.end(), others.begin(), others.end());
    return settings;
}

// Whether the button titled so is enabled in the view as shown; nothing when it is not shown.
std::optional<bool> buttonEnabled(ui::HostingView& host, const std::string& title) {
    // The first visible button with exactly this title decides; a hidden one with the same title
    // is passed over.
    for (const auto& node : host.inspect())
        if (node.kind == "button" && node.text == title && node.visible) return node.enabled;
    return std::nullopt;
}

// Walks from the right end, so A, B, C from left to right is dumped as C, B, A.
nlohmann::json names(const std::vector<ArrangeEntry>& leftToRight) {
    auto list = nlohmann::json::array();
    for (auto it = leftToRight.rbegin(); it != leftToRight.rend(); ++it) list.push_back(it->name);
    return list;
}

}  // namespace

// Both handlers keep a reference to `machine`, which must outlive them, and look up the current
// guest on each call instead of holding on to one.
void installArrangeDumps(vmac::Machine& machine, vmac::Driver& driver, ArrangeModelSource source) {
    driver.addDump("arrange", [&machine, source = std::move(source)] {
        auto* guest = machine.processTable().currentGuest();
        if (!guest) return nlohmann::json{{"arrange", nullptr}};
        runtime::Context::Scope scope(guest->context());
        auto model = source(*guest);
        // A null entry means no guest or no model, which a script can tell from an editor whose
        // lists are empty.
        if (!model) return nlohmann::json{{"arrange", nullptr}};
        nlohmann::json message = nullptr;
        // An error takes precedence over a status; with neither, the message stays null.
        if (model->lastError.get()) message = *model->lastError.get();
        else if (model->status.get()) message = *model->status.get();
        nlohmann::json plan = nullptr;
        if (auto text = model->planText()) plan = *text;
        bool busy = model->isBusy;
        nlohmann::json longestHold = nullptr, drags = nullptr;
        // Both values stay null until there is a last run. A hold of 0.237 is dumped as 0.24.
        if (const auto& run = model->lastRun()) {
            // Hundredths of a second: the gate's hold as a person reads it.
            longestHold = std::round(run->longestHold * 100) / 100;
            drags = run->drags;
        }
        // The movable rows of one section, by where they stand among the separators' rows.
        auto section = [&](MenuBarSection wanted) {
            // Starts at the right end in the menu bar section, and each separator passed changes
            // the section for the rows to its left. With A, always-hidden separator, B, hidden
            // separator, C from left to right, C is in the menu bar, B hidden and A always hidden;
            // the separators themselves are left out. Inserting at the front restores the
            // left-to-right order that names() expects.
            auto listed = model->listed();
            std::vector<ArrangeEntry> out;
            MenuBarSection current = MenuBarSection::menuBar;
            for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
                if (it->kind == ArrangeEntry::Kind::hiddenSeparator) current = MenuBarSection::hidden;
                else if (it->kind == ArrangeEntry::Kind::alwaysHiddenSeparator) current = MenuBarSection::alwaysHidden;
                else if (current == wanted) out.insert(out.begin(), *it);
            }
            return out;
        };
        bool dirty = model->isDirty();
        // Worked out from the model for when no window shows the editor: reverting and applying
        // need unsaved changes, and nothing is enabled while busy.
        bool refresh = !busy, revert = dirty && !busy, apply = dirty && !busy;
        // What the editor shows, where it is shown.
        for (auto& host : visibleHosts(*guest)) {
            // A visible Apply button marks the host that shows the editor. Its state then replaces
            // the computed one, while Refresh and Revert keep theirs if that host does not show
            // them.
            auto shownApply = buttonEnabled(*host, "Apply");
            if (!shownApply) continue;
            apply = *shownApply;
            refresh = buttonEnabled(*host, "Refresh").value_or(refresh);
            revert = buttonEnabled(*host, "Revert").value_or(revert);
            break;
        }
        // Undo and redo come from the model even when the editor is shown. Redo is true only
        // together with undo: it tells that the step undo would take is a redo.
        return nlohmann::json{{"arrange",
                               {{"fixed", names(model->pinned())},
                                {"movable", names(section(MenuBarSection::menuBar))},
                                {"hidden", names(section(MenuBarSection::hidden))},
                                {"alwaysHidden", names(section(MenuBarSection::alwaysHidden))},
                                {"message", message},
                                {"busy", busy},
                                {"refresh", refresh},
                                {"revert", revert},
                                {"apply", apply},
                                {"plan", plan},
                                {"undo", model->canUndo() && !busy},
                                {"redo", model->canUndo() && model->undoIsRedo.get() && !busy},
                                {"gate", model->mouseGate.isEngaged()},
                                {"longestHold", longestHold},
                                {"drags", drags}}}};
    });
    driver.addCommand("drag-row", [&machine](const std::vector<std::string>& args) -> base::Expected<void> {
        using Ran = base::Expected<void>;
        auto* guest = machine.processTable().currentGuest();
        if (!guest) return Ran::failure("drag-row: Kestrune is not running");
        runtime::Context::Scope scope(guest->context());
        // Hosts are tried in turn until one accepts the drag, so the settings window wins when
        // several could. Both texts must be given, as at() throws on a shorter list.
        for (auto& host : visibleHosts(*guest))
            if (host->dragRow(args.at(0), args.at(1))) return Ran();
        return Ran::failure("drag-row: no visible list with the rows \"" + args.at(0) + "\" and \"" + args.at(1) + "\"");
    });
}

}  // namespace kestrune::wiring
