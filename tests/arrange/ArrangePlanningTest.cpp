/*
 * Checks the planning functions, which work on lists of windows and need no running menu bar:
 * carrying an edit onto a fresh order, choosing the windows that can stay, finding the next drag
 * and forecasting a whole run. One letter stands for one item and its code is the window's id, so
 * "ABC" is a row from left to right and a lower-case letter is an item that is not drawn. Helpers
 * turn such strings into entries and layouts and turn results back into text, which keeps each
 * case to one table row.
 */
#include <gtest/gtest.h>

#include "arrange/ArrangePlanning.h"
#include "arrange/ArrangeTestSupport.h"

using namespace kestrune;
using namespace arrangetest;
namespace P = kestrune::ArrangePlanning;

namespace {

std::string text(const P::Move& m) { return m.entry.name + " left of " + m.anchor.name; }

// What one pass says, as text: "done", "B left of C" or the failure.
std::string describe(const ArrangeResult<std::optional<P::Move>>& r) {
    // value() may be read only after success is known, and an empty optional inside it means that
    // nothing is left to move, which is not a failure.
    if (!r) return r.error().text();
    return r.value() ? text(*r.value()) : "done";
}

std::set<WindowID> idSet(const std::string& names) {
    auto v = ids(names);
    return {v.begin(), v.end()};
}

// Turns an id back into its letter, so window 67 is "C". keepSet() works on bare ids and is handed
// this function to name the window it refuses.
std::string nameOf(WindowID id) { return std::string(1, static_cast<char>(id)); }

// The clock: the fixed entry at the right end, the right anchor of the passes below.
ArrangeEntry clockEntry() { return entry('K', ArrangeEntry::Kind::fixed); }

// A row of the tables of passes: the plan, the layout the menu bar has, which path, and what the
// pass or the forecast says; the clock is the right anchor unless a row says otherwise.
struct PassCase {
    const char* what;
    std::string plan;
    std::string layout;  // lower case: not drawn
    bool modern;
    std::string result;
    // When false, the pass gets no fixed entries, so there is nothing to the right of the last
    // movable item to drop against.
    bool withRightAnchor = true;
};

}  // namespace

// Code that compares entries with == will not notice a changed name, kind or image, but will
// notice an item that stops being drawn.
TEST(ArrangeEntry, EqualityLooksAtWindowAndVisibilityOnly) {
    ArrangeEntry a = entry('A');
    ArrangeEntry renamed = a;
    renamed.name = "Other";
    renamed.kind = ArrangeEntry::Kind::fixed;
    renamed.image = base::Image();
    EXPECT_EQ(a, renamed);
    ArrangeEntry hidden = a;
    hidden.isOnScreen = false;
    EXPECT_NE(a, hidden);
    EXPECT_NE(a, entry('B'));
}

// The row "aBC" against "ABC" is clean although the entries for A are unequal under ==, so
// isDirty() has to compare window ids and not whole entries. Otherwise an item that merely became
// hidden would look like an edit.
TEST(IsDirty, ComparesTheWindowsPositionByPosition) {
    struct Case { const char* what; std::string desired, entries; bool dirty; };
    const Case cases[] = {
        {"same order",                   "ABC", "ABC", false},
        {"same order, visibility differs", "aBC", "ABC", false},
        {"two rows swapped",             "BAC", "ABC", true},
        {"a row fewer",                  "AB",  "ABC", true},
        {"both empty",                   "",    "",    false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::isDirty(entries(c.desired), entries(c.entries)), c.dirty) << c.what;
}

TEST(LongestIncreasingSubsequence, PatienceMethodPicksTheRunItsLinksLeave) {
    struct Case { const char* what; std::vector<long> values, run; };
    // Ties are settled by the links between values. In {0, 3, 4, 1, 2}, 1 takes the place of 3 and
    // 2 that of 4, linked to 1, so the run is 0, 1, 2. In {0, 2, 3, 1}, 1 takes the place of 2,
    // but 3 is still linked to 2, so the run stays 0, 2, 3.
    const Case cases[] = {
        {"empty",                          {},              {}},
        {"later smaller run replaces",     {2, 3, 0, 1},    {0, 1}},
        {"run resumes after a dip",        {0, 3, 4, 1, 2}, {0, 1, 2}},
        {"longest of several",             {5, 1, 4, 2, 3}, {1, 2, 3}},
        {"earlier run wins a tie",         {0, 2, 3, 1},    {0, 2, 3}},
        {"equal values do not extend",     {1, 1},          {1}},
        {"sorted stays whole",             {1, 2, 3, 4},    {1, 2, 3, 4}},
        {"descending keeps the last",      {4, 3, 2, 1},    {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::longestIncreasingSubsequence(c.values), c.run) << c.what;
}

TEST(Rebase, CarriesTheEditOntoTheFreshOrder) {
    struct Case { const char* what; std::string original, edited, fresh, plan; };
    // Items the user left alone take the fresh order, and moved ones go behind their kept
    // neighbour. In the last row A and B are the kept run of DCAB; both have left, so D and C go
    // to the front as D, C although the menu bar has C, D.
    const Case cases[] = {
        {"two moved to the front go before the first kept", "ABCDE", "DEABC", "ABCDE", "DEABC"},
        {"two moved behind one kept keep their order",      "ABCDE", "ADEBC", "ABCDE", "ADEBC"},
        {"unchanged edit gives the fresh order",            "ABCD",  "ABCD",  "ABCD",  "ABCD"},
        {"kept items follow the fresh order",               "ABCD",  "ABCD",  "BACD",  "BACD"},
        {"an item gone from the menu bar drops out",        "ABCD",  "ABCD",  "ABD",   "ABD"},
        {"an item new in the menu bar is not planned",      "ABC",   "CAB",   "ABXC",  "CAB"},
        {"a moved item whose kept neighbours left goes first", "ABCD", "DCAB", "CD", "DC"},
    };
    for (const auto& c : cases) {
        // The edited order is the first argument and the original the second, the reverse of the
        // row's columns.
        auto plan = P::rebase(entries(c.edited), entries(c.original), ids(c.fresh));
        EXPECT_EQ(names(plan), c.plan) << c.what;
    }
}

// When every kept neighbour of several moved items has left the menu bar, they all go to the
// front; they keep the order the user gave them rather than coming out reversed.
TEST(Rebase, ItemsPlacedAtTheFrontKeepTheEditedOrder) {
    // A B C are kept and have all left; D and E were moved in front of them.
    auto plan = P::rebase(entries("DEABC"), entries("ABCDE"), ids("ED"));
    // The menu bar holds E before D here, so the result DE can come only from the edited order.
    EXPECT_EQ(names(plan), "DE");
}

TEST(KeepSet, KeepsWhatCanStayAroundTheFixedWindows) {
    struct Case {
        const char* what;
        std::string order, want, fixed;
        std::string keep;     // when it succeeds
        std::string failure;  // when it fails
    };
    // A fixed window must be in the kept set, even at the cost of another. Going from ABCDE to
    // ACBDE either B or C could move; with C fixed it has to be B, which leaves A, C, D, E. With
    // both A and C fixed and C wanted first, no set works, and the error names C.
    const Case cases[] = {
        {"an item left of a fixed one must cross it", "ABCDE", "ACBDE", "C",  "ACDE", ""},
        {"two fixed windows would have to swap",      "ABCDE", "CBADE", "CA", "",     "cannotGrab([\"C\"])"},
        {"nothing fixed keeps the longest run",       "ABCD",  "BCDA",  "",   "BCD",  ""},
        {"in order keeps everything",                 "ABCD",  "ABCD",  "B",  "ABCD", ""},
        {"an item between two fixed ones must cross one", "ABCD", "ACBD", "BD", "ABD", ""},
    };
    for (const auto& c : cases) {
        auto r = P::keepSet(ids(c.order), ids(c.want), idSet(c.fixed), nameOf);
        // An empty `failure` marks a row that must succeed. The ASSERTs stop the test before
        // value() or error() is read on the wrong kind of result.
        if (c.failure.empty()) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
            EXPECT_EQ(r.value(), idSet(c.keep)) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error().text(), c.failure) << c.what;
        }
    }
}

TEST(RightAnchor, IsTheEntryAfterTheLastMovableOne) {
    using K = ArrangeEntry::Kind;
    auto desired = [](std::vector<ArrangeEntry> list) { return list; };
    struct Case { const char* what; std::vector<ArrangeEntry> desired; bool modern; std::string anchor; };
    // Classic takes the entry right after the last movable one even if it is hidden, while modern
    // goes on to the first drawn one: for A, hidden K, L that gives K and L. With no such entry
    // the result is empty, shown here as "".
    const Case cases[] = {
        {"classic: the pinned entry after the items",
         desired({entry('A'), entry('B'), entry('K', K::fixed), entry('L', K::fixed)}), false, "K"},
        {"classic: a hidden pinned entry still counts",
         desired({entry('A'), entry('K', K::fixed, false), entry('L', K::fixed)}), false, "K"},
        {"modern: the first drawn entry after the items",
         desired({entry('A'), entry('K', K::fixed, false), entry('L', K::fixed)}), true, "L"},
        {"modern: no drawn entry after the items",
         desired({entry('A'), entry('K', K::fixed, false)}), true, ""},
        {"the last entry is movable", desired({entry('K', K::ownIcon), entry('A')}), false, ""},
        {"nothing movable", desired({entry('K', K::fixed), entry('L', K::fixed)}), false, ""},
    };
    for (const auto& c : cases) {
        auto a = P::rightAnchor(c.desired, c.modern);
        EXPECT_EQ(a ? a->name : "", c.anchor) << c.what;
    }
}

TEST(Pass, PicksTheNextDragOrReportsDoneOrFailure) {
    auto clock = clockEntry();
    // The plan is worked from the right, and an item is dropped left of its right neighbour in the
    // plan. For BCA over ABCK, B and C stay and A, wanted last, goes left of the clock K. For ACBD
    // over ABCDK, A, B and D stay and C goes left of B. Without the clock, A in the first example
    // has nothing to be dropped against, so the pass fails and names it.
    const PassCase cases[] = {
        {"plan equal to the layout is done",             "ABC",  "ABCK",  false, "done"},
        {"the rightmost misplaced item moves first",     "BCA",  "ABCK",  false, "A left of K"},
        {"the kept run stays, the other item moves",     "ACBD", "ABCDK", false, "C left of B"},
        {"an item gone from the menu bar drops out",     "ABCD", "ABDK",  false, "done"},
        {"an item new in the menu bar is left alone",    "BA",   "AXBK",  false, "B left of A"},
        {"classic: hidden items that swap cannot move",  "CBA",  "aBc",   false, "cannotGrab([\"C\"])"},
        {"classic: never dropped next to a hidden item", "AHB", "hAB", false, "cannotGrab([\"H\"])"},
        {"modern: hidden items keep the system's order", "AHB",  "hAB",   true, "done"},
        {"modern: hidden items never fail to swap",      "CBA",  "acB",   true, "done"},
        {"modern: drawn items move, hidden ones stay first", "CDBA", "aBCDK", true, "B left of K"},
        {"rightmost misplaced without a right anchor",   "BCA",  "ABC",   false, "cannotGrab([\"A\"])", false},
        {"modern: rightmost misplaced without a right anchor", "BCA", "ABC", true, "cannotGrab([\"A\"])", false},
    };
    for (const auto& c : cases) {
        std::vector<ArrangeEntry> fixed;
        if (c.withRightAnchor) fixed.push_back(clock);
        // One call yields at most one drag; reaching a whole order takes repeated calls, each on
        // the layout the last drag left.
        auto r = P::pass(entries(c.plan), layout(c.layout), c.modern, fixed);
        EXPECT_EQ(describe(r), c.result) << c.what;
    }
}

TEST(Plan, UsesTheMovableRowsOfBothListsAndTheLayoutRead) {
    using K = ArrangeEntry::Kind;
    std::vector<ArrangeEntry> read = {entry('A'), entry('B'), entry('O', K::ownIcon), entry('C'),
                                      entry('K', K::fixed)};
    std::vector<ArrangeEntry> desired = {entry('C'), entry('A'), entry('B'), entry('O', K::ownIcon),
                                         entry('K', K::fixed)};
    // O and K are in both lists but not in the plan, because the own icon and fixed entries are
    // not movable. C leads since the user moved it there.
    EXPECT_EQ(names(P::plan(desired, read, layout("ABOCK"))), "CAB");
    // B left the menu bar between the reload and the apply.
    EXPECT_EQ(names(P::plan(desired, read, layout("AOCK"))), "CA");
}

// The editor's text before Apply, from the same passes run on the layout as each drag would
// leave it.
TEST(Forecast, SaysWhatApplyWouldDo) {
    auto clock = clockEntry();
    const std::string hiddenClassic = "macOS won't let \u201CH\u201D be dragged while hidden behind the notch. Move "
                                      "other items around it instead, or arrange on a display without a notch.";
    const std::string hiddenModern = "macOS won't let \u201CH\u201D be dragged while in the menu bar's hidden overflow "
                                     "(\u00BB). Move other items around it instead.";
    // Reversing four items lets one stay, hence 3 moves. For swapped hidden items on the modern
    // path a pass just answers "done", as its table shows, but the forecast refuses the same wish
    // and names G, so the user learns before Apply that it cannot be met.
    const PassCase cases[] = {
        {"nothing to do", "ABC", "ABCK", false, "Nothing to move"},
        {"one item to the right end", "BCA", "ABCK", false, "1 move"},
        {"reversed four: all but one move", "DCBA", "ABCDK", false, "3 moves"},
        {"classic: a drawn item wanted left of a hidden one", "AHB", "hABK", false, hiddenClassic},
        {"modern: drawn items around the hidden ones", "HBA", "hABK", true, "1 move"},
        {"modern: a hidden item wanted right of drawn ones", "ABH", "hABK", true, hiddenModern},
        {"modern: hidden items swapped", "GHA", "hgAK", true,
         "macOS won't let \u201CG\u201D be dragged while in the menu bar's hidden overflow (\u00BB). Move other items "
         "around it instead."},
    };
    for (const auto& c : cases) {
        // The clock is passed for every row; `withRightAnchor` is not read in this test.
        auto forecast = P::forecast(entries(c.plan), layout(c.layout), c.modern, {clock});
        // The place affects the wording alone: forecast() has already run without it.
        auto hidden = c.modern ? HiddenPlace::overflow : HiddenPlace::notch;
        EXPECT_EQ(P::forecastText(forecast, hidden), c.result) << c.what;
    }
}
