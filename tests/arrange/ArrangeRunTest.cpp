// Applying an order on the virtual Mac: the model in a guest process, real synthesised drags
// through the window server, the mouse gate's tap, and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "arrange/ArrangeModel.h"
#include "support/CrowdedScenario.h"
#include "support/VirtualMacFixture.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/appkit/AppKit.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

struct ArrangeMac {
    VirtualMacFixture mac;
    std::shared_ptr<ArrangeModel> model;
    std::vector<bool> busySeen;
    runtime::Subscription busyWatch;

    explicit ArrangeMac(vmac::Scenario scenario) : mac(std::move(scenario), [] { return 0; }) {
        auto in = mac.inGuest();
        model = std::make_shared<ArrangeModel>(mac.guest()->system(), [] { return std::optional<base::Rect>(); }, mac.guestPath());
        busyWatch = model->isBusy.stream().sink([this](bool b) { busySeen.push_back(b); });
    }
    ~ArrangeMac() {
        auto in = mac.inGuest();
        busyWatch.reset();
        model.reset();
    }

    void run(runtime::Task<> task, double maxSeconds = 600) {
        bool done = false;
        {
            auto in = mac.inGuest();
            runtime::spawn([](runtime::Task<> t, bool& d) -> runtime::Task<> {
                co_await std::move(t);
                d = true;
            }(std::move(task), done));
        }
        auto in = mac.inMachine();
        auto& loop = mac.machine().runtime().loop;
        loop.runUntil([&] { return done; }, loop.clock().now() + runtime::seconds(maxSeconds));
        ASSERT_TRUE(done);
    }
    void reload() { run(model->reload()); }
    void apply() { run(model->apply()); }

    // The movable rows, left to right, by name.
    std::vector<std::string> movableNames() {
        std::vector<std::string> out;
        for (auto& e : model->movable()) out.push_back(e.name);
        return out;
    }
    // Puts the movable rows into this order (left to right), the pinned ones after them.
    void want(const std::vector<std::string>& order) {
        std::vector<ArrangeEntry> wanted;
        for (auto& name : order)
            for (auto& e : model->movable())
                if (e.name == name) wanted.push_back(e);
        auto pinned = model->pinned();
        wanted.insert(wanted.end(), pinned.begin(), pinned.end());
        auto in = mac.inGuest();
        model->desired = wanted;
    }
    // The movable items of the real menu bar (the machine's own truth), left to right, named
    // as the rows name their windows.
    std::vector<std::string> menuBar(bool drawnOnly = true) {
        std::vector<std::string> out;
        auto rows = model->entries.get();
        for (auto& s : mac.machine().windowServer().statusSlots()) {
            if ((drawnOnly && !s.onScreen) || s.fixed) continue;
            for (auto& e : rows)
                if (e.id == s.windowNumber && e.kind == ArrangeEntry::Kind::item) out.push_back(e.name);
        }
        return out;
    }
    std::vector<std::string> logLines(const std::string& containing) {
        mac.wait(0.1);
        std::istringstream in(mac.readFile("Library/Logs/Kestrune.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.find(containing) != std::string::npos) out.push_back(line);
        return out;
    }
};

vmac::Scenario withoutNotch() {
    auto s = scenarioNamed("default");
    s.display.notch.reset();
    s.display.menuBarHeight = 24;
    return s;
}

// Reverses the first three drawn movable items' order.
std::vector<std::string> swappedFirstThree(std::vector<std::string> names, const std::vector<std::string>& drawn) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < names.size() && at.size() < 3; ++i)
        if (std::find(drawn.begin(), drawn.end(), names[i]) != drawn.end()) at.push_back(i);
    std::swap(names[at[0]], names[at[2]]);
    return names;
}

}  // namespace

TEST(ArrangeApply, WithoutAccessibilityOnlyTellsWhy) {
    auto scenario = withoutNotch();
    ArrangeMac a(scenario);
    a.reload();
    a.want(swappedFirstThree(a.movableNames(), a.menuBar()));
    a.mac.machine().systemServices().setPermission("accessibility", false);
    a.apply();
    EXPECT_EQ(a.model->lastError.get(), std::optional<std::string>("Accessibility permission is required to move menu bar items."));
    EXPECT_EQ(std::count(a.busySeen.begin(), a.busySeen.end(), true), 0);
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 0);
}

TEST(ArrangeApply, NothingDirtyDoesNothing) {
    ArrangeMac a(withoutNotch());
    a.reload();
    a.apply();
    EXPECT_EQ(std::count(a.busySeen.begin(), a.busySeen.end(), true), 0);
    EXPECT_FALSE(a.model->status.get());
    EXPECT_FALSE(a.model->lastError.get());
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 0);
}

TEST(ArrangeApply, ReachesTheWantedOrderWithTheFewestDragsAndPutsThePointerBack) {
    ArrangeMac a(withoutNotch());
    a.reload();
    auto wanted = swappedFirstThree(a.movableNames(), a.menuBar());
    a.want(wanted);
    a.mac.machine().eventRouter().warpPointer({640, 400});
    a.apply();
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
    EXPECT_FALSE(a.model->lastError.get());
    EXPECT_EQ(a.menuBar(), wanted);
    EXPECT_EQ(a.movableNames(), wanted);
    // Reversing three items keeps one of them: two drags.
    EXPECT_EQ(a.logLines("arrange: round").size(), 2u);
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 2);
    EXPECT_EQ(a.mac.machine().eventRouter().pointer(), (base::Point{640, 400}));
    EXPECT_FALSE(a.model->isBusy.get());
}

// Refresh pressed after an edit, then Apply while that reading still runs: the reading that
// began before the apply must not put its older picture over the apply's own.
TEST(ArrangeApply, AReadingOvertakenByAnApplyLeavesTheApplysResult) {
    ArrangeMac a(withoutNotch());
    a.reload();
    auto wanted = swappedFirstThree(a.movableNames(), a.menuBar());
    a.want(wanted);
    bool readingDone = false;
    {
        auto in = a.mac.inGuest();
        runtime::spawn([](ArrangeModel& m, bool& d) -> runtime::Task<> {
            co_await m.reload();
            d = true;
        }(*a.model, readingDone));
    }
    ASSERT_FALSE(readingDone) << "the reading is still under way";
    a.apply();
    auto in = a.mac.inMachine();
    auto& loop = a.mac.machine().runtime().loop;
    loop.runUntil([&] { return readingDone; }, loop.clock().now() + runtime::seconds(60));
    a.mac.wait(5);
    EXPECT_EQ(a.menuBar(), wanted);
    EXPECT_EQ(a.movableNames(), wanted) << "the list shows the menu bar as the apply left it";
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
    EXPECT_FALSE(a.model->isDirty());
}

TEST(ArrangeApply, AnOrderAlreadyReachedMakesNoDragAndEndsDone) {
    ArrangeMac a(withoutNotch());
    a.reload();
    {
        // The list as read earlier, before the items were moved to where the user wants them.
        auto in = a.mac.inGuest();
        auto real = a.model->entries.get();
        auto stale = real;
        std::swap(stale[0], stale[1]);
        a.model->entries = stale;
        a.model->desired = real;
    }
    a.apply();
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 0);
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
    EXPECT_TRUE(a.logLines("arrange: round").empty());
}

TEST(ArrangeApply, AnIgnoredDragIsRetriedOnceThenFails) {
    for (int ignored : {1, 2}) {
        auto scenario = withoutNotch();
        scenario.ignoreDrags = ignored;
        ArrangeMac a(scenario);
        a.reload();
        auto before = a.menuBar();
        auto wanted = before;
        std::swap(wanted[0], wanted[1]);  // one drag: the right one of the two goes left
        a.want(wanted);
        a.apply();
        auto misses = a.logLines("not verified");
        ASSERT_EQ(misses.size(), static_cast<std::size_t>(ignored)) << ignored;
        EXPECT_NE(misses[0].find("(attempt 1); x now at"), std::string::npos) << misses[0];
        if (ignored == 1) {
            EXPECT_EQ(a.menuBar(), wanted);
            EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
        } else {
            EXPECT_NE(misses[1].find("(attempt 2)"), std::string::npos) << misses[1];
            std::string text = "macOS didn't accept moving \u201C" + wanted[0] + "\u201D next to \u201C" + wanted[1] +
                               "\u201D. The list shows the real order now.";
            EXPECT_EQ(a.model->lastError.get(), std::optional<std::string>(text));
            EXPECT_FALSE(a.model->status.get());
            EXPECT_EQ(a.menuBar(), before);
            EXPECT_EQ(a.movableNames(), before);
            EXPECT_EQ(a.logLines("arrange: dragFailed(").size(), 1u);
        }
    }
}

TEST(ArrangeApply, RefusedTapCostsOnlyTheGate) {
    ArrangeMac a(withoutNotch());
    a.mac.machine().eventRouter().refuseTaps(true);
    a.reload();
    auto wanted = swappedFirstThree(a.movableNames(), a.menuBar());
    a.want(wanted);
    a.apply();
    EXPECT_EQ(a.logLines("mousegate: tap creation failed").size(), 1u);
    EXPECT_EQ(a.menuBar(), wanted);
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
}

// During a run the user's mouse reaches nothing; keys still do.
TEST(ArrangeApply, UserMouseIsDroppedKeysPass) {
    ArrangeMac a(withoutNotch());
    a.reload();
    a.want(swappedFirstThree(a.movableNames(), a.menuBar()));
    std::vector<platform::CGEventType> passed;
    bool observing = false;
    {
        auto in = a.mac.inGuest();
        runtime::spawn(a.model->apply());
    }
    auto& m = a.mac.machine();
    auto in = a.mac.inMachine();
    auto& loop = m.runtime().loop;
    // Once the gate is up, a tap made after it sees only what it let through.
    loop.runUntil([&] { return a.model->mouseGate.isEngaged(); }, loop.clock().now() + runtime::seconds(5));
    ASSERT_TRUE(a.model->mouseGate.isEngaged());
    vmac::TapRecord t;
    t.context = m.systemContext();
    t.mask = ~platform::CGEventMask{0};
    t.callback = [&](platform::CGEventType type, const platform::CGEvent& e) -> std::optional<platform::CGEvent> {
        if (e.sourceUserData == 0) passed.push_back(type);
        return e;
    };
    auto id = m.eventRouter().addTap(t);
    m.eventRouter().setTapEnabled(id, true);
    observing = true;
    using T = platform::CGEventType;
    for (T type : {T::mouseMoved, T::leftMouseDown, T::leftMouseUp, T::rightMouseDown, T::rightMouseUp,
                   T::scrollWheel, T::keyDown, T::keyUp}) {
        platform::CGEvent e;
        e.type = type;
        e.location = {20, 600};
        m.eventRouter().userEvent(e);
    }
    loop.runUntil([&] { return !a.model->isBusy.get(); }, loop.clock().now() + runtime::seconds(60));
    m.eventRouter().removeTap(id);
    EXPECT_TRUE(observing);
    EXPECT_EQ(passed, (std::vector<T>{T::keyDown, T::keyUp}));
}

TEST(ArrangeApply, SettingsWindowComesBackToTheFrontAfterEveryRunUnlessClosed) {
    struct Case { int ignoredDrags; bool closedAtTheEnd; };
    for (auto c : {Case{0, false}, Case{2, false}, Case{0, true}}) {
        auto scenario = withoutNotch();
        scenario.ignoreDrags = c.ignoredDrags;
        ArrangeMac a(scenario);
        std::shared_ptr<platform::Window> window, other;
        {
            auto in = a.mac.inGuest();
            auto& app = platform::current().application();
            window = app.makeWindow(base::Rect(0, 0, 200, 100), 7, false);
            window->setTitle(kSettingsWindowTitle);
            window->makeKeyAndOrderFront();
            other = app.makeWindow(base::Rect(300, 300, 200, 100), 7, false);
            other->makeKeyAndOrderFront();
        }
        a.reload();
        a.want(swappedFirstThree(a.movableNames(), a.menuBar()));
        {
            auto in = a.mac.inGuest();
            runtime::spawn(a.model->apply());
        }
        auto in = a.mac.inMachine();
        auto& loop = a.mac.machine().runtime().loop;
        loop.runUntil([&] { return a.model->mouseGate.isEngaged(); }, loop.clock().now() + runtime::seconds(5));
        loop.runUntil([&] { return !a.model->mouseGate.isEngaged(); }, loop.clock().now() + runtime::seconds(60));
        EXPECT_FALSE(window->isKeyWindow()) << c.ignoredDrags;
        if (c.closedAtTheEnd) {
            auto g = a.mac.inGuest();
            window->close();
        }
        a.mac.wait(0.25);
        EXPECT_EQ(window->isVisible(), !c.closedAtTheEnd) << c.ignoredDrags;
        EXPECT_EQ(window->isKeyWindow(), !c.closedAtTheEnd) << c.ignoredDrags;
    }
}

TEST(ArrangeApply, ClassicHiddenItemsThatWouldSwapCannotBeGrabbed) {
    ArrangeMac a(scenarioNamed("default"));
    a.reload();
    std::vector<std::string> hidden;
    for (auto& e : a.model->movable())
        if (!e.isOnScreen) hidden.push_back(e.name);
    ASSERT_GE(hidden.size(), 2u);
    auto names = a.movableNames();
    auto first = std::find(names.begin(), names.end(), hidden[0]);
    auto second = std::find(names.begin(), names.end(), hidden[1]);
    std::iter_swap(first, second);
    a.want(names);
    auto before = a.menuBar(false);
    a.apply();
    // Wanted second-then-first, they stand first-then-second: the one outside the longest run
    // that keeps its place is the one now wanted first.
    std::string text = "macOS won't let \u201C" + hidden[1] +
                       "\u201D be dragged while hidden behind the notch. Move other items around it instead, or "
                       "arrange on a display without a notch.";
    EXPECT_EQ(a.model->lastError.get(), std::optional<std::string>(text));
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 0);
    EXPECT_EQ(a.menuBar(false), before);
    EXPECT_EQ(a.movableNames(), names) << "the edit stays, to show what was not done";
    EXPECT_TRUE(a.model->isDirty());
}

TEST(ArrangeApply, ModernHiddenItemsStayAtTheLeftAndAreNeverDragged) {
    ArrangeMac a(scenarioNamed("modern"));
    a.reload();
    auto rows = a.model->movable();
    std::size_t hiddenCount = 0;
    while (hiddenCount < rows.size() && !rows[hiddenCount].isOnScreen) ++hiddenCount;
    ASSERT_GT(hiddenCount, 0u);
    for (std::size_t i = hiddenCount; i < rows.size(); ++i) EXPECT_TRUE(rows[i].isOnScreen) << rows[i].name;
    // The drawn items reversed; the hidden ones where the editor lists them.
    std::vector<std::string> wanted;
    for (std::size_t i = 0; i < hiddenCount; ++i) wanted.push_back(rows[i].name);
    for (std::size_t i = rows.size(); i-- > hiddenCount;) wanted.push_back(rows[i].name);
    a.want(wanted);
    a.apply();
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done")) << a.model->lastError.get().value_or("");
    for (auto& line : a.logLines("arrange: round"))
        for (std::size_t i = 0; i < hiddenCount; ++i)
            EXPECT_EQ(line.find("move " + rows[i].name + " left of"), std::string::npos) << line;
    auto after = a.model->movable();
    for (std::size_t i = 0; i < hiddenCount; ++i) EXPECT_FALSE(after[i].isOnScreen);
}

namespace {

// A wide display without a notch whose menu bar holds `apps` more one-item applications, all
// drawn: enough items for runs of hundreds of drags.
vmac::Scenario crowded(int apps) {
    auto s = withoutNotch();
    s.display.width = 3200;
    s.display.scale = 1;
    s.apps.clear();
    vmac::ItemSpec cloud;
    cloud.symbol = "cloud";
    cloud.width = 10;
    return testing_support::withApps(s, static_cast<std::size_t>(apps), "App", cloud, 1000);
}

}  // namespace

// A run makes at most 200 drags: one that needs 200 ends "Done" (the order is compared after
// the last drag); one that needs 201 ends right after the 200th with the limit's text, which
// names no item.
TEST(ArrangeApply, StopsAfterTheTwoHundredthDragUnlessItReachedTheOrder) {
    for (int needed : {200, 201}) {
        ArrangeMac a(crowded(205));
        a.reload();
        auto names = a.movableNames();
        ASSERT_GT(names.size(), static_cast<std::size_t>(needed));
        ASSERT_EQ(a.menuBar(), names) << "every item drawn";
        // Reversing the first n + 1 items keeps one of them: n drags.
        std::reverse(names.begin(), names.begin() + needed + 1);
        a.want(names);
        a.apply();
        const int made = std::min(needed, ArrangeModel::kMaxDrags);
        EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), made) << needed;
        EXPECT_EQ(a.logLines("arrange: round").size(), static_cast<std::size_t>(made)) << needed;
        if (needed <= ArrangeModel::kMaxDrags) {
            EXPECT_EQ(a.menuBar(), names) << needed;
            EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done")) << needed;
            EXPECT_FALSE(a.model->lastError.get()) << needed;
        } else {
            EXPECT_NE(a.menuBar(), names);
            EXPECT_EQ(a.model->lastError.get(),
                      std::optional<std::string>("Kestrune stopped after 200 drags without reaching this order. The "
                                                 "list shows the real order now."));
            EXPECT_FALSE(a.model->status.get());
            EXPECT_EQ(a.logLines("arrange: passLimit(200)").size(), 1u);
        }
    }
}

namespace {

// The bundle of the application whose item the row of this name shows.
std::string bundleOfRow(ArrangeMac& a, const std::string& name) {
    for (auto& e : a.model->entries.get())
        if (e.name == name)
            for (auto& s : a.mac.machine().windowServer().statusSlots())
                if (s.windowNumber == e.id) return a.mac.machine().processTable().process(s.pid)->bundleId;
    return {};
}

}  // namespace

// The dragged item or its anchor leaves the menu bar while the first drag is under way: the
// attempt misses, and the retry's own read finds the window gone, so the run ends with the
// `missing` text naming it, without a second drag.
TEST(ArrangeApply, AnItemLeavingDuringARunEndsItWithMissing) {
    struct Case {
        bool itemLeaves;
        const char* missLogged;  // what the first miss's line says of the one gone
    };
    for (auto c : {Case{true, "(attempt 1); x now at ?, y idx="}, Case{false, ", y idx=-1"}}) {
        ArrangeMac a(withoutNotch());
        a.reload();
        auto before = a.menuBar();
        auto wanted = before;
        std::swap(wanted[0], wanted[1]);  // one drag: wanted[0] left of wanted[1]
        a.want(wanted);
        const std::string leaving = c.itemLeaves ? wanted[0] : wanted[1];
        const std::string bundle = bundleOfRow(a, leaving);
        ASSERT_FALSE(bundle.empty()) << leaving;
        {
            auto in = a.mac.inGuest();
            runtime::spawn(a.model->apply());
        }
        {
            auto in = a.mac.inMachine();
            auto& loop = a.mac.machine().runtime().loop;
            loop.runUntil([&] { return a.mac.machine().windowServer().dragsSeen() == 1; }, loop.clock().now() + runtime::seconds(10));
            ASSERT_EQ(a.mac.machine().windowServer().dragsSeen(), 1);
            ASSERT_TRUE(a.mac.machine().processTable().quitApp(bundle));
            loop.runUntil([&] { return !a.model->isBusy.get(); }, loop.clock().now() + runtime::seconds(30));
        }
        a.mac.wait(2);  // the final reread
        EXPECT_EQ(a.model->lastError.get(),
                  std::optional<std::string>("\u201C" + leaving + "\u201D disappeared from the menu bar while arranging."));
        EXPECT_FALSE(a.model->status.get());
        EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 1) << "no drag after the window went";
        auto misses = a.logLines("not verified");
        ASSERT_EQ(misses.size(), 1u) << leaving;
        EXPECT_NE(misses[0].find("not verified (attempt 1); x now at "), std::string::npos) << misses[0];
        EXPECT_NE(misses[0].find(c.missLogged), std::string::npos) << misses[0];
        EXPECT_EQ(a.logLines("arrange: missing(\"" + leaving + "\")").size(), 1u);
        auto rows = a.movableNames();
        EXPECT_EQ(std::find(rows.begin(), rows.end(), leaving), rows.end()) << "the list shows the real order";
    }
}

// Cancelling an apply's task ends the run where it stands: the drag in flight is the last, the
// user reads the cancellation, the log records it, the mouse comes back and the list shows the
// real order, with nothing offered to undo.
TEST(ArrangeApply, CancellingARunEndsItWithTheCancelledText) {
    struct Case {
        const char* what;
        int dragsBeforeCancel;  // how far the run got when its task was cancelled
    };
    for (auto c : {Case{"while the first drag settles", 1}, Case{"before the mouse gate is up", 0}}) {
        ArrangeMac a(withoutNotch());
        a.reload();
        const auto before = a.menuBar();
        a.want(swappedFirstThree(a.movableNames(), before));
        runtime::TaskHandle<> run;
        {
            auto in = a.mac.inGuest();
            run = runtime::spawn(a.model->apply());
        }
        {
            auto in = a.mac.inMachine();
            auto& loop = a.mac.machine().runtime().loop;
            if (c.dragsBeforeCancel > 0)
                loop.runUntil([&] { return a.mac.machine().windowServer().dragsSeen() == c.dragsBeforeCancel; },
                              loop.clock().now() + runtime::seconds(10));
            ASSERT_EQ(a.mac.machine().windowServer().dragsSeen(), c.dragsBeforeCancel) << c.what;
            {
                auto g = a.mac.inGuest();
                run.cancel();
            }
            loop.runUntil([&] { return run.isDone(); }, loop.clock().now() + runtime::seconds(30));
            ASSERT_TRUE(run.isDone()) << c.what;
        }
        a.mac.wait(2);
        EXPECT_EQ(a.model->lastError.get(),
                  std::optional<std::string>("The operation couldn\u2019t be completed. (cancelled)")) << c.what;
        EXPECT_FALSE(a.model->status.get()) << c.what;
        EXPECT_EQ(a.logLines("arrange: The operation couldn\u2019t be completed. (cancelled)").size(), 1u) << c.what;
        // The first drag is posted before its settling wait finds the task cancelled.
        EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 1) << c.what;
        EXPECT_EQ(a.logLines("arrange: round").size(), 1u) << c.what;
        EXPECT_FALSE(a.model->isBusy.get()) << c.what;
        EXPECT_FALSE(a.model->mouseGate.isEngaged()) << c.what;
        EXPECT_FALSE(a.model->canUndo()) << c.what;
        EXPECT_FALSE(a.model->isDirty()) << c.what << ": the edit gives way to the order read";
        EXPECT_EQ(a.movableNames(), a.menuBar()) << c.what;
        EXPECT_NE(a.menuBar(), before) << c.what << ": the drag in flight was made";
    }
}

// The first drawn item wanted at the far left, left of a hidden one under the application
// menus: no drawn place keeps that order, so the run fails before any event is posted, naming
// the item the user moved (not the hidden ones in its way), and the edit stays.
TEST(ArrangeApply, AnItemIsNeverDroppedNextToAHiddenOne) {
    auto scenario = withoutNotch();
    double itemsWidth = 0;
    for (const auto& apps : {scenario.apps, vmac::defaultSystemApps(scenario.osMajor)})
        for (const auto& app : apps)
            for (const auto& item : app.items) itemsWidth += item.width;
    scenario.display.width = 8 + itemsWidth + 1;
    ArrangeMac a(scenario);
    auto& m = a.mac.machine();
    ASSERT_FALSE(m.windowServer().statusSlots().front().onScreen);
    a.reload();
    auto names = a.movableNames();
    ASSERT_GE(names.size(), 3u);
    auto rows = a.model->movable();
    ASSERT_FALSE(rows.front().isOnScreen);
    auto drawn = std::find_if(rows.begin(), rows.end(), [](const ArrangeEntry& e) { return e.isOnScreen; });
    ASSERT_NE(drawn, rows.end());
    const std::string movedItem = drawn->name;
    const std::string refusal = "macOS won't let \u201C" + movedItem +
                                "\u201D be dropped among items hidden behind the app menus. Place it next to an item "
                                "that is drawn instead.";
    auto wanted = names;
    auto at = wanted.begin() + (drawn - rows.begin());
    std::rotate(wanted.begin(), at, at + 1);
    a.want(wanted);
    {
        auto in = a.mac.inGuest();
        EXPECT_EQ(a.model->planText().value_or(""), refusal);
    }

    std::vector<base::Point> posted;
    std::uint64_t tap = 0;
    {
        auto in = a.mac.inMachine();
        vmac::TapRecord t;
        t.context = m.systemContext();
        t.mask = ~platform::CGEventMask{0};
        t.callback = [&](platform::CGEventType, const platform::CGEvent& e) -> std::optional<platform::CGEvent> {
            if (e.sourceUserData == kSyntheticEventMarker) posted.push_back(e.location);
            return e;
        };
        tap = m.eventRouter().addTap(t);
        m.eventRouter().setTapEnabled(tap, true);
    }
    a.apply();
    {
        auto in = a.mac.inMachine();
        m.eventRouter().removeTap(tap);
    }
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(m.windowServer().dragsSeen(), 0);
    // No notch on this display: the items are hidden behind the app menus, and said to be.
    EXPECT_EQ(a.model->lastError.get().value_or(""), refusal);
    EXPECT_EQ(a.movableNames(), wanted) << "the edit stays";
}

// The model goes (its owner ended) at each moment of a run while the process lives on: the
// user gets the mouse back at once and exactly once, and the run's frame, resumed or freed
// later, touches nothing of it.
TEST(ArrangeApply, TheModelEndingDuringARunGivesTheMouseBackOnce) {
    enum class Moment { beforeTheFirstDrag, duringADrag, duringTheFinalReread };
    struct Case {
        const char* name;
        Moment moment;
    };
    for (auto c : {Case{"before the first drag", Moment::beforeTheFirstDrag}, Case{"during a drag", Moment::duringADrag},
                   Case{"during the final reread", Moment::duringTheFinalReread}}) {
        ArrangeMac a(withoutNotch());
        a.reload();
        a.want(swappedFirstThree(a.movableNames(), a.menuBar()));
        auto& m = a.mac.machine();
        m.eventRouter().warpPointer({640, 400});
        {
            auto in = a.mac.inGuest();
            runtime::spawn(a.model->apply());
        }
        auto& model = *a.model;
        auto reached = [&] {
            switch (c.moment) {
                case Moment::beforeTheFirstDrag: return model.isBusy.get() && m.windowServer().dragsSeen() == 0;
                case Moment::duringADrag: return model.mouseGate.isEngaged() && m.windowServer().dragsSeen() == 1;
                case Moment::duringTheFinalReread:
                    return model.isBusy.get() && !model.mouseGate.isEngaged() && m.windowServer().dragsSeen() == 2;
            }
            return false;
        };
        auto& loop = m.runtime().loop;
        {
            auto in = a.mac.inMachine();
            loop.runUntil(reached, loop.clock().now() + runtime::seconds(30));
        }
        ASSERT_TRUE(reached()) << c.name;
        {
            auto in = a.mac.inGuest();
            a.busyWatch.reset();
            a.model.reset();
        }
        // A drag under way finishes its events (a button left down would hold the item); the
        // pointer is given back at once otherwise.
        if (c.moment == Moment::duringADrag) a.mac.wait(2);
        else EXPECT_EQ(m.eventRouter().pointer(), (base::Point{640, 400})) << c.name;
        // The user's mouse reaches the screen again, and a pointer moved now stays put while
        // whatever the run left behind runs out.
        platform::CGEvent moved;
        moved.type = platform::CGEventType::mouseMoved;
        moved.location = {300, 300};
        {
            auto in = a.mac.inMachine();
            m.eventRouter().userEvent(moved);
        }
        a.mac.wait(10);
        EXPECT_EQ(m.eventRouter().pointer(), (base::Point{300, 300})) << c.name;
        EXPECT_LE(m.windowServer().dragsSeen(), 2) << c.name << ": no drag after the model went";
    }
}

// The run is busy until the menu bar has been read again: when it turns idle the list already
// shows the order it reached and the message says "Done", and Apply pressed in between starts
// nothing.
TEST(ArrangeApply, StaysBusyUntilTheMenuBarIsReadAgain) {
    ArrangeMac a(withoutNotch());
    a.reload();
    auto wanted = swappedFirstThree(a.movableNames(), a.menuBar());
    a.want(wanted);
    std::vector<std::string> listWhenIdle;
    std::optional<std::string> messageWhenIdle;
    bool gateDownWhileBusy = false;
    {
        auto in = a.mac.inGuest();
        runtime::spawn(a.model->apply());
    }
    auto& loop = a.mac.machine().runtime().loop;
    {
        auto in = a.mac.inMachine();
        loop.runUntil([&] { return a.model->isBusy.get(); }, loop.clock().now() + runtime::seconds(5));
        loop.runUntil(
            [&] {
                return gateDownWhileBusy = a.model->isBusy.get() && !a.model->mouseGate.isEngaged() &&
                                           a.mac.machine().windowServer().dragsSeen() == 2;
            },
            loop.clock().now() + runtime::seconds(30));
    }
    ASSERT_TRUE(gateDownWhileBusy) << "the drags are over, the reread still runs";
    {
        auto in = a.mac.inGuest();
        runtime::spawn(a.model->apply());  // refused: the run is still on
    }
    {
        auto in = a.mac.inMachine();
        loop.runUntil([&] { return !a.model->isBusy.get(); }, loop.clock().now() + runtime::seconds(30));
    }
    listWhenIdle = a.movableNames();
    messageWhenIdle = a.model->status.get();
    EXPECT_EQ(listWhenIdle, wanted);
    EXPECT_EQ(messageWhenIdle, std::optional<std::string>("Done"));
    a.mac.wait(5);
    EXPECT_EQ(std::count(a.busySeen.begin(), a.busySeen.end(), true), 1) << "one run only";
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 2);
}

namespace {

std::vector<std::string> moved(std::vector<std::string> names, const std::string& name, std::size_t to) {
    names.erase(std::find(names.begin(), names.end(), name));
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(to), name);
    return names;
}

std::size_t indexIn(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

}  // namespace

// An item that is not drawn cannot be grabbed, and nothing can be dropped next to it: an order
// that needs either fails before any drag with the reason, and the edit stays in the list.
TEST(ArrangeApply, AnOrderNeedingAHiddenItemMovedFailsBeforeAnyDragAndKeepsTheEdit) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* nextTo;  // the rightmost hidden item goes directly right of this one, or to the far right
        const char* reason;  // after the item's name
    };
    const Case cases[] = {
        {"classic: a hidden item above Wi-Fi", "default", "Wi\u2011Fi",
         "\u201D be dragged while hidden behind the notch. Move other items around it instead, or arrange on a "
         "display without a notch."},
        {"modern: a hidden item to the top", "modern", "",
         "\u201D be dragged while in the menu bar's hidden overflow (\u00BB). Move other items around it instead."},
    };
    for (const auto& c : cases) {
        ArrangeMac a(scenarioNamed(c.scenario));
        a.reload();
        auto names = a.movableNames();
        std::string hidden;
        for (auto& e : a.model->movable())
            if (!e.isOnScreen) hidden = e.name;
        ASSERT_FALSE(hidden.empty()) << c.name;
        ASSERT_LT(indexIn(names, hidden), names.size()) << c.name;
        std::vector<std::string> wanted;
        if (std::string(c.nextTo).empty()) {
            wanted = moved(names, hidden, names.size() - 1);
        } else {
            auto without = names;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(indexIn(names, hidden)));
            wanted = moved(names, hidden, indexIn(without, c.nextTo) + 1);
        }
        a.want(wanted);
        a.apply();
        EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 0) << c.name;
        auto error = a.model->lastError.get().value_or("");
        EXPECT_EQ(error, "macOS won't let \u201C" + hidden + c.reason) << c.name;
        EXPECT_FALSE(a.model->status.get()) << c.name << ": not \"Done\"";
        EXPECT_EQ(a.movableNames(), wanted) << c.name << ": the edit stays";
    }
}

// The editor's explanation and the tooltip of a row not drawn say where hidden items are: behind
// the notch, behind the app menus on a display without one, or in the modern overflow.
TEST(ArrangeEditor, TextsSayWhereHiddenItemsAre) {
    struct Case {
        const char* what;
        vmac::Scenario scenario;
        HiddenPlace hidden;
        const char* explanation;
        const char* tooltip;
    };
    const Case cases[] = {
        {"classic with a notch", scenarioNamed("default"), HiddenPlace::notch,
         "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. macOS won't let an item "
         "hidden behind the notch be dragged, but other items can still be placed around it.",
         "Hidden behind the notch: macOS never draws this item, so it can't be dragged. Other items can still be "
         "placed around it."},
        {"classic without a notch", withoutNotch(), HiddenPlace::appMenus,
         "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. macOS won't let an item "
         "hidden behind the app menus be dragged, but other items can still be placed around it.",
         "Hidden behind the app menus: macOS never draws this item, so it can't be dragged. Other items can still "
         "be placed around it."},
        {"modern", scenarioNamed("modern"), HiddenPlace::overflow,
         "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. Items macOS has moved "
         "into its hidden overflow (the \u00BB button) can't be dragged and have no order of their own, but other "
         "items can still be placed around them.",
         "In macOS's hidden overflow (\u00BB): macOS doesn't draw this item, so it can't be dragged. Other items "
         "can still be placed around it."},
    };
    for (const auto& c : cases) {
        ArrangeMac a(c.scenario);
        auto in = a.mac.inGuest();
        const auto& path = a.model->path();
        EXPECT_EQ(path.hiddenPlace(), c.hidden) << c.what;
        EXPECT_STREQ(path.arrangeExplanation(), c.explanation) << c.what;
        EXPECT_STREQ(path.hiddenTooltip(), c.tooltip) << c.what;
    }
}

// A pending edit is carried onto a menu bar that changed underneath (an application quit), and
// the Undo a run offers stays through readings, also of a menu bar changed for another reason.
TEST(ArrangeEditor, AnEditAndAnUndoFollowTheMenuBar) {
    ArrangeMac a(withoutNotch());
    a.reload();
    auto names = a.movableNames();
    ASSERT_GE(names.size(), 4u);
    auto wanted = names;
    std::rotate(wanted.begin(), wanted.end() - 1, wanted.end());  // the rightmost item to the far left
    a.want(wanted);
    const std::string leaving = wanted[1];
    ASSERT_TRUE(a.mac.machine().processTable().quitApp(bundleOfRow(a, leaving)));
    a.reload();
    auto carried = wanted;
    carried.erase(carried.begin() + 1);
    EXPECT_EQ(a.movableNames(), carried) << "the edit carried onto the new order";
    EXPECT_TRUE(a.model->isDirty());
    EXPECT_EQ(a.model->planText(), std::optional<std::string>("1 move"));

    a.apply();
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
    EXPECT_EQ(a.menuBar(), carried);
    EXPECT_TRUE(a.model->canUndo());
    a.reload();
    EXPECT_TRUE(a.model->canUndo()) << "a reading of the same order keeps it";
    ASSERT_TRUE(a.mac.machine().processTable().quitApp(bundleOfRow(a, carried[2])));
    a.reload();
    EXPECT_TRUE(a.model->canUndo()) << "a reading of a changed menu bar keeps it, to be carried onto it";
}

// Undo puts back the order before the run with the fewest drags.
TEST(ArrangeEditor, UndoRestoresTheOrderBeforeTheRun) {
    ArrangeMac a(withoutNotch());
    a.reload();
    const auto before = a.menuBar();
    auto wanted = swappedFirstThree(a.movableNames(), before);
    a.want(wanted);
    a.apply();
    ASSERT_EQ(a.menuBar(), wanted);
    const auto drags = a.mac.machine().windowServer().dragsSeen();
    a.run(a.model->undo());
    EXPECT_EQ(a.menuBar(), before);
    EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen() - drags, 2) << "reversing three back keeps one of them";
}

namespace {

// The rightmost five movable items (all drawn, on both paths) reversed: four drags.
std::vector<std::string> rightmostFiveReversed(std::vector<std::string> names) {
    std::reverse(names.end() - 5, names.end());
    return names;
}

vmac::Scenario hostile(const char* base, bool hungAndSlow, double agentMs) {
    auto s = scenarioNamed(base);
    for (auto& app : s.apps) {
        if (hungAndSlow && app.name == "Tunes") app.hang = true;
        if (hungAndSlow && app.name == "Weatherly") app.latencyMs = 700;
    }
    if (agentMs > 0) {
        s.systemItems = vmac::defaultSystemApps(s.osMajor);
        s.defaultSystemItems = false;
        for (auto& app : s.systemItems)
            if (app.bundleId == "com.apple.MenuBarAgent") app.latencyMs = agentMs;
    }
    return s;
}

}  // namespace

// An application that never answers beside one that answers after 700 ms, or a menu bar agent
// that takes 100 ms an answer (some 80 answers a layout): the reads of a run ask none of them, so
// the gate holds the pointer for the drags and their checks only, never near its bound, and
// the run ends "Done" with the fewest drags.
TEST(ArrangeApply, SlowAndHungApplicationsDoNotHoldThePointer) {
    struct Case {
        const char* what;
        vmac::Scenario scenario;
    };
    const Case cases[] = {
        {"27: Tunes hung, Weatherly in 700 ms", hostile("modern", true, 0)},
        {"26: Tunes hung, Weatherly in 700 ms", hostile("default", true, 0)},
        {"27: the menu bar agent in 100 ms", hostile("modern", false, 100)},
    };
    for (const auto& c : cases) {
        ArrangeMac a(c.scenario);
        a.reload();
        auto wanted = rightmostFiveReversed(a.movableNames());
        a.want(wanted);
        a.mac.machine().eventRouter().warpPointer({640, 400});
        a.apply();
        EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Done"))
            << c.what << ": " << a.model->lastError.get().value_or("");
        EXPECT_EQ(a.movableNames(), wanted) << c.what;
        ASSERT_TRUE(a.model->lastRun()) << c.what;
        EXPECT_EQ(a.model->lastRun()->drags, 4) << c.what;
        // A drag and its check take 1.27 s; at most three follow each other in one hold.
        EXPECT_LT(a.model->lastRun()->longestHold, 4.0) << c.what;
        EXPECT_TRUE(a.logLines("mousegate: released at its bound").empty()) << c.what;
        EXPECT_EQ(a.mac.machine().eventRouter().pointer(), (base::Point{640, 400})) << c.what;
    }
}

// Drags that outlast the gate's bound (here made shorter than one drag): each engagement lets go
// at the bound and puts the pointer back, the run goes on after the user had the pointer a
// moment, and when the next drag outlasts it too the run stops, saying why and how far it got.
TEST(ArrangeApply, TheGateLetsGoAtItsBound) {
    ArrangeMac a(withoutNotch());
    a.reload();
    auto wanted = rightmostFiveReversed(a.movableNames());
    a.want(wanted);
    {
        auto in = a.mac.inGuest();
        a.model->mouseGate.setMaxHold(0.6);
    }
    a.mac.machine().eventRouter().warpPointer({640, 400});
    a.apply();
    EXPECT_EQ(a.model->lastError.get(),
              std::optional<std::string>("Stopped after 2 of 4 moves: macOS took too long to take the drags, so the "
                                         "pointer is yours again. The list shows the real order now."));
    EXPECT_EQ(a.logLines("mousegate: released at its bound").size(), 2u);
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 2);
    ASSERT_TRUE(a.model->lastRun());
    EXPECT_LE(a.model->lastRun()->longestHold, 0.61);
    EXPECT_FALSE(a.model->mouseGate.isEngaged());
    EXPECT_EQ(a.mac.machine().eventRouter().pointer(), (base::Point{640, 400}));
    EXPECT_EQ(a.movableNames(), a.menuBar()) << "the list shows the real order";
    EXPECT_TRUE(a.model->canUndo()) << "the two moves made can be undone";
}

// Escape, or Command-period, while a drag is under way: the gate lets go at once and the
// pointer is back; the drag finishes its events, no other follows, the list is read again, the
// message says how far the run got, and Undo is offered for the move made.
TEST(ArrangeApply, EscapeAndCommandPeriodStopTheRun) {
    struct Case {
        const char* what;
        std::uint16_t keyCode;
        const char* characters;
        std::uint64_t flags;
    };
    const Case cases[] = {
        {"escape", platform::kVK_Escape, "\x1b", 0},
        {"command-period", 47, ".", platform::kCGEventFlagMaskCommand},
    };
    for (const auto& c : cases) {
        ArrangeMac a(withoutNotch());
        a.reload();
        a.want(rightmostFiveReversed(a.movableNames()));
        auto& m = a.mac.machine();
        m.eventRouter().warpPointer({640, 400});
        {
            auto in = a.mac.inGuest();
            runtime::spawn(a.model->apply());
        }
        auto& loop = m.runtime().loop;
        {
            auto in = a.mac.inMachine();
            loop.runUntil([&] { return m.windowServer().dragsSeen() == 1; }, loop.clock().now() + runtime::seconds(30));
            ASSERT_TRUE(a.model->mouseGate.isEngaged()) << c.what;
            platform::CGEvent key;
            key.type = platform::CGEventType::keyDown;
            key.keyCode = c.keyCode;
            key.characters = c.characters;
            key.flags = c.flags;
            m.eventRouter().userEvent(key);
            EXPECT_FALSE(a.model->mouseGate.isEngaged()) << c.what << ": the gate lets go at once";
            EXPECT_EQ(m.eventRouter().pointer(), (base::Point{640, 400})) << c.what;
            loop.runUntil([&] { return !a.model->isBusy.get(); }, loop.clock().now() + runtime::seconds(30));
        }
        EXPECT_EQ(a.model->status.get(), std::optional<std::string>("Stopped after 1 of 4 moves.")) << c.what;
        EXPECT_FALSE(a.model->lastError.get()) << c.what;
        EXPECT_EQ(m.windowServer().dragsSeen(), 1) << c.what;
        EXPECT_EQ(a.movableNames(), a.menuBar()) << c.what << ": the list shows the real order";
        EXPECT_TRUE(a.model->canUndo()) << c.what;
        EXPECT_EQ(m.eventRouter().pointer(), (base::Point{640, 400})) << c.what;
    }
}

// Version 27, Cloudy among four moves. Its element gone just after Apply while the system still
// draws it: the run knows its window from the last reading, moves it, and it stays listed. Its
// item taken off the menu bar instead, its application still running: the others are moved and
// the run says what it could not do.
TEST(ArrangeApply, AnItemThatStopsAnsweringIsPlacedByItsWindowOrNamed) {
    struct Case {
        const char* what;
        bool itemLeaves;
        const char* message;
    };
    const Case cases[] = {
        {"its element gone, still drawn", false, "Done"},
        {"its item gone, its application running", true, "Done, except Cloudy: it stopped answering."},
    };
    for (const auto& c : cases) {
        ArrangeMac a(scenarioNamed("modern"));
        a.reload();
        auto wanted = rightmostFiveReversed(a.movableNames());
        ASSERT_NE(std::find(wanted.end() - 5, wanted.end(), "Cloudy"), wanted.end()) << c.what;
        a.want(wanted);
        auto& m = a.mac.machine();
        std::uint32_t cloudy = 0;
        for (auto& s : m.windowServer().statusSlots())
            if (s.setup.description == "Cloudy") cloudy = s.id;
        ASSERT_NE(cloudy, 0u);
        {
            auto in = a.mac.inMachine();
            double now = m.secondsSinceBoot();
            if (c.itemLeaves) m.windowServer().removeStatusSlot(cloudy);
            else m.windowServer().updateStatusSlot(cloudy, [now](vmac::StatusSlot& s) { s.setup.goneAt = now; });
        }
        a.apply();
        EXPECT_EQ(a.model->status.get(), std::optional<std::string>(c.message))
            << c.what << ": " << a.model->lastError.get().value_or("");
        auto listed = a.movableNames();
        bool cloudyListed = std::find(listed.begin(), listed.end(), "Cloudy") != listed.end();
        EXPECT_EQ(cloudyListed, !c.itemLeaves) << c.what << ": listed while it is drawn";
        if (!c.itemLeaves) {
            EXPECT_EQ(a.model->lastRun()->drags, 4) << c.what;
            EXPECT_EQ(listed, wanted) << c.what;
        }
    }
}

// Cloudy put among the hidden items: the refusal names Cloudy, the one item the user moved, and
// none of the hidden items it would stand between.
TEST(ArrangeApply, ARefusalNamesOnlyTheItemsTheUserMoved) {
    struct Case {
        const char* what;
        const char* scenario;
        const char* refusal;
    };
    const Case cases[] = {
        {"classic, behind the notch", "default",
         "macOS won't let \u201CCloudy\u201D be dropped among items hidden behind the notch. Place it next to an item "
         "that is drawn instead."},
        {"modern, in the overflow", "modern",
         "macOS won't let \u201CCloudy\u201D be dropped among the items in the menu bar's hidden overflow (\u00BB). "
         "Place it next to an item that is drawn instead."},
    };
    for (const auto& c : cases) {
        ArrangeMac a(scenarioNamed(c.scenario));
        a.reload();
        auto rows = a.model->movable();
        ASSERT_GE(rows.size(), 3u);
        ASSERT_FALSE(rows[0].isOnScreen || rows[1].isOnScreen) << c.what;
        auto wanted = moved(a.movableNames(), "Cloudy", 1);
        a.want(wanted);
        {
            auto in = a.mac.inGuest();
            EXPECT_EQ(a.model->planText(), std::optional<std::string>(c.refusal)) << c.what;
        }
        a.apply();
        EXPECT_EQ(a.model->lastError.get(), std::optional<std::string>(c.refusal)) << c.what;
        EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), 0) << c.what;
        EXPECT_EQ(a.movableNames(), wanted) << c.what << ": the edit stays";
    }
}

// Undo stays through a refused run and a reading, and still puts back the order before the run
// that moved something; then the button redoes.
TEST(ArrangeEditor, UndoStaysThroughRunsThatMoveNothing) {
    ArrangeMac a(scenarioNamed("default"));
    a.reload();
    const auto before = a.menuBar();
    auto wanted = rightmostFiveReversed(a.movableNames());
    a.want(wanted);
    a.apply();
    ASSERT_EQ(a.model->status.get(), std::optional<std::string>("Done"));
    ASSERT_TRUE(a.model->canUndo());

    // A hidden item wanted above Wi-Fi: refused before any drag.
    std::string hidden;
    for (auto& e : a.model->movable())
        if (!e.isOnScreen) hidden = e.name;
    ASSERT_FALSE(hidden.empty());
    a.want(moved(a.movableNames(), hidden, a.movableNames().size() - 1));
    const auto drags = a.mac.machine().windowServer().dragsSeen();
    a.apply();
    EXPECT_TRUE(a.model->lastError.get());
    EXPECT_EQ(a.mac.machine().windowServer().dragsSeen(), drags);
    EXPECT_TRUE(a.model->canUndo()) << "a refused run keeps Undo";
    {
        auto in = a.mac.inGuest();
        a.model->desired = a.model->entries.get();
    }
    a.reload();
    EXPECT_TRUE(a.model->canUndo()) << "a reading keeps it";
    EXPECT_FALSE(a.model->undoIsRedo.get());

    a.run(a.model->undo());
    EXPECT_EQ(a.menuBar(), before);
    EXPECT_TRUE(a.model->canUndo());
    EXPECT_TRUE(a.model->undoIsRedo.get()) << "after an Undo the button redoes";
}
