#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "discovery/ItemScanner.h"
#include "discovery/ScanProgress.h"
#include "discovery/WindowMatch.h"

using base::Rect;
using kestrune::ItemOwner;
using kestrune::MenuBarItem;
using kestrune::OwnedElement;
using kestrune::ScanProgress;
using kestrune::WindowProgress;

namespace {

MenuBarItem window(std::uint32_t id, Rect frame) {
    MenuBarItem w;
    w.windowID = id;
    w.frame = frame;
    return w;
}

OwnedElement element(int pid, long ordinal, Rect frame) {
    OwnedElement e;
    e.frame = frame;
    e.owner.pid = pid;
    e.owner.ordinal = ordinal;
    return e;
}

// Each window's owner as "pid.ordinal", or "-".
std::vector<std::string> owners(const std::vector<MenuBarItem>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows)
        out.push_back(w.owner ? std::to_string(w.owner->pid) + "." + std::to_string(w.owner->ordinal) : "-");
    return out;
}

std::vector<std::string> owners(const std::vector<MenuBarItem>& windows, const std::map<kestrune::WindowID, ItemOwner>& found) {
    auto matched = windows;
    for (auto& w : matched)
        if (auto o = found.find(w.windowID); o != found.end()) w.owner = o->second;
    return owners(matched);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Each window takes the first element, in the order given, whose centre lies inside it.
TEST(WindowMatching, EachWindowTakesTheFirstElementCentredInIt) {
    struct Case {
        const char* what;
        std::vector<MenuBarItem> windows;
        std::vector<OwnedElement> elements;
        std::vector<std::string> owners;
    };
    const Case cases[] = {
        {"two centres in one window: the first",
         {window(1, Rect(100, 0, 24, 24))},
         {element(7, 0, Rect(100, 0, 10, 24)), element(8, 0, Rect(110, 0, 10, 24))},
         {"7.0"}},
        {"a centre on a right edge belongs to the window beyond it",
         {window(1, Rect(100, 0, 24, 24)), window(2, Rect(124, 0, 24, 24))},
         {element(7, 0, Rect(114, 0, 20, 24))},
         {"-", "7.0"}},
        {"a window far wider than the others reaches far to the left of a centre",
         {window(1, Rect(0, 0, 400, 24)), window(2, Rect(380, 0, 8, 24))},
         {element(7, 0, Rect(390, 0, 4, 24))},
         {"7.0", "-"}},
        {"overlapping windows both take the element",
         {window(1, Rect(100, 0, 30, 24)), window(2, Rect(110, 0, 30, 24))},
         {element(7, 0, Rect(115, 0, 10, 24))},
         {"7.0", "7.0"}},
        {"an empty window takes nothing",
         {window(1, Rect(100, 0, 0, 24)), window(2, Rect(100, 0, 24, 0))},
         {element(7, 0, Rect(100, 0, 24, 24))},
         {"-", "-"}},
        {"a window with no left edge takes nothing",
         {window(1, Rect(kNaN, 0, 24, 24)), window(2, Rect(100, 0, 24, 24))},
         {element(7, 0, Rect(100, 0, 24, 24))},
         {"-", "7.0"}},
        {"an element without a place, or far off, is in no window",
         {window(1, Rect(100, 0, 24, 24)), window(2, Rect(0, 0, kInf, 24))},
         {element(7, 0, Rect(kNaN, 0, 24, 24)), element(8, 0, Rect(kInf, 0, 24, 24))},
         {"-", "-"}},
        {"an endless window holds what lies right of its edge",
         {window(1, Rect(0, 0, kInf, 24)), window(2, Rect(100, 0, 24, 24))},
         {element(7, 0, Rect(100, 0, 24, 24))},
         {"7.0", "7.0"}},
        {"below the window",
         {window(1, Rect(100, 0, 24, 24))},
         {element(7, 0, Rect(100, 30, 24, 24))},
         {"-"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(owners(c.windows, kestrune::scanning::match(c.windows, c.elements)), c.owners) << c.what;
}

// Answers coming one application at a time, in any order, and published now and then, give
// every reader what matching all the answers so far at once, in the pass's order, gives.
TEST(WindowMatching, AProgressToldAnswerByAnswerMatchesAsAllAtOnce) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // A row of windows, some of them overlapping, and applications whose elements lie in
        // them, between them, or in two of them.
        std::vector<MenuBarItem> windows;
        double x = 0;
        for (std::uint32_t id = 1; id <= 30; ++id) {
            double width = 8 + static_cast<double>(random() % 40);
            windows.push_back(window(id, Rect(x, 0, width, 24)));
            x += width - static_cast<double>(random() % 6);
        }
        std::vector<std::vector<OwnedElement>> answers(12);
        for (std::size_t place = 0; place < answers.size(); ++place)
            for (long k = 0, n = random() % 4; k < n; ++k)
                answers[place].push_back(element(static_cast<int>(100 + place), k,
                                                 Rect(static_cast<double>(random() % 900), 0, 10, 24)));
        std::vector<std::size_t> arrival(answers.size());
        for (std::size_t i = 0; i < arrival.size(); ++i) arrival[i] = i;
        std::shuffle(arrival.begin(), arrival.end(), random);

        WindowProgress progress(windows);
        std::vector<bool> heard(answers.size());
        std::uint64_t readAt = 0;
        auto shown = owners(windows);
        for (std::size_t n = 0; n < arrival.size(); ++n) {
            progress.answered(arrival[n], answers[arrival[n]]);
            heard[arrival[n]] = true;
            if (random() % 3 == 0 && n + 1 < arrival.size()) continue;  // published with a later one
            progress.publish();

            std::vector<OwnedElement> soFar;
            for (std::size_t place = 0; place < answers.size(); ++place)
                if (heard[place]) soFar.insert(soFar.end(), answers[place].begin(), answers[place].end());
            auto expected = owners(windows, kestrune::scanning::match(windows, soFar));
            ASSERT_EQ(owners(progress.items().items), expected) << "round " << round << ", answer " << n;

            // A reader that took only the changes since its last read sees the same.
            auto changes = progress.changedSince(readAt);
            if (readAt == 0) {
                ASSERT_FALSE(changes) << "a first read takes the whole list";
                shown = owners(progress.items().items);
                readAt = progress.version();
                continue;
            }
            ASSERT_TRUE(changes);
            for (const auto& [place, item] : changes->items) shown[place] = owners({item})[0];
            EXPECT_EQ(shown, expected) << "round " << round << ", answer " << n;
            readAt = changes->version;
        }
    }
}

// What the passes tell counts only once published; a second pass comes after everything the
// first found, whatever the places of its answers.
TEST(WindowMatching, AProgressShowsWhatWasPublishedAndPutsALaterPassBehind) {
    std::vector<MenuBarItem> windows = {window(1, Rect(0, 0, 24, 24)), window(2, Rect(24, 0, 24, 24))};
    WindowProgress progress(windows);
    EXPECT_EQ(owners(progress.items().items), (std::vector<std::string>{"-", "-"}));

    progress.answered(3, {element(7, 0, Rect(0, 0, 24, 24))});
    EXPECT_EQ(owners(progress.items().items), (std::vector<std::string>{"-", "-"})) << "told, not published";
    EXPECT_FALSE(progress.changedSince(1)) << "a version not published yet";
    progress.publish();
    EXPECT_EQ(owners(progress.items().items), (std::vector<std::string>{"7.0", "-"}));

    // The second pass: the first pass's own answer for window 1 stands against an answer at
    // place 0 of the second pass; window 2, which the first left empty, takes it.
    progress.restart({element(7, 0, Rect(0, 0, 24, 24))});
    progress.answered(0, {element(9, 0, Rect(0, 0, 24, 24)), element(9, 1, Rect(24, 0, 24, 24))});
    progress.publish();
    EXPECT_EQ(owners(progress.items().items), (std::vector<std::string>{"7.0", "9.1"}));
    auto changes = progress.changedSince(1);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->items.size(), 1u) << "only window 2 changed";
    EXPECT_EQ(changes->items[0].first, 1u);
    EXPECT_EQ(changes->version, 2u);
}
