/*
 * Exercises how the menu bar's layout is found and used, on simulated machines with a chosen major
 * version. The early tests ask a system directly for its mode and menu bar visibility, and check
 * that typed accessibility reads reject values of another type. The snapshot tests build an agent
 * with windows, hosts and buttons, then read it back through MenuBarPath inside offMain with a 0.5
 * s limit. The matching tests need no machine: they hand matchHosts a literal snapshot and compare
 * the resulting map from candidate id to host.
 */
#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "discovery/AXRead.h"
#include "discovery/MenuBarLayout.h"
#include "discovery/MenuBarPath.h"

namespace ML = kestrune::MenuBarLayout;
using base::Rect;
using ML::Candidate;
using ML::Host;
using ML::Snapshot;

TEST(LayoutMode, DecidedPerProcessByMajorVersion) {
    fake::Machine classic(26);
    EXPECT_FALSE(ML::isModern(*classic.system));
    {
        // This machine lives only inside the block, so the last check runs after its destruction
        // and would catch an answer stored globally instead of per system.
        fake::Machine modern(27);
        EXPECT_TRUE(ML::isModern(*modern.system));
    }
    // The other process in the same binary keeps its own answer.
    EXPECT_FALSE(ML::isModern(*classic.system));
}

TEST(LayoutMode, MenuBarVisibility) {
    // Without a name the kCGWindowName key is left out entirely, which differs from a window whose
    // name is empty.
    auto windowServerWindow = [](std::optional<std::string> name, double y) {
        base::Dict w;
        w[platform::kCGWindowOwnerName] = "Window Server";
        if (name) w[platform::kCGWindowName] = *name;
        w[platform::kCGWindowBounds] = base::Dict{{"X", 0.0}, {"Y", y}, {"Width", 1512.0}, {"Height", 37.0}};
        return w;
    };
    // Carries the menu bar's name but another owner, so a lookup that ignored the owner would take
    // it for the real one.
    base::Dict appWindow;
    appWindow[platform::kCGWindowOwnerName] = "Cloudy";
    appWindow[platform::kCGWindowName] = "Menubar";

    struct Case {
        const char* what;
        std::optional<std::vector<base::Dict>> windows;
        bool visible;
    };
    // Missing evidence counts as visible: no list, or no named window of the window server. Once
    // such a named window exists, a "Menubar" at y 0 is required. "Backstop Menubar" shows that a
    // partial name match is not enough, and the "Cursor" case that the search must go past the
    // first named window.
    const Case cases[] = {
        {"no window list", std::nullopt, true},
        {"no named window of the window server", std::vector{windowServerWindow(std::nullopt, -37), appWindow}, true},
        {"menu bar at y 0", std::vector{windowServerWindow("Menubar", 0)}, true},
        {"menu bar moved up", std::vector{windowServerWindow("Menubar", -37)}, false},
        {"other named window only", std::vector{windowServerWindow("Backstop Menubar", 0)}, false},
        {"menu bar at 0 after another named window",
         std::vector{windowServerWindow("Cursor", 0), windowServerWindow("Menubar", 0)}, true},
    };
    for (const auto& c : cases) {
        fake::Machine mac(26);
        // Both window lists get the same content, so the result does not depend on which of them
        // is consulted.
        mac.system->onScreenWindows = c.windows;
        mac.system->windows = c.windows;
        EXPECT_EQ(ML::menuBarIsVisible(*mac.system), c.visible) << c.what;
    }
}

TEST(TypedReads, ValueOfAnotherTypeIsAbsent) {
    fake::Machine mac(26);
    auto app = mac.system->addApp(501, "Cloudy", "com.example.cloudy");
    auto element = app.item(Rect(10, 0, 20, 24), "Cloudy");
    // Puts a size where a point belongs. The attribute is present and readable, as the cgSize read
    // shows, so only the type check can make the cgPoint read come back empty.
    element->attributes["AXPosition"] = fake::size(3, 4);
    platform::AXUIElement handle(element);
    mac.offMain([&] {
        auto& ax = mac.system->accessibility();
        EXPECT_FALSE(kestrune::axValue(ax, handle, "AXPosition", platform::AXValueType::cgPoint));
        EXPECT_TRUE(kestrune::axValue(ax, handle, "AXPosition", platform::AXValueType::cgSize));
        EXPECT_FALSE(kestrune::attribute<std::string>(ax, handle, "AXSize"));
        EXPECT_FALSE(kestrune::attribute<std::string>(ax, handle, "AXTitle"));  // missing
        EXPECT_EQ(kestrune::attribute<std::string>(ax, handle, "AXDescription"), "Cloudy");
        return 0;
    });
}

using fake::Agent;

TEST(LayoutSnapshot, ReadsHostsButtonAndBarHeight) {
    fake::Machine mac(27);
    mac.system->addApp(501, "Cloudy", "com.example.cloudy");
    mac.system->addApp(502, "Notes", "com.example.notes");
    Agent agent(*mac.system);
    // It sits at the origin just as the bar does, so position alone could not rule it out.
    agent.agent.child(agent.agent.app().root, "AXGroup", Rect(0, 0, 10, 10));  // not a window
    agent.window(Rect(200, 300, 400, 300));                                     // a window elsewhere
    // Half a point off the origin on both axes is still accepted as the bar; the next test shows
    // that a full point is not.
    auto bar = agent.window(Rect(0.5, -0.5, 1512, 37));
    agent.host(bar, Rect(1200, 0, 30, 37), 501);
    agent.host(bar, Rect(1100, 0, 40, 0), 502);   // zero height: kept
    agent.host(bar, Rect(1000, 0, 0, 37), 502);   // zero width: left out
    agent.host(bar, Rect(900, 0, 30, 37), std::nullopt);
    agent.button(Rect(850, 0, 30, 37));

    auto snapshot = mac.offMain([&] { return kestrune::MenuBarPath::ofSystem(mac.system)->snapshot(0.5f); });
    ASSERT_TRUE(snapshot);
    // Hosts were added from right to left but come back by ascending x. The one without a process
    // is kept with pid 0, and the button is not listed among them.
    EXPECT_EQ(snapshot->hosts, (std::vector<Host>{{Rect(900, 0, 30, 37), 0},
                                                  {Rect(1100, 0, 40, 0), 502},
                                                  {Rect(1200, 0, 30, 37), 501}}));
    EXPECT_EQ(snapshot->showHiddenButton, Rect(850, 0, 30, 37));
    EXPECT_DOUBLE_EQ(snapshot->barHeight, 37);
}

TEST(LayoutSnapshot, ShapesWithoutSnapshotAndTheLastButton) {
    struct Case {
        const char* what;
        int os;
        bool agent;
        // An empty optional stands for an element whose frame cannot be read, both here and in
        // buttons.
        std::vector<std::optional<Rect>> windows;
        std::vector<std::optional<Rect>> buttons;
        bool hasSnapshot;
        std::optional<Rect> button;
    };
    const Rect bar(0, 0, 1512, 37);
    // An unreadable window is skipped and the search goes on, but an unreadable later button does
    // not fall back to the earlier one at 800: the result is no button.
    const Case cases[] = {
        {"classic system", 26, true, {bar}, {}, false, std::nullopt},
        {"no agent running", 27, false, {}, {}, false, std::nullopt},
        {"window one point right of the origin", 27, true, {Rect(1, 0, 1512, 37)}, {}, false, std::nullopt},
        {"window one point below the origin", 27, true, {Rect(0, 1, 1512, 37)}, {}, false, std::nullopt},
        {"unreadable window then the bar", 27, true, {std::nullopt, bar}, {}, true, std::nullopt},
        {"no button", 27, true, {bar}, {}, true, std::nullopt},
        {"two buttons: the later decides", 27, true, {bar}, {Rect(800, 0, 20, 37), Rect(840, 0, 20, 37)}, true,
         Rect(840, 0, 20, 37)},
        {"later button unreadable", 27, true, {bar}, {Rect(800, 0, 20, 37), std::nullopt}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        fake::Machine mac(c.os);
        if (c.agent) {
            // The builder is gone before the snapshot is taken, so what it creates has to live on
            // in mac.system.
            Agent agent(*mac.system);
            for (const auto& w : c.windows) agent.window(w);
            for (const auto& b : c.buttons) agent.button(b);
        }
        auto snapshot = mac.offMain([&] { return kestrune::MenuBarPath::ofSystem(mac.system)->snapshot(0.5f); });
        EXPECT_EQ(snapshot.has_value(), c.hasSnapshot) << c.what;
        if (snapshot) {
            EXPECT_EQ(snapshot->showHiddenButton, c.button) << c.what;
        }
    }
}

TEST(LayoutSnapshot, SilentAgentGivesNoneWithinItsTimeout) {
    fake::Machine mac(27);
    Agent agent(*mac.system);
    agent.window(Rect(0, 0, 1512, 37));
    agent.agent.app().hang = true;
    double start = mac.now();
    // The 0.5 s limit applies to each read and not to the whole snapshot, so a silent agent costs
    // 2 × 0.5 = 1.0 s.
    EXPECT_FALSE(mac.offMain([&] { return kestrune::MenuBarPath::ofSystem(mac.system)->snapshot(0.5f); }));
    // Two reads time out: the extras bar and the children.
    EXPECT_NEAR(mac.now() - start, 1.0, 1e-6);
}

namespace {

// With the default width the centre is x + 10, and for host below x + 15; the distances in the
// cases rest on these. Mind the argument order: pid comes before x here but after it in host, and
// a swap would still compile.
Candidate candidate(std::uint32_t id, platform::pid_t pid, double x, double width = 20) {
    return {id, pid, Rect(x, 0, width, 24)};
}
Host host(double x, platform::pid_t pid, double width = 30) { return {Rect(x, 0, width, 37), pid}; }

}  // namespace

TEST(MatchHosts, EachRule) {
    struct Case {
        const char* what;
        std::vector<Candidate> candidates;
        Snapshot snapshot;
        // Keyed by candidate id; a candidate that should stay unmatched is simply absent.
        std::map<std::uint32_t, Host> expected;
    };
    // Each snapshot lists hosts, button and bar height. In the button cases the host spans 95 to
    // 125: a button at 126.5 excludes it and one at 127 does not, which puts the widening between
    // 1.5 and 2 points.
    const Case cases[] = {
        {"unknown candidate process is dropped", {candidate(1, 0, 100)}, {{host(95, 7)}, {}, 37}, {}},
        {"host without process is never matched", {candidate(1, 7, 100)}, {{host(95, 0)}, {}, 37}, {}},
        {"hosts of other processes are not used", {candidate(1, 7, 100)}, {{host(95, 8)}, {}, 37}, {}},
        {"host overlapping the widened button is left out, even as the only one",
         {candidate(1, 7, 100)}, {{host(95, 7)}, Rect(126.5, 0, 20, 37), 37}, {}},
        {"host just clear of the widened button is used",
         {candidate(1, 7, 100)}, {{host(95, 7)}, Rect(127, 0, 20, 37), 37}, {{1, host(95, 7)}}},
        {"containment beats distance",
         // Both centres lie inside the wide host; candidate 2's is nearer its centre, but
         // candidate 1 comes first from the left and takes it.
         {candidate(1, 7, 95), candidate(2, 7, 140)},
         {{host(100, 7, 100), host(400, 7)}, {}, 37},
         {{1, host(100, 7, 100)}, {2, host(400, 7)}}},
        {"containment beats a nearer host",
         // Centre 199 lies inside [100, 200] although the narrow host next to it is nearer.
         {candidate(1, 7, 189)},
         {{host(100, 7, 100), host(200, 7, 10)}, {}, 37},
         {{1, host(100, 7, 100)}}},
        {"equal counts pair left to right whatever the distance",
         {candidate(1, 7, 900), candidate(2, 7, 10)},
         {{host(300, 7), host(600, 7)}, {}, 37},
         {{2, host(300, 7)}, {1, host(600, 7)}}},
        {"more candidates than hosts: closest pair first, then the next free one",
         // Host centres 195 and 415; candidate centres 170, 290 and 1010. Candidate 2 is
         // nearer the first host but candidate 1 is nearer still; candidate 3 is out of reach.
         {candidate(1, 7, 160), candidate(2, 7, 280), candidate(3, 7, 1000)},
         {{host(180, 7), host(400, 7)}, {}, 37},
         {{1, host(180, 7)}, {2, host(400, 7)}}},
        {"groups take only their own hosts",
         {candidate(1, 7, 100), candidate(2, 8, 100)},
         {{host(95, 8), host(300, 7)}, {}, 37},
         {{2, host(95, 8)}, {1, host(300, 7)}}},
    };
    for (const auto& c : cases) {
        // The 220 does not restrict pairing by equal counts: there, candidate 2 with centre 20
        // gets the host with centre 315, 295 away. With three candidates for two hosts the
        // distances decide: 25 for candidate 1 beats 95 for candidate 2, which then takes the
        // other host at 125.
        auto got = ML::matchHosts(c.candidates, c.snapshot, 220);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}
