#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "FakeSystem.h"
#include "discovery/ItemScanner.h"
#include "discovery/ModernScan.h"

using base::Rect;
using kestrune::ItemScanner;
using kestrune::MenuBarItem;

namespace {

constexpr platform::pid_t kOwnPID = 4000;

struct Classic {
    fake::Machine mac{26};
    fake::System& sys = *mac.system;
    std::unique_ptr<ItemScanner> scanner = std::make_unique<ItemScanner>(kestrune::MenuBarPath::classic(mac.system));

    std::vector<MenuBarItem> scan() {
        return mac.offMain([&] { return scanner->scan(); });
    }
    std::vector<MenuBarItem> scanWindows() {
        return mac.offMain([&] { return scanner->scanWindows(); });
    }
    // Scans when the clock shows `at` seconds; says whether `pid` was asked for its extras bar.
    bool scanAt(double at, platform::pid_t pid) {
        mac.advance(at - mac.now());
        int before = sys.app(pid).extrasReads;
        scan();
        return sys.app(pid).extrasReads > before;
    }
    std::string lastLog() {
        mac.advance(0.001);  // lets a log writer on another thread finish
        auto lines = sys.logLines();
        return lines.empty() ? "" : lines.back();
    }
};

// An application with one item element, and the status window that draws it.
void appWithItem(Classic& c, platform::pid_t pid, std::uint32_t window, double x, double latency = 0.005) {
    auto app = c.sys.addApp(pid, "App" + std::to_string(pid), "com.example.app" + std::to_string(pid));
    app.app().latency = latency;
    app.item(Rect(x, 0, 24, 24), "item");
    c.sys.addWindow(window, pid, Rect(x, 0, 24, 24));
}

base::Dict statusWindow() {
    base::Dict w;
    w[platform::kCGWindowLayer] = 25;
    w[platform::kCGWindowOwnerPID] = 501;
    w[platform::kCGWindowNumber] = 11;
    w[platform::kCGWindowBounds] = base::Dict{{"X", 100.0}, {"Y", 0.0}, {"Width", 24.0}, {"Height", 24.0}};
    w[platform::kCGWindowAlpha] = 1.0;
    return w;
}
base::Dict with(base::Dict w, const std::string& key, base::Value v) {
    w[key] = std::move(v);
    return w;
}
base::Dict without(base::Dict w, const std::string& key) {
    w.erase(key);
    return w;
}
base::Dict bounds(double x, double y, double width, double height) {
    return with(statusWindow(), platform::kCGWindowBounds,
                base::Dict{{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}});
}

}  // namespace

TEST(StatusWindows, KeepsOnlyMenuBarItemWindowsOfOtherProcesses) {
    struct Case {
        const char* what;
        base::Dict window;
        bool kept;
    };
    const Case cases[] = {
        {"layer 25 at the top", statusWindow(), true},
        {"layer 24", with(statusWindow(), platform::kCGWindowLayer, 24), false},
        {"layer given as a double", with(statusWindow(), platform::kCGWindowLayer, 25.0), false},
        {"alpha zero", with(statusWindow(), platform::kCGWindowAlpha, 0.0), false},
        {"no alpha key", without(statusWindow(), platform::kCGWindowAlpha), true},
        {"no owner", without(statusWindow(), platform::kCGWindowOwnerPID), false},
        {"own process", with(statusWindow(), platform::kCGWindowOwnerPID, kOwnPID), false},
        {"no window number", without(statusWindow(), platform::kCGWindowNumber), false},
        {"bounds without height",
         with(statusWindow(), platform::kCGWindowBounds, base::Dict{{"X", 1.0}, {"Y", 0.0}, {"Width", 24.0}}), false},
        {"seven points wide", bounds(100, 0, 7, 24), false},
        {"eight points wide", bounds(100, 0, 8, 24), true},
        {"400 points wide", bounds(100, 0, 400, 24), true},
        {"401 points wide", bounds(100, 0, 401, 24), false},
        {"48 points tall", bounds(100, 0, 24, 48), true},
        {"49 points tall", bounds(100, 0, 24, 49), false},
        {"top edge at y 1.9", bounds(100, 1.9, 24, 24), true},
        {"top edge at y 2", bounds(100, 2, 24, 24), false},
        {"top edge at y -2", bounds(100, -2, 24, 24), false},
    };
    for (const auto& c : cases) {
        Classic scan;
        scan.sys.windows = std::vector{c.window};
        EXPECT_EQ(scan.scanWindows().size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST(StatusWindows, OwnStatusItemIsLeftOutByItsFrame) {
    Classic c;
    c.sys.addWindow(1, 501, Rect(100, 0, 24, 24));
    c.sys.addWindow(2, 502, Rect(200, 0, 30, 24));
    c.sys.addWindow(3, 503, Rect(300, 0, 30, 24));
    // Within 2 points in left edge and width: the program's own item, whoever the window server
    // says owns it. Two points off in either is another item.
    ItemScanner::setOwnFrames([] { return std::vector{Rect(101.9, 0, 25.9, 24), Rect(202, 0, 30, 24), Rect(300, 0, 32, 24)}; });
    auto items = c.scanWindows();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].windowID, 2u);
    EXPECT_EQ(items[1].windowID, 3u);

    // The provider is the process's own: another process in the same binary has none.
    fake::Machine other(26);
    other.system->addWindow(1, 501, Rect(100, 0, 24, 24));
    ItemScanner otherScanner(kestrune::MenuBarPath::ofSystem(other.system));
    EXPECT_EQ(other.offMain([&] { return otherScanner.scanWindows(); }).size(), 1u);
}

TEST(StatusWindows, OrderedByLeftEdgeWithFieldsFromTheWindowList) {
    Classic c;
    c.sys.addWindow(1, 501, Rect(300, 0, 24, 24), "Item-0", "Cloudy");
    c.sys.addWindow(2, 502, Rect(100, 0, 24, 24));
    c.sys.addWindow(3, 503, Rect(300, 0, 30, 24));
    c.sys.windows->at(2).erase(platform::kCGWindowIsOnscreen);
    auto items = c.scanWindows();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].windowID, 2u);
    EXPECT_EQ(items[1].windowID, 1u);  // equal left edges keep the list's order
    EXPECT_EQ(items[2].windowID, 3u);
    EXPECT_EQ(items[1].windowName, "Item-0");
    EXPECT_EQ(items[1].windowOwnerName, "Cloudy");
    EXPECT_EQ(items[1].frame, Rect(300, 0, 24, 24));
    EXPECT_TRUE(items[1].isOnScreen);
    EXPECT_FALSE(items[2].isOnScreen);
    EXPECT_EQ(items[0].windowName, "");
    for (const auto& item : items) EXPECT_FALSE(item.owner);

    c.sys.windows = std::nullopt;
    EXPECT_TRUE(c.scanWindows().empty());
}

TEST(ClassicScan, MatchesWindowsToElementsByCentreAndLogsTheSweep) {
    Classic c;
    // Two windows both contain the centre of Cloudy's element; Notes's first element has no
    // size and is skipped but keeps its number.
    auto cloudy = c.sys.addApp(501, "Cloudy", "com.example.cloudy", platform::ActivationPolicy::regular);
    cloudy.item(Rect(110, 2, 20, 20), "Cloudy", "", "weather");
    auto notes = c.sys.addApp(502, "", std::nullopt);
    notes.item(Rect(400, 0, 0, 24), "hidden");
    notes.item(Rect(400, 0, 24, 24), "notes");
    c.sys.addWindow(7, 501, Rect(100, 0, 40, 24));
    c.sys.addWindow(8, 501, Rect(115, 0, 40, 24));
    c.sys.addWindow(9, 502, Rect(400, 0, 24, 24));
    c.sys.addWindow(5, 503, Rect(20, 0, 24, 24));  // nobody's element

    auto items = c.scan();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].windowID, 5u);  // by left edge, not by application
    EXPECT_FALSE(items[0].owner);
    ASSERT_TRUE(items[1].owner && items[2].owner && items[3].owner);
    EXPECT_EQ(items[1].owner->element, items[2].owner->element);
    EXPECT_EQ(items[1].owner->name, "Cloudy");
    EXPECT_EQ(items[1].owner->bundleID, "com.example.cloudy");
    EXPECT_EQ(items[1].owner->axTitle, "weather");
    EXPECT_EQ(items[1].owner->axDescription, "Cloudy");
    EXPECT_EQ(items[1].owner->ordinal, 0);
    EXPECT_EQ(items[3].owner->name, "App");
    EXPECT_EQ(items[3].owner->bundleID, std::nullopt);
    EXPECT_EQ(items[3].owner->axDescription, "notes");
    EXPECT_EQ(items[3].owner->ordinal, 1);

    std::smatch m;
    std::string line = c.lastLog();
    EXPECT_TRUE(std::regex_match(line, m, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d (.*))"))) << line;
    EXPECT_EQ(m[1].str(), "sweep: apps=2 owners=2 silent=0 windows=4 matched=3");
}

TEST(ClassicScan, NameFallsBackToTheBundleIdentifier) {
    Classic c;
    appWithItem(c, 501, 1, 100);
    c.sys.app(501).info.localizedName.reset();
    auto items = c.scan();
    ASSERT_TRUE(items.at(0).owner);
    EXPECT_EQ(items[0].owner->name, "com.example.app501");
}

TEST(ClassicScan, AsksMenuBarOnlyApplicationsFirstAndAtMostEightAtOnce) {
    Classic c;
    // Regular applications first in the workspace, accessory ones later; each answers slowly.
    for (int i = 0; i < 8; ++i) {
        auto app = c.sys.addApp(600 + i, "Regular", "com.example.r" + std::to_string(i), platform::ActivationPolicy::regular);
        app.app().latency = 0.1;
        app.noExtras();
    }
    for (int i = 0; i < 8; ++i) {
        auto app = c.sys.addApp(700 + i, "Accessory", "com.example.a" + std::to_string(i));
        app.app().latency = 0.1;
        app.noExtras();
    }
    double start = c.mac.now();
    c.scan();
    EXPECT_EQ(c.sys.maxInFlight(), 8);
    EXPECT_NEAR(c.mac.now() - start, 0.2, 1e-6);  // two rounds of 0.1 s
    for (const auto& [pid, at] : c.sys.extrasAsks())
        EXPECT_EQ(pid >= 700, at - start < 0.05) << pid << " asked at " << at - start;
    EXPECT_EQ(kestrune::scanning::candidateRank({1, platform::ActivationPolicy::accessory, {}, {}, {}}), 3);
    EXPECT_EQ(kestrune::scanning::candidateRank({1, platform::ActivationPolicy::regular, {}, {}, {}}), 2);
    EXPECT_EQ(kestrune::scanning::candidateRank({1, platform::ActivationPolicy::prohibited, "x", {}, {}}), 1);
    EXPECT_EQ(kestrune::scanning::candidateRank({1, platform::ActivationPolicy::prohibited, {}, {}, {}}), 0);
}

// A slot that comes free goes at once to the next application in the list, whichever asker
// frees it: eight applications answering in 0.36, 0.32, … 0.08 s (within the first pass's
// timeout), then four answering in 0.02 s.
TEST(ClassicScan, AFreedSlotGoesToTheNextApplicationInTheList) {
    Classic c;
    for (int i = 0; i < 12; ++i) {
        auto app = c.sys.addApp(700 + i, "Accessory", "com.example.a" + std::to_string(i));
        app.app().latency = i < 8 ? 0.36 - 0.04 * i : 0.02;
        app.noExtras();
    }
    double start = c.mac.now();
    c.scan();
    std::map<platform::pid_t, double> askedAt;
    for (const auto& [pid, at] : c.sys.extrasAsks()) askedAt[pid] = at - start;
    // The 0.08 s one frees its slot first: the ninth follows it, then the tenth in the same
    // slot; at 0.12 s the 0.12 s one and the tenth free theirs for the last two.
    const std::pair<platform::pid_t, double> expected[] = {{708, 0.08}, {709, 0.10}, {710, 0.12}, {711, 0.12}};
    for (const auto& [pid, at] : expected) EXPECT_NEAR(askedAt[pid], at, 1e-6) << pid;
    EXPECT_NEAR(c.mac.now() - start, 0.36, 1e-6);
}

TEST(ClassicScan, BackOffDoublesFromFifteenSecondsToTenMinutes) {
    const double expected[] = {15, 30, 60, 120, 240, 480, 600, 600};
    for (int n = 1; n <= 8; ++n) EXPECT_DOUBLE_EQ(kestrune::scanning::backOffSeconds(n), expected[n - 1]) << n;

    // Through the scanner: a hanging application with an unmatched window is retried, then
    // paused for each back-off in turn, and asked again once the pause is over.
    Classic c;
    c.sys.addApp(501, "Hung", "com.example.hung").app().hang = true;
    c.sys.addWindow(1, 501, Rect(100, 0, 24, 24));
    double t = 1;
    for (double pause : expected) {
        ASSERT_TRUE(c.scanAt(t, 501)) << "asked at the end of a pause of " << pause;
        EXPECT_FALSE(c.scanAt(t + pause - 0.01, 501)) << "paused for " << pause;
        t += pause + 0.01;
    }
}

TEST(ClassicScan, RetriesTwelveSilentApplicationsWithTheFewestBackOffs) {
    Classic c;
    for (int i = 0; i < 20; ++i) c.sys.addApp(500 + i, "Hung", "com.example.h" + std::to_string(i)).app().hang = true;
    c.sys.addWindow(1, 999, Rect(100, 0, 24, 24));  // never matched
    auto readsSince = [&](std::vector<int>& before) {
        std::vector<int> delta;
        for (int i = 0; i < 20; ++i) delta.push_back(c.sys.app(500 + i).extrasReads - before[i]);
        for (int i = 0; i < 20; ++i) before[i] = c.sys.app(500 + i).extrasReads;
        return delta;
    };
    std::vector<int> before(20, 0);

    double start = c.mac.now();
    c.scan();
    // 20 applications in slots of 8 at 0.4 s, then 12 in slots of 3 at 1.0 s.
    EXPECT_NEAR(c.mac.now() - start, 3 * 0.4 + 4 * 1.0, 1e-6);
    auto first = readsSince(before);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first[i], i < 12 ? 2 : 1) << "application " << i;

    // Once the first twelve's pauses are over, the eight never backed off go first.
    c.mac.advance(16);
    c.scan();
    auto second = readsSince(before);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(second[i], (i >= 12 || i < 4) ? 2 : 1) << "application " << i;
}

TEST(ClassicScan, RetryOnlyForUnmatchedWindowsAndPausesOnlyWhatStaysSilent) {
    {
        // Everything matched in the first pass: the silent application is not asked again.
        Classic c;
        appWithItem(c, 501, 1, 100);
        c.sys.addApp(502, "Hung", "com.example.hung").app().hang = true;
        c.scan();
        EXPECT_EQ(c.sys.app(502).extrasReads, 1);
        EXPECT_TRUE(c.scanAt(c.mac.now() + 0.5, 502));  // not paused either
    }
    {
        // Silent in the first pass, answering with the longer timeout: matched, not paused.
        Classic c;
        appWithItem(c, 501, 1, 100);
        c.sys.app(501).answersAfter = 1.0;
        auto items = c.scan();
        ASSERT_TRUE(items.at(0).owner);
        EXPECT_EQ(c.sys.app(501).extrasReads, 2);
        EXPECT_NE(c.lastLog().find("silent=1 windows=1 matched=1"), std::string::npos);
        EXPECT_TRUE(c.scanAt(c.mac.now() + 0.5, 501));
    }
}

TEST(ClassicScan, EmptyApplicationsPauseSixtySecondsUnlessForgotten) {
    Classic c;
    c.sys.addApp(501, "Bare", "com.example.bare").noExtras();
    c.sys.addWindow(1, 999, Rect(100, 0, 24, 24));
    ASSERT_TRUE(c.scanAt(1, 501));
    EXPECT_FALSE(c.scanAt(60.9, 501));
    EXPECT_TRUE(c.scanAt(61.1, 501));  // paused again until 121.1

    // Forgetting lets the empty one be asked at once; one in back-off for silence stays paused.
    c.sys.addApp(502, "Hung", "com.example.hung").app().hang = true;
    ASSERT_TRUE(c.scanAt(62, 502));
    EXPECT_EQ(c.sys.app(501).extrasReads, 2);
    c.scanner->forgetEmptyApps();
    EXPECT_TRUE(c.scanAt(64, 501));
    EXPECT_FALSE(c.scanAt(65, 502));
}

// The scanner goes by the path it is made with, whatever the system; the root's choice by the
// system's own. On version 27 the classic path still lists the status window by its number.
TEST(ClassicScan, FollowsThePathItIsMadeWith) {
    fake::Machine mac(27);
    auto app = mac.system->addApp(501, "Cloudy", "com.example.cloudy");
    app.item(Rect(100, 0, 24, 24), "Cloudy");
    mac.system->addWindow(7, 501, Rect(100, 0, 24, 24));
    auto chosen = kestrune::MenuBarPath::ofSystem(mac.system);
    EXPECT_EQ(typeid(*chosen), typeid(*kestrune::MenuBarPath::modern(mac.system)));

    ItemScanner classic(kestrune::MenuBarPath::classic(mac.system));
    ItemScanner own(chosen);
    auto byWindow = mac.offMain([&] { return classic.scan(); });
    auto byElement = mac.offMain([&] { return own.scan(); });
    ASSERT_EQ(byWindow.size(), 1u);
    EXPECT_EQ(byWindow[0].windowID, 7u);
    ASSERT_TRUE(byWindow[0].owner);
    EXPECT_EQ(byWindow[0].owner->name, "Cloudy");
    ASSERT_EQ(byElement.size(), 1u);
    ASSERT_TRUE(byElement[0].owner);
    EXPECT_EQ(byElement[0].windowID, kestrune::scanning::itemKey(*byElement[0].owner));
    EXPECT_NE(byElement[0].windowID, 7u);
}
