#include <gtest/gtest.h>

#include "support/VirtualMacFixture.h"

using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;
using nlohmann::json;

namespace {

// A scenario with one more application whose only item is `width` long, at `position`.
vmac::Scenario withLongItem(const std::string& base, double width, double position) {
    vmac::Scenario s = scenarioNamed(base);
    vmac::AppSpec app;
    app.pid = 950;
    app.name = "Long Bar";
    app.bundleId = "com.example.longbar";
    vmac::ItemSpec item;
    item.symbol = "cloud";
    item.width = width;
    item.description = "Long Bar";
    item.menu = {"Open Long Bar"};
    item.position = position;
    app.items.push_back(item);
    s.apps.push_back(app);
    return s;
}

}  // namespace

// A status item's length is its own: one longer than the display is wide is drawn from the left
// end of the room to its own right end when nothing overflowed before it, and takes every item
// left of it off the menu bar, on version 27 out of the overflow too.
TEST(MenuBar, AnItemLongerThanTheDisplayPushesTheItemsLeftOfItPastTheLeftEnd) {
    struct Case { const char* what; const char* base; double position; bool drawn; bool overflowButton; };
    const Case cases[] = {
        {"version 26, no notch, with room",   "no-notch", 150,   true,  false},
        {"version 26, notch, with room",      "default",  150,   true,  false},
        {"version 26, reached past the notch", "default", 1e6,   false, false},
        {"version 27, with room",             "modern",   150,   true,  false},
        {"version 27, reached after overflow", "modern",  1e6,   false, true},
    };
    for (const auto& c : cases) {
        VirtualMacFixture mac(withLongItem(c.base, 10000, c.position));
        auto bar = mac.dump("menubar")["menubar"];
        json longItem;
        for (auto& i : bar)
            if (i["app"] == "Long Bar") longItem = i;
        ASSERT_FALSE(longItem.is_null()) << c.what;
        EXPECT_EQ(longItem["width"], 10000.0) << c.what;
        EXPECT_EQ(longItem["onScreen"], c.drawn) << c.what;
        int leftOfIt = 0;
        for (auto& i : bar) {
            if (i["x"].get<double>() >= longItem["x"].get<double>()) continue;
            ++leftOfIt;
            EXPECT_FALSE(i["onScreen"].get<bool>()) << c.what << ": " << i["app"] << " is drawn";
        }
        if (c.position < 1000) {
            EXPECT_GT(leftOfIt, 0) << c.what << ": it stands right of every application";
        }
        auto overflow = mac.dump("system-overflow")["system-overflow"];
        EXPECT_EQ(!overflow.is_null(), c.overflowButton) << c.what;
        if (!overflow.is_null()) {
            ASSERT_TRUE(mac.run("press »"));
            auto open = mac.dump("system-overflow")["system-overflow"];
            for (auto& row : open["rows"]) {
                EXPECT_NE(row["app"], "Long Bar") << c.what;
                for (auto& i : bar) {
                    if (i["app"] != row["app"]) continue;
                    EXPECT_GT(i["x"].get<double>(), longItem["x"].get<double>())
                        << c.what << ": " << row["app"] << " is left of the long item, yet in the overflow";
                }
            }
        }
        if (c.drawn) {
            // Its right end is where it is drawn, and takes the click; far left of that, the
            // rest of its window is not on the menu bar.
            double right = longItem["x"].get<double>() + 10000;
            ASSERT_TRUE(mac.run("click " + std::to_string(right - 10) + " 10")) << c.what;
            auto presses = mac.dump("presses")["presses"];
            ASSERT_EQ(presses.size(), 1u) << c.what;
            EXPECT_EQ(presses[0]["app"], "Long Bar") << c.what;
        }
    }
}
