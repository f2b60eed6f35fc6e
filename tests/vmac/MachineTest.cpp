/*
 * Checks a simulated Mac by acting on it and comparing what it then reports. A scenario, named or
 * edited in place, builds a fixture; script lines passed to run() act on it, dump() returns its
 * state as JSON, and machine() opens the window server and process table for direct changes.
 * Coordinates for a drag come from an earlier dump, so they hold only until something moves. Tests
 * that look from the guest's side enter inGuest() before using platform::current(), and timed
 * calls run on the runtime's pool while the test runs the loop until a posted callback sets a
 * flag. The scenario parser, script parser and defaults store are tested without a machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/Version.h"
#include "main/KestruneGuest.h"
#include "support/VirtualMacFixture.h"
#include "vmac/Accessibility.h"
#include "base/Defaults.h"
#include "vmac/GuestSystem.h"

using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;
using nlohmann::json;

namespace {

// The first match wins when an application has several items. Without a match the result is a null
// JSON value, and reading a number from its "x" then throws, which fails the test.
json itemNamed(const json& menubar, const std::string& app) {
    for (auto& i : menubar)
        if (i["app"] == app) return i;
    return nullptr;
}

// Keeps the order of the dump and sorts nothing itself. An application with two items appears
// twice, so a swap of those two would not show in a comparison of these lists.
std::vector<std::string> appsLeftToRight(const json& menubar) {
    std::vector<std::string> out;
    for (auto& i : menubar) out.push_back(i["app"]);
    return out;
}

}  // namespace

TEST(MenuBar, DefaultScenarioHidesExactlyTheItemsUnderOrLeftOfTheNotch) {
    VirtualMacFixture mac("default");
    auto bar = mac.dump("menubar")["menubar"];
    ASSERT_GE(bar.size(), 20u);
    // Needs a scenario with a notch, since the optional is dereferenced at once.
    auto notch = *mac.machine().windowServer().notchRect();
    int hidden = 0;
    for (auto& i : bar) {
        double x = i["x"];
        // Only the left edge counts: an item that starts under the notch is expected hidden even
        // if its right end reaches past it, while one starting exactly at maxX() is expected to be
        // drawn.
        bool underOrLeft = x < notch.maxX();
        EXPECT_EQ(i["onScreen"].get<bool>(), !underOrLeft) << i["app"];
        hidden += !i["onScreen"].get<bool>();
    }
    // Keeps the loop above from passing on a bar where everything fits and nothing had to be
    // hidden.
    EXPECT_GE(hidden, 5);
    // The dump ends with the rightmost item, which the left-to-right comparisons in the other
    // tests build on.
    EXPECT_EQ(bar.back()["windowName"], "Clock");
}

TEST(MenuBar, CommandDragPutsADrawnItemDirectlyLeftOfTheOneDroppedOn) {
    VirtualMacFixture mac("default");
    auto bar = mac.dump("menubar")["menubar"];
    auto cloudy = itemNamed(bar, "Cloudy");
    auto timebox = itemNamed(bar, "Timebox");
    // Grabs Cloudy 14 points in from its left edge and drops it 3 points short of Timebox's left
    // edge, so the drop falls before Timebox and not on its far half.
    double fromX = cloudy["x"].get<double>() + 14, toX = timebox["x"].get<double>() - 3;
    ASSERT_TRUE(mac.run("drag " + std::to_string(fromX) + " 18 " + std::to_string(toX) + " 18 cmd"));
    auto after = appsLeftToRight(mac.dump("menubar")["menubar"]);
    auto at = std::find(after.begin(), after.end(), "Cloudy");
    // With Cloudy last there would be no right-hand neighbour to dereference on the next line.
    ASSERT_NE(at + 1, after.end());
    EXPECT_EQ(*(at + 1), "Timebox");
}

TEST(MenuBar, HiddenItemsAndPlainDragsMoveNothing) {
    VirtualMacFixture mac("default");
    auto before = appsLeftToRight(mac.dump("menubar")["menubar"]);
    auto bar = mac.dump("menubar")["menubar"];
    // Each hidden item overwrites the one before, so this ends up as the last hidden one in the
    // dump's order.
    json hiddenItem;
    for (auto& i : bar)
        if (!i["onScreen"].get<bool>()) hiddenItem = i;
    auto cloudy = itemNamed(bar, "Cloudy");
    // Both positions come from the same dump. The second drag can still use cx because the first
    // one must have moved nothing, which is checked in between.
    double hx = hiddenItem["x"].get<double>() + 10, cx = cloudy["x"].get<double>() + 10;
    // Command is held here, so being hidden is the one thing that can stop the drag; the drag
    // further down turns this round, with a drawn item and no Command.
    ASSERT_TRUE(mac.run("drag " + std::to_string(hx) + " 18 1300 18 cmd"));
    EXPECT_EQ(appsLeftToRight(mac.dump("menubar")["menubar"]), before) << "a hidden item was grabbed";
    ASSERT_TRUE(mac.run("drag " + std::to_string(cx) + " 18 900 18"));
    EXPECT_EQ(appsLeftToRight(mac.dump("menubar")["menubar"]), before) << "a drag without Command moved an item";
}

TEST(MenuBar, IgnoredDragsAreCountedButMoveNothing) {
    auto s = scenarioNamed("default");
    // Set before the machine is built, so it applies to the very first drag.
    s.ignoreDrags = 1;
    VirtualMacFixture mac(s);
    auto before = appsLeftToRight(mac.dump("menubar")["menubar"]);
    auto cloudy = itemNamed(mac.dump("menubar")["menubar"], "Cloudy");
    ASSERT_TRUE(mac.run("drag " + std::to_string(cloudy["x"].get<double>() + 5) + " 18 1000 18 cmd"));
    EXPECT_EQ(appsLeftToRight(mac.dump("menubar")["menubar"]), before);
    // An ignored drag still counts, which lets a test tell a drag that was dropped from one that
    // was never sent.
    EXPECT_EQ(mac.machine().windowServer().dragsSeen(), 1);

    // Later in a run: the next drag is ignored, the one after it lands.
    mac.machine().windowServer().ignoreNextDrags(1);
    ASSERT_TRUE(mac.run("drag " + std::to_string(cloudy["x"].get<double>() + 5) + " 18 1000 18 cmd"));
    EXPECT_EQ(appsLeftToRight(mac.dump("menubar")["menubar"]), before);
    // Cloudy's position from the start of the test is still right, since both drags so far were
    // ignored and left it in place.
    ASSERT_TRUE(mac.run("drag " + std::to_string(cloudy["x"].get<double>() + 5) + " 18 1000 18 cmd"));
    EXPECT_NE(appsLeftToRight(mac.dump("menubar")["menubar"]), before);
    // One drag ignored through the scenario, one through ignoreNextDrags(1), and one that landed.
    EXPECT_EQ(mac.machine().windowServer().dragsSeen(), 3);
}

namespace {

// Reads through a guest's accessibility, as Kestrune does.
struct AXProbe {
    platform::Accessibility& ax;
    // The error code is dropped unless the caller passes a pointer for it; children() and role()
    // go by the type held in the returned value instead.
    platform::AXAttributeValue read(const platform::AXUIElement& e, const char* attr, platform::AXError* err = nullptr) {
        platform::AXAttributeValue v;
        auto r = ax.copyAttributeValue(e, attr, v);
        if (err) *err = r;
        return v;
    }
    // Anything but a list of elements gives an empty vector, so a failed read looks the same as
    // having no children. Callers check the size where the difference matters.
    std::vector<platform::AXUIElement> children(const platform::AXUIElement& e, const char* attr = "AXChildren") {
        auto v = read(e, attr);
        if (auto* list = std::get_if<std::vector<platform::AXUIElement>>(&v)) return *list;
        return {};
    }
    std::string role(const platform::AXUIElement& e) {
        auto v = read(e, "AXRole");
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        return "";
    }
};

// A guest program that returns at once. It serves tests that need a guest to look through but no
// application running in it; inGuest() is still entered after it has returned.
int countMain() { return 0; }

}  // namespace

namespace {

// The status item windows the list should show, from the machine's own record of its items,
// with the types the window server gives.
std::map<std::int64_t, base::Dict> expectedStatusWindows(vmac::Machine& m, bool onScreenOnly) {
    std::map<std::int64_t, base::Dict> out;
    for (const auto& s : m.windowServer().statusSlots()) {
        // An item its application has hidden is in neither kind of list; one that is visible but
        // has no room in the bar is left out of the on-screen list alone.
        if (!s.visible || (onScreenOnly && !s.onScreen)) continue;
        base::Dict d;
        // listedStatusWindows and sharedStatusWindows pick out status items by this same layer, so
        // the three have to agree on it.
        d[platform::kCGWindowLayer] = 25;
        d[platform::kCGWindowOwnerPID] = s.pid;
        d[platform::kCGWindowNumber] = s.windowNumber;
        d[platform::kCGWindowBounds] =
            base::Dict{{"X", s.frame.x()}, {"Y", s.frame.y()}, {"Width", s.frame.width()}, {"Height", s.frame.height()}};
        d[platform::kCGWindowAlpha] = 1.0;
        // The entries are compared whole, so an unnamed window must lack the key altogether; an
        // empty string in its place would count as a difference.
        if (!s.setup.windowName.empty()) d[platform::kCGWindowName] = s.setup.windowName;
        // The owner has to be running still. After an application quits, its slots must be gone
        // from statusSlots(), or this lookup would find no process to dereference.
        d[platform::kCGWindowOwnerName] = m.processTable().process(s.pid)->name;
        // Present only when true: the expected entry of an undrawn item has no such key, rather
        // than one set to false.
        if (s.onScreen) d[platform::kCGWindowIsOnscreen] = true;
        out[s.windowNumber] = d;
    }
    return out;
}

std::map<std::int64_t, base::Dict> listedStatusWindows(vmac::Machine& m, platform::WindowListOption option) {
    // Keyed by window number, so comparing two of these maps checks the contents of the entries
    // but not the order in which the server lists them.
    std::map<std::int64_t, base::Dict> out;
    for (const auto& w : m.windowServer().windowList(option))
        if (base::intValue(w, platform::kCGWindowLayer) == 25) out[*base::intValue(w, platform::kCGWindowNumber)] = w;
    return out;
}

// The same, read from the list of shared entries that Kestrune reads.
std::map<std::int64_t, base::Dict> sharedStatusWindows(vmac::Machine& m) {
    std::map<std::int64_t, base::Dict> out;
    for (const auto& w : m.windowServer().sharedWindowList(platform::WindowListOption::all))
        if (base::intValue(*w, platform::kCGWindowLayer) == 25) out[*base::intValue(*w, platform::kCGWindowNumber)] = *w;
    return out;
}

}  // namespace

// The list is asked for again and again while the menu bar changes under it: every answer
// shows the items as they are at that moment, whichever kind of list was asked for before.
TEST(WindowList, FollowsTheMenuBarAsItChanges) {
    VirtualMacFixture mac("default");
    auto& m = mac.machine();
    using platform::WindowListOption;
    auto check = [&](const char* when) {
        // On-screen first, then all: a short list must not hide the others from the next one.
        EXPECT_EQ(listedStatusWindows(m, WindowListOption::onScreenOnly), expectedStatusWindows(m, true)) << when;
        EXPECT_EQ(sharedStatusWindows(m), expectedStatusWindows(m, false)) << when;
        EXPECT_EQ(listedStatusWindows(m, WindowListOption::all), expectedStatusWindows(m, false)) << when;
        // Asked once more after the full lists, so that off-screen entries carried over from those
        // would show up here.
        EXPECT_EQ(listedStatusWindows(m, WindowListOption::onScreenOnly), expectedStatusWindows(m, true)) << when;
    };
    check("at boot");
    auto bar = mac.dump("menubar")["menubar"];
    ASSERT_GE(bar.size(), 3u);
    // A list read earlier keeps what it said, though its entries are shared with later lists.
    auto heldList = m.windowServer().sharedWindowList(WindowListOption::all);
    // Copies of the dictionaries, not of the pointers, so that later changes to a shared entry can
    // be noticed.
    std::map<std::int64_t, base::Dict> held;
    for (const auto& w : heldList) held[*base::intValue(*w, platform::kCGWindowNumber)] = *w;

    // Moved: every item left of the one that moves shifts.
    auto cloudy = itemNamed(bar, "Cloudy"), timebox = itemNamed(bar, "Timebox");
    double fromX = cloudy["x"].get<double>() + 14, toX = timebox["x"].get<double>() - 3;
    ASSERT_TRUE(mac.run("drag " + std::to_string(fromX) + " 18 " + std::to_string(toX) + " 18 cmd"));
    check("after a move");

    // Renamed, widened and hidden.
    auto slots = m.windowServer().statusSlots();
    // slots is a copy taken after the move, so its ids stay usable and its frames keep the
    // positions from before these edits. Each edit takes a slot of its own, so a rename, a new
    // width and a hidden item are checked together in one pass.
    m.windowServer().updateStatusSlot(slots[0].id, [](vmac::StatusSlot& s) { s.setup.windowName = "Renamed"; });
    m.windowServer().updateStatusSlot(slots[1].id, [](vmac::StatusSlot& s) { s.setup.width += 30; });
    m.windowServer().updateStatusSlot(slots[2].id, [](vmac::StatusSlot& s) { s.visible = false; });
    EXPECT_NE(m.windowServer().statusSlot(slots[0].id)->frame, slots[0].frame);  // pushed aside by the wider one
    check("after a rename, a wider item and a hidden one");
    // Reads through the pointers obtained at boot. Had the move, the rename or the new width been
    // written into the existing entries instead of into new ones, these would no longer match
    // their copies.
    for (const auto& w : heldList) EXPECT_EQ(*w, held[*base::intValue(*w, platform::kCGWindowNumber)]);

    // Gone with its application.
    std::string bundle = m.processTable().process(slots[3].pid)->bundleId;
    ASSERT_TRUE(m.processTable().quitApp(bundle));
    check("after a quit");
    auto listed = listedStatusWindows(m, WindowListOption::all);
    // Slot 2 was hidden by the earlier edit and slot 3 went with its application, so the two are
    // missing for different reasons.
    EXPECT_EQ(listed.count(slots[2].windowNumber), 0u);
    EXPECT_EQ(listed.count(slots[3].windowNumber), 0u);
}

namespace {

// A layer that notes whether it is destroyed while a window list is still reading it.
class SlowLayer : public vmac::WindowLayer {
public:
    explicit SlowLayer(std::atomic<bool>& destroyedWhileRead) : destroyedWhileRead_(destroyedWhileRead) {}
    // Runs on the thread that destroys the layer and looks at whether windowRecords() is still
    // inside its sleep on another one.
    ~SlowLayer() override {
        if (reading) destroyedWhileRead_ = true;
    }
    std::vector<vmac::WindowRecord> windowRecords() override {
        // Set before entered, so a thread that sees entered knows the read has begun. entered then
        // stays true, and a waiting thread cannot miss a read that has already ended.
        reading = true;
        entered = true;
        // Holds the read open long enough for the other thread to try the removal in the middle of
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reading = false;
        return {};
    }
    bool handleMouse(const platform::CGEvent&) override { return false; }
    bool handleKey(const platform::CGEvent&) override { return false; }
    std::atomic<bool> reading{false}, entered{false};

private:
    // Refers to a flag owned by the test, since the answer is needed after the layer itself is
    // gone.
    std::atomic<bool>& destroyedWhileRead_;
};

}  // namespace

// A process's windows leave while a scan on another thread lists them (as when Kestrune ends
// during a sweep): the layer is removed only once that list has read it.
TEST(WindowList, ALayerLeavesOnlyOnceNoListIsReadingIt) {
    VirtualMacFixture mac("default");
    auto& m = mac.machine();
    std::atomic<bool> destroyedWhileRead{false};
    auto layer = std::make_unique<SlowLayer>(destroyedWhileRead);
    m.windowServer().addWindowLayer(layer.get());
    std::thread lister([&m] { (void)m.windowServer().windowList(platform::WindowListOption::all); });
    while (!layer->entered) std::this_thread::yield();
    // Has to block until the lister has left windowRecords(). If it returned early, the reset() on
    // the next line would run the destructor within the 30 ms sleep and set the flag.
    m.windowServer().removeWindowLayer(layer.get());
    layer.reset();
    // Joined before the flag is checked and before the locals the thread uses go out of scope.
    lister.join();
    EXPECT_FALSE(destroyedWhileRead);
}

TEST(Modern, AgentTreeHasOneHostPerDrawnItemAndTheOverflowButton) {
    VirtualMacFixture mac("modern", &countMain);
    auto bar = mac.dump("menubar")["menubar"];
    int drawn = 0, hidden = 0;
    // The conditional picks which of the two counters the increment applies to.
    for (auto& i : bar) (i["onScreen"].get<bool>() ? drawn : hidden)++;
    EXPECT_GE(hidden, 5);
    auto scope = mac.inGuest();
    AXProbe probe{platform::current().accessibility()};
    // The pid of the process whose tree holds the hosts; the drawn items themselves belong to
    // other processes.
    platform::pid_t agent = 299;
    auto app = probe.ax.createApplication(agent);
    auto windows = probe.children(app);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(probe.role(windows[0]), "AXWindow");
    auto hosts = probe.children(windows[0]);
    // Hidden items get no host, so the number of hosts equals the drawn count from the dump and
    // not the size of the bar.
    EXPECT_EQ(static_cast<int>(hosts.size()), drawn);
    double lastX = -1;  // left to right, as drawn
    for (const auto& host : hosts) {
        auto at = probe.read(host, "AXPosition");
        ASSERT_TRUE(std::holds_alternative<platform::AXValue>(at));
        // Strictly greater, so two hosts at the same position fail as well as two in the wrong
        // order.
        EXPECT_GT(std::get<platform::AXValue>(at).point.x, lastX);
        lastX = std::get<platform::AXValue>(at).point.x;
    }
    // Each host's first navigation child belongs to the process that owns the drawn item.
    auto nav = probe.children(hosts.front(), "AXChildrenInNavigationOrder");
    ASSERT_FALSE(nav.empty());
    platform::pid_t owner = 0;
    probe.ax.getPid(nav[0], owner);
    EXPECT_NE(owner, agent);
    // The button hangs off the agent's extras bar, apart from the window that holds the hosts.
    auto extras = probe.read(app, "AXExtrasMenuBar");
    auto buttons = probe.children(std::get<platform::AXUIElement>(extras));
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(probe.role(buttons[0]), "AXButton");
}

TEST(Accessibility, AnswersCostLatencyAndHangingAppsCostTheirTimeout) {
    auto s = scenarioNamed("default");
    // The three delays are set by index, and the cases below address the same applications by pid,
    // 501 to 503. Reordering the scenario's applications would break that pairing.
    s.apps[0].hang = true;           // Cloudy
    s.apps[1].latencyMs = 120;       // Tunes
    s.apps[2].answersAfterMs = 700;  // Clipboard Keeper
    VirtualMacFixture mac(s, &countMain);
    struct Case {
        const char* what;
        platform::pid_t pid;
        float timeout;
        platform::AXError expected;
        double cost;
    };
    // The cost is the application's answer time or the timeout, whichever is shorter. Pid 503
    // needs 0.7 s: with a timeout of 0.4 s the call gives up at 0.4 s and cannot complete, with
    // 1.0 s it succeeds at 0.7 s. A pid without a process fails at once and costs nothing.
    const Case cases[] = {
        {"hanging app, 0.4 s", 501, 0.4f, platform::kAXErrorCannotComplete, 0.4},
        {"slow app answers in its latency", 502, 0.4f, platform::kAXErrorSuccess, 0.12},
        {"answers only long timeouts: 0.4 s pass", 503, 0.4f, platform::kAXErrorCannotComplete, 0.4},
        {"answers only long timeouts: 1.0 s retry", 503, 1.0f, platform::kAXErrorSuccess, 0.7},
        {"no such process", 7777, 0.4f, platform::kAXErrorInvalidUIElement, 0.0},
    };
    for (auto& c : cases) {
        auto scope = mac.inGuest();
        auto& ax = platform::current().accessibility();
        auto& rt = mac.runtime();
        platform::AXError err = 0;
        double cost = 0;
        bool done = false;
        // The call waits on the runtime's clock, so it runs on a worker while this thread keeps
        // the loop going below.
        rt.pool.submit([&] {
            auto app = ax.createApplication(c.pid);
            ax.setMessagingTimeout(app, c.timeout);
            // Started after the element is made and its timeout set, so the cost covers the one
            // attribute read alone.
            auto start = rt.clock.now();
            platform::AXAttributeValue v;
            err = ax.copyAttributeValue(app, "AXExtrasMenuBar", v);
            cost = runtime::toSeconds(rt.clock.now() - start);
            // Posted to the loop, so done is written and tested on the loop's side, and only after
            // err and cost have been filled in.
            rt.loop.post([&] { done = true; });
        });
        rt.loop.runUntil([&] { return done; });
        EXPECT_EQ(err, c.expected) << c.what;
        // Measured on the runtime's clock, so the cost is exact but for rounding: 0.4f differs
        // from 0.4 by about 6e-9, well within the tolerance.
        EXPECT_NEAR(cost, c.cost, 1e-6) << c.what;
    }
}

// An application's extras bar lists its own visible items in the order it made them, wherever
// they stand in the bar, and follows the items as they are hidden, removed, or come back with a
// relaunch.
TEST(Accessibility, ExtrasBarListsTheApplicationsOwnVisibleItemsInItsOrder) {
    constexpr platform::pid_t trio = 600;
    // Builds the scenario afresh on each call, both for the machine of each case and for the
    // application spec used in the relaunch.
    auto withTrio = [] {
        auto s = scenarioNamed("default");
        vmac::AppSpec app;
        app.pid = trio;
        app.name = "Trio";
        app.bundleId = "com.example.trio";
        const char* names[] = {"one", "two", "three"};
        double position = 1300;  // each later one further left: the bar shows them three, two, one
        for (const char* name : names) {
            vmac::ItemSpec item;
            item.symbol = "cloud";
            item.width = 20;
            item.description = name;
            item.position = position;
            position += 100;
            app.items.push_back(item);
        }
        s.apps.push_back(app);
        return s;
    };
    auto slotNamed = [](vmac::Machine& m, const std::string& description) {
        for (const auto& slot : m.windowServer().statusSlots())
            if (slot.setup.description == description) return slot.id;
        // Written as std::uint32_t because the lambda's return type is deduced and has to match
        // that of slot.id.
        return std::uint32_t{0};
    };
    struct Case {
        const char* what;
        std::function<void(vmac::Machine&)> change;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"as made, not as drawn", [](vmac::Machine&) {}, {"one", "two", "three"}},
        {"a hidden item is left out",
         [&](vmac::Machine& m) { m.windowServer().updateStatusSlot(slotNamed(m, "two"), [](vmac::StatusSlot& s) { s.visible = false; }); },
         {"one", "three"}},
        {"a removed item is gone", [&](vmac::Machine& m) { m.windowServer().removeStatusSlot(slotNamed(m, "one")); }, {"two", "three"}},
        {"after a quit and a relaunch, each once",
         [&](vmac::Machine& m) {
             // A failed ASSERT leaves only this lambda, so the relaunch is skipped but the case
             // goes on to compare its list.
             ASSERT_TRUE(m.processTable().quitApp("com.example.trio"));
             // Trio was pushed last, so back() is its spec. Items left over from before the quit
             // would make the names appear twice.
             m.processTable().launchApp(withTrio().apps.back());
         },
         {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        // A new machine for each case, so a slot hidden or removed in one does not carry over to
        // the next.
        VirtualMacFixture mac(withTrio(), &countMain);
        c.change(mac.machine());
        auto scope = mac.inGuest();
        AXProbe probe{platform::current().accessibility()};
        auto extras = probe.read(probe.ax.createApplication(trio), "AXExtrasMenuBar");
        ASSERT_TRUE(std::holds_alternative<platform::AXUIElement>(extras)) << c.what;
        std::vector<std::string> listed;
        for (const auto& item : probe.children(std::get<platform::AXUIElement>(extras))) {
            auto description = probe.read(item, "AXDescription");
            // An item without a text description is kept as "?", so it shows up as a mismatch
            // instead of silently dropping out of the list.
            listed.push_back(std::holds_alternative<std::string>(description) ? std::get<std::string>(description) : "?");
        }
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(Accessibility, PressOpensTheItemsMenuAndIsRecorded) {
    VirtualMacFixture mac("default", &countMain);
    {
        // The guest's scope ends with this block, before the test waits and reads the machine's
        // own record of the press.
        auto scope = mac.inGuest();
        auto& ax = platform::current().accessibility();
        bool done = false;
        mac.runtime().pool.submit([&] {
            auto extras = platform::AXAttributeValue{};
            ax.copyAttributeValue(ax.createApplication(502), "AXExtrasMenuBar", extras);
            platform::AXAttributeValue kids;
            ax.copyAttributeValue(std::get<platform::AXUIElement>(extras), "AXChildren", kids);
            // at(0) throws if the extras bar came back with no items, where operator[] would read
            // past the end.
            ax.performAction(std::get<std::vector<platform::AXUIElement>>(kids).at(0), "AXPress");
            mac.runtime().loop.post([&] { done = true; });
        });
        mac.runtime().loop.runUntil([&] { return done; });
    }
    mac.wait(0.1);
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["app"], "Tunes");
    // Checked first because the next line dereferences the open menu.
    ASSERT_TRUE(mac.machine().windowServer().openItemMenu());
    EXPECT_EQ(mac.machine().windowServer().openItemMenu()->entries.front(), "Play");
}

// The simulated bundle carries this build's version unless the scenario says otherwise.
TEST(Scenario, KestruneBundleVersionIsThisBuildsUnlessGiven) {
    struct Case { const char* what; const char* json; std::optional<std::string> version; };
    // Leaving the member out and giving null are different: the first falls back to
    // base::kKestruneVersion, the second empties the optional, so the bundle has no version at
    // all.
    const Case cases[] = {
        {"no kestrune section",      R"({"name": "a"})",                                      base::kKestruneVersion},
        {"a section without it",     R"({"name": "a", "kestrune": {"pid": 4000}})",            base::kKestruneVersion},
        {"a version of its own",     R"({"name": "a", "kestrune": {"shortVersion": "2.5"}})", "2.5"},
        {"null: the bundle has none", R"({"name": "a", "kestrune": {"shortVersion": null}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = kestrune::wiring::parseKestruneScenario(c.json);
        ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error();
        EXPECT_EQ(parsed->kestrune.shortVersion, c.version) << c.what;
    }
}

TEST(Scenario, BrokenFilesNameTheMember) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Indices in a path count from zero, so the third application is apps[2]. In the last case the
    // closing parenthesis belongs to the raw string; the text itself is ten bytes long, and byte
    // 11 is the end of the input just after it.
    const Case cases[] = {
        {R"({"apps":[{"pid":1},{"pid":2},{"pid":3,"items":[{"width":"wide"}]}]})", "apps[2].items[0].width: expected a number"},
        {R"({"os":{"major":27},"colour":"red"})", "colour: unknown member"},
        {R"({"permissions":{"accessibility":"yes"}})", "permissions.accessibility: expected true or false"},
        {R"({"display":{"notch":{"wide":3}}})", "display.notch.wide: unknown member"},
        {R"({"apps":[{"pid":501},{"pid":501}]})", "pid 501 is used twice"},
        {R"({"apps": [)", "not valid JSON at byte 11"},
    };
    for (auto& c : cases) {
        auto r = kestrune::wiring::parseKestruneScenario(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error(), c.message);
    }
    // The shipped scenarios go through the same strict parser, so an unknown or mistyped member in
    // one of them fails here by name.
    for (auto& name : vmac::builtinScenarioNames())
        EXPECT_TRUE(kestrune::wiring::parseKestruneScenario(*vmac::builtinScenarioJSON(name)).ok()) << name;
}

TEST(Script, ParserRefusesMalformedLinesWithTheirNumber) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Lines count from one, and the valid first line of the first script shows that the number is
    // that of the offending line. In "alt+" the trailing plus leaves an empty modifier name, which
    // is refused like an unknown one.
    const Case cases[] = {
        {"wait 1\nfly away\n", "line 2: unknown command \"fly\""},
        {"click 10\n", "line 1: click: expected 2 or 3 argument(s)"},
        {"click 10 10 hyper\n", "line 1: click: unknown modifiers \"hyper\" (cmd, ctrl, alt, shift, joined by +)"},
        {"press Kestrune alt+\n", "line 1: press: unknown modifiers \"alt+\" (cmd, ctrl, alt, shift, joined by +)"},
        {"wait soon\n", "line 1: wait: \"soon\" is not a number"},
        {"press \"Open\n", "line 1: unbalanced double quote"},
        {"key hyper+t\n", "line 1: key: unknown key \"hyper+t\""},
        {"dump everything\n", "line 1: dump: unknown thing \"everything\""},
        {"display projector\n", "line 1: display: expected built-in or external"},
    };
    for (auto& c : cases) {
        auto r = vmac::parseScript(c.script, vmac::Driver::machineDumps());
        ASSERT_FALSE(r.ok()) << c.script;
        EXPECT_EQ(r.error(), c.message);
    }
    // The comment and the blank line give no command, so two remain. Quotes around a plain
    // argument are stripped, while the JSON after launch stays one argument with its quotes and
    // spaces intact.
    auto ok = vmac::parseScript("# comment\n\npress \"Open System Settings\"\nlaunch {\"pid\": 9, \"name\": \"X\"}\n", vmac::Driver::machineDumps());
    ASSERT_TRUE(ok.ok());
    auto& cmds = *ok;
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].args[0], "Open System Settings");
    EXPECT_EQ(cmds[1].args[0], "{\"pid\": 9, \"name\": \"X\"}");
}

TEST(Defaults, WrittenAsBinaryPlistsAndACorruptFileReadsEmptyMovedAsideBeforeTheNextWrite) {
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("kestrune-defaults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The store lives in its own block, so it is gone before the file is read back directly.
        base::Defaults d(dir.string());
        d.set("org.example", "n", base::Value(1));
        d.set("org.example", "b", base::Value(true));
        // Two bytes that could pass for text; they have to come back as data of length 2.
        d.set("org.example", "data", base::Value(base::Data{{'{', '}'}}));
    }
    auto path = (dir / "org.example.plist").string();
    std::ifstream in(path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "bplist00");
    auto read = base::readPlistFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["n"].asInt(), 1);
    EXPECT_EQ((*read)["b"].asBool(), true);
    EXPECT_EQ((*read)["data"].asData()->bytes.size(), 2u);

    // The temporary stream closes at the end of the statement, so all seven bytes are on disk
    // before the next store opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "garbage";
    // A second store, so the value 1 set earlier cannot be answered from the first one's memory.
    base::Defaults again(dir.string());
    // This read is what moves the corrupt file aside, so the checks on the paths have to come
    // after it.
    EXPECT_FALSE(again.get("org.example", "n"));
    EXPECT_FALSE(std::filesystem::exists(path)) << "a corrupt file goes aside at its first read";
    EXPECT_EQ(std::filesystem::file_size(path + ".unreadable"), 7u);
    // Hands out the record of the move and clears it, so the second call below comes back empty.
    auto aside = again.takeSetAside("org.example");
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->path, path + ".unreadable");
    EXPECT_EQ(aside->reason, "not a property list");
    EXPECT_FALSE(again.takeSetAside("org.example")) << "told once";
    // Writes a new file at the original path. The unreadable one keeps its seven bytes, which
    // shows that the write neither replaced it nor moved anything over it.
    again.set("org.example", "n", base::Value(2));
    EXPECT_EQ((*base::readPlistFile(path))["n"].asInt(), 2);
    EXPECT_EQ(std::filesystem::file_size(path + ".unreadable"), 7u) << "moved aside once, and kept";
    std::filesystem::remove_all(dir);
}

TEST(Guests, WorkStillRunningWhenTheMachineEndsReadsItsClockSafely) {
    // As a scan does that is asking a hung application when the machine goes: the worker wakes
    // from its timeout and goes on asking while the pool is being joined.
    auto mac = std::make_unique<VirtualMacFixture>("default");
    // The worker gets a plain pointer to the machine, because the fixture's owner is reset while
    // the worker is still running.
    vmac::Machine* machine = &mac->machine();
    std::atomic<int> reads{0};
    constexpr int kReads = 20;
    {
        auto scope = mac->inMachine();
        mac->runtime().pool.submit([machine, &reads] {
            for (int i = 0; i < kReads; ++i) {
                // Sleeps on the runtime's clock, so the seconds pass as the test waits and, later,
                // while the machine is being torn down.
                runtime::clock().sleepFor(runtime::seconds(1));
                if (machine->secondsSinceBoot() >= 0) ++reads;
            }
        });
    }
    mac->wait(2.5);
    // One-second sleeps end at 1 s and 2 s, so 2.5 s allows two reads; the third would come at 3
    // s.
    EXPECT_EQ(reads, 2);
    // Returns only after the pool is joined, during which the worker does its other 18 reads. That
    // is also why the worker may hold a reference to the local counter.
    mac.reset();
    EXPECT_EQ(reads, kReads);
}

TEST(Guests, TerminatingAGuestStopsItsTimersAndARelaunchGetsANewPid) {
    int launches = 0;
    auto program = [&launches] {
        ++launches;
        // The timer does nothing itself. It leaves something of the guest's still due when the
        // guest is terminated, and the one-second waits let that moment come.
        runtime::mainLoop().every(runtime::seconds(1), [] {});
        return 0;
    };
    VirtualMacFixture mac("default", program);
    auto first = mac.guest()->pid();
    EXPECT_EQ(launches, 1);
    mac.machine().processTable().terminate(first);
    // The guest's end is checked after the machine has had time to run, as is its relaunch below.
    mac.wait(1);
    EXPECT_EQ(mac.guest(), nullptr);
    mac.machine().processTable().launchGuest();
    mac.wait(1);
    ASSERT_NE(mac.guest(), nullptr);
    // No other process starts in between, so the relaunch gets the very next pid.
    EXPECT_EQ(mac.guest()->pid(), first + 1);
    EXPECT_EQ(launches, 2);
}

// Everything the virtual Mac tells about its guest comes from the scenario: its process, its
// bundle, its defaults domain, its windows' owner, its own status item and its System
// Settings row.
TEST(Guests, AreWhoTheScenarioSaysTheyAre) {
    auto scenario = scenarioNamed("default");
    scenario.kestrune.name = "Harrier";
    scenario.kestrune.bundleId = "com.example.harrier";
    scenario.kestrune.statusItemName = "Harrier.main";
    // Keeps the fixture from launching the guest, so the test launches it itself and gets the
    // Guest to work with.
    scenario.kestrune.start = false;
    VirtualMacFixture mac(scenario);
    auto& machine = mac.machine();
    vmac::Guest* guest = machine.processTable().launchGuest();
    // Declared outside the block so that the window and the status item still exist when the dumps
    // are read.
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::StatusItem> item;
    {
        auto scope = mac.inGuest();
        auto& system = guest->system();
        EXPECT_EQ(system.mainBundle().infoDictionaryValue("CFBundleIdentifier"), base::Value("com.example.harrier"));
        EXPECT_EQ(system.mainBundle().infoDictionaryValue("CFBundleName"), base::Value("Harrier"));
        // Set without naming a domain; the machine's store is asked for it further down under the
        // guest's bundle identifier.
        system.userDefaults().set("answer", base::Value(42));
        window = system.application().makeWindow({100, 100, 300, 200}, 0, false);
        window->setTitle("Harrier window");
        window->orderFrontRegardless();
        item = system.application().statusBar().statusItem(-1);
        // Has to equal the statusItemName given in the scenario, as that is how the status dump
        // finds the item.
        item->setAutosaveName("Harrier.main");
        // Opens the settings pane whose rows are read at the end of the test.
        EXPECT_TRUE(system.workspace().openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility").ok());
    }
    mac.wait(0.5);
    auto process = machine.processTable().process(guest->pid());
    ASSERT_TRUE(process);
    EXPECT_EQ(process->name, "Harrier");
    EXPECT_EQ(process->bundleId, "com.example.harrier");
    EXPECT_EQ(machine.systemServices().defaults().get("com.example.harrier", "answer"), base::Value(42));
    // Stays false both when the window is missing and when it is listed under another owner's
    // name.
    bool listed = false;
    // Kept in a variable because the loop walks a reference into it; looping over a member of the
    // temporary would outlive the document.
    auto windows = mac.dump("windows");
    for (const auto& w : windows["windows"])
        if (w.value("kCGWindowName", "") == "Harrier window") listed = w["kCGWindowOwnerName"] == "Harrier";
    EXPECT_TRUE(listed) << "its window is listed as its own";
    EXPECT_FALSE(mac.dump("status")["status"].is_null()) << "its own status item is found by its autosave name";
    EXPECT_EQ(mac.dump("system-settings")["system-settings"]["rows"][0]["app"], "Harrier");
}

// An external display without a notch made the main one: the menu bar is laid out on it at
// once, so the items the notch hid are drawn, and the built-in display brings the notch back.
TEST(MainDisplay, AnExternalDisplayDrawsWhatTheNotchHidAndTheBuiltInOneHidesItAgain) {
    VirtualMacFixture mac(scenarioNamed("default"));
    // Takes a new dump on each call, so it counts the items hidden on whichever display is the
    // main one then.
    auto hidden = [&mac] {
        int n = 0;
        auto bar = mac.dump("menubar");
        for (const auto& item : bar["menubar"]) n += item["onScreen"] ? 0 : 1;
        return n;
    };
    auto display = mac.dump("display")["display"];
    EXPECT_EQ(display["main"], "built-in");
    EXPECT_EQ(display["notch"], true);
    int behindTheNotch = hidden();
    // With nothing hidden at the start, finding nothing hidden on the external display would prove
    // nothing.
    ASSERT_GT(behindTheNotch, 0);

    ASSERT_TRUE(mac.run("display external"));
    display = mac.dump("display")["display"];
    EXPECT_EQ(display["main"], "external");
    EXPECT_EQ(display["notch"], false);
    EXPECT_EQ(display["menuBarHeight"], 24);
    EXPECT_EQ(display["width"], 1512);
    EXPECT_EQ(hidden(), 0);
    {
        // The window server is asked directly here, so the machine's scope is entered for the
        // length of the call.
        auto in = mac.inMachine();
        EXPECT_FALSE(mac.machine().windowServer().notchRect().has_value());
    }
    ASSERT_TRUE(mac.run("display built-in"));
    EXPECT_EQ(mac.dump("display")["display"]["notch"], true);
    // The same number as before the round trip, so the layout has to be worked out again for the
    // notch and not left as it was on the external display.
    EXPECT_EQ(hidden(), behindTheNotch);
}
