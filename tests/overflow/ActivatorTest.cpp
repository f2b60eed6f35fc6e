// Pressing items through the activator: the stored element, and when it does not take the
// press, the element found again in the owning application, on both paths.
#include <gtest/gtest.h>

#include "OverflowTestSupport.h"
#include "picker/Activator.h"

using overflow_test::app;
using overflow_test::KestruneMac;
using testing_support::scenarioNamed;

namespace {

constexpr int kTwinPID = 701;

vmac::Scenario withTwin(const std::string& base, std::optional<double> hangUntil = std::nullopt, bool extras = true) {
    auto scenario = scenarioNamed(base);
    auto twin = app(kTwinPID, "Twin", {"Twin A", "Twin B"});
    twin.hangUntil = hangUntil;
    twin.extras = extras;
    scenario.apps.push_back(twin);
    return scenario;
}

// The Twin item the model found, by its description.
kestrune::MenuBarItem twinItem(KestruneMac& k, const std::string& description) {
    for (const auto& item : k.model().items.get())
        if (item.owner && item.owner->axDescription == description) return item;
    ADD_FAILURE() << "no item " << description;
    return {};
}

// An item of Twin whose stored element no longer takes a press (the application element).
kestrune::MenuBarItem staleTwin(base::Rect frame, long ordinal) {
    kestrune::MenuBarItem item;
    item.windowID = 9999;
    item.frame = frame;
    kestrune::ItemOwner owner;
    owner.pid = kTwinPID;
    owner.name = "Twin";
    owner.element = platform::current().accessibility().createApplication(kTwinPID);
    owner.ordinal = ordinal;
    item.owner = owner;
    return item;
}

}  // namespace

TEST(Activator, PressesTheStoredElementOrTheOneFoundAgain) {
    struct Case {
        const char* what;
        std::string scenario;
        bool stale;
        std::string frameOf;  // whose frame the stale item keeps ("" for none in the bar)
        long ordinal;
        std::vector<std::string> pressed;
    };
    const Case cases[] = {
        {"classic, live element", "default", false, "Twin B", 1, {"Twin B"}},
        {"classic, stale, found by frame", "default", true, "Twin B", 0, {"Twin B"}},
        {"classic, stale, moved away: first item", "default", true, "", 1, {"Twin A"}},
        {"modern, live element", "modern", false, "Twin B", 1, {"Twin B"}},
        {"modern, stale, found by ordinal", "modern", true, "", 1, {"Twin B"}},
        {"modern, stale, ordinal past the end: first item", "modern", true, "Twin B", 99, {"Twin A"}},
    };
    for (const auto& c : cases) {
        KestruneMac k(withTwin(c.scenario));
        ASSERT_TRUE(k.waitUntilSweepEnds()) << c.what;
        {
            auto in = k.guest();
            auto item = twinItem(k, "Twin B");
            if (c.stale) {
                base::Rect frame = c.frameOf.empty() ? base::Rect(5, 300, 20, 20) : twinItem(k, c.frameOf).frame;
                item = staleTwin(frame, c.ordinal);
            }
            kestrune::Activator::press(item);
        }
        k.mac.wait(2);
        EXPECT_EQ(k.pressedItems(), c.pressed) << c.what;
    }
}

TEST(Activator, PressesNothingWithoutOwnerWithoutExtrasBarOrAfterNoAnswerInTime) {
    {
        KestruneMac k(withTwin("default"));
        ASSERT_TRUE(k.waitUntilSweepEnds());
        {
            auto in = k.guest();
            auto item = twinItem(k, "Twin A");
            item.owner.reset();
            kestrune::Activator::press(item);
        }
        k.mac.wait(2);
        EXPECT_TRUE(k.pressedItems().empty()) << "without owner";
    }
    {
        KestruneMac k(withTwin("default", std::nullopt, /*extras=*/false));
        ASSERT_TRUE(k.waitUntilSweepEnds());
        {
            auto in = k.guest();
            kestrune::Activator::press(staleTwin(base::Rect(0, 0, 2000, 40), 0));
        }
        k.mac.wait(2);
        EXPECT_TRUE(k.pressedItems().empty()) << "without extras bar";
    }
    {
        // Twin answers from 10 s on. A press at 9.7 s runs into the timeout at 10.2 s; a second
        // try then would be answered.
        KestruneMac k(withTwin("default", 10.0));
        k.mac.wait(9.7);
        {
            auto in = k.guest();
            kestrune::Activator::press(staleTwin(base::Rect(0, 0, 2000, 40), 0));
        }
        k.mac.wait(2);
        EXPECT_TRUE(k.pressedItems().empty()) << "no answer in time is not retried";
        {
            auto in = k.guest();
            kestrune::Activator::press(staleTwin(base::Rect(0, 0, 2000, 40), 0));
        }
        k.mac.wait(2);
        EXPECT_EQ(k.pressedItems(), std::vector<std::string>{"Twin A"}) << "once it answers";
    }
}
