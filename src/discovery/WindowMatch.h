// Status windows matched to item elements: each window takes the first element, in the order
// the elements come, whose centre lies inside it. The elements may come a few at a time, each
// batch after the batches before it, and a batch costs work in proportion to its elements (and
// the windows around their centres), not to what came before.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/Geometry.h"
#include "discovery/MenuBarItem.h"

namespace kestrune {

// An item element of an application's extras menu bar, with where it says it is.
struct OwnedElement {
    base::Rect frame;  // "AXPosition" and "AXSize", window-server coordinates
    ItemOwner owner;
};

class WindowMatch {
public:
    explicit WindowMatch(const std::vector<MenuBarItem>& windows);

    // The windows (by their place in the list given) that an element of `elements` took, each
    // with the place of that element in `elements`. `batch` orders the batches: a lower one
    // counts as earlier, whenever it comes.
    using Taken = std::vector<std::pair<std::size_t, std::size_t>>;
    Taken add(std::uint64_t batch, const std::vector<OwnedElement>& elements);
    // Every window without an element again.
    void clear();
    bool isMatched(std::size_t window) const { return taken_[window].has_value(); }

private:
    std::vector<base::Rect> frames_;
    // The windows that can hold a point, by their left edge, and the widest of them: a point
    // lies only in windows whose left edge is at most that far to its left.
    std::vector<std::pair<double, std::size_t>> byLeftEdge_;
    double widest_ = 0;
    std::vector<std::optional<std::pair<std::uint64_t, std::size_t>>> taken_;  // by whom: batch, place
};

}  // namespace kestrune
