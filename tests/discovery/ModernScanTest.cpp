#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "discovery/ItemScanner.h"
#include "discovery/ModernScan.h"

using base::Rect;
using kestrune::ItemOwner;
using kestrune::ItemScanner;
using kestrune::MenuBarItem;
using kestrune::OwnedElement;
namespace scanning = kestrune::scanning;
namespace ML = kestrune::MenuBarLayout;

namespace {

OwnedElement element(platform::pid_t pid, long ordinal, Rect frame, const std::string& name = "App") {
    ItemOwner owner;
    owner.pid = pid;
    owner.ordinal = ordinal;
    owner.name = name;
    owner.axIdentifier = "id." + std::to_string(ordinal);
    return {frame, owner};
}

std::vector<std::string> names(const std::vector<OwnedElement>& elements) {
    std::vector<std::string> result;
    for (const auto& e : elements) result.push_back(e.owner.name + "/" + std::to_string(e.owner.ordinal));
    return result;
}

}  // namespace

TEST(ModernItems, KeysPackProcessAndOrdinal) {
    struct Case {
        platform::pid_t pid;
        long ordinal;
        std::uint32_t key;
    };
    const Case cases[] = {
        {501, 0, 501u * 256},
        {501, 1, 501u * 256 + 1},
        {501, 255, 501u * 256 + 255},
        {501, 300, 501u * 256 + 255},
        {501, -4, 501u * 256},
        {0x1234567, 2, 0x234567u * 256 + 2},  // only the low 24 bits of the process fit
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanning::itemKey(element(c.pid, c.ordinal, {}).owner), c.key) << c.pid << "/" << c.ordinal;
}

TEST(ModernItems, FramesComeFromTheHost) {
    const Rect hostFrame(1000, 0, 40, 37);
    std::vector<OwnedElement> ordered = {
        element(501, 0, Rect(1005, 6, 24, 24)),   // inside the host vertically
        element(501, 1, Rect(1005, -4, 24, 24)),  // sticks out at the top
        element(501, 2, Rect(-500, 900, 24, 24)),  // no host
    };
    std::map<std::uint32_t, ML::Host> hosts = {
        {scanning::itemKey(ordered[0].owner), {hostFrame, 501}},
        {scanning::itemKey(ordered[1].owner), {hostFrame, 501}},
    };
    auto items = scanning::modernItems(ordered, hosts);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].frame, Rect(1000, 6, 40, 24));
    EXPECT_EQ(items[1].frame, Rect(1000, 3, 40, 31));
    EXPECT_EQ(items[2].frame, Rect(-500, 900, 24, 24));
    EXPECT_TRUE(items[0].isOnScreen && items[1].isOnScreen);
    EXPECT_FALSE(items[2].isOnScreen);
    EXPECT_EQ(items[2].windowID, 501u * 256 + 2);
    EXPECT_EQ(items[2].windowName, "id.2");
    EXPECT_EQ(items[2].windowOwnerName, "App");
    ASSERT_TRUE(items[2].owner);
    EXPECT_EQ(items[2].owner->ordinal, 2);
}

TEST(ModernItems, ShownLeftToRightThenHiddenByNameProcessAndOrdinal) {
    std::vector<OwnedElement> elements = {
        element(9, 0, {}, "gamma"), element(5, 1, {}, "Beta"), element(3, 0, {}, "drawn-right"),
        element(4, 0, {}, "alpha"), element(2, 0, {}, "Beta"), element(5, 0, {}, "Beta"),
        element(6, 0, {}, "drawn-left"),
    };
    std::map<std::uint32_t, ML::Host> hosts = {
        {scanning::itemKey(elements[2].owner), {Rect(900, 0, 30, 37), 3}},
        {scanning::itemKey(elements[6].owner), {Rect(100, 0, 30, 37), 6}},
    };
    EXPECT_EQ(names(scanning::orderModern(elements, hosts)),
              (std::vector<std::string>{"drawn-left/0", "drawn-right/0", "alpha/0", "Beta/0", "Beta/0", "Beta/1",
                                        "gamma/0"}));
    auto ordered = scanning::orderModern(elements, hosts);
    EXPECT_EQ(ordered[3].owner.pid, 2);  // same name: lower process first
}

TEST(ModernItems, WithoutSnapshotTheMenuBarStripCountsAsShown) {
    struct Case {
        const char* what;
        Rect frame;
        bool shown;
    };
    const Case cases[] = {
        {"at y 0", Rect(100, 0, 24, 24), true},
        {"top just above thickness plus 12", Rect(100, 35.9, 24, 24), true},
        {"top at thickness plus 12", Rect(100, 36, 24, 24), false},
        {"bottom edge at 0", Rect(100, -24, 24, 24), false},
        {"bottom edge just below 0", Rect(100, -23.9, 24, 24), true},
        {"left edge at 0", Rect(0, 0, 24, 24), true},
        {"left edge negative", Rect(-0.1, 0, 24, 24), false},
    };
    for (const auto& c : cases) {
        auto hosts = scanning::hosts({element(501, 0, c.frame)}, std::nullopt, 24);
        EXPECT_EQ(hosts.size(), c.shown ? 1u : 0u) << c.what;
        if (c.shown) {
            EXPECT_EQ(hosts.begin()->second, (ML::Host{c.frame, 501})) << c.what;
        }
    }
}

namespace {

// A modern machine with the menu bar agent; applications get hosts where their items show.
struct Modern {
    fake::Machine mac{27};
    fake::System& sys = *mac.system;
    fake::Agent agent{sys};
    std::shared_ptr<fake::Element> bar = agent.window(Rect(0, 0, 1512, 37));
    std::unique_ptr<ItemScanner> scanner = std::make_unique<ItemScanner>(kestrune::MenuBarPath::modern(mac.system));

    std::vector<MenuBarItem> scan() {
        return mac.offMain([&] { return scanner->scan(); });
    }
    std::vector<MenuBarItem> refresh() {
        return mac.offMain([&] { return scanner->scanWindows(); });
    }
    std::string lastLog() {
        mac.advance(0.001);
        auto lines = sys.logLines();
        return lines.empty() ? "" : lines.back();
    }
    // An application with items of 24 points at these left edges; hosts for those `drawn`.
    fake::AppBuilder app(platform::pid_t pid, const std::string& name, std::vector<double> lefts,
                         std::vector<bool> drawn = {}) {
        auto builder = sys.addApp(pid, name, "com.example." + name);
        for (std::size_t i = 0; i < lefts.size(); ++i) {
            builder.item(Rect(lefts[i], 6, 24, 24), name);
            if (drawn.empty() || drawn[i]) agent.host(bar, Rect(lefts[i] - 4, 0, 32, 37), pid);
        }
        return builder;
    }
};

std::vector<std::string> itemNames(const std::vector<MenuBarItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.windowOwnerName + "/" + std::to_string(item.owner->ordinal) + (item.isOnScreen ? "" : " hidden"));
    return result;
}

}  // namespace

TEST(ModernScan, ItemsFromElementsPlacedByTheLayout) {
    Modern m;
    m.app(501, "Cloudy", {1200});
    m.app(502, "Notes", {1000, 1100}, {true, false});  // the second is in the agent's overflow
    // Items inside a group count, other roles do not; the program's own item is listed too.
    auto own = m.sys.addApp(4000, "Kestrune", "com.example.kestrune");
    auto group = own.group();
    own.item(Rect(900, 6, 24, 24), "Kestrune", "", "", group);
    own.item(Rect(950, 6, 24, 24), "", "", "", nullptr, "AXButton");
    m.agent.host(m.bar, Rect(896, 0, 32, 37), 4000);

    auto items = m.scan();
    EXPECT_EQ(itemNames(items), (std::vector<std::string>{"Kestrune/0", "Notes/0", "Cloudy/0", "Notes/1 hidden"}));
    EXPECT_EQ(items[2].windowID, 501u * 256);
    EXPECT_EQ(items[2].frame, Rect(1196, 6, 32, 24));
    EXPECT_EQ(items[3].frame, Rect(1100, 6, 24, 24));
    EXPECT_EQ(m.lastLog().substr(13), "sweep(27): apps=4 items=4 kept=0 silent=0 hosts=3 drawn=3");
    ASSERT_TRUE(m.scanner->latestSnapshot());
    EXPECT_EQ(m.scanner->latestSnapshot()->hosts.size(), 3u);
}

TEST(ModernScan, WithoutAgentItemsKeepTheirOwnFrames) {
    fake::Machine mac(27);
    auto app = mac.system->addApp(501, "Cloudy", "com.example.cloudy");
    app.item(Rect(1200, 0, 24, 24), "Cloudy");
    app.item(Rect(1200, 40, 24, 24), "Cloudy");
    ItemScanner scanner(kestrune::MenuBarPath::ofSystem(mac.system));
    auto items = mac.offMain([&] { return scanner.scan(); });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].isOnScreen);
    EXPECT_EQ(items[0].frame, Rect(1200, 0, 24, 24));
    EXPECT_FALSE(items[1].isOnScreen);
    EXPECT_FALSE(scanner.latestSnapshot());
    mac.advance(0.001);
    EXPECT_NE(mac.system->logLines().back().find(" hosts=-1 drawn=1"), std::string::npos);
}

TEST(ModernScan, SilentApplicationsKeepTheirItemsWhileTheyLive) {
    Modern m;
    m.app(501, "Cloudy", {1200});
    m.app(502, "Notes", {1000, 1050});
    m.app(503, "Bare", {800});
    ASSERT_EQ(m.scan().size(), 4u);

    // Notes stops answering and Bare answers with nothing: Notes's items stay, Bare's go.
    m.sys.app(502).hang = true;
    m.sys.app(503).root->attributes.erase("AXExtrasMenuBar");
    m.mac.advance(1);
    auto items = m.scan();
    EXPECT_EQ(itemNames(items), (std::vector<std::string>{"Notes/0", "Notes/1", "Cloudy/0"}));
    EXPECT_EQ(m.sys.app(502).extrasReads, 3);  // retried with the longer timeout: it has hosts
    EXPECT_NE(m.lastLog().find("items=3 kept=2 silent=1"), std::string::npos);

    // Backed off now, it is not asked at all, and its items still stay.
    m.mac.advance(1);
    EXPECT_EQ(m.scan().size(), 3u);
    EXPECT_EQ(m.sys.app(502).extrasReads, 3);

    // Once its process has ended, they go.
    m.sys.deadProcesses.insert(502);
    EXPECT_EQ(itemNames(m.scan()), (std::vector<std::string>{"Cloudy/0"}));
}

TEST(ModernScan, RetriesOnlySilentApplicationsKnownToOwnItems) {
    Modern m;
    m.app(501, "Slow", {1200}).app().answersAfter = 1.0;   // has a host
    auto stray = m.sys.addApp(502, "Stray", "com.example.stray");
    stray.item(Rect(1000, 6, 24, 24), "Stray");
    stray.app().answersAfter = 1.0;                        // no host, nothing cached

    auto items = m.scan();
    EXPECT_EQ(itemNames(items), (std::vector<std::string>{"Slow/0"}));
    EXPECT_EQ(m.sys.app(501).extrasReads, 2);
    EXPECT_EQ(m.sys.app(502).extrasReads, 1);
}

// An item in the system's overflow has no host; its status item window still shows that the
// application owns an item, so a slow answer gets the longer question and the item is listed.
TEST(ModernScan, RetriesASilentApplicationThatOwnsAStatusWindowWithoutAHost) {
    struct Case {
        const char* what;
        bool host, window;
        std::vector<std::string> listed;
        int extrasReads;
    };
    const Case cases[] = {
        {"a host, no window", true, false, {"Slow/0"}, 2},
        {"a status window in the overflow, no host", false, true, {"Slow/0 hidden"}, 2},
        {"neither", false, false, {}, 1},
    };
    for (const auto& c : cases) {
        Modern m;
        auto slow = m.sys.addApp(501, "Slow", "com.example.slow");
        slow.item(Rect(1000, -47, 24, 24), "Slow");  // reports a place above the screen
        slow.app().answersAfter = 1.0;
        if (c.host) m.agent.host(m.bar, Rect(996, 0, 32, 37), 501);
        if (c.window) m.sys.addWindow(31, 501, Rect(996, 0, 32, 37), "", "Slow");
        EXPECT_EQ(itemNames(m.scan()), c.listed) << c.what;
        EXPECT_EQ(m.sys.app(501).extrasReads, c.extrasReads) << c.what;
    }
}

TEST(ModernRefresh, MovesCachedItemsAndReportsGoneElementsOnce) {
    Modern m;
    auto cloudy = m.sys.addApp(501, "Cloudy", "com.example.cloudy");
    auto cloudyItem = cloudy.item(Rect(1200, 6, 24, 24), "Cloudy");
    auto notes = m.sys.addApp(502, "Notes", "com.example.notes");
    auto notesItem = notes.item(Rect(1000, 6, 24, 24), "Notes");
    ASSERT_EQ(m.scan().size(), 2u);
    EXPECT_FALSE(m.scanner->takeInvalidation());

    // Cloudy's item moved; Notes hangs: its old frame stays and nothing is invalid. (The
    // agent draws neither, so they are listed by name.)
    cloudyItem->attributes["AXPosition"] = fake::point(1300, 6);
    m.sys.app(502).hang = true;
    double start = m.mac.now();
    auto items = m.refresh();
    EXPECT_LT(m.mac.now() - start, 0.25 + 0.1);  // one timeout of 0.25 s and quick answers
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].frame, Rect(1300, 6, 24, 24));
    EXPECT_EQ(items[1].frame, Rect(1000, 6, 24, 24));
    EXPECT_FALSE(m.scanner->takeInvalidation());

    // An unreadable size keeps the old frame too.
    m.sys.app(502).hang = false;
    notesItem->attributes["AXPosition"] = fake::point(1010, 6);
    notesItem->attributes.erase("AXSize");
    EXPECT_EQ(m.refresh().at(1).frame, Rect(1000, 6, 24, 24));

    // Notes's element is gone: dropped, and the next takeInvalidation says so once.
    notesItem->gone = true;
    items = m.refresh();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].windowOwnerName, "Cloudy");
    EXPECT_TRUE(m.scanner->takeInvalidation());
    EXPECT_FALSE(m.scanner->takeInvalidation());
    EXPECT_EQ(m.refresh().size(), 1u);  // the cache lost it too
}

TEST(ModernRefresh, NeverOverwritesANewerScan) {
    Modern m;
    auto slow = m.sys.addApp(501, "Slow", "com.example.slow");
    for (int i = 0; i < 10; ++i) slow.item(Rect(600 + 30 * i, 6, 24, 24), "Slow");
    auto fast = m.sys.addApp(502, "Fast", "com.example.fast");
    fast.item(Rect(1200, 6, 24, 24), "Fast");
    ASSERT_EQ(m.scan().size(), 11u);

    // A refresh that takes 2.5 s (ten timeouts) runs while a scan finds Fast's new item.
    m.sys.app(501).hang = true;
    fast.item(Rect(1250, 6, 24, 24), "Fast");
    std::atomic<int> finished{0};
    std::vector<MenuBarItem> refreshed, scanned;
    double refreshEnd = 0, scanEnd = 0;
    m.mac.rt.pool.submit([&] {
        refreshed = m.scanner->scanWindows();
        refreshEnd = m.mac.now();
        ++finished;
    });
    m.mac.rt.pool.submit([&] {
        scanned = m.scanner->scan();
        scanEnd = m.mac.now();
        ++finished;
    });
    m.mac.rt.loop.runUntil([&] { return finished == 2; });
    ASSERT_LT(scanEnd, refreshEnd);
    EXPECT_EQ(scanned.size(), 12u);
    EXPECT_EQ(refreshed.size(), 11u);  // the list it started from

    m.sys.app(501).hang = false;
    EXPECT_EQ(m.refresh().size(), 12u);
}
