// The host against applications nobody in this project wrote: a GTK indicator published by
// libayatana-appindicator3, and CopyQ, a Qt application. Both need an X display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sni/StatusHost.h"
#include "support/SessionBus.h"

namespace {

using namespace std::chrono_literals;
using sni::Item;
using sni::MenuEntry;
using sni::StatusHost;
using testsupport::ChildProcess;
using testsupport::eventually;

// The surroundings of one test: a display, a bus, a home folder and the host under test. Members
// are destroyed in reverse order, so the host goes before the bus it is connected to. host is null
// until start has returned true, and the lookups below use it unchecked, so start has to come
// first.
struct Desktop {
    testsupport::VirtualDisplay display;
    testsupport::SessionBus bus;
    testsupport::TemporaryFolder home;
    std::unique_ptr<StatusHost> host;

    // The variables that keep an application to this display, this bus and a home of its own.
    std::map<std::string, std::string> env() const {
        // Starting from the bus's own variables is what leads the application to the same bus as
        // the host.
        auto e = bus.env();
        e["DISPLAY"] = display.display();
        e["HOME"] = home.path();
        e["XDG_CONFIG_HOME"] = home.path() + "/config";
        e["XDG_DATA_HOME"] = home.path() + "/data";
        e["XDG_CACHE_HOME"] = home.path() + "/cache";
        e["XDG_RUNTIME_DIR"] = home.path() + "/runtime";
        e["TMPDIR"] = home.path() + "/tmp";  // where CopyQ's single-instance socket lives
        // Keeps Qt on X11 and, with the empty WAYLAND_DISPLAY, keeps applications off a Wayland
        // session the tests may be run from.
        e["QT_QPA_PLATFORM"] = "xcb";
        e["WAYLAND_DISPLAY"] = "";
        return e;
    }

    bool start() {
        if (!display.ok() || !bus.ok()) return false;
        // env only names these folders; runtime and tmp are made here, before an application is
        // started that expects them.
        std::filesystem::create_directories(home.path() + "/runtime");
        std::filesystem::create_directories(home.path() + "/tmp");
        // The XDG rules want the runtime folder open to its owner alone, and this call replaces
        // the mode it was created with.
        std::filesystem::permissions(home.path() + "/runtime", std::filesystem::perms::owner_all);
        StatusHost::Options options;
        options.busAddress = bus.address();
        auto started = StatusHost::start(options);
        if (!started) return false;
        host = std::move(*started);
        return true;
    }

    // Gives a copy, which stays usable after the host's list changes or the item goes. If two
    // items share the id, the first one listed is returned.
    std::optional<Item> itemWithId(const std::string& id) const {
        for (auto& i : host->items())
            if (i.id == id) return i;
        return std::nullopt;
    }
    // What the host lists, for a failure's message.
    std::string listed() const {
        std::string out = "listed:";
        for (auto& i : host->items()) out += " [" + i.key + " id=" + i.id + " title=" + i.title + "]";
        return out;
    }
    std::optional<Item> itemTitled(const std::string& title) const {
        for (auto& i : host->items())
            if (i.title == title) return i;
        return std::nullopt;
    }
};

// A file that cannot be opened reads as empty text, so a test can poll for it before the
// application has written anything.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searches depth first in menu order, so the first match wins when a label occurs twice; menu
// itself is not compared. The result points into the tree it was given and is valid only while
// that tree lives.
const MenuEntry* entryLabelled(const MenuEntry& menu, const std::string& label) {
    for (const auto& e : menu.children) {
        if (e.label == label) return &e;
        if (auto* inner = entryLabelled(e, label)) return inner;
    }
    return nullptr;
}

TEST(RealApplications, AGtkIndicatorIsListedWithItsMenuAndDoesItsWorkWhenClicked) {
    Desktop d;
    ASSERT_TRUE(d.start());
    // Passed to the script as its argument and read back below to see which entries did their
    // work.
    std::string clicks = d.home.path() + "/clicks";
    ChildProcess indicator({"/usr/bin/python3", testsupport::sourcePath("tests/sni/peers/indicator.py"), clicks},
                           d.env());
    ASSERT_NE(indicator.waitForLine("started"), "");
    ASSERT_TRUE(eventually([&] { return d.itemWithId("kestrune-test-indicator").has_value(); }, 10s));
    Item item = *d.itemWithId("kestrune-test-indicator");
    // rfind from position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(item.objectPath.rfind("/org/ayatana/NotificationItem/", 0), 0u) << item.objectPath;
    EXPECT_EQ(item.iconName, "dialog-information");
    EXPECT_EQ(item.title, "Test Indicator");
    EXPECT_EQ(item.category, "ApplicationStatus");
    EXPECT_FALSE(item.menuPath.empty());
    // Polled with a fresh copy each time, because the pid may be filled in after the item is first
    // listed.
    EXPECT_TRUE(eventually([&] { return d.itemWithId("kestrune-test-indicator")->pid == indicator.pid(); }));

    auto menu = d.host->menu(item.key);
    ASSERT_TRUE(menu) << menu.error();
    std::vector<std::string> labels;
    // Leaves out hidden entries and writes separators as ---, to compare the top level as a user
    // would see it. Inner Action is missing from the list because it sits inside More.
    for (const auto& e : menu->children)
        if (e.visible) labels.push_back(e.separator ? "---" : e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Sync Now", "Dark Mode", "Unavailable", "More", "---", "Quit"}));
    const MenuEntry* sync = entryLabelled(*menu, "Sync Now");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->mnemonicIndex, 0);
    const MenuEntry* dark = entryLabelled(*menu, "Dark Mode");
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->toggle, MenuEntry::Toggle::checkmark);
    EXPECT_EQ(dark->toggleState, 1);
    EXPECT_FALSE(entryLabelled(*menu, "Unavailable")->enabled);
    const MenuEntry* inner = entryLabelled(*menu, "Inner Action");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(entryLabelled(*menu, "More")->children.size(), 1u);

    // One entry from the top level and one from a submenu, both addressed by id alone. The whole
    // file is compared, so the two lines must also come in the order of the clicks.
    for (const MenuEntry* e : {sync, inner}) d.host->menuEvent(item.key, e->id);
    EXPECT_TRUE(eventually([&] { return fileText(clicks) == "sync\ninner\n"; })) << fileText(clicks);

    // Quitting ends the application, and its item goes.
    d.host->menuEvent(item.key, entryLabelled(*menu, "Quit")->id);
    EXPECT_TRUE(indicator.waitForExit(5s));
    EXPECT_TRUE(eventually([&] { return !d.itemWithId("kestrune-test-indicator"); }));
}

TEST(RealApplications, CopyQIsListedWithItsPixmapAndItsExitEndsIt) {
    Desktop d;
    ASSERT_TRUE(d.start());
    // CopyQ asks before it exits unless told not to; the click on Exit should be all it takes.
    std::filesystem::create_directories(d.home.path() + "/config/copyq");
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before CopyQ starts.
    std::ofstream(d.home.path() + "/config/copyq/copyq.conf") << "[Options]\nconfirm_exit=false\n";
    // Its messages go to a file, shown when it fails to appear.
    ChildProcess copyq({"sh", "-c", "exec copyq 2>\"$HOME/copyq.log\""}, d.env());
    // The process started here is sh, so a missing copyq may show only in the wait below, through
    // the log it prints.
    ASSERT_TRUE(copyq.started());
    // Qt names the item after the application ("CopyQ_copyq"); its title is the name.
    ASSERT_TRUE(eventually([&] { return d.itemTitled("CopyQ").has_value(); }, 20s))
        << d.listed() << (d.display.answering() ? "; X answers" : "; X is gone: " + d.display.messages())
        << (copyq.waitForExit(0ms) ? "; copyq ended: " : "; copyq runs: ")
        << fileText(d.home.path() + "/copyq.log");
    Item item = *d.itemTitled("CopyQ");
    EXPECT_EQ(item.service[0], ':') << item.service;  // a unique name
    EXPECT_EQ(item.objectPath, "/StatusNotifierItem");
    EXPECT_TRUE(item.iconName.empty());
    ASSERT_FALSE(item.iconPixmap.empty());
    EXPECT_GT(item.iconPixmap[0].width, 0);
    // exec in the command above replaced the shell with CopyQ under the same pid. Without it the
    // child's pid could be that of the shell, and this comparison would fail.
    EXPECT_EQ(item.pid, copyq.pid());

    auto menu = d.host->menu(item.key);
    ASSERT_TRUE(menu) << menu.error();
    // The search covers submenus too, so the test does not depend on where CopyQ places the entry.
    const MenuEntry* exit = entryLabelled(*menu, "Exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_NE(entryLabelled(*menu, "Show/Hide"), nullptr);
    d.host->menuEvent(item.key, exit->id);
    EXPECT_TRUE(copyq.waitForExit(10s));
    // Polled because the process can be gone before the host has heard that its connection left
    // the bus.
    EXPECT_TRUE(eventually([&] { return !d.itemTitled("CopyQ"); }));
}

}  // namespace
