#include "picker/PickerDump.h"

#include <string>

#include "overflow/OverflowModel.h"
#include "picker/OverflowPanel.h"
#include "picker/OverflowView.h"
#include "platform/System.h"

namespace kestrune {

namespace {

std::string iconKind(const base::Image& image) {
    switch (image.kind) {
        case base::ImageKind::bitmap: return "capture";
        case base::ImageKind::symbol: return "symbol";
        case base::ImageKind::appIcon: return "appIcon";
        default: return "none";
    }
}

}  // namespace

// The cells are those the view was built with, each where the grid places it, in view or
// scrolled out of it; the rest is read from the panel's inspected view tree, as a person (or
// assistive technology) would read the panel: the message the view shows, and which hints it
// shows.
nlohmann::json pickerDump(const std::shared_ptr<OverflowPanel>& panel, platform::Screens& screens) {
    if (!panel) return nullptr;
    auto frame = platform::cgCoordinates(panel->window->frame(), screens);
    nlohmann::json cells = nlohmann::json::array();
    for (const auto& [cell, f] : panel->shownCells())
        // Where the cell is on the screen, for whatever clicks it from outside.
        cells.push_back({{"name", cell.item.displayName()},
                         {"enabled", cell.item.owner.has_value()},
                         {"icon", iconKind(cell.iconImage())},
                         {"where", cell.where.name},
                         {"frame", {frame.x() + f.x(), frame.y() + f.y(), f.width(), f.height()}}});

    auto tree = panel->host->inspectTree();
    auto withID = [&](const char* id) { return tree.find([id](const ui::InspectNode& n) { return n.id == id; }); };
    nlohmann::json message = nullptr;
    if (const ui::InspectNode* shown = withID("message")) message = shown->text;
    nlohmann::json selected = nullptr;
    for (const auto& item : panel->model->listedItems())
        if (panel->selected() == item.windowID) selected = item.displayName();

    return {{"visible", panel->isVisible()},
            {"frame", {frame.x(), frame.y(), frame.width(), frame.height()}},
            {"cells", cells},
            {"message", message},
            {"hint", withID("screenRecordingHint") != nullptr},
            {"accessibilityHint", withID("accessibilityHint") != nullptr},
            {"query", panel->query()},
            {"selected", selected}};
}

}  // namespace kestrune
