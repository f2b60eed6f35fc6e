// Pressing items through the activator: the stored element, and when it does not take the
// press, the element found again in the owning application, on both paths.
#include <gtest/gtest.h>

#include "OverflowTestSupport.h"
#include "picker/Activator.h"
#include "picker/OverflowPanel.h"

using overflow_test::app;
using overflow_test::KestruneMac;
using testing_support::scenarioNamed;

namespace {

constexpr int kTwinPID = 701;
constexpr int kSoloPID = 702;

vmac::Scenario withTwin(const std::string& base, std::optional<double> hangUntil = std::nullopt, bool extras = true) {
    auto scenario = scenarioNamed(base);
    auto twin = app(kTwinPID, "Twin", {"Twin A", "Twin B"});
    twin.hangUntil = hangUntil;
    twin.extras = extras;
    scenario.apps.push_back(twin);
    scenario.apps.push_back(app(kSoloPID, "Solo"));
    return scenario;
}

// The item the model found, by its description.
kestrune::MenuBarItem itemDescribed(KestruneMac& k, const std::string& description) {
    for (const auto& item : k.model().items.get())
        if (item.owner && item.owner->axDescription == description) return item;
    ADD_FAILURE() << "no item " << description;
    return {};
}

// An item whose stored element no longer takes a press (the application element), scanned
// when the application listed `itemCount` items.
kestrune::MenuBarItem staleItem(int pid, base::Rect frame, long ordinal, long itemCount) {
    kestrune::MenuBarItem item;
    item.windowID = 9999;
    item.frame = frame;
    kestrune::ItemOwner owner;
    owner.pid = pid;
    owner.name = pid == kTwinPID ? "Twin" : "Solo";
    owner.element = platform::current().accessibility().createApplication(pid);
    owner.ordinal = ordinal;
    owner.itemCount = itemCount;
    item.owner = owner;
    return item;
}

}  // namespace

TEST(Activator, PressesTheStoredElementOrTheOneThatIsSurelyThePickedItem) {
    struct Case {
        const char* what;
        std::string scenario;
        std::string picked;   // the item's description
        bool stale;
        std::string frameOf;  // whose frame the stale item keeps ("" for none in the bar)
        long ordinal, itemCount;
        std::vector<std::string> pressed;
    };
    const Case cases[] = {
        {"classic, live element", "default", "Twin B", false, "Twin B", 1, 2, {"Twin B"}},
        {"classic, stale, found by frame", "default", "Twin B", true, "Twin B", 0, 2, {"Twin B"}},
        {"classic, stale, moved away: nothing", "default", "Twin B", true, "", 1, 2, {}},
        {"classic, stale, moved away, the only item", "default", "Solo", true, "", 0, 1, {"Solo"}},
        {"modern, live element", "modern", "Twin B", false, "Twin B", 1, 2, {"Twin B"}},
        {"modern, stale, found by ordinal", "modern", "Twin B", true, "", 1, 2, {"Twin B"}},
        {"modern, stale, ordinal past the end: nothing", "modern", "Twin B", true, "Twin B", 99, 2, {}},
        {"modern, stale, the count changed: nothing", "modern", "Twin B", true, "Twin B", 1, 3, {}},
        {"modern, stale, count changed, one item left: nothing", "modern", "Solo", true, "", 4, 5, {}},
        {"classic, stale, moved away, one item left of two: nothing", "default", "Solo", true, "", 1, 2, {}},
    };
    for (const auto& c : cases) {
        KestruneMac k(withTwin(c.scenario));
        ASSERT_TRUE(k.waitUntilSweepEnds()) << c.what;
        auto missed = std::make_shared<int>(0);
        {
            auto in = k.guest();
            auto item = itemDescribed(k, c.picked);
            if (c.stale) {
                base::Rect frame = c.frameOf.empty() ? base::Rect(5, 300, 20, 20) : itemDescribed(k, c.frameOf).frame;
                item = staleItem(item.owner->pid, frame, c.ordinal, c.itemCount);
            }
            kestrune::Activator::press(k.model().path(), item, [missed] { ++*missed; });
        }
        k.mac.wait(2);
        EXPECT_EQ(k.pressedItems(), c.pressed) << c.what;
        EXPECT_EQ(*missed, c.pressed.empty() ? 1 : 0) << c.what << ": the caller hears of a press that found nothing";
        EXPECT_EQ(k.logCount("is surely the picked item; nothing pressed"), c.pressed.empty() ? 1 : 0) << c.what;
    }
}

// Duo's second item loses its element; a person picks it in the picker. Nothing opens (Duo A,
// now the application's only item, is not what they picked), one line says so, and the model
// sweeps again, so that the picker shows what is there. Both paths.
TEST(Activator, APickedItemWhoseElementIsGoneOpensNoOtherMenuAndTheModelSweeps) {
    for (const char* name : {"default", "modern"}) {
        auto scenario = scenarioNamed(name);
        auto duo = app(kTwinPID, "Duo", {"Duo A", "Duo B"});
        duo.items[1].goneAt = 10;
        scenario.apps.push_back(duo);
        KestruneMac k(scenario);
        ASSERT_TRUE(k.waitUntilSweepEnds()) << name;
        kestrune::MenuBarItem picked;
        {
            auto in = k.guest();
            picked = itemDescribed(k, "Duo B");
        }
        k.mac.wait(11);
        ASSERT_TRUE(k.waitUntilSweepEnds()) << name;
        int sweepsBefore = k.forcedSweeps();
        {
            auto in = k.guest();
            k.mac.root()->panel->activate(picked);
        }
        k.mac.wait(1);
        EXPECT_EQ(k.pressedItems(), std::vector<std::string>{}) << name;
        EXPECT_EQ(k.logCount("is surely the picked item; nothing pressed"), 1) << name;
        EXPECT_EQ(k.forcedSweeps(), sweepsBefore + 1) << name;
    }
}

TEST(Activator, PressesNothingWithoutOwnerWithoutExtrasBarOrAfterNoAnswerInTime) {
    {
        KestruneMac k(withTwin("default"));
        ASSERT_TRUE(k.waitUntilSweepEnds());
        {
            auto in = k.guest();
            auto item = itemDescribed(k, "Twin A");
            item.owner.reset();
            kestrune::Activator::press(k.model().path(), item);
        }
        k.mac.wait(2);
        EXPECT_TRUE(k.pressedItems().empty()) << "without owner";
    }
    {
        KestruneMac k(withTwin("default", std::nullopt, /*extras=*/false));
        ASSERT_TRUE(k.waitUntilSweepEnds());
        {
            auto in = k.guest();
            kestrune::Activator::press(k.model().path(), staleItem(kTwinPID, base::Rect(0, 0, 2000, 40), 0, 2));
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
            kestrune::Activator::press(k.model().path(), staleItem(kTwinPID, base::Rect(0, 0, 2000, 40), 0, 2));
        }
        k.mac.wait(2);
        EXPECT_TRUE(k.pressedItems().empty()) << "no answer in time is not retried";
        {
            auto in = k.guest();
            kestrune::Activator::press(k.model().path(), staleItem(kTwinPID, base::Rect(0, 0, 2000, 40), 0, 2));
        }
        k.mac.wait(2);
        EXPECT_EQ(k.pressedItems(), std::vector<std::string>{"Twin A"}) << "once it answers";
    }
}
