// The planning driven against a simulated menu bar: every move puts the dragged window
// directly left of its anchor, and passes run until the menu bar has the wanted order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "arrange/ArrangePlanning.h"
#include "arrange/ArrangeTestSupport.h"

using namespace kestrune;
using namespace arrangetest;
namespace P = kestrune::ArrangePlanning;

namespace {

struct Outcome {
    std::vector<std::string> moves;  // "B left of C", in order
    std::optional<ArrangeError> failure;
    std::vector<ArrangeWin> layout;  // at the end
};

// Runs passes the way an apply does, with drags that always land, after the forecast that
// turns an unreachable order down before the first drag.
Outcome simulate(const std::vector<ArrangeEntry>& desired, const std::vector<ArrangeEntry>& read,
                 std::vector<ArrangeWin> menuBar, bool modern, std::size_t passLimit) {
    Outcome out;
    auto plan = P::plan(desired, read, menuBar);
    std::vector<ArrangeEntry> anchor;  // the entries that never move
    for (const auto& e : desired)
        if (e.kind != ArrangeEntry::Kind::item) anchor.push_back(e);
    if (auto forecast = P::forecast(plan, menuBar, modern, anchor); !forecast) {
        out.failure = forecast.error();
        out.layout = menuBar;
        return out;
    }
    for (std::size_t pass = 0; pass < passLimit; ++pass) {
        auto r = P::pass(plan, menuBar, modern, anchor);
        if (!r) {
            out.failure = r.error();
            break;
        }
        if (!r.value()) break;
        const auto& move = *r.value();
        out.moves.push_back(move.entry.name + " left of " + move.anchor.name);
        auto from = std::find_if(menuBar.begin(), menuBar.end(),
                                 [&](const ArrangeWin& w) { return w.id == move.entry.id; });
        ArrangeWin dragged = *from;
        menuBar.erase(from);
        auto to = std::find_if(menuBar.begin(), menuBar.end(),
                               [&](const ArrangeWin& w) { return w.id == move.anchor.id; });
        menuBar.insert(to, dragged);
    }
    out.layout = menuBar;
    return out;
}

// The longest increasing run of `positions` that holds every mandatory index, by plain dynamic
// programming (independent of the planner's segment method). Mandatory positions are
// increasing among themselves.
std::size_t longestRunThrough(const std::vector<long>& positions, const std::vector<bool>& mandatory) {
    const long n = static_cast<long>(positions.size());
    std::vector<long> best(n, -1);  // longest valid run ending at i, -1: impossible
    for (long i = 0; i < n; ++i) {
        bool mandatoryBefore = false;
        for (long j = i - 1; j >= 0; --j) {
            if (best[j] >= 0 && positions[j] < positions[i]) best[i] = std::max(best[i], best[j] + 1);
            if (mandatory[j]) { mandatoryBefore = true; break; }  // a run may not skip it
        }
        if (!mandatoryBefore) best[i] = std::max(best[i], 1L);
    }
    long answer = 0;
    for (long i = n - 1; i >= 0; --i) {
        answer = std::max(answer, best[i]);
        if (mandatory[i]) break;
    }
    return static_cast<std::size_t>(answer);
}

std::vector<WindowID> windowsOf(const std::vector<ArrangeWin>& layout, bool drawnOnly) {
    std::vector<WindowID> out;
    for (const auto& w : layout)
        if (!drawnOnly || w.onScreen) out.push_back(w.id);
    return out;
}

}  // namespace

// Random menu bars of up to 30 items with some hidden ones and the pinned system items at the
// right end, and random wanted orders: the plan reaches the wanted order, and it drags exactly
// the movable items outside one longest run that keeps the hidden items where they are.
TEST(ArrangeSimulation, RandomOrdersAreReachedWithTheFewestDrags) {
    std::mt19937 random(20261218);
    constexpr int cases = 600;
    constexpr int largest = 30;
    for (int c = 0; c < cases; ++c) {
        bool modern = c % 2 == 1;
        int n = std::uniform_int_distribution<int>(0, largest)(random);
        int hiddenCount = std::uniform_int_distribution<int>(0, std::min(n, 4))(random);
        int pinnedCount = std::uniform_int_distribution<int>(1, 2)(random);

        // Items 1..n in a random real order; some of them hidden.
        std::vector<WindowID> items(n);
        for (int i = 0; i < n; ++i) items[i] = static_cast<WindowID>(100 + i);
        std::shuffle(items.begin(), items.end(), random);
        std::vector<WindowID> hiddenIds(items.begin(), items.begin() + hiddenCount);
        std::shuffle(items.begin(), items.end(), random);
        auto isHidden = [&](WindowID id) {
            return std::find(hiddenIds.begin(), hiddenIds.end(), id) != hiddenIds.end();
        };
        if (modern) {
            // The system lists its hidden overflow first, by window number.
            std::stable_partition(items.begin(), items.end(), isHidden);
            std::sort(items.begin(), items.begin() + hiddenCount);
        }

        std::vector<ArrangeWin> menuBar;
        std::vector<ArrangeEntry> read;
        auto add = [&](WindowID id, ArrangeEntry::Kind kind, bool hidden) {
            menuBar.push_back({id, {300.0 + 30 * menuBar.size(), 0, 30, 24}, !hidden});
            ArrangeEntry e;
            e.id = id;
            e.name = "Item " + std::to_string(id);
            e.kind = kind;
            e.isOnScreen = !hidden;
            read.push_back(e);
        };
        for (WindowID id : items) add(id, ArrangeEntry::Kind::item, isHidden(id));
        for (int p = 0; p < pinnedCount; ++p) add(static_cast<WindowID>(900 + p), ArrangeEntry::Kind::fixed, false);

        // The wanted order: a random permutation of the items, the pinned ones at the right end.
        std::vector<ArrangeEntry> wanted(read.begin(), read.begin() + n);
        std::shuffle(wanted.begin(), wanted.end(), random);
        if (!modern) {
            // Behind the notch nothing can be dragged: the hidden items keep their order.
            std::vector<ArrangeEntry> hiddenInOrder;
            for (const auto& e : read)
                if (!e.isOnScreen && e.kind == ArrangeEntry::Kind::item) hiddenInOrder.push_back(e);
            std::size_t next = 0;
            for (auto& e : wanted)
                if (!e.isOnScreen) e = hiddenInOrder[next++];
        } else {
            // The overflow has no order of its own: the hidden items stay first, as listed.
            std::stable_partition(wanted.begin(), wanted.end(), [](const ArrangeEntry& e) { return !e.isOnScreen; });
            std::sort(wanted.begin(), wanted.begin() + hiddenCount,
                      [](const ArrangeEntry& a, const ArrangeEntry& b) { return a.id < b.id; });
        }
        std::vector<ArrangeEntry> desired = wanted;
        desired.insert(desired.end(), read.begin() + n, read.end());

        // What the menu bar should end up as, and how few drags reach it.
        std::vector<WindowID> goal;
        if (modern)
            goal.assign(items.begin(), items.begin() + hiddenCount);
        for (const auto& e : wanted)
            if (!modern || e.isOnScreen) goal.push_back(e.id);
        std::vector<long> positions;
        std::vector<bool> mandatory;
        for (WindowID id : goal) {
            positions.push_back(std::find(items.begin(), items.end(), id) - items.begin());
            mandatory.push_back(isHidden(id));
        }
        std::size_t fewest = goal.size() - longestRunThrough(positions, mandatory);

        auto out = simulate(desired, read, menuBar, modern, 2 * largest + 5);
        std::string what = std::string(modern ? "modern" : "classic") + " case " + std::to_string(c) +
                           " with " + std::to_string(n) + " items, " + std::to_string(hiddenCount) + " hidden";
        // Nothing is dropped next to a hidden item: an order with a drawn item directly left of
        // a hidden one is turned down before any drag, naming hidden items only.
        bool drawnBeforeHidden = false;
        for (std::size_t i = 0; i + 1 < goal.size(); ++i)
            if (!isHidden(goal[i]) && isHidden(goal[i + 1])) drawnBeforeHidden = true;
        if (!modern && out.failure) {
            EXPECT_TRUE(drawnBeforeHidden) << what << ": " << out.failure->text();
            EXPECT_EQ(out.failure->kind(), ArrangeError::Case::cannotGrab) << what;
            EXPECT_TRUE(out.moves.empty()) << what;
            for (const auto& name : out.failure->names()) {
                auto id = static_cast<WindowID>(std::stoul(name.substr(name.find(' ') + 1)));
                EXPECT_TRUE(isHidden(id)) << what << ": " << name;
            }
            continue;
        }
        ASSERT_FALSE(out.failure) << what << ": " << out.failure->text();
        auto finalItems = windowsOf(out.layout, false);
        finalItems.resize(n);
        EXPECT_EQ(finalItems, goal) << what;
        // The fewest count drops items next to hidden ones; placed by a farther drawn anchor
        // instead, an item may take one more drag.
        if (drawnBeforeHidden && !modern) EXPECT_GE(out.moves.size(), fewest) << what;
        else EXPECT_EQ(out.moves.size(), fewest) << what;
        for (int p = 0; p < pinnedCount; ++p)
            EXPECT_EQ(out.layout[n + p].id, static_cast<WindowID>(900 + p)) << what;
    }
}

// With no hidden item the fewest drags are the items outside one longest increasing run of
// the wanted order's current positions, on both paths.
TEST(ArrangeSimulation, WithoutHiddenItemsDragsEveryItemOutsideTheLongestRun) {
    std::mt19937 random(7);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char clock = '~';
    for (int c = 0; c < 200; ++c) {
        auto n = std::uniform_int_distribution<std::size_t>(0, alphabet.size())(random);
        std::string current = alphabet.substr(0, n);
        std::string wanted = current;
        std::shuffle(wanted.begin(), wanted.end(), random);
        std::vector<long> positions;
        for (char ch : wanted) positions.push_back(ch - 'A');

        auto read = entries(current);
        read.push_back(entry(clock, ArrangeEntry::Kind::fixed));
        auto desired = entries(wanted);
        desired.push_back(read.back());
        auto out = simulate(desired, read, layout(current + clock), c % 2 == 1, 100);
        ASSERT_FALSE(out.failure) << wanted;
        EXPECT_EQ(out.moves.size(), n - P::longestIncreasingSubsequence(positions).size()) << wanted;
        std::string end;
        for (const auto& w : out.layout) end += static_cast<char>(w.id);
        EXPECT_EQ(end, wanted + clock) << wanted;
    }
}

TEST(ArrangeSimulation, HiddenItemsOnBothPaths) {
    using K = ArrangeEntry::Kind;
    struct Case {
        const char* what;
        std::string menuBar;  // lower case: not drawn; K is the pinned clock
        std::string wanted;   // the movable items
        bool modern;
        std::vector<std::string> moves;
        std::string end;
        std::string failure;
    };
    const Case cases[] = {
        {"classic: nothing is dropped next to a hidden item",
         "hABCK", "AHCB", false, {}, "HABCK", "cannotGrab([\"H\"])"},
        {"classic: an item is never put directly left of a hidden one",
         "AbCDK", "CBDA", false, {}, "ABCDK", "cannotGrab([\"B\"])"},
        {"classic: items pass around a hidden one to reach the far right",
         "AbCDK", "ABDC", false, {"D left of C"}, "ABDCK", ""},
        {"modern: the overflow stays first, the drawn items are ordered",
         "abCDEK", "ABECD", true, {"E left of C"}, "ABECDK", ""},
        {"modern: hidden items listed among the drawn ones cannot be honoured",
         "abCDEK", "EBCAD", true, {}, "ABCDEK", "cannotGrab([\"B\", \"A\"])"},
        {"modern: an order that reshuffles the overflow cannot be honoured",
         "abCK", "BAC", true, {}, "ABCK", "cannotGrab([\"B\"])"},
    };
    for (const auto& c : cases) {
        std::vector<ArrangeEntry> read;
        for (char ch : c.menuBar) {
            bool hidden = ch >= 'a' && ch <= 'z';
            char name = hidden ? static_cast<char>(ch - 'a' + 'A') : ch;
            read.push_back(entry(name, name == 'K' ? K::fixed : K::item, !hidden));
        }
        std::vector<ArrangeEntry> desired;
        for (char ch : c.wanted)
            for (const auto& e : read)
                if (e.name[0] == ch) desired.push_back(e);
        if (desired.size() < read.size()) desired.push_back(read.back());
        auto out = simulate(desired, read, layout(c.menuBar), c.modern, 20);
        EXPECT_EQ(out.failure ? out.failure->text() : "", c.failure) << c.what;
        EXPECT_EQ(out.moves, c.moves) << c.what;
        std::string end;
        for (const auto& w : out.layout) end += static_cast<char>(w.id);
        EXPECT_EQ(end, c.end) << c.what;
    }
}

// Kestrune's own icon wherever the user has put it among the items (it never moves), the clock
// and Control Center at the right end, the editor's order listing the fixed entries at the right
// end: every wanted order is reached in n − LIS drags, on both paths, and no failure names "?".
TEST(ArrangeSimulation, EveryOrderIsReachedWhereverKestrunesIconStands) {
    std::mt19937 random(20270102);
    int failures = 0, wrongCount = 0;
    for (int c = 0; c < 400; ++c) {
        bool modern = c % 2 == 1;
        int n = std::uniform_int_distribution<int>(1, 25)(random);
        std::vector<WindowID> items(n);
        for (int i = 0; i < n; ++i) items[i] = static_cast<WindowID>(100 + i);
        std::shuffle(items.begin(), items.end(), random);
        const WindowID own = 800;
        auto iconAt = std::uniform_int_distribution<int>(0, n)(random);

        std::vector<WindowID> bar(items);
        bar.insert(bar.begin() + iconAt, own);
        bar.push_back(900);  // Control Center
        bar.push_back(901);  // the clock
        std::vector<ArrangeWin> menuBar;
        std::vector<ArrangeEntry> read;
        for (WindowID id : bar) {
            menuBar.push_back({id, {300.0 + 30 * menuBar.size(), 0, 30, 24}, true});
            ArrangeEntry e;
            e.id = id;
            e.name = id == own ? "Kestrune" : "Item " + std::to_string(id);
            e.kind = id == own ? ArrangeEntry::Kind::ownIcon : id >= 900 ? ArrangeEntry::Kind::fixed : ArrangeEntry::Kind::item;
            read.push_back(e);
        }
        std::vector<ArrangeEntry> desired, pinned;
        for (const auto& e : read) (e.kind == ArrangeEntry::Kind::item ? desired : pinned).push_back(e);
        std::shuffle(desired.begin(), desired.end(), random);
        std::vector<WindowID> goal;
        std::vector<long> positions;
        for (const auto& e : desired) {
            goal.push_back(e.id);
            positions.push_back(std::find(items.begin(), items.end(), e.id) - items.begin());
        }
        desired.insert(desired.end(), pinned.begin(), pinned.end());
        const auto fewest = static_cast<std::size_t>(n) - P::longestIncreasingSubsequence(positions).size();

        auto out = simulate(desired, read, menuBar, modern, 3 * 25);
        std::string what = std::string(modern ? "modern" : "classic") + " case " + std::to_string(c) + ", " +
                           std::to_string(n) + " items, Kestrune at " + std::to_string(iconAt);
        if (out.failure) {
            ++failures;
            ADD_FAILURE() << what << ": " << out.failure->text();
            continue;
        }
        std::vector<WindowID> reached;
        for (const auto& w : out.layout)
            if (w.id < 800) reached.push_back(w.id);
        EXPECT_EQ(reached, goal) << what;
        if (out.moves.size() != fewest) ++wrongCount;
        EXPECT_EQ(out.moves.size(), fewest) << what;
        for (const auto& move : out.moves) EXPECT_EQ(move.find('?'), std::string::npos) << what << ": " << move;
        // The fixed entries stay where they were among themselves.
        std::vector<WindowID> fixedAfter;
        for (const auto& w : out.layout)
            if (w.id >= 800) fixedAfter.push_back(w.id);
        EXPECT_EQ(fixedAfter, (std::vector<WindowID>{own, 900, 901})) << what;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(wrongCount, 0);
}
