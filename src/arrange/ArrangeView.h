// The order editor: the wanted order as a list read from the right end of the menu bar to the
// left (the fixed items on top, the movable ones below, reorderable by dragging, with the
// separators' rows "Hidden" and "Always Hidden" beginning the sections below), and a bar
// with the progress or failure text and Refresh, Revert and Apply. Everything it shows comes
// from the model; it keeps no state of its own. Main thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "arrange/ArrangeModel.h"
#include "ui/View.h"

namespace kestrune {

// What the separators' rows say of their sections.
inline constexpr const char* kHiddenRowNote = "items below show on a click on the chevron";
inline constexpr const char* kAlwaysHiddenRowNote = "items below show only in the picker";

struct ArrangeView {
    std::shared_ptr<ArrangeModel> model;

    ui::View body() const;
    ui::View row(const ArrangeEntry& entry) const;
    ui::View separatorRow(const ArrangeEntry& entry) const;
    // The reorder handler: offsets in the displayed (right-to-left) order; the rows are put
    // before the row at `destination` (at the end when it equals the row count).
    void move(const std::vector<int>& sources, int destination) const;

    // The text of the bar: a run's progress, else the last failure, else what Apply would do
    // with a pending edit, else the last result.
    static std::string shownMessage(const ArrangeModel& model);
};

}  // namespace kestrune
