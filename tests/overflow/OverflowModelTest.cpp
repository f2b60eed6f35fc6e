// The overflow model on the classic path, in a virtual Mac running Kestrune: throttled and
// single-flight sweeps, retries for items without owner, warm ticks, listing, captures and the
// debug output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include "OverflowTestSupport.h"
#include "discovery/UnmatchedRetry.h"
#include "settings/SettingsStore.h"

using overflow_test::app;
using overflow_test::KestruneMac;
using testing_support::scenarioNamed;

namespace {

// The additions go behind the default applications, which stay as they are.
vmac::Scenario classicWith(std::vector<vmac::AppSpec> extra) {
    auto scenario = scenarioNamed("default");
    for (auto& a : extra) scenario.apps.push_back(std::move(a));
    return scenario;
}

// Hangs for good, unlike an application with hangUntil set, so its item stays without owner
// however often a sweep asks.
vmac::AppSpec hungApp(int pid, const std::string& name) {
    auto setup = app(pid, name);
    setup.hang = true;
    return setup;
}

// How many of the model's items are owned by a process from `from` to `to` (not included).
// With the guest in scope.
int ownedItems(KestruneMac& k, int from, int to) {
    int n = 0;
    for (const auto& item : k.model().items.get())
        if (item.owner && item.owner->pid >= from && item.owner->pid < to) ++n;
    return n;
}

}  // namespace

TEST(OverflowSweeps, UnforcedSweepsWaitFiveSecondsAndNoSweepOverlapsAnother) {
    KestruneMac k(scenarioNamed("default"));
    ASSERT_TRUE(k.waitUntilSweepEnds());
    k.mac.wait(5.5);
    EXPECT_EQ(k.forcedSweeps(), 1);  // start-up; every item matched, so no retry
    EXPECT_EQ(k.unforcedSweeps(), 0);

    {
        auto in = k.guest();
        k.model().sweep(false);
        k.model().sweep(false);  // dropped: one is running
    }
    ASSERT_TRUE(k.waitUntilSweepEnds());
    {
        auto in = k.guest();
        k.model().sweep(false);  // dropped: the last started less than 5 s ago
    }
    k.mac.wait(1);
    EXPECT_EQ(k.unforcedSweeps(), 1);

    k.mac.wait(4.5);
    {
        auto in = k.guest();
        k.model().sweep(false);  // more than 5 s after the last start
        k.model().sweep(true);   // one is running: one forced sweep follows it
        k.model().sweep(true);   // and no more than one
    }
    ASSERT_TRUE(k.waitUntilSweepEnds());
    EXPECT_EQ(k.unforcedSweeps(), 2);
    EXPECT_TRUE(k.waitFor([&] { return k.forcedSweeps() == 2; }, 0.2)) << "the forced one follows at once";
    ASSERT_TRUE(k.waitUntilSweepEnds());
    k.mac.wait(1);
    EXPECT_EQ(k.forcedSweeps(), 2);
    EXPECT_EQ(k.logCount("sweep: 26 windows"), 4);
}

// The delay doubles from 4 s for as long as the set stays equal. After 64 comes 120, because 128
// is over the cap. Any difference in the set starts again at 4, even when it only got smaller. An
// empty set gives no delay and also forgets the old one, which is why the last step yields 4 and
// not 8.
TEST(UnmatchedRetry, BacksOffWhileTheSameWindowsStayUnmatchedAndStartsOverWhenTheyChange) {
    struct Step {
        const char* what;
        std::set<kestrune::WindowID> unmatched;
        std::optional<double> delay;
    };
    const Step steps[] = {
        {"every item matched", {}, std::nullopt},
        {"a first gap", {7}, 4},
        {"the same gap", {7}, 8},
        {"again", {7}, 16},
        {"again", {7}, 32},
        {"again", {7}, 64},
        {"capped at two minutes", {7}, 120},
        {"stays capped", {7}, 120},
        {"a second window joins", {7, 9}, 4},
        {"the same two", {7, 9}, 8},
        {"one found its owner", {9}, 4},
        {"all matched", {}, std::nullopt},
        {"the old gap returns", {9}, 4},
    };
    // A single object goes through all the steps, so each expected delay depends on the steps
    // before it and their order cannot be changed.
    kestrune::UnmatchedRetry retry;
    for (const auto& step : steps) EXPECT_EQ(retry.after(step.unmatched), step.delay) << step.what;
}

// A hung application's item never finds its owner. The forced sweeps for it back off instead
// of asking every application again every few seconds for as long as the process lives.
TEST(OverflowSweeps, AnItemWithoutOwnerBringsForcedSweepsThatBackOff) {
    KestruneMac k(classicWith({hungApp(601, "Frozen")}));
    const double delays[] = {4, 8, 16};
    for (std::size_t round = 0; round < std::size(delays); ++round) {
        int forced = static_cast<int>(round) + 1;
        ASSERT_TRUE(k.waitUntilSweepEnds());
        EXPECT_EQ(k.forcedSweeps(), forced);
        k.mac.wait(delays[round] - 0.05);
        EXPECT_EQ(k.forcedSweeps(), forced) << "round " << round << ": too early";
        k.mac.wait(0.1);
        EXPECT_EQ(k.forcedSweeps(), forced + 1) << "round " << round;
    }
    {
        auto in = k.guest();
        const auto& items = k.model().items.get();
        auto frozen = std::find_if(items.begin(), items.end(),
                                   [](const kestrune::MenuBarItem& i) { return i.windowOwnerName == "Frozen"; });
        ASSERT_NE(frozen, items.end());
        EXPECT_FALSE(frozen->owner);
        auto listed = k.model().listedItems();
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const kestrune::MenuBarItem& i) { return i.windowID == frozen->windowID; }));
    }
    // Ten minutes on: the 30-second sweeps go on, each pushing the retry further out.
    k.mac.wait(600);
    EXPECT_LE(k.forcedSweeps(), 6);
    EXPECT_GE(k.unforcedSweeps(), 15);

    // Another item without owner is a different gap: its retry comes 4 s after the sweep that
    // the new window brings at the next warm tick.
    ASSERT_TRUE(k.waitUntilSweepEnds());
    k.mac.machine().processTable().launchApp(hungApp(604, "Stuck"));
    int before = k.forcedSweeps();
    ASSERT_TRUE(k.waitFor([&] { return k.model().isSweeping(); }, 3.1));
    ASSERT_TRUE(k.waitUntilSweepEnds());
    EXPECT_EQ(k.forcedSweeps(), before + 1);
    k.mac.wait(3.95);
    EXPECT_EQ(k.forcedSweeps(), before + 1);
    k.mac.wait(0.1);
    EXPECT_EQ(k.forcedSweeps(), before + 2);
}

// Eight ordinary applications beside one that answers every question slowly and owns five
// items (and, in some rows, one that never answers): the ordinary items have their owners
// within 1.5 s of launch, while the slow one is still being asked, and its items follow when it
// has answered. Both paths.
TEST(OverflowSweeps, NoApplicationHoldsBackTheOthersItems) {
    struct Case {
        const char* what;
        int osMajor;
        double slowMs;
        bool hungBeside;
    };
    const Case cases[] = {
        {"version 26, 450 ms", 26, 450, false},
        {"version 27, 450 ms", 27, 450, false},
        {"version 26, 300 ms (answers within the first pass's timeout)", 26, 300, false},
        {"version 27, 300 ms", 27, 300, false},
        {"version 26, a hung one beside", 26, 450, true},
        {"version 27, a hung one beside", 27, 450, true},
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed(c.osMajor > 26 ? "modern" : "default");
        scenario.apps.clear();
        for (int i = 0; i < 8; ++i) scenario.apps.push_back(app(700 + i, "Ordinary " + std::to_string(i)));
        auto slow = app(720, "Slowpoke", {"Slow 1", "Slow 2", "Slow 3", "Slow 4", "Slow 5"});
        slow.latencyMs = c.slowMs;
        scenario.apps.push_back(slow);
        if (c.hungBeside) scenario.apps.push_back(hungApp(721, "Frozen"));
        KestruneMac k(scenario);
        auto owned = [&](int from, int to) { return ownedItems(k, from, to); };
        EXPECT_TRUE(k.waitFor([&] { return owned(700, 708) == 8; }, 1.5)) << c.what;
        {
            auto in = k.guest();
            EXPECT_TRUE(k.model().isSweeping()) << c.what << ": the slow one is still being asked";
        }
        EXPECT_TRUE(k.waitFor([&] { return owned(720, 721) == 5 && owned(700, 708) == 8; }, 30)) << c.what;
    }
}

// A sweep shows its progress while the cheap refresh, every 3 s, delivers the window list as
// it is now: an application launched meanwhile puts its window among the sweep's. Every list
// shown holds each window once, with the owner of its own status window's process or none.
TEST(OverflowSweeps, ProgressAfterARefreshGivesOwnersToTheirOwnWindows) {
    auto scenario = scenarioNamed("default");
    scenario.apps.clear();
    scenario.display.width = 3000;  // room for every item
    // Thirty applications answering each question in 250 ms (1.75 s for one item): the sweep
    // asks for about seven seconds, eight at a time.
    for (int i = 0; i < 30; ++i) {
        auto a = app(700 + i, "Steady " + std::to_string(i));
        a.latencyMs = 250;
        scenario.apps.push_back(a);
    }
    auto late = app(800, "Latecomer");
    late.launchAt = 1.0;
    scenario.apps.push_back(late);
    KestruneMac k(scenario);
    int misplaced = 0, twice = 0;
    runtime::Subscription watching;
    {
        auto in = k.guest();
        watching = k.model().items.stream().sink([&](const std::vector<kestrune::MenuBarItem>& items) {
            std::set<kestrune::WindowID> listed;
            for (const auto& item : items) {
                if (item.owner && item.owner->pid != item.windowOwnerPID) ++misplaced;
                if (!listed.insert(item.windowID).second) ++twice;
            }
        });
    }
    ASSERT_TRUE(k.waitFor([&] { return ownedItems(k, 700, 730) == 30 && ownedItems(k, 800, 801) == 1; }, 40));
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(twice, 0);
}

// A slow application, answering every question in 450 ms and owning five items, costs a sweep
// no more than its budget (2 s, all its questions together), whoever its neighbours are: the
// sweep ends without it, a forced request made meanwhile brings one sweep after it, and the
// slow application's items follow once it has answered. The same for a menu bar agent whose
// layout takes long to read.
TEST(OverflowSweeps, ASlowApplicationCostsASweepNoMoreThanItsBudget) {
    struct Case {
        const char* what;
        int osMajor;
        int slowApps;     // each owning five items, 450 ms an answer
        bool hungBeside;  // and one that never answers
        double agentMs;   // version 27: the menu bar agent's answers; 0, as usual
    };
    const Case cases[] = {
        {"version 26, one slow", 26, 1, false, 0},
        {"version 26, slow and hung", 26, 1, true, 0},
        {"version 27, slow and hung", 27, 1, true, 0},
        {"version 26, two slow", 26, 2, false, 0},
        {"version 27, two slow", 27, 2, false, 0},
        {"version 27, a slow agent", 27, 0, false, 300},
    };
    // The first pass (0.4 s a question) finds the slow applications silent and the second
    // gives each its budget of 2 s: 2.5 s on version 26, 2.8 s on 27 with the agent's layout
    // read between the passes; a slow agent answers the first pass within its budget and its
    // layout is waited for 2 s at most: 3.3 s.
    constexpr double kLongestSweep = 3.5;
    for (const auto& c : cases) {
        auto scenario = scenarioNamed(c.osMajor > 26 ? "modern" : "default");
        scenario.apps.clear();
        for (int i = 0; i < 8; ++i) scenario.apps.push_back(app(700 + i, "Ordinary " + std::to_string(i)));
        for (int s = 0; s < c.slowApps; ++s) {
            auto slow = app(720 + s, "Slowpoke " + std::to_string(s), {"Slow 1", "Slow 2", "Slow 3", "Slow 4", "Slow 5"});
            slow.latencyMs = 450;
            scenario.apps.push_back(slow);
        }
        if (c.hungBeside) scenario.apps.push_back(hungApp(730, "Frozen"));
        if (c.agentMs > 0) {
            scenario.defaultSystemItems = false;
            scenario.systemItems = vmac::defaultSystemApps(c.osMajor);
            for (auto& a : scenario.systemItems)
                if (a.bundleId == "com.apple.MenuBarAgent") a.latencyMs = c.agentMs;
        }
        KestruneMac k(scenario);
        auto owned = [&](int from, int to) { return ownedItems(k, from, to); };
        auto now = [&] { return runtime::toSeconds(k.mac.machine().runtime().clock.now().time_since_epoch()); };
        double start = now();
        ASSERT_TRUE(k.waitFor([&] { return k.model().isSweeping(); }, 1)) << c.what;
        k.mac.wait(0.5);
        {
            auto in = k.guest();
            ASSERT_TRUE(k.model().isSweeping()) << c.what;
            k.model().sweep(true);  // while it runs: not lost
        }
        EXPECT_TRUE(k.waitFor([&] { return !k.model().isSweeping(); }, kLongestSweep)) << c.what;
        double firstEnded = now() - start;
        EXPECT_LE(firstEnded, kLongestSweep) << c.what;
        {
            auto in = k.guest();
            EXPECT_EQ(owned(700, 708), 8) << c.what;
        }
        // The request made meanwhile: one sweep at once after the first.
        EXPECT_TRUE(k.waitFor([&] { return k.forcedSweeps() >= 2; }, 0.5)) << c.what << ": the request was lost";
        EXPECT_TRUE(k.waitFor([&] { return owned(720, 720 + c.slowApps) == 5 * c.slowApps && owned(700, 708) == 8; }, 30))
            << c.what << ": the slow ones' items follow";
        if (c.agentMs > 0) {
            // The agent's layout follows too: a sweep places the items by its hosts.
            EXPECT_TRUE(k.waitFor([&] { return k.logCount("sweep(27): ") > k.logCount(" hosts=-1 "); }, 40))
                << c.what;
        }
        ASSERT_TRUE(k.waitUntilSweepEnds());
    }
}

// A slow application's late answer stands for it for a while: it is asked again only after
// that, a late answer that says what the last one said brings no sweep, and its items keep
// their owners meanwhile. So the sweeps come no more often than they would without it.
TEST(OverflowSweeps, ASlowApplicationBringsNoStormOfSweeps) {
    for (int osMajor : {26, 27}) {
        auto scenario = scenarioNamed(osMajor > 26 ? "modern" : "default");
        auto slow = app(720, "Slowpoke", {"Slow 1", "Slow 2", "Slow 3", "Slow 4", "Slow 5"});
        slow.latencyMs = 450;
        scenario.apps.push_back(slow);
        KestruneMac k(scenario);
        auto slowOwned = [&] { return ownedItems(k, 720, 721); };
        ASSERT_TRUE(k.waitFor([&] { return slowOwned() == 5; }, 30)) << osMajor;
        int forced = k.forcedSweeps(), all = forced + k.unforcedSweeps();
        for (int minute = 0; minute < 5; ++minute) {
            for (int s = 0; s < 60; ++s) {
                k.mac.wait(1);
                auto in = k.guest();
                ASSERT_EQ(slowOwned(), 5) << osMajor << ": at " << minute * 60 + s << " s";
            }
        }
        // Five minutes: a sweep every 15 s (27) or 30 s (26) as the items grow stale, and the
        // slow one asked again about every 30 s, each time saying the same.
        EXPECT_LE(k.forcedSweeps() - forced, 2) << osMajor;
        EXPECT_LE(k.forcedSweeps() + k.unforcedSweeps() - all, osMajor > 26 ? 22 : 12) << osMajor;
        EXPECT_GE(k.logCount("Slowpoke (720) answers slowly"), 5) << osMajor << ": it is still asked";
    }
}

TEST(OverflowSweeps, HungAtBootItemsGetTheirOwnerOnceTheApplicationAnswers) {
    auto late = app(602, "Late Riser");
    late.hangUntil = 6;
    KestruneMac k(classicWith({late}));
    // Tells three states apart: nothing when the item is absent, an empty string when it is there
    // without owner, otherwise the owner's name. The first check below thus also proves that the
    // item is already in the list.
    auto ownerOfLate = [&]() -> std::optional<std::string> {
        for (const auto& item : k.model().items.get())
            if (item.windowOwnerName == "Late Riser") return item.owner ? item.owner->name : "";
        return std::nullopt;
    };
    ASSERT_TRUE(k.waitUntilSweepEnds());
    {
        auto in = k.guest();
        EXPECT_EQ(ownerOfLate(), std::optional<std::string>(""));
    }
    // The retries 4 s and then 8 s after a sweep fall well inside this limit, so the owner is
    // found without any call from the test.
    EXPECT_TRUE(k.waitFor([&] { return ownerOfLate() == std::optional<std::string>("Late Riser"); }, 40));
}

TEST(OverflowSweeps, WarmTicksSweepForNewWindowsAtOnceAndOtherwiseAfterThirtySeconds) {
    KestruneMac k(scenarioNamed("default"));
    // Warm ticks at 3, 6, 9, … seconds after start-up.
    k.mac.wait(7);
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.machine().processTable().launchApp(app(603, "Newcomer"));
    k.mac.wait(1.9);
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.wait(0.2);  // the tick at 9 s sees the new window
    EXPECT_EQ(k.forcedSweeps(), 2);

    k.mac.wait(29.8);  // 38.9 s: the tick at 39 s is 30 s after the last sweep, not more
    k.mac.wait(0.2);
    EXPECT_EQ(k.unforcedSweeps(), 0);
    k.mac.wait(3);  // the tick at 42 s
    EXPECT_EQ(k.unforcedSweeps(), 1);
    EXPECT_EQ(k.forcedSweeps(), 2);
}

TEST(OverflowListing, LeavesOutClockControlCenterAndOwnItemsAndFollowsOnlyHiddenItems) {
    KestruneMac k(scenarioNamed("default"));
    ASSERT_TRUE(k.waitUntilSweepEnds());
    auto in = k.guest();
    auto& model = k.model();
    auto names = [](const std::vector<kestrune::MenuBarItem>& items) {
        std::vector<std::string> out;
        for (auto& i : items) out.push_back(i.displayName());
        return out;
    };
    auto all = names(model.items.get());
    auto listed = names(model.listedItems());
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(listed.size(), 24u);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Clock"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Control Center"), 0);
    EXPECT_EQ(listed.front(), "Caffeine Cup");
    EXPECT_EQ(listed.back(), "Wi‑Fi");
    double lastX = -1;
    for (auto& item : model.listedItems()) {
        EXPECT_GT(item.frame.minX(), lastX) << item.displayName();
        lastX = item.frame.minX();
    }

    // An item owned by this very process is never listed.
    auto items = model.items.get();
    items[0].owner->pid = k.mac.guest()->pid();
    model.items = items;
    EXPECT_EQ(names(model.listedItems()).front(), "Dev Server");

    auto& store = kestrune::SettingsStore::shared();
    auto settings = store.settings.get();
    settings.onlyHiddenItems = true;
    store.settings = settings;
    auto hidden = model.listedItems();
    EXPECT_EQ(hidden.size(), 6u);  // seven under the notch (Kestrune's own item pushed one more), less the own one
    for (auto& item : hidden) EXPECT_FALSE(item.isOnScreen) << item.displayName();
}

namespace {

// A capture service that has the permission and never delivers anything.
class BlindCapture : public platform::ScreenCapture {
public:
    void shareableContent(bool, bool, platform::ContentHandler done) override { done(std::nullopt, {}); }
    void captureImage(const platform::ContentFilter&, const platform::StreamConfiguration&,
                      platform::ImageHandler done) override {
        done(std::nullopt, {});
    }
    std::uint32_t mainDisplayID() override { return 1; }
    bool preflightAccess() override { return true; }
    bool requestAccess() override { return true; }
};

}  // namespace

TEST(OverflowImages, CapturesOnlyWithLiveIconsAndScreenRecording) {
    struct Case {
        const char* what;
        bool screenRecording;
        bool liveIcons;
        bool captures;
    };
    const Case cases[] = {
        {"live icons on, Screen Recording off", false, true, false},
        {"live icons off, Screen Recording on", true, false, false},
        {"both on", true, true, true},
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed("default");
        scenario.screenRecording = c.screenRecording;
        // Each case boots a Mac of its own, because the permission is part of the scenario and no
        // pictures may carry over from the case before.
        KestruneMac k(scenario);
        {
            auto in = k.guest();
            auto& store = kestrune::SettingsStore::shared();
            auto settings = store.settings.get();
            settings.liveIcons = c.liveIcons;
            store.settings = settings;
        }
        ASSERT_TRUE(k.waitUntilSweepEnds()) << c.what;
        auto in = k.guest();
        auto& model = k.model();
        model.refresh();
        // Read straight after refresh() with no time in between: the task is there as soon as the
        // call returns, or it is not started at all.
        EXPECT_EQ(model.captureTask.has_value(), c.captures) << c.what;
        k.mac.wait(2);
        // The model clears the task when a capture is through, so an empty value here means
        // finished and not merely idle.
        EXPECT_FALSE(model.captureTask.has_value()) << c.what;
        if (!c.captures) {
            EXPECT_TRUE(model.images->empty()) << c.what;
        }
    }
}

TEST(OverflowImages, GlyphLightnessKeepsItsLastAnswerWhenACaptureCannotTell) {
    overflow_test::Options options;
    options.capture = std::make_unique<BlindCapture>();
    KestruneMac k(scenarioNamed("default"), std::move(options));
    ASSERT_TRUE(k.waitUntilSweepEnds());
    auto in = k.guest();
    auto& model = k.model();
    // Gives any capture begun at start-up time to end. The value is still unset afterwards: a
    // capture without a picture leads to no guess.
    k.mac.wait(1);
    ASSERT_FALSE(model.captureTask.has_value());
    EXPECT_EQ(model.glyphsAreLight.get(), std::nullopt);

    model.glyphsAreLight = false;  // as an earlier capture found
    model.refreshImages();
    // Proves that a capture really was tried. Without this check the old answer would also survive
    // if refreshImages() did nothing.
    ASSERT_TRUE(model.captureTask.has_value());
    k.mac.wait(1);
    EXPECT_FALSE(model.captureTask.has_value());
    // Compared as an optional, since false and unset are different answers here.
    EXPECT_EQ(model.glyphsAreLight.get(), std::optional<bool>(false));
}

TEST(OverflowDebug, PrintsItemLinesAndTheListedLineOnlyWithTheVariable) {
    for (bool debug : {true, false}) {
        overflow_test::Options options;
        options.debug = debug;
        // Has to start before the Mac is built, because the start-up sweep already prints.
        testing::internal::CaptureStdout();
        {
            // The inner block destroys the Mac before the output is read, so whatever it prints
            // while shutting down is included.
            KestruneMac k(scenarioNamed("default"), std::move(options));
            k.waitUntilSweepEnds();
        }
        std::string out = testing::internal::GetCapturedStdout();
        if (!debug) {
            // Without the variable standard output stays entirely empty, not just free of item
            // lines.
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_NE(out.find("item Cloudy                   x=  1228 w= 28 on=1 owner=Cloudy id=-\n"), std::string::npos)
            << out;
        // Names are padded by characters, not bytes: with its special hyphen this one has five
        // characters but seven bytes in UTF-8, and it gets one space more than the six letters of
        // Cloudy. The owner is the application behind the item, so it can differ from the name
        // shown.
        EXPECT_NE(out.find("item Wi\u2011Fi                    x=  1356 w= 30 on=1 owner=Control Center id=WiFi\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("item Caffeine Cup             x=   680 w= 28 on=0 owner=Caffeine Cup id=-\n"),
                  std::string::npos);
        // The line break in front makes sure that the text begins a line of its own. 24 is the
        // number of listed items, two fewer than the 26 found.
        EXPECT_NE(out.find("\nlisted: 24 liveIcons: false\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("layout:"), std::string::npos);
    }
}
