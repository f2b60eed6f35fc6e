// The overflow model on the modern path: generation checks of the refresh, unresolved hosts,
// invalidation, the workspace observers and slow applications hidden in the overflow; and the
// fresh scan that `dump scan` shows, on both paths.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "OverflowTestSupport.h"

using overflow_test::app;
using overflow_test::KestruneMac;
using testing_support::scenarioNamed;

namespace {

vmac::Scenario modernWith(std::vector<vmac::AppSpec> extra) {
    auto scenario = scenarioNamed("modern");
    for (auto& a : extra) scenario.apps.push_back(std::move(a));
    return scenario;
}

// Twenty slow applications: a sweep asks eight at a time, a refresh walks every item in turn,
// so a refresh takes longer than a sweep.
std::vector<vmac::AppSpec> slowApps() {
    std::vector<vmac::AppSpec> apps;
    for (int i = 0; i < 20; ++i) {
        auto setup = app(800 + i, "Slow " + std::to_string(i));
        setup.latencyMs = 100;
        apps.push_back(setup);
    }
    return apps;
}

}  // namespace

TEST(OverflowModern, RefreshesBeforeTheFirstSweepOrOvertakenByASweepLeaveItemsAlone) {
    KestruneMac k(modernWith(slowApps()));
    int changes = 0;
    runtime::Subscription counting;
    {
        auto in = k.guest();
        auto& model = k.model();
        counting = model.items.onWillChange([&] { ++changes; });
        ASSERT_TRUE(model.isSweeping());
        model.refreshWindows();
    }
    ASSERT_TRUE(k.waitFor([&] { return !k.model().isRefreshing(); }));
    {
        // The sweep shows what it has found so far as the applications answer; the refresh
        // adds nothing of its own, and only a finished sweep counts as a scan.
        auto in = k.guest();
        EXPECT_TRUE(k.model().isSweeping()) << "the refresh should end first";
        for (const auto& item : k.model().items.get()) EXPECT_TRUE(item.owner) << item.displayName();
        EXPECT_FALSE(k.model().hasScanned.get());
    }
    ASSERT_TRUE(k.waitUntilSweepEnds());
    {
        auto in = k.guest();
        EXPECT_TRUE(k.model().hasScanned.get());
    }

    // A refresh, overtaken by a sweep that starts after it and ends before it.
    ASSERT_TRUE(k.waitFor([&] { return !k.model().isRefreshing() && !k.model().isSweeping(); }));
    {
        auto in = k.guest();
        k.model().refreshWindows();
        k.model().sweep(true);
    }
    ASSERT_TRUE(k.waitUntilSweepEnds());
    int afterSweep = changes;
    {
        auto in = k.guest();
        ASSERT_TRUE(k.model().isRefreshing()) << "the sweep should end first";
    }
    ASSERT_TRUE(k.waitFor([&] { return !k.model().isRefreshing(); }));
    EXPECT_EQ(changes, afterSweep);

    // Not overtaken: the refresh delivers. Items equal to those held announce nothing, so the
    // list is emptied first and the refresh has to bring the items back.
    ASSERT_TRUE(k.waitFor([&] { return !k.model().isRefreshing() && !k.model().isSweeping(); }));
    {
        auto in = k.guest();
        k.model().items = std::vector<kestrune::MenuBarItem>{};
        k.model().refreshWindows();
    }
    ASSERT_TRUE(k.waitFor([&] { return !k.model().isRefreshing(); }));
    EXPECT_EQ(changes, afterSweep + 2);
    {
        auto in = k.guest();
        EXPECT_FALSE(k.model().items.get().empty());
    }
}

TEST(OverflowModern, NewUnresolvedHostsForceOneSweepFourSecondsLater) {
    auto frozen = app(901, "Frozen");
    frozen.hang = true;
    frozen.items[0].position = 2;  // near the right end: drawn, not in the overflow
    KestruneMac k(modernWith({frozen}));
    ASSERT_TRUE(k.waitUntilSweepEnds());
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.wait(3.95);
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.wait(0.1);
    EXPECT_EQ(k.forcedSweeps(), 2);
    // The second sweep sees the same unresolved host: nothing more is scheduled.
    k.mac.wait(9);
    EXPECT_EQ(k.forcedSweeps(), 2);
}

TEST(OverflowModern, AVanishedElementForcesASweepAtOnce) {
    auto twin = app(902, "Twin", {"Twin A", "Twin B"});
    twin.items[1].goneAt = 7.5;
    KestruneMac k(modernWith({twin}));
    k.mac.wait(8.9);
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.wait(0.6);  // the refresh of the tick at 9 s finds it gone
    EXPECT_EQ(k.forcedSweeps(), 2);
}

TEST(OverflowModern, LaunchingForcesASweepAfterOneAndAHalfSecondsAndQuittingAtOnce) {
    auto quiet = app(903, "Quiet", {});
    quiet.extras = false;
    KestruneMac k(scenarioNamed("modern"));
    k.mac.wait(7);
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.machine().processTable().launchApp(quiet);
    k.mac.wait(1.45);
    EXPECT_EQ(k.forcedSweeps(), 1);
    k.mac.wait(0.1);
    EXPECT_EQ(k.forcedSweeps(), 2);
    ASSERT_TRUE(k.waitUntilSweepEnds());
    k.mac.wait(6);
    ASSERT_TRUE(k.mac.machine().processTable().quitApp(quiet.bundleId));
    k.mac.wait(0.01);
    EXPECT_EQ(k.forcedSweeps(), 3);
}

namespace {

// The built-in scenario with Caffeine Cup, whose only item stands in the system's overflow on
// version 27, answering only questions that wait 450 ms or more.
vmac::Scenario withSlowCup(const std::string& base) {
    auto scenario = scenarioNamed(base);
    for (auto& a : scenario.apps)
        if (a.name == "Caffeine Cup") a.answersAfterMs = 450;
    return scenario;
}

// Owner and whether drawn, of every item in a `dump items`, `dump scan` or `dump menubar` list.
std::multiset<std::pair<std::string, bool>> ownersShown(const nlohmann::json& list, const char* ownerKey) {
    std::multiset<std::pair<std::string, bool>> result;
    for (const auto& item : list)
        result.insert({item[ownerKey].is_null() ? "" : item[ownerKey].get<std::string>(), item["onScreen"].get<bool>()});
    return result;
}

}  // namespace

// Its answer to the first sweep's longer question (seven questions of 450 ms) comes after the
// sweep's budget for it (at about 3.7 s), and the sweep it brings lists it at once.
TEST(OverflowModern, ASlowApplicationWhoseOnlyItemIsInTheOverflowIsListedOnceItHasAnswered) {
    KestruneMac k(withSlowCup("modern"));
    ASSERT_TRUE(k.waitFor([&] {
        auto items = k.mac.dump("items")["items"];
        return ownersShown(items, "owner").count({"Caffeine Cup", false}) == 1;
    }, 5)) << k.mac.dump("items").dump();
}

// `dump scan` gives what one full scan finds now: on both paths every application's item, with
// its owner and whether it is drawn, as the virtual Mac has them (the classic scan leaves out
// Kestrune's own items, its icon and its separators; the modern one finds them in Kestrune's
// own extras bar).
TEST(OverflowDumps, ScanListsEveryItemWithItsOwnerAndWhetherItIsDrawn) {
    for (const char* base : {"default", "modern"}) {
        KestruneMac k(withSlowCup(base));
        ASSERT_TRUE(k.waitUntilSweepEnds()) << base;
        k.mac.clearOutput();
        ASSERT_TRUE(k.mac.run("dump menubar\ndump scan\ndump menubar\n")) << base;
        auto dumps = k.mac.takeDumps();
        ASSERT_EQ(dumps.size(), 3u) << base;
        auto truth = ownersShown(dumps[0]["menubar"], "app");
        if (std::string(base) == "default") {
            truth.erase({"Kestrune", true});
            truth.erase({"Kestrune", false});
        }
        EXPECT_EQ(ownersShown(dumps[1]["scan"], "owner"), truth) << base << ": " << dumps[1].dump();
        EXPECT_EQ(dumps[2], dumps[0]) << base << ": the scan moved nothing";
    }
}

TEST(OverflowDumps, ScanIsNullWhileKestruneIsNotRunning) {
    auto scenario = scenarioNamed("default");
    scenario.kestrune.start = false;
    testing_support::VirtualMacFixture mac(scenario, &kestrune::applicationMain);
    EXPECT_TRUE(mac.dump("scan")["scan"].is_null());
}
