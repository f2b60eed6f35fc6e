#include "picker/PickerDump.h"

#include <string>

#include "overflow/OverflowModel.h"
#include "picker/OverflowPanel.h"
#include "picker/OverflowView.h"
#include "platform/System.h"

namespace kestrune {

namespace {

std::string iconKind(const ui::InspectNode& cell) {
    const ui::InspectNode* image = cell.find([](const ui::InspectNode& n) { return n.kind == "image"; });
    if (!image) return "none";
    if (image->imageKind == "bitmap") return "capture";
    if (image->imageKind == "symbol") return "symbol";
    if (image->imageKind == "appIcon") return "appIcon";
    return "none";
}

}  // namespace

// Everything is read from the panel's inspected view tree, as a person (or assistive
// technology) would read the panel: the cells the grid shows with their names and places,
// the message the view shows, and which hints it shows.
nlohmann::json pickerDump(const std::shared_ptr<OverflowPanel>& panel, platform::Screens& screens) {
    if (!panel) return nullptr;
    auto frame = platform::cgCoordinates(panel->window->frame(), screens);
    auto tree = panel->host->inspectTree();
    auto withID = [&](const char* id) { return tree.find([id](const ui::InspectNode& n) { return n.id == id; }); };

    nlohmann::json cells = nlohmann::json::array();
    if (const ui::InspectNode* grid = withID("grid"))
        for (const ui::InspectNode* cell : grid->findAll([](const ui::InspectNode& n) { return !n.accessibilityLabel.empty(); })) {
            const ui::InspectNode* button = cell->find([](const ui::InspectNode& n) { return n.kind == "button"; });
            // Where the cell is on the screen, for whatever clicks it from outside.
            const base::Rect& f = cell->frame;
            cells.push_back({{"name", cell->accessibilityLabel},
                             {"enabled", button ? button->enabled : cell->enabled},
                             {"icon", iconKind(*cell)},
                             {"where", cell->accessibilityValue},
                             {"frame", {frame.x() + f.x(), frame.y() + f.y(), f.width(), f.height()}}});
        }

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
