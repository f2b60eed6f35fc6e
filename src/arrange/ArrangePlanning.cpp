#include "arrange/ArrangePlanning.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <unordered_map>
#include <unordered_set>

namespace kestrune::ArrangePlanning {

namespace {

constexpr long kNone = -1;

// Position of each window in an order (window numbers are distinct within one order).
std::unordered_map<WindowID, long> positions(const std::vector<WindowID>& order) {
    std::unordered_map<WindowID, long> pos;
    pos.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) pos.emplace(order[i], static_cast<long>(i));
    return pos;
}

}  // namespace

bool isDirty(const std::vector<ArrangeEntry>& desired, const std::vector<ArrangeEntry>& entries) {
    if (desired.size() != entries.size()) return true;
    for (std::size_t i = 0; i < desired.size(); ++i)
        if (desired[i].id != entries[i].id) return true;
    return false;
}

std::vector<long> longestIncreasingSubsequence(const std::vector<long>& values) {
    if (values.empty()) return {};
    std::vector<long> prev(values.size(), kNone);
    std::vector<long> tails;          // smallest last value of a run of each length
    std::vector<long> tailPositions;  // where that value stands in the input
    for (std::size_t i = 0; i < values.size(); ++i) {
        long x = values[i];
        std::size_t lo = 0, hi = tails.size();
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (tails[mid] < x) lo = mid + 1;
            else hi = mid;
        }
        if (lo == tails.size()) {
            tails.push_back(x);
            tailPositions.push_back(static_cast<long>(i));
        } else {
            tails[lo] = x;
            tailPositions[lo] = static_cast<long>(i);
        }
        prev[i] = lo > 0 ? tailPositions[lo - 1] : kNone;
    }
    std::vector<long> result;
    for (long k = tailPositions.back(); k != kNone; k = prev[k]) result.push_back(values[k]);
    return {result.rbegin(), result.rend()};
}

namespace {

// The rebase over the entries where they already are, so that only the result is copied.
std::vector<ArrangeEntry> rebaseEntries(const std::vector<const ArrangeEntry*>& edited,
                                        const std::vector<const ArrangeEntry*>& original,
                                        const std::vector<WindowID>& fresh) {
    std::unordered_map<WindowID, long> originalPos;
    originalPos.reserve(original.size());
    for (std::size_t i = 0; i < original.size(); ++i)
        originalPos.emplace(original[i]->id, static_cast<long>(i));

    // The edited entries that the user left in their original relative order.
    std::vector<long> editedPositions;
    editedPositions.reserve(edited.size());
    for (const auto* e : edited)
        if (auto it = originalPos.find(e->id); it != originalPos.end())
            editedPositions.push_back(it->second);
    std::vector<bool> keptPosition(original.size(), false);
    for (long p : longestIncreasingSubsequence(editedPositions)) keptPosition[p] = true;
    std::vector<bool> kept(edited.size(), false);
    for (std::size_t i = 0; i < edited.size(); ++i)
        if (auto it = originalPos.find(edited[i]->id); it != originalPos.end())
            kept[i] = keptPosition[it->second];

    // The base: the kept entries still in the menu bar, in the order it has now. The result
    // holds indices into `edited`.
    std::unordered_map<WindowID, std::size_t> editedIndex;
    editedIndex.reserve(edited.size());
    for (std::size_t i = 0; i < edited.size(); ++i) editedIndex.emplace(edited[i]->id, i);
    std::list<std::size_t> result;
    std::unordered_map<std::size_t, std::list<std::size_t>::iterator> placed;
    for (WindowID id : fresh) {
        auto it = editedIndex.find(id);
        if (it == editedIndex.end() || !kept[it->second] || placed.count(it->second)) continue;
        placed.emplace(it->second, result.insert(result.end(), it->second));
    }

    // Each moved entry's nearest kept neighbours in the edited order.
    std::vector<long> predecessor(edited.size(), kNone), successor(edited.size(), kNone);
    for (long i = 0, last = kNone; i < static_cast<long>(edited.size()); ++i) {
        predecessor[i] = last;
        if (kept[i]) last = i;
    }
    for (long i = static_cast<long>(edited.size()) - 1, next = kNone; i >= 0; --i) {
        successor[i] = next;
        if (kept[i]) next = i;
    }

    // Moved entries placed behind one kept entry, or at the front, keep their edited order:
    // each goes after the ones placed there before it.
    std::unordered_map<long, std::list<std::size_t>::iterator> lastBehind;
    std::optional<std::list<std::size_t>::iterator> lastAtFront;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (kept[i]) continue;
        long p = predecessor[i], s = successor[i];
        auto pred = p != kNone ? placed.find(static_cast<std::size_t>(p)) : placed.end();
        auto succ = s != kNone ? placed.find(static_cast<std::size_t>(s)) : placed.end();
        if (pred != placed.end()) {
            auto tail = lastBehind.try_emplace(p, pred->second).first;
            tail->second = result.insert(std::next(tail->second), i);
        } else if (succ != placed.end()) {
            result.insert(succ->second, i);
        } else {
            auto at = lastAtFront ? std::next(*lastAtFront) : result.begin();
            lastAtFront = result.insert(at, i);
        }
    }

    std::vector<ArrangeEntry> out;
    out.reserve(result.size());
    for (std::size_t i : result) out.push_back(*edited[i]);
    return out;
}

std::vector<const ArrangeEntry*> pointers(const std::vector<ArrangeEntry>& list, bool itemsOnly) {
    std::vector<const ArrangeEntry*> out;
    out.reserve(list.size());
    for (const auto& e : list)
        if (!itemsOnly || e.kind == ArrangeEntry::Kind::item || e.isSeparator()) out.push_back(&e);
    return out;
}

}  // namespace

std::vector<ArrangeEntry> rebase(const std::vector<ArrangeEntry>& edited,
                                 const std::vector<ArrangeEntry>& original,
                                 const std::vector<WindowID>& fresh) {
    return rebaseEntries(pointers(edited, false), pointers(original, false), fresh);
}

std::vector<ArrangeEntry> movedByEdit(const std::vector<ArrangeEntry>& edited, const std::vector<ArrangeEntry>& original) {
    std::unordered_map<WindowID, long> originalPos;
    for (std::size_t i = 0; i < original.size(); ++i) originalPos.emplace(original[i].id, static_cast<long>(i));
    std::vector<long> editedPositions;
    for (const auto& e : edited)
        if (auto it = originalPos.find(e.id); it != originalPos.end()) editedPositions.push_back(it->second);
    auto run = longestIncreasingSubsequence(editedPositions);
    std::unordered_set<long> kept(run.begin(), run.end());
    std::vector<ArrangeEntry> out;
    for (const auto& e : edited)
        if (auto it = originalPos.find(e.id); it != originalPos.end() && !kept.count(it->second)) out.push_back(e);
    return out;
}

ArrangeResult<std::set<WindowID>> keepSet(const std::vector<WindowID>& order,
                                          const std::vector<WindowID>& want,
                                          const std::set<WindowID>& fixed,
                                          const std::function<std::string(WindowID)>& name) {
    auto pos = positions(order);
    auto positionOf = [&](WindowID id) {
        auto it = pos.find(id);
        return it != pos.end() ? it->second : kNone;
    };
    auto isFixed = [&](WindowID id) { return fixed.count(id) > 0; };

    // The undraggable windows must already stand in the wanted relative order.
    std::vector<long> fixedPositions;
    for (WindowID id : want)
        if (isFixed(id) && positionOf(id) != kNone) fixedPositions.push_back(positionOf(id));
    auto fixedRun = longestIncreasingSubsequence(fixedPositions);
    if (fixedRun.size() < fixedPositions.size()) {
        std::unordered_set<long> inRun(fixedRun.begin(), fixedRun.end());
        std::vector<std::string> names;
        for (WindowID id : want)
            if (isFixed(id) && positionOf(id) != kNone && !inRun.count(positionOf(id)))
                names.push_back(name(id));
        return ArrangeError::cannotGrab(std::move(names));
    }

    std::set<WindowID> keep(fixed.begin(), fixed.end());
    // Between two fixed windows only windows that already stand between them can stay.
    std::vector<long> segment;
    long lower = kNone;
    auto closeSegment = [&](std::optional<long> upper) {
        std::vector<long> inside;
        for (long p : segment)
            if (p > lower && (!upper || p < *upper)) inside.push_back(p);
        for (long p : longestIncreasingSubsequence(inside)) keep.insert(order[p]);
        segment.clear();
    };
    for (WindowID id : want) {
        long p = positionOf(id);
        if (p == kNone) continue;
        if (isFixed(id)) {
            closeSegment(p);
            lower = p;
        } else {
            segment.push_back(p);
        }
    }
    closeSegment(std::nullopt);
    return keep;
}

std::optional<ArrangeEntry> rightAnchor(const std::vector<ArrangeEntry>& desired, bool hiddenInOverflow) {
    long last = kNone;
    for (long i = static_cast<long>(desired.size()) - 1; i >= 0; --i)
        if (desired[i].kind == ArrangeEntry::Kind::item) {
            last = i;
            break;
        }
    if (last == kNone || last == static_cast<long>(desired.size()) - 1) return std::nullopt;
    if (!hiddenInOverflow) return desired[last + 1];
    for (std::size_t i = last + 1; i < desired.size(); ++i)
        if (desired[i].isOnScreen) return desired[i];
    return std::nullopt;
}

std::vector<ArrangeEntry> plan(const std::vector<ArrangeEntry>& desired,
                               const std::vector<ArrangeEntry>& entries,
                               const std::vector<ArrangeWin>& layout) {
    std::vector<WindowID> fresh;
    fresh.reserve(layout.size());
    for (const auto& w : layout) fresh.push_back(w.id);
    return rebaseEntries(pointers(desired, true), pointers(entries, true), fresh);
}

namespace {

// Classic path: where an item that must move is dropped. The next target entry to its right
// when it is drawn (the entry right of the movable ones for the last); otherwise the nearest
// drawn one further right that it can stand directly left of while the entries between stay on
// its right. A hidden neighbour that leaves it without one is noted.
template <class IsVisible>
std::optional<ArrangeEntry> classicAnchor(const std::vector<const ArrangeEntry*>& target, long i,
                                          const std::unordered_map<WindowID, long>& now, const IsVisible& isVisible,
                                          const std::optional<ArrangeEntry>& rightAnchor,
                                          std::vector<std::string>& blocking) {
    // `rightAnchor`: where target[i] goes to stand right of all the others.
    const long count = static_cast<long>(target.size());
    auto positionOf = [&](WindowID id) {
        auto it = now.find(id);
        return it != now.end() ? it->second : kNone;
    };
    // Dropping left of a window keeps the entries between on the item's right only when they
    // stand right of that window already.
    auto keepsOrder = [&](long upTo, long anchorAt) {
        for (long k = i + 1; k < upTo; ++k)
            if (anchorAt == kNone || positionOf(target[k]->id) < anchorAt) return false;
        return true;
    };
    for (long j = i + 1; j < count; ++j) {
        if (!isVisible(target[j]->id)) continue;
        if (keepsOrder(j, positionOf(target[j]->id))) return *target[j];
    }
    if (i + 1 == count) return rightAnchor;
    if (i + 1 < count && !isVisible(target[i + 1]->id)) {
        const std::string& name = target[i + 1]->name;
        if (std::find(blocking.begin(), blocking.end(), name) == blocking.end()) blocking.push_back(name);
    }
    return std::nullopt;
}

// The first fixed entry drawn right of every target window but `moving`'s: the item dropped left
// of it stands right of them all.
std::optional<ArrangeEntry> farRightAnchor(const std::vector<ArrangeWin>& layout,
                                           const std::unordered_map<WindowID, const ArrangeEntry*>& targets,
                                           WindowID moving, const std::vector<ArrangeEntry>& fixed) {
    long lastOther = kNone;
    for (long k = 0; k < static_cast<long>(layout.size()); ++k)
        if (layout[k].id != moving && targets.count(layout[k].id)) lastOther = k;
    for (long k = lastOther + 1; k < static_cast<long>(layout.size()); ++k) {
        if (!layout[k].onScreen) continue;
        for (const auto& e : fixed)
            if (e.id == layout[k].id) return e;
    }
    return std::nullopt;
}

}  // namespace

ArrangeResult<std::optional<Move>> pass(const std::vector<ArrangeEntry>& plan,
                                        const std::vector<ArrangeWin>& layout, bool hiddenInOverflow,
                                        const std::vector<ArrangeEntry>& fixedEntries) {
    std::unordered_map<WindowID, bool> drawn;  // window -> onScreen, for the windows of the layout
    drawn.reserve(layout.size());
    for (const auto& w : layout) drawn.emplace(w.id, w.onScreen);
    auto isVisible = [&](WindowID id) {
        auto it = drawn.find(id);
        return it != drawn.end() && it->second;
    };

    // The planned entries still in the menu bar; items that appeared since are not planned.
    std::vector<const ArrangeEntry*> target;
    std::unordered_map<WindowID, const ArrangeEntry*> entryOf;
    for (const auto& e : plan)
        if (drawn.count(e.id)) {
            target.push_back(&e);
            entryOf.emplace(e.id, &e);
        }

    // The system keeps its hidden overflow in an order of its own; the plan goes along with it.
    if (hiddenInOverflow) {
        std::vector<const ArrangeEntry*> reordered;
        reordered.reserve(target.size());
        for (const auto& w : layout)
            if (!w.onScreen)
                if (auto it = entryOf.find(w.id); it != entryOf.end()) reordered.push_back(it->second);
        for (const auto* e : target)
            if (isVisible(e->id)) reordered.push_back(e);
        target = std::move(reordered);
    }

    std::vector<WindowID> want, current;
    want.reserve(target.size());
    for (const auto* e : target) want.push_back(e->id);
    // Hidden windows cannot be dragged, nor are the separators: items cross them instead.
    std::set<WindowID> fixed;
    for (const auto& w : layout)
        if (auto it = entryOf.find(w.id); it != entryOf.end()) {
            current.push_back(w.id);
            if (!w.onScreen || it->second->isSeparator()) fixed.insert(w.id);
        }
    if (current == want) return std::optional<Move>();

    auto keep = keepSet(current, want, fixed, [&](WindowID id) {
        auto it = entryOf.find(id);
        return it != entryOf.end() ? it->second->name : std::string("?");
    });
    if (!keep) return keep.error();
    const auto& kept = keep.value();

    // From the right: the first misplaced item that can be dropped somewhere. Only a drawn
    // window can be dropped next to; an item whose place is next to hidden ones has none.
    std::unordered_map<WindowID, long> now = positions(current);
    std::vector<std::string> blocking;  // hidden entries that left an item without an anchor
    const ArrangeEntry* nextVisible = nullptr;  // nearest drawn target entry right of the walk
    for (long i = static_cast<long>(target.size()) - 1; i >= 0; --i) {
        const ArrangeEntry* e = target[i];
        bool visible = isVisible(e->id);
        if (visible && !kept.count(e->id)) {
            std::optional<ArrangeEntry> anchor;
            auto farRight = [&] { return farRightAnchor(layout, entryOf, e->id, fixedEntries); };
            if (!hiddenInOverflow)
                anchor = classicAnchor(target, i, now, isVisible, farRight(), blocking);
            else
                anchor = nextVisible ? *nextVisible : farRight();
            if (anchor) return std::optional<Move>(Move{*e, *anchor});
        }
        if (visible) nextVisible = e;
    }

    std::vector<std::string> names;
    if (!blocking.empty()) {
        names = std::move(blocking);
    } else {
        for (const auto* e : target)
            if (!kept.count(e->id)) names.push_back(e->name);
    }
    return ArrangeError::cannotGrab(std::move(names));
}

namespace {

// The layout after a drag that landed: the item's window directly left of the anchor's.
bool moveInLayout(std::vector<ArrangeWin>& layout, WindowID item, WindowID anchor) {
    auto at = [&](WindowID id) {
        return std::find_if(layout.begin(), layout.end(), [id](const ArrangeWin& w) { return w.id == id; });
    };
    auto from = at(item);
    if (from == layout.end() || at(anchor) == layout.end()) return false;
    ArrangeWin moved = *from;
    layout.erase(from);
    layout.insert(at(anchor), moved);
    return true;
}

// On the modern path the system keeps its hidden overflow at the left in an order of its own:
// the hidden entries the plan puts anywhere else cannot be honoured.
std::vector<std::string> misplacedHidden(const std::vector<ArrangeEntry>& plan, const std::vector<ArrangeWin>& layout) {
    std::unordered_map<WindowID, long> hiddenAt;  // position among the hidden windows
    for (const auto& w : layout)
        if (!w.onScreen) hiddenAt.emplace(w.id, static_cast<long>(hiddenAt.size()));
    std::unordered_map<WindowID, bool> inLayout;
    for (const auto& w : layout) inLayout.emplace(w.id, w.onScreen);

    std::vector<const ArrangeEntry*> hidden;
    std::vector<long> order;
    std::unordered_set<WindowID> afterDrawn;
    bool drawnSeen = false;
    for (const auto& e : plan) {
        auto it = inLayout.find(e.id);
        if (it == inLayout.end()) continue;
        if (it->second) {
            drawnSeen = true;
            continue;
        }
        hidden.push_back(&e);
        order.push_back(hiddenAt[e.id]);
        if (drawnSeen) afterDrawn.insert(e.id);
    }
    auto run = longestIncreasingSubsequence(order);
    std::unordered_set<long> inRun(run.begin(), run.end());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < hidden.size(); ++i)
        if (afterDrawn.count(hidden[i]->id) || !inRun.count(order[i])) names.push_back(hidden[i]->name);
    return names;
}

// Hidden entries that a drawn one must pass leftwards (wanted left of them, it stands right of
// them now) while no drawn window lies left of them: a drag only drops next to a drawn window,
// so nothing brings it across.
std::vector<std::string> passedLeftwards(const std::vector<ArrangeEntry>& plan, const std::vector<ArrangeWin>& layout) {
    std::unordered_map<WindowID, std::pair<long, bool>> at;  // position, drawn
    long leftmostDrawn = static_cast<long>(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) {
        at.emplace(layout[i].id, std::make_pair(static_cast<long>(i), layout[i].onScreen));
        if (layout[i].onScreen) leftmostDrawn = std::min(leftmostDrawn, static_cast<long>(i));
    }
    long rightmostDrawnSoFar = kNone;  // of the drawn plan entries met so far
    std::vector<std::string> names;
    for (const auto& e : plan) {
        auto it = at.find(e.id);
        if (it == at.end()) continue;
        auto [position, drawn] = it->second;
        if (drawn) rightmostDrawnSoFar = std::max(rightmostDrawnSoFar, position);
        else if (rightmostDrawnSoFar > position && leftmostDrawn > position) names.push_back(e.name);
    }
    return names;
}

// Hidden entries that the plan wants directly right of a drawn one that does not stand there:
// nothing can be dropped next to them, so passes that stall have these to blame.
std::vector<std::string> unreachableNeighbours(const std::vector<ArrangeEntry>& plan, const std::vector<ArrangeWin>& layout) {
    std::unordered_map<WindowID, std::size_t> at;
    for (std::size_t i = 0; i < layout.size(); ++i) at.emplace(layout[i].id, i);
    std::vector<std::string> names;
    const ArrangeEntry* previous = nullptr;  // the plan entry before, among those in the layout
    for (const auto& e : plan) {
        auto it = at.find(e.id);
        if (it == at.end()) continue;
        if (previous && !layout[it->second].onScreen && layout[at[previous->id]].onScreen &&
            at[previous->id] + 1 != it->second)
            names.push_back(e.name);
        previous = &e;
    }
    return names;
}

}  // namespace

ArrangeResult<int> forecast(const std::vector<ArrangeEntry>& plan, std::vector<ArrangeWin> layout, bool hiddenInOverflow,
                            const std::vector<ArrangeEntry>& fixed) {
    auto unreachable = hiddenInOverflow ? misplacedHidden(plan, layout) : passedLeftwards(plan, layout);
    if (!unreachable.empty()) return ArrangeError::cannotGrab(std::move(unreachable));
    // Every drag puts one more item in its place; more than one per window means the passes
    // go round in circles, which the run's own limit would end.
    const int enough = 2 * static_cast<int>(layout.size()) + 2;
    std::optional<Move> last;
    for (int moves = 0; moves <= enough; ++moves) {
        auto next = pass(plan, layout, hiddenInOverflow, fixed);
        if (!next) return next.error();
        if (!next.value()) return moves;
        last = *next.value();
        const auto before = layout;
        if (!moveInLayout(layout, last->entry.id, last->anchor.id)) return ArrangeError::missing(last->anchor.name);
        if (layout == before) break;  // a drag that changes nothing: the passes would repeat it
    }
    if (auto names = unreachableNeighbours(plan, layout); !names.empty()) return ArrangeError::cannotGrab(std::move(names));
    // The passes go round: the move they keep making is the one the system would not settle.
    return ArrangeError::dragFailed(last->entry.name, last->anchor.name);
}

std::string movesText(int moves) {
    if (moves == 0) return "Nothing to move";
    return std::to_string(moves) + (moves == 1 ? " move" : " moves");
}

std::string forecastText(const ArrangeResult<int>& forecast, HiddenPlace hidden) {
    return forecast ? movesText(*forecast) : forecast.error().errorDescription(hidden);
}

}  // namespace kestrune::ArrangePlanning
