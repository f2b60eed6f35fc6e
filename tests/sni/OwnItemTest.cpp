/*
 * Checks when the program's own tray item gets registered and that a click on it in another tray
 * comes back as a call. hostOn starts a StatusHost on the test's bus, and OwnItem::publish takes
 * that host along with the icon and callback from ownOptions. In the first test a second
 * StatusHost plays the other tray; in the second a Python process is the watcher. Changes travel
 * over the bus, so the tests poll for what must happen and sleep before checking what must not.
 */
#include "sni/OwnItem.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/SessionBus.h"

namespace {

using namespace std::chrono_literals;
using sni::OwnItem;
using sni::StatusHost;
using testsupport::eventually;

std::unique_ptr<StatusHost> hostOn(const testsupport::SessionBus& bus) {
    StatusHost::Options options;
    options.busAddress = bus.address();
    auto started = StatusHost::start(options);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has a
    // result. After a failed start the caller gets null and must check for it.
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(*started) : nullptr;
}

// The callback keeps a reference to activations, so the counter must outlive the published item;
// the tests declare it first for that reason.
OwnItem::Options ownOptions(std::atomic<int>& activations) {
    OwnItem::Options options;
    options.icon = {sni::Pixmap{2, 2, std::vector<std::uint8_t>(16, 0xff)}};
    options.onActivate = [&](int x, int y) {
        // Counting only this pair also shows that x and y arrive intact and in order.
        if (x == 7 && y == 9) ++activations;
    };
    return options;
}

TEST(OwnItem, IsShownOnlyToATrayOtherThanKestruneAndOpensWhenClickedThere) {
    testsupport::SessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto kestrune = hostOn(bus);
    ASSERT_TRUE(kestrune && kestrune->isWatcher());
    std::atomic<int> activations = 0;
    auto own = OwnItem::publish(*kestrune, ownOptions(activations));
    ASSERT_TRUE(own) << own.error();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE((*own)->registered());  // no other tray
    EXPECT_TRUE(kestrune->items().empty());

    // A second host stands for a panel's tray: it registers with Kestrune, the watcher.
    auto tray = hostOn(bus);
    ASSERT_TRUE(tray && !tray->isWatcher());
    EXPECT_TRUE(eventually([&] { return kestrune->otherHostExists(); }));
    EXPECT_TRUE(eventually([&] { return (*own)->registered(); }));
    ASSERT_TRUE(eventually([&] { return tray->items().size() == 1; }));
    sni::Item shown = tray->items()[0];
    EXPECT_EQ(shown.id, "kestrune");
    EXPECT_EQ(shown.title, "Kestrune");
    ASSERT_EQ(shown.iconPixmap.size(), 1u);
    EXPECT_EQ(shown.iconPixmap[0].width, 2);
    EXPECT_EQ(shown.pid, getpid());
    EXPECT_TRUE(kestrune->items().empty());  // Kestrune never lists its own item

    tray->activate(shown.key, 7, 9);
    EXPECT_TRUE(eventually([&] { return activations == 1; }));

    // The tray leaves: no one else shows items.
    tray.reset();
    EXPECT_TRUE(eventually([&] { return !kestrune->otherHostExists(); }));
    // Read without polling: once the other host is gone from view, the item must already count as
    // unregistered.
    EXPECT_FALSE((*own)->registered());
}

TEST(OwnItem, RegistersWithAnotherWatcher) {
    testsupport::SessionBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::ChildProcess watcher({"/usr/bin/python3", testsupport::sourcePath("tests/sni/peers/watcher.py")},
                                      bus.env());
    // The script must be the watcher before hostOn runs, or Kestrune could take that role itself
    // and the check below would fail.
    ASSERT_NE(watcher.waitForLine("watching"), "");
    auto kestrune = hostOn(bus);
    ASSERT_TRUE(kestrune && !kestrune->isWatcher());
    std::atomic<int> activations = 0;
    auto own = OwnItem::publish(*kestrune, ownOptions(activations));
    ASSERT_TRUE(own) << own.error();
    EXPECT_TRUE(eventually([&] { return (*own)->registered(); }));
    // The watcher lists it, and Kestrune does not list it among the items.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(kestrune->items().empty());
}

}  // namespace
