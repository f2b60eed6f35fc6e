/*
 * Runs a StatusHost on a private session bus against Python helper processes, and checks what it
 * lists, logs and forwards. HostFixture starts the bus, then the host; helpers join through the
 * bus's environment, are steered by signals and report by printing lines. Changes reach the host
 * asynchronously, so tests poll with eventually until an item is there before they dereference it.
 * A separate D-Bus client reads the watcher's properties, so that the published list can be
 * compared with the host's own. The test with a second watcher builds bus and host by hand, as
 * that watcher must be there first.
 */
#include "sni/StatusHost.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>
#include <sstream>

#include "support/SessionBus.h"

namespace {

using namespace std::chrono_literals;
using sni::Item;
using sni::StatusHost;
using testsupport::ChildProcess;
using testsupport::eventually;
using testsupport::sourcePath;

// A host on a bus of the test's own, with what it logged.
struct HostFixture {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // host goes while the bus, the mutex and the list its log callback writes to still exist.
    testsupport::SessionBus bus;
    std::mutex mutex;
    std::vector<std::string> logged;
    std::unique_ptr<StatusHost> host;

    // Takes the options by value and overwrites busAddress and log, so a test sets just the limits
    // it is about. If the bus or the host fails to start, host stays null and ok() is false; tests
    // assert ok() before anything else.
    explicit HostFixture(StatusHost::Options options = {}) {
        if (!bus.ok()) return;
        options.busAddress = bus.address();
        // The callback and loggedLine take the same mutex, so a line may arrive while the test
        // searches the list.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logged.push_back(line);
        };
        auto started = StatusHost::start(std::move(options));
        if (started) host = std::move(*started);
        else ADD_FAILURE() << started.error();
    }
    bool ok() const { return host != nullptr; }

    // Gives a copy, so a test can keep looking at one state while the host moves on. Callers that
    // write itemWithId(id)->field must know the item is listed, as an empty optional may not be
    // dereferenced.
    std::optional<Item> itemWithId(const std::string& id) const {
        for (auto& i : host->items())
            if (i.id == id) return i;
        return std::nullopt;
    }
    std::size_t countWithId(const std::string& id) const {
        std::size_t n = 0;
        // The comparison counts as 0 or 1. Several items may share an id: the flooding client's
        // do.
        for (auto& i : host->items()) n += i.id == id;
        return n;
    }
    bool loggedLine(const std::string& part) {
        std::lock_guard lock(mutex);
        for (auto& line : logged)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Starts an item process on this bus and returns once it has printed "started". That wait uses
    // up the output so far, so a later waitForLine("registered 1") looks at what follows. The
    // caller owns the process, and dropping the pointer stops it, which takes its item off the
    // bus.
    std::unique_ptr<ChildProcess> peer(const std::string& form, const std::string& id, std::vector<std::string> more = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3", sourcePath("tests/sni/peers/item.py"), "--form", form,
                                         "--id", id, "--title", "Title of " + id};
        argv.insert(argv.end(), more.begin(), more.end());
        auto p = std::make_unique<ChildProcess>(argv, bus.env());
        EXPECT_NE(p->waitForLine("started"), "") << id;
        return p;
    }
    std::unique_ptr<ChildProcess> watcher() {
        auto w = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", sourcePath("tests/sni/peers/watcher.py")}, bus.env());
        return w;
    }
};

// The watcher's property, read by a client of its own as an application would.
GVariant* watcherProperty(const std::string& address, const char* name) {
    // MESSAGE_BUS_CONNECTION makes GDBus say Hello to the daemon, without which the daemon would
    // not route the call. The caller owns the returned value and must unref it; null stands for a
    // failed connection, an error reply or no reply within 2 s.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!c) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        c, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    GVariant* value = nullptr;
    if (reply) {
        // Unpacking "v" gives a new reference to the inner value, so it outlives the reply
        // released next.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
    }
    g_object_unref(c);
    return value;
}

// A failed read gives an empty list, just as a watcher without items does, so tests compare with a
// size above zero.
std::vector<std::string> registeredItems(const std::string& address) {
    std::vector<std::string> out;
    if (GVariant* v = watcherProperty(address, "RegisteredStatusNotifierItems")) {
        const char** list = g_variant_get_strv(v, nullptr);
        for (const char** s = list; *s; ++s) out.push_back(*s);
        // g_variant_get_strv allocates just the array; the strings belong to v. They are therefore
        // copied before v is released, and the array goes with a plain g_free.
        g_free(list);
        g_variant_unref(v);
    }
    return out;
}

TEST(StatusHost, AsTheWatcherListsItemsInAllThreeRegistrationForms) {
    HostFixture f;
    ASSERT_TRUE(f.ok());
    // Polled, as start may return before the bus has granted the watcher's name.
    EXPECT_TRUE(eventually([&] { return f.host->isWatcher(); }));
    EXPECT_FALSE(f.host->otherHostExists());

    struct Case {
        const char* form;
        const char* servicePrefix;  // of the item's service
        const char* path;
    };
    const Case cases[] = {
        {"wellknown", "org.kde.StatusNotifierItem-", "/StatusNotifierItem"},
        {"unique", ":", "/StatusNotifierItem"},
        {"path", ":", "/org/ayatana/NotificationItem/"},
    };
    // Holds the processes until the test ends. One destroyed at the end of its loop turn would be
    // stopped, and the list checked below would lack its item.
    std::vector<std::unique_ptr<ChildProcess>> peers;
    for (const auto& c : cases) {
        std::string id = std::string("peer-") + c.form;
        peers.push_back(f.peer(c.form, id));
        EXPECT_NE(peers.back()->waitForLine("registered 1"), "") << c.form;
        ASSERT_TRUE(eventually([&] { return f.itemWithId(id).has_value(); })) << c.form;
        Item item = *f.itemWithId(id);
        // rfind(prefix, 0) can match at position 0 alone, so a result of 0 means "starts with".
        EXPECT_EQ(item.service.rfind(c.servicePrefix, 0), 0u) << c.form << ": " << item.service;
        EXPECT_EQ(item.objectPath.rfind(c.path, 0), 0u) << c.form << ": " << item.objectPath;
        // The key joins service and path: a service ":1.5" at "/StatusNotifierItem" has the key
        // ":1.5/StatusNotifierItem". The owner is a unique name, with its leading colon, even
        // where the service is a well-known one.
        EXPECT_EQ(item.key, item.service + item.objectPath) << c.form;
        EXPECT_EQ(item.owner[0], ':') << c.form;
        EXPECT_EQ(item.title, "Title of " + id) << c.form;
        EXPECT_EQ(item.status, Item::Status::active) << c.form;
        ASSERT_EQ(item.iconPixmap.size(), 1u) << c.form;
        EXPECT_TRUE(item.responding) << c.form;
        // The process identifier is polled for on fresh copies, while the fields above are checked
        // once on the first copy.
        EXPECT_TRUE(eventually([&] { return f.itemWithId(id)->pid == peers.back()->pid(); })) << c.form;
    }
    // The list in registration order, and the same list as the watcher's property.
    auto items = f.host->items();
    // An assertion rather than an expectation, because the lines below index the list.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "peer-wellknown");
    EXPECT_EQ(items[2].id, "peer-path");
    auto registered = registeredItems(f.bus.address());
    ASSERT_EQ(registered.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(registered[i], items[i].key);
    GVariant* hostRegistered = watcherProperty(f.bus.address(), "IsStatusNotifierHostRegistered");
    ASSERT_NE(hostRegistered, nullptr);
    EXPECT_TRUE(g_variant_get_boolean(hostRegistered));
    g_variant_unref(hostRegistered);
}

TEST(StatusHost, AnItemWhoseOwnerLeavesVanishes) {
    HostFixture f;
    ASSERT_TRUE(f.ok());
    auto staying = f.peer("unique", "staying");
    auto leaving = f.peer("wellknown", "leaving");
    ASSERT_TRUE(eventually([&] { return f.host->items().size() == 2; }));
    // Ends the process without any farewell to the watcher: the bus drops its names when the
    // connection closes, and that alone must remove the item.
    leaving->stop();
    EXPECT_TRUE(eventually([&] { return !f.itemWithId("leaving"); }));
    EXPECT_TRUE(f.itemWithId("staying"));
    EXPECT_EQ(registeredItems(f.bus.address()).size(), 1u);
}

TEST(StatusHost, WithAnotherWatcherFollowsItsListAndTakesOverWhenItLeaves) {
    testsupport::SessionBus bus;
    ASSERT_TRUE(bus.ok());
    ChildProcess otherWatcher({"/usr/bin/python3", sourcePath("tests/sni/peers/watcher.py")}, bus.env());
    // The order sets up the case: the other watcher must hold the name before the item registers
    // with it, and the item must be registered before the host starts, so that the host can learn
    // of it just from the watcher's existing list.
    ASSERT_NE(otherWatcher.waitForLine("watching"), "");
    ChildProcess before({"/usr/bin/python3", sourcePath("tests/sni/peers/item.py"), "--form", "path", "--id", "before"},
                        bus.env());
    ASSERT_NE(before.waitForLine("registered 1"), "");

    StatusHost::Options options;
    options.busAddress = bus.address();
    auto started = StatusHost::start(options);
    ASSERT_TRUE(started) << started.error();
    auto& host = *started;
    auto ids = [&] {
        std::vector<std::string> out;
        for (auto& i : host->items()) out.push_back(i.id);
        return out;
    };
    // It registered as a host with the watcher, and took the watcher's list.
    EXPECT_NE(otherWatcher.waitForLine("host org.kde.StatusNotifierHost-"), "");
    EXPECT_FALSE(host->isWatcher());
    EXPECT_TRUE(host->otherHostExists());
    EXPECT_TRUE(eventually([&] { return ids() == std::vector<std::string>{"before"}; }));

    // Items registered with that watcher later come through its signals, and go when they end.
    ChildProcess after({"/usr/bin/python3", sourcePath("tests/sni/peers/item.py"), "--form", "wellknown", "--id", "after"},
                       bus.env());
    EXPECT_TRUE(eventually([&] { return ids() == std::vector<std::string>{"before", "after"}; }));
    after.stop();
    EXPECT_TRUE(eventually([&] { return ids() == std::vector<std::string>{"before"}; }));

    // The watcher leaves: the host owns the name, and the items that re-register stay listed.
    otherWatcher.stop();
    EXPECT_TRUE(eventually([&] { return host->isWatcher(); }));
    EXPECT_FALSE(host->otherHostExists());
    // The first "registered 1" was used up above, so this matches a new line: the item has
    // registered a second time, now with the host as watcher. The exact comparison of ids below
    // shows that this adds no duplicate.
    EXPECT_NE(before.waitForLine("registered 1"), "");
    EXPECT_TRUE(eventually([&] { return registeredItems(bus.address()).size() == 1; }));
    EXPECT_EQ(ids(), std::vector<std::string>{"before"});
    ChildProcess later({"/usr/bin/python3", sourcePath("tests/sni/peers/item.py"), "--form", "unique", "--id", "later"},
                       bus.env());
    EXPECT_TRUE(eventually([&] { return ids() == std::vector<std::string>{"before", "later"}; }));
}

TEST(StatusHost, KeepsPropertiesFreshThroughSignalsAndOnRequest) {
    HostFixture f;
    ASSERT_TRUE(f.ok());
    auto peer = f.peer("unique", "fresh");
    ASSERT_TRUE(eventually([&] { return f.itemWithId("fresh").has_value(); }));

    // The peer numbers its titles, so the suffix tells which change the host has seen: 1 after
    // this signal, 2 after the next.
    kill(peer->pid(), SIGUSR1);  // a new title, announced with NewTitle
    EXPECT_TRUE(eventually([&] { return f.itemWithId("fresh")->title == "Title of fresh 1"; }));

    kill(peer->pid(), SIGUSR2);  // a new title, announced with nothing
    // Waits until the peer says its title has changed; otherwise the old title below could just
    // mean that the signal had not been handled yet.
    ASSERT_NE(peer->waitForLine("title Title of fresh 2"), "");
    // That nothing happens cannot be polled for, so the host gets a fixed time in which a wrong
    // update would show.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f.itemWithId("fresh")->title, "Title of fresh 1");
    f.host->refresh();
    EXPECT_TRUE(eventually([&] { return f.itemWithId("fresh")->title == "Title of fresh 2"; }));
}

TEST(StatusHost, AStoppedApplicationKeepsItsLastStateAndStallsNoOther) {
    StatusHost::Options options;
    // Short, so that the calls to the stopped process run out well within the 2 s the test waits
    // for their answers.
    options.callTimeout = 300ms;
    HostFixture f(options);
    ASSERT_TRUE(f.ok());
    testsupport::TemporaryFolder folder;
    std::string calls = folder.path() + "/calls";
    auto hung = f.peer("unique", "hung");
    ASSERT_TRUE(eventually([&] { return f.itemWithId("hung").has_value(); }));
    std::string hungKey = f.itemWithId("hung")->key;

    // A stopped process keeps its bus connection open, so the item stays listed and calls to it
    // are left unanswered. This differs from an exit, which would remove the item.
    hung->pause();
    f.host->refresh();
    // A promise carries the callback's result to the test's thread; the callback refers to it, so
    // it must live until the answer has come.
    std::promise<base::Expected<void>> activated;
    f.host->activate(hungKey, 1, 2, [&](base::Expected<void> r) { activated.set_value(r); });

    // While the stopped one is asked, another registers, is listed and is served.
    auto alive = f.peer("path", "alive", {"--calls", calls});
    ASSERT_TRUE(eventually([&] { return f.itemWithId("alive").has_value(); }));
    std::promise<base::Expected<void>> served;
    f.host->activate(f.itemWithId("alive")->key, 3, 4, [&](base::Expected<void> r) { served.set_value(r); });
    auto servedFuture = served.get_future();
    ASSERT_EQ(servedFuture.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(servedFuture.get().ok());

    auto activatedFuture = activated.get_future();
    ASSERT_EQ(activatedFuture.wait_for(2s), std::future_status::ready);
    auto failed = activatedFuture.get();
    ASSERT_FALSE(failed);
    // The refresh and the activation are both unanswered: the activation reports the timeout to
    // its caller, and the item is marked as not responding while it keeps its title.
    EXPECT_EQ(failed.error(), "no answer in time");
    EXPECT_TRUE(eventually([&] { return !f.itemWithId("hung")->responding; }));
    EXPECT_EQ(f.itemWithId("hung")->title, "Title of hung");  // the last known

    hung->resume();
    // Continuing the process is followed by a new refresh, whose answer is what may set responding
    // again.
    f.host->refresh();
    EXPECT_TRUE(eventually([&] { return f.itemWithId("hung")->responding; }));
}

TEST(StatusHost, CallsReachTheItemWithTheirArguments) {
    HostFixture f;
    ASSERT_TRUE(f.ok());
    testsupport::TemporaryFolder folder;
    std::string calls = folder.path() + "/calls";
    auto peer = f.peer("wellknown", "called", {"--calls", calls});
    ASSERT_TRUE(eventually([&] { return f.itemWithId("called").has_value(); }));
    std::string key = f.itemWithId("called")->key;

    std::promise<void> done;
    int answers = 0;
    // One callback serves all four calls. The fourth answer fulfils the promise, and just once,
    // since a second set_value would throw.
    auto count = [&](base::Expected<void> r) {
        EXPECT_TRUE(r.ok()) << r.error();
        if (++answers == 4) done.set_value();
    };
    f.host->activate(key, 10, 20, count);
    f.host->secondaryActivate(key, 30, 40, count);
    f.host->contextMenu(key, 50, 60, count);
    f.host->scroll(key, -120, StatusHost::Orientation::horizontal, count);
    // The file is read after the fourth answer, when the peer has handled the calls. The expected
    // text also fixes their order and shows that the negative delta and the orientation, sent as a
    // word, arrive intact.
    ASSERT_EQ(done.get_future().wait_for(3s), std::future_status::ready);
    std::ifstream in(calls);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "/StatusNotifierItem Activate 10 20\n"
              "/StatusNotifierItem SecondaryActivate 30 40\n"
              "/StatusNotifierItem ContextMenu 50 60\n"
              "/StatusNotifierItem Scroll -120 horizontal\n");

    std::promise<base::Expected<void>> missing;
    f.host->activate("no-such-item", 0, 0, [&](base::Expected<void> r) { missing.set_value(r); });
    // An unknown key must be answered too, with a failure: get() waits for the callback without a
    // limit.
    EXPECT_FALSE(missing.get_future().get());
}

TEST(StatusHost, CapsTheItemsOfOneClient) {
    StatusHost::Options options;
    options.maxItemsPerClient = 10;
    HostFixture f(options);
    ASSERT_TRUE(f.ok());
    // One process offers 40 items against a cap of 10, so 10 are listed and the log names the
    // limit.
    auto flood = f.peer("path", "flood", {"--count", "40"});
    EXPECT_NE(flood->waitForLine("registered 10", 20s), "");
    // A second process is a client of its own: the first one's full quota must not keep its item
    // out.
    auto other = f.peer("unique", "other");
    ASSERT_TRUE(eventually([&] { return f.itemWithId("other").has_value(); }));
    EXPECT_EQ(f.countWithId("flood"), 10u);
    EXPECT_TRUE(f.loggedLine("registered more than 10 items"));
}

}  // namespace
