#include "picker/PickerDump.h"

#include <string>

#include "overflow/OverflowModel.h"
#include "picker/PickerSearch.h"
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

nlohmann::json pickerDump(const std::shared_ptr<OverflowPanel>& panel) {
    if (!panel) return nullptr;
    auto frame = platform::cgCoordinates(panel->window->frame(), platform::current().screens());
    auto tree = panel->host->inspectTree();

    nlohmann::json cells = nlohmann::json::array();
    auto items = matchingItems(panel->model->listedItems(), panel->query());
    auto places = panel->model->path().whereabouts(items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuBarItem& item = items[i];
        std::string id = std::to_string(item.windowID);
        const ui::InspectNode* cell =
            tree.find([&](const ui::InspectNode& n) { return n.id == id; });
        if (!cell) continue;
        const ui::InspectNode* button = cell->find([](const ui::InspectNode& n) { return n.kind == "button"; });
        // Where the cell is on the screen, for whatever clicks it from outside.
        const base::Rect& f = cell->frame;
        cells.push_back({{"name", item.displayName()},
                         {"enabled", button ? button->enabled : cell->enabled},
                         {"icon", iconKind(*cell)},
                         {"where", places[i].name},
                         {"frame", {frame.x() + f.x(), frame.y() + f.y(), f.width(), f.height()}}});
    }

    nlohmann::json message = nullptr;
    for (bool scanned : {false, true})
        for (bool onlyHidden : {false, true}) {
            std::string text = OverflowView::emptyStateText(scanned, onlyHidden);
            if (tree.find([&](const ui::InspectNode& n) { return n.kind == "text" && n.text == text; }))
                message = text;
        }
    if (!panel->query().empty()) {
        std::string text = OverflowView::noMatchText(panel->query());
        if (tree.find([&](const ui::InspectNode& n) { return n.kind == "text" && n.text == text; })) message = text;
    }
    auto shows = [&](const char* hint) {
        return tree.find([&](const ui::InspectNode& n) { return n.kind == "text" && n.text == hint; }) != nullptr;
    };
    nlohmann::json selected = nullptr;
    for (const auto& item : panel->model->listedItems())
        if (panel->selected() == item.windowID) selected = item.displayName();

    return {{"visible", panel->isVisible()},
            {"frame", {frame.x(), frame.y(), frame.width(), frame.height()}},
            {"cells", cells},
            {"message", message},
            {"hint", shows(OverflowView::kScreenRecordingHintText)},
            {"accessibilityHint", shows(OverflowView::kAccessibilityHintText)},
            {"query", panel->query()},
            {"selected", selected}};
}

}  // namespace kestrune
