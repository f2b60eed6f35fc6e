// A round of captures on the virtual Mac, its capture service and display included: what it
// costs the main loop.
#include <gtest/gtest.h>

#include <vector>

#include "overflow/ItemCapturer.h"
#include "support/CrowdedScenario.h"
#include "support/VirtualMacFixture.h"

using kestrune::ItemCapturer;
using kestrune::MenuBarItem;
using testing_support::VirtualMacFixture;

namespace {

int idle() { return 0; }

runtime::Task<> captureInto(ItemCapturer& capturer, std::vector<MenuBarItem> items, std::size_t& images) {
    images = (co_await capturer.capture(std::move(items))).size();
}

// The main loop's pieces of work (posts and timers) for the second of two rounds of captures
// of the first `count` status item windows, and the images the round gave.
std::pair<std::uint64_t, std::size_t> secondRoundWork(std::size_t count) {
    vmac::Scenario scenario = testing_support::withItems(testing_support::scenarioNamed("default"), 30);
    scenario.screenRecording = true;
    VirtualMacFixture mac(scenario, &idle);
    auto scope = mac.inGuest();
    std::vector<MenuBarItem> items;
    for (const auto& slot : mac.machine().windowServer().statusSlots()) {
        if (items.size() == count) break;
        MenuBarItem& item = items.emplace_back();
        item.windowID = slot.windowNumber;
        item.frame = slot.frame;
        item.isOnScreen = slot.onScreen;
    }
    EXPECT_EQ(items.size(), count);
    ItemCapturer capturer(kestrune::MenuBarPath::classic(platform::currentShared()), [] { return true; });
    std::size_t images = 0;
    auto round = [&] {
        auto task = runtime::spawn(captureInto(capturer, items, images));
        runtime::mainLoop().runUntil([&] { return task.isDone(); });
    };
    round();  // lists the windows
    auto before = runtime::mainLoop().workDone();
    round();
    return {runtime::mainLoop().workDone() - before, images};
}

}  // namespace

// Each window is captured, but the main loop wakes for the round, not for each window: the
// service answers a round's screenshots together, and the capturer resumes once they are in.
TEST(CaptureRound, CostsTheMainLoopTheSameForFewOrManyWindows) {
    auto [fewWork, fewImages] = secondRoundWork(3);
    auto [manyWork, manyImages] = secondRoundWork(24);
    EXPECT_EQ(fewImages, 3u);
    EXPECT_EQ(manyImages, 24u);
    EXPECT_EQ(manyWork, fewWork);
    EXPECT_LE(fewWork, 4u) << "the round's start, the screenshots' timer and the capturer's resumption";
}
