// Deciding what to drag: carrying the user's edited order onto the order the menu bar really
// has, finding the items that are already in a good relative order and may stay, and picking
// the one drag of each pass. Plain computation; nothing here talks to the system.
//
// Orders are left to right, as the menu bar is read. Every list holds each window number at
// most once.
#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arrange/ArrangeEntry.h"
#include "arrange/ArrangeError.h"

namespace kestrune::ArrangePlanning {

// The entry to drag, and the entry it is to end up directly left of.
struct Move {
    ArrangeEntry entry;
    ArrangeEntry anchor;
};

// True when the user's order differs from the real one in its windows, by length or at any
// position.
bool isDirty(const std::vector<ArrangeEntry>& desired, const std::vector<ArrangeEntry>& entries);

// The values of one longest strictly increasing subsequence, in their order (the patience
// method; among equally long ones, the one whose links the method leaves).
std::vector<long> longestIncreasingSubsequence(const std::vector<long>& values);

// Carries the edit onto the order read now. `edited` is the wanted order of the movable
// entries, `original` their order when the list was read, `fresh` the window numbers of the
// menu bar now. The largest group whose relative order the user kept stays as the base, in the
// fresh order; every other edited entry is placed next to its kept neighbours of `edited`.
std::vector<ArrangeEntry> rebase(const std::vector<ArrangeEntry>& edited,
                                 const std::vector<ArrangeEntry>& original,
                                 const std::vector<WindowID>& fresh);

// The entries of `edited` whose place the user changed: those outside the largest group whose
// relative order `original` already had (as rebase() keeps them), in edited order.
std::vector<ArrangeEntry> movedByEdit(const std::vector<ArrangeEntry>& edited, const std::vector<ArrangeEntry>& original);

// The windows that may stay where they are while the others are dragged so that `order`
// becomes `want` (the same windows). The `fixed` windows cannot be dragged: they always stay,
// and when they would have to change their relative order the answer is cannotGrab naming
// those outside their longest run, in want order.
ArrangeResult<std::set<WindowID>> keepSet(const std::vector<WindowID>& order,
                                          const std::vector<WindowID>& want,
                                          const std::set<WindowID>& fixed,
                                          const std::function<std::string(WindowID)>& name);

// The entry directly right of the rightmost movable entry of `desired` (when hidden items are
// in the system's overflow, the first drawn one after it): as the editor lists them, the fixed
// entry an item moved to the top stands next to. Where the item is dropped is the pass's to
// find, from where the fixed entries really are. `hiddenInOverflow` here and below is the menu
// bar path's hiddenItemsAreOutsideTheOrder(): the modern path's.
std::optional<ArrangeEntry> rightAnchor(const std::vector<ArrangeEntry>& desired, bool hiddenInOverflow);

// The order an apply works towards, computed once before its first pass from the user's
// order, the order as last read, and one read of the layout.
std::vector<ArrangeEntry> plan(const std::vector<ArrangeEntry>& desired,
                               const std::vector<ArrangeEntry>& entries,
                               const std::vector<ArrangeWin>& layout);

// One pass on a freshly read layout: nothing when the menu bar already has the planned order,
// otherwise the next drag, or the failure that no item that must move can be dragged. `fixed`
// are the entries that never move (Kestrune's own icon, the clock, Control Center): an item
// that must stand right of every other planned one is dropped left of the first of them drawn
// right of those, wherever the user has put them.
ArrangeResult<std::optional<Move>> pass(const std::vector<ArrangeEntry>& plan,
                                        const std::vector<ArrangeWin>& layout, bool hiddenInOverflow,
                                        const std::vector<ArrangeEntry>& fixed);

// What an apply would do, worked out without dragging: the passes run on the layout as each
// drag would leave it. The number of drags, or the failure the run would end with. On the
// modern path an order that puts a hidden item anywhere but among the hidden ones, in their
// order, at the left fails with cannotGrab naming those items, since no drag can honour it.
ArrangeResult<int> forecast(const std::vector<ArrangeEntry>& plan, std::vector<ArrangeWin> layout, bool hiddenInOverflow,
                            const std::vector<ArrangeEntry>& fixed);

// The forecast as the editor says it before Apply: "Nothing to move", "1 move", "3 moves", or
// the failure's text (ArrangeError::errorDescription at the hidden items' place).
std::string forecastText(const ArrangeResult<int>& forecast, HiddenPlace hidden);
// The first of those texts alone, for a forecast that succeeds.
std::string movesText(int moves);

}  // namespace kestrune::ArrangePlanning
