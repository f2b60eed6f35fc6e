// The scanner on the virtual Mac: what it finds against the machine's own truth.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "discovery/ItemScanner.h"
#include "support/VirtualMacFixture.h"

using kestrune::ItemScanner;
using kestrune::MenuBarItem;
using testing_support::scenarioNamed;
using testing_support::VirtualMacFixture;

namespace {

// Runs the item scanner inside a simulated machine and compares its results with the menu bar the
// machine itself reports. A test describes a scenario, builds a guest from it, scans or refreshes
// on the guest's pool while the test thread turns the loop, then checks the items against the dump
// or the log. The scanner keeps state between calls, so a refresh builds on the scan before it and
// the order of calls matters. Two tests submit to the pool themselves, one to end the machine in
// mid-scan and one to overlap two calls.
int idle() { return 0; }

// A Kestrune guest that does nothing by itself, with a scanner run from its pool.
struct Guest {
    explicit Guest(vmac::Scenario scenario) : mac(std::move(scenario), &idle) {}
    VirtualMacFixture mac;
    runtime::Context::Scope scope = mac.inGuest();
    ItemScanner scanner{mac.guestPath()};

    // Runs fn on the pool and keeps turning the loop here until it has finished, so the caller
    // gets a plain return value. The optional lets the result type do without a default
    // constructor.
    template <class F>
    auto offMain(F fn) -> decltype(fn()) {
        std::optional<decltype(fn())> result;
        std::atomic<bool> done{false};
        auto& rt = mac.runtime();
        rt.pool.submit([&] {
            result.emplace(fn());
            // Posted after the result is stored, so once the loop sees the flag the optional is
            // filled and can be dereferenced.
            rt.loop.post([&] { done = true; });
        });
        rt.loop.runUntil([&] { return done.load(); });
        return std::move(*result);
    }
    std::vector<MenuBarItem> scan() {
        return offMain([&] { return scanner.scan(); });
    }
    std::vector<MenuBarItem> refresh() {
        return offMain([&] { return scanner.scanWindows(); });
    }
    void wait(double seconds) { mac.runtime().loop.runFor(runtime::seconds(seconds)); }
    nlohmann::json menubar() { return mac.dump("menubar")["menubar"]; }
    std::string lastLog() {
        wait(0.01);  // the log writes on its own queue
        std::string text = mac.readFile("Library/Logs/Kestrune.log");
        // Trailing newlines are skipped first, then the newline before the last text is sought.
        // For "a\nbc\n", end is 3 and start is 1, which gives "bc". A log with no text gives an
        // empty string, and a single line starts at 0.
        auto end = text.find_last_not_of('\n');
        if (end == std::string::npos) return "";
        auto start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    }
};

// Compares positions exactly, which works because callers pass an x taken from the machine's dump.
// The pointer leads into the given vector and is stale once that vector is reassigned.
const MenuBarItem* itemAt(const std::vector<MenuBarItem>& items, double x) {
    for (const auto& item : items)
        if (item.frame.x() == x) return &item;
    return nullptr;
}

}  // namespace

TEST(ScannerOnVirtualMac, ClassicScanFindsEveryItemWithItsOwner) {
    Guest g(scenarioNamed("default"));
    auto items = g.scan();
    auto truth = g.menubar();
    // Fatal on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(items.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const auto& t = truth[i];
        const auto& item = items[i];  // both left to right
        EXPECT_EQ(item.frame.x(), t["x"].get<double>()) << i;
        EXPECT_EQ(item.frame.width(), t["width"].get<double>()) << i;
        EXPECT_EQ(item.isOnScreen, t["onScreen"].get<bool>()) << i;
        ASSERT_TRUE(item.owner) << t.dump();
        EXPECT_EQ(item.owner->pid, t["pid"].get<int>()) << i;
        EXPECT_EQ(item.owner->axDescription, t["description"].get<std::string>()) << i;
    }
    std::vector<std::string> systemNames;
    // rfind with position 0 matches at the start alone, so this is a prefix test.
    for (const auto& item : items)
        if (item.owner->bundleID->rfind("com.apple.", 0) == 0) systemNames.push_back(item.displayName());
    EXPECT_EQ(systemNames, (std::vector<std::string>{"Input Source: U.S.", "Spotlight", "Battery", "Wi\u2011Fi",
                                                     "Control Center", "Clock"}));
    EXPECT_NE(g.lastLog().find("windows=26 matched=26"), std::string::npos) << g.lastLog();
}

TEST(ScannerOnVirtualMac, ClassicScanCopesWithTroubledApplications) {
    Guest g(scenarioNamed("troubled"));
    // False for a missing item as well as for one without an owner; the count of 26 below shows
    // that unanswered windows are still listed.
    auto owned = [&](const std::vector<MenuBarItem>& items, double x) {
        auto* item = itemAt(items, x);
        return item && item->owner;
    };
    std::map<std::string, double> x;
    // Positions are read once and used for both scans. An application with several items would
    // keep the x of its last one.
    for (const auto& t : g.menubar()) x[t["app"].get<std::string>()] = t["x"].get<double>();

    auto items = g.scan();
    EXPECT_EQ(items.size(), 26u);
    EXPECT_FALSE(owned(items, x["Tunes"]));          // hangs
    EXPECT_FALSE(owned(items, x["Battery Buddy"]));  // hangs
    EXPECT_FALSE(owned(items, x["Weatherly"]));      // hangs for the first 20 s
    EXPECT_FALSE(owned(items, x["VPN Tunnel"]));     // no extras menu bar
    EXPECT_TRUE(owned(items, x["Timebox"]));         // answers the retry's longer timeout
    EXPECT_TRUE(owned(items, x["Clipboard Keeper"]));  // slow but in time
    // The four unowned items checked above account for the gap: 26 - 4 = 22.
    EXPECT_NE(g.lastLog().find("silent=4 windows=26 matched=22"), std::string::npos) << g.lastLog();

    // Past Weatherly's hang and the first back-off, it is found.
    g.wait(21);
    items = g.scan();
    EXPECT_TRUE(owned(items, x["Weatherly"]));
    EXPECT_FALSE(owned(items, x["Tunes"]));
}

TEST(ScannerOnVirtualMac, AScanCutShortByTheMachineEndingReturnsAndLeavesNothingBehind) {
    // In the first pass, between it and the retry, and in the retry, with hung applications
    // being asked: the process ends, the scan returns, and its tasks finish on their own state.
    for (double stopAt : {0.05, 0.2, 0.45, 1.2}) {
        auto mac = std::make_unique<VirtualMacFixture>(scenarioNamed("troubled"), &idle);
        auto scanner = std::make_shared<std::optional<ItemScanner>>();
        std::atomic<bool> finished{false};
        {
            auto scope = mac->inGuest();
            scanner->emplace(mac->guestPath());
            mac->runtime().pool.submit([scanner, &finished] {
                (*scanner)->scan();
                finished = true;
            });
        }
        mac->runtime().loop.runFor(runtime::seconds(stopAt));
        EXPECT_FALSE(finished) << "still scanning at " << stopAt;
        mac.reset();
        EXPECT_TRUE(finished) << "the scan returned once the machine ended, at " << stopAt;
    }
}

// A question past its budget goes on after its scan, and may end after the scanner that asked
// and its path are gone: it holds the path, and with it the system it asks, until it ends. On
// the classic path an application's question; on the modern one the agent's layout read.
TEST(ScannerOnVirtualMac, AQuestionPastItsBudgetEndsSafelyAfterItsScannerIsGone) {
    struct Case {
        const char* what;
        const char* scenario;
        bool slowApplication;  // else the menu bar agent answers slowly
    };
    const Case cases[] = {
        {"an application on the classic path", "default", true},
        {"the agent's layout on the modern path", "modern", false},
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed(c.scenario);
        if (c.slowApplication) {
            scenario.apps.push_back(testing_support::slowApplication());
        } else {
            scenario.defaultSystemItems = false;
            scenario.systemItems = testing_support::systemAppsWithASlowAgent();
        }
        VirtualMacFixture mac(scenario, &idle);
        auto scope = mac.inGuest();
        auto& rt = mac.runtime();
        std::atomic<int> told{0};
        std::atomic<bool> scanned{false};
        {
            // The scanner is the path's only holder but for the questions it starts.
            auto scanner = std::make_shared<ItemScanner>(mac.guestPath());
            scanner->setLateAnswer([&told] { ++told; });
            rt.pool.submit([scanner, &scanned, &rt] {
                scanner->scan();
                rt.loop.post([&scanned] { scanned = true; });
            });
            rt.loop.runUntil([&] { return scanned.load(); });
        }
        EXPECT_EQ(told, 0) << c.what << ": the scan went on without it";
        rt.loop.runFor(runtime::seconds(20));
        EXPECT_EQ(told, 1) << c.what << ": its answer came after the scanner was gone, and was told";
    }
}

namespace {

// The modern scenario with only the first `apps` applications, so that everything fits.
vmac::Scenario modern(std::size_t apps) {
    auto s = scenarioNamed("modern");
    // Guarded because resize on a shorter list would append default applications.
    if (s.apps.size() > apps) s.apps.resize(apps);
    return s;
}

}  // namespace

TEST(ScannerOnVirtualMac, ModernScanPlacesItemsWhereTheAgentDrawsThem) {
    Guest g(modern(5));
    auto items = g.scan();
    auto truth = g.menubar();
    ASSERT_EQ(items.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        EXPECT_TRUE(truth[i]["onScreen"].get<bool>());
        EXPECT_TRUE(items[i].isOnScreen) << i;
        EXPECT_EQ(items[i].frame.x(), truth[i]["x"].get<double>()) << i;
        EXPECT_EQ(items[i].frame.width(), truth[i]["width"].get<double>()) << i;
        ASSERT_TRUE(items[i].owner);
        EXPECT_EQ(items[i].owner->pid, truth[i]["pid"].get<int>()) << i;
        // The owner's pid sits above the low eight bits, which hold the ordinal: pid 501 with
        // ordinal 2 gives 501 * 256 + 2 = 128258.
        EXPECT_EQ(items[i].windowID, (static_cast<std::uint32_t>(items[i].owner->pid) << 8) |
                                         static_cast<std::uint32_t>(items[i].owner->ordinal));
    }
    auto snapshot = g.scanner.latestSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->hosts.size(), truth.size());
    // Everything fits with five applications, so no button for hidden items is expected.
    EXPECT_FALSE(snapshot->showHiddenButton);
}

TEST(ScannerOnVirtualMac, ModernScanListsOverflowedItemsAfterTheDrawnOnes) {
    Guest g(scenarioNamed("modern"));
    auto items = g.scan();
    auto truth = g.menubar();
    ASSERT_EQ(items.size(), truth.size());
    auto button = g.scanner.latestSnapshot().value().showHiddenButton;
    ASSERT_TRUE(button);

    // Counts the leading run of visible items; the next loop then proves that no visible item
    // follows it.
    std::size_t drawn = 0;
    while (drawn < items.size() && items[drawn].isOnScreen) ++drawn;
    for (std::size_t i = drawn; i < items.size(); ++i) EXPECT_FALSE(items[i].isOnScreen) << "shown after hidden: " << i;
    for (std::size_t i = 1; i < drawn; ++i) EXPECT_LT(items[i - 1].frame.x(), items[i].frame.x());
    // Starts at drawn + 1 so that the first hidden item is not compared with the last drawn one.
    // Equal names are allowed.
    for (std::size_t i = drawn + 1; i < items.size(); ++i)
        EXPECT_LE(items[i - 1].windowOwnerName, items[i].windowOwnerName);

    for (const auto& t : truth) {
        auto pid = t["pid"].get<int>();
        const MenuBarItem* item = nullptr;
        // Matched by pid, because hidden items are ordered by name and indexes no longer line up
        // with the dump.
        for (const auto& i : items)
            if (i.owner->pid == pid) item = &i;
        ASSERT_TRUE(item) << t.dump();
        // A drawn item right next to the show-hidden button counts with the button.
        bool byButton = t["x"].get<double>() < button->maxX() + 2;
        // With the button ending at 1000, an item at 1001 is expected hidden, while one at 1002
        // keeps the machine's own state.
        EXPECT_EQ(item->isOnScreen, t["onScreen"].get<bool>() && !byButton) << t.dump();
    }
}

TEST(ScannerOnVirtualMac, ModernRefreshDropsGoneItemsAndSignalsOnce) {
    auto s = modern(4);
    s.apps[1].items[0].goneAt = 5;
    s.apps[2].hangUntil = 3;  // silent at first, known from the layout, retried, still silent
    Guest g(s);
    auto items = g.scan();
    auto pid1 = s.apps[1].pid, pid2 = s.apps[2].pid;
    auto has = [](const std::vector<MenuBarItem>& list, platform::pid_t pid) {
        // The owner is tested first, as an item may have none.
        for (const auto& i : list)
            if (i.owner && i.owner->pid == pid) return true;
        return false;
    };
    EXPECT_TRUE(has(items, pid1));
    EXPECT_FALSE(has(items, pid2));

    // Six seconds pass the goneAt of 5 whatever time the scan took.
    g.wait(6);
    items = g.refresh();
    EXPECT_FALSE(has(items, pid1));
    EXPECT_TRUE(g.scanner.takeInvalidation());
    // Taking the signal clears it, so the second call finds none.
    EXPECT_FALSE(g.scanner.takeInvalidation());
    g.wait(15);  // the silent one's back-off is over
    EXPECT_TRUE(has(g.scan(), pid2));
}

TEST(ScannerOnVirtualMac, RefreshDuringAScanKeepsTheScansNewItems) {
    // A refresh asks every cached element in turn; a scan asks eight applications at once.
    // With answers of 50 ms the refresh started first ends after the scan started with it.
    auto s = scenarioNamed("modern");
    for (auto& app : s.apps) app.latencyMs = 50;
    Guest g(s);
    g.scan();

    vmac::AppSpec newcomer = s.apps[0];
    newcomer.pid = 900;
    newcomer.name = "Newcomer";
    newcomer.bundleId = "com.example.newcomer";
    {
        auto machine = g.mac.inMachine();
        g.mac.machine().processTable().launchApp(newcomer);
    }
    g.wait(0.1);

    std::atomic<int> finished{0};
    std::vector<MenuBarItem> refreshed, scanned;
    double refreshEnd = 0, scanEnd = 0;
    auto& rt = g.mac.runtime();
    rt.pool.submit([&] {
        refreshed = g.scanner.scanWindows();
        refreshEnd = runtime::toSeconds(rt.clock.now().time_since_epoch());
        ++finished;
    });
    rt.pool.submit([&] {
        scanned = g.scanner.scan();
        scanEnd = runtime::toSeconds(rt.clock.now().time_since_epoch());
        ++finished;
    });
    rt.loop.runUntil([&] { return finished == 2; });
    auto has = [&](const std::vector<MenuBarItem>& list) {
        for (const auto& i : list)
            if (i.owner && i.owner->pid == newcomer.pid) return true;
        return false;
    };
    ASSERT_LT(scanEnd, refreshEnd);
    EXPECT_TRUE(has(scanned));
    EXPECT_FALSE(has(refreshed));
    EXPECT_TRUE(has(g.refresh()));
}
