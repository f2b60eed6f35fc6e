// A new user's first runs, as a person goes through them on the virtual Mac: the onboarding,
// System Settings on each privacy pane, the switches, the relaunch after Screen Recording, and
// the update check from the status menu.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/TempHome.h"
#include "main/KestruneGuest.h"
#include "support/VirtualMacFixture.h"

using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

// Kestrune installed on a machine that has not booted yet: the test boots it inside a script,
// so that a prompt shown while launching waits for the script's presses.
struct FirstRun {
    explicit FirstRun(vmac::Scenario scenario) : fixture(std::move(scenario), &kestrune::applicationMain, /*boot=*/false) {}

    void launch(const std::string& script) {
        fixture.machine().boot();
        run(script);
    }
    void run(const std::string& script) {
        auto error = fixture.run(script);
        ASSERT_TRUE(error) << error.error();
    }
    // The JSON lines the scripts' dumps printed since the last call, in order.
    std::vector<nlohmann::json> dumps() { return fixture.takeDumps(); }
    std::vector<std::string> launchLines() {
        std::vector<std::string> out;
        std::istringstream in(fixture.readFile("Library/Logs/Kestrune.log"));
        for (std::string line; std::getline(in, line);)
            if (auto at = line.find(" launch: "); at != std::string::npos) out.push_back(line.substr(at + 1));
        return out;
    }
    pid_t guestPid() { return fixture.guest() ? fixture.guest()->pid() : 0; }

    VirtualMacFixture fixture;
};

nlohmann::json paneShown(const std::string& pane, bool on) {
    return {{"pane", pane}, {"rows", {{{"app", "Kestrune"}, {"on", on}}}}};
}

nlohmann::json withoutFrame(nlohmann::json settings) {
    if (settings.is_object()) settings.erase("frame");
    return settings;
}

// The owners of Kestrune's windows (its status item among them) in `dump windows`.
std::set<int> kestrunePids(const nlohmann::json& windows) {
    std::set<int> pids;
    for (const auto& w : windows["windows"])
        if (w["kCGWindowOwnerName"] == "Kestrune") pids.insert(w["kCGWindowOwnerPID"].get<int>());
    return pids;
}

}  // namespace

TEST(FirstRun, OnboardingSwitchesInSystemSettingsAndTheRelaunchEndWithBothPermissions) {
    auto scenario = scenarioNamed("default");
    scenario.accessibility = false;
    scenario.screenRecording = false;
    FirstRun mac(scenario);

    // The onboarding opens System Settings on the Accessibility pane; its switch grants.
    mac.launch(
        "wait 1\ndump alert\npress \"Open System Settings\"\nwait 1\ndump alert\ndump system-settings\n"
        "press \"Kestrune switch\"\nwait 0.5\ndump system-settings\n");
    auto dumps = mac.dumps();
    ASSERT_EQ(dumps.size(), 4u);
    EXPECT_EQ(dumps[0]["alert"]["message"], "Kestrune needs Accessibility access");
    EXPECT_TRUE(dumps[1]["alert"].is_null());
    EXPECT_EQ(withoutFrame(dumps[2]["system-settings"]), paneShown("Accessibility", false));
    EXPECT_EQ(withoutFrame(dumps[3]["system-settings"]), paneShown("Accessibility", true));
    EXPECT_TRUE(mac.fixture.machine().systemServices().accessibilityGranted());
    EXPECT_FALSE(mac.fixture.machine().systemServices().screenRecordingGranted());

    // Quit from the menu and start again by hand: the Screen Recording prompt, once.
    pid_t first = mac.guestPid();
    mac.run("rpress Kestrune\npress \"Quit Kestrune\"\nwait 1\n");
    EXPECT_EQ(mac.guestPid(), 0) << "Kestrune quit";
    mac.fixture.machine().processTable().launchGuest();
    mac.run(
        "wait 1\ndump alert\npress \"Allow Screen Recording\"\nwait 1\ndump system-settings\n"
        "press \"Kestrune switch\"\nwait 2\ndump system-settings\ndump windows\ndump alert\n");
    pid_t second = 0;
    for (const auto& g : mac.fixture.machine().processTable().guests())
        if (g->pid() != first && !second) second = g->pid();
    dumps = mac.dumps();
    ASSERT_EQ(dumps.size(), 5u);
    EXPECT_EQ(dumps[0]["alert"]["message"], "Kestrune works best with Screen Recording");
    EXPECT_EQ(withoutFrame(dumps[1]["system-settings"]), paneShown("Screen Recording", false));
    EXPECT_EQ(withoutFrame(dumps[2]["system-settings"]), paneShown("Screen Recording", true));
    EXPECT_TRUE(dumps[4]["alert"].is_null()) << "the relaunched instance asks nothing";

    // The grant relaunched Kestrune: a third process, the only one with windows now.
    pid_t third = mac.guestPid();
    EXPECT_NE(third, 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_FALSE(mac.fixture.machine().processTable().process(second)->running);
    EXPECT_EQ(kestrunePids(dumps[3]), std::set<int>{third});
    EXPECT_EQ(mac.launchLines(), (std::vector<std::string>{
                                     "launch: bundle=/Applications/Kestrune.app ax=false sr=false",
                                     "launch: bundle=/Applications/Kestrune.app ax=true sr=false",
                                     "launch: bundle=/Applications/Kestrune.app ax=true sr=true",
                                 }));
}

// "Later" on the onboarding, then Accessibility granted at some moment after launch: within 2
// seconds every cell of the picker can be opened, on both paths. What was read while Kestrune
// was not trusted held no application back.
TEST(FirstRun, ALateAccessibilityGrantMakesEveryItemUsableWithinTwoSeconds) {
    struct Case {
        const char* scenario;
        int grantAt;  // seconds after launch
        bool revokedBefore = false;  // granted at 10 s, revoked at 20 s, and granted again
    };
    const Case cases[] = {
        {"default", 5}, {"default", 20}, {"default", 61}, {"default", 127}, {"default", 61, true},
        {"modern", 5},  {"modern", 20},  {"modern", 61},  {"modern", 127},  {"modern", 61, true},
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.scenario) + ", granted at " + std::to_string(c.grantAt) + " s" +
                           (c.revokedBefore ? " after a revocation" : "");
        auto scenario = scenarioNamed(c.scenario);
        scenario.accessibility = false;
        FirstRun mac(scenario);
        std::string before = "wait 1\npress Later\n";
        int at = 1;
        if (c.revokedBefore) {
            before += "wait 9\ngrant accessibility\nwait 10\nrevoke accessibility\n";
            at = 20;
        }
        mac.launch(before + "wait " + std::to_string(c.grantAt - at) + "\ngrant accessibility\nwait 2\ndump picker\nactivate \"Caffeine Cup\"\nwait 0.5\n"
                   "press Kestrune\nwait 0.3\ndump picker\ndump presses\n");
        auto dumps = mac.dumps();
        ASSERT_EQ(dumps.size(), 3u) << what;
        EXPECT_FALSE(dumps[0]["picker"]["visible"].get<bool>()) << what << ": nothing opened it before";
        auto cells = dumps[1]["picker"]["cells"];
        ASSERT_GT(cells.size(), 10u) << what;
        for (const auto& cell : cells) EXPECT_TRUE(cell["enabled"].get<bool>()) << what << ": " << cell["name"];
        auto presses = dumps[2]["presses"];
        ASSERT_EQ(presses.size(), 1u) << what;
        EXPECT_EQ(presses[0]["app"], "Caffeine Cup") << what;
    }
}

TEST(FirstRun, CheckForUpdatesInTheStatusMenuShowsTheServiceAnswer) {
    struct Case {
        const char* what;
        std::string feed;  // the feed file's contents
        std::string message;
        std::string informative;  // empty: not compared
    };
    auto release = [](const std::string& version, const std::string& notes) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Kestrune</title><item>"
               "<title>Kestrune " + version + "</title><version>" + version + "</version><description>" + notes +
               "</description></item></channel></rss>\n";
    };
    const Case cases[] = {
        {"the running version", release("1.0", "The first release."), "You're up to date",
         "Kestrune 1.0 is the newest version."},
        {"a newer version", release("1.2", "Faster sweeps."), "Kestrune 1.2 is available",
         "You have version 1.0.\n\nFaster sweeps."},
        {"a feed that is not XML", "<rss><channel><item>", "Kestrune could not check for updates", ""},
    };
    for (const auto& c : cases) {
        kestrune::testing::TempHome feedFolder;
        kestrune::testing::writeFile(feedFolder.path + "/appcast.xml", c.feed);
        auto scenario = scenarioNamed("default");
        scenario.screenRecording = true;  // no first-run prompt in the way
        scenario.kestrune.updateFeed = "file://" + feedFolder.path + "/appcast.xml";
        FirstRun mac(scenario);
        // What the display draws while the answer is up (it appears about 1.5 s after boot).
        std::optional<vmac::SceneAlert> drawn;
        {
            auto scope = mac.fixture.inMachine();
            mac.fixture.runtime().loop.after(runtime::seconds(1.8), [&] { drawn = mac.fixture.display().scene().alert; });
        }
        mac.launch(
            "wait 1\nrpress Kestrune\nwait 0.3\npress \"Check for Updates\u2026\"\nwait 0.5\ndump alert\n"
            "press OK\nwait 0.5\ndump alert\ndump menu\n");
        ASSERT_TRUE(drawn) << c.what << ": the answer is on the display";
        EXPECT_EQ(drawn->message, c.message) << c.what;
        auto dumps = mac.dumps();
        ASSERT_EQ(dumps.size(), 3u) << c.what;
        EXPECT_EQ(dumps[0]["alert"]["message"], c.message) << c.what;
        EXPECT_EQ(dumps[0]["alert"]["buttons"], nlohmann::json({"OK"})) << c.what;
        if (!c.informative.empty()) EXPECT_EQ(dumps[0]["alert"]["informative"], c.informative) << c.what;
        else EXPECT_NE(dumps[0]["alert"]["informative"].get<std::string>().find("not valid XML"), std::string::npos) << c.what;
        EXPECT_TRUE(dumps[1]["alert"].is_null()) << c.what << ": OK closes it";
        EXPECT_TRUE(dumps[2]["menu"].is_null()) << c.what << ": the menu closed when the item was chosen";
    }
}

// Escape answers each first-launch prompt with the button that does nothing ("Later", "Not
// Now", "OK"): the prompt goes, and nothing is opened.
TEST(FirstRun, EscapeChoosesThePromptsCancelButton) {
    auto hiddenIcon = [] {
        std::ifstream in(KESTRUNE_SOURCE_DIR "/tests/picker/icon-under-notch.json");
        std::stringstream text;
        text << in.rdbuf();
        return *kestrune::wiring::parseKestruneScenario(text.str());
    };
    auto untrusted = scenarioNamed("default");
    untrusted.accessibility = false;
    struct Case {
        const char* what;
        vmac::Scenario scenario;
        std::string message;
    };
    const Case cases[] = {
        {"Accessibility, Later", untrusted, "Kestrune needs Accessibility access"},
        {"Screen Recording, Not Now", scenarioNamed("default"), "Kestrune works best with Screen Recording"},
        {"the hidden icon, OK", hiddenIcon(), "Kestrune's icon is hidden behind the notch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FirstRun first(c.scenario);
        first.launch("wait 2\ndump alert\nkey escape\nwait 1\ndump alert\ndump system-settings\ndump picker\n");
        auto dumps = first.dumps();
        ASSERT_EQ(dumps.size(), 4u);
        ASSERT_TRUE(dumps[0]["alert"].is_object());
        EXPECT_EQ(dumps[0]["alert"]["message"], c.message);
        EXPECT_TRUE(dumps[1]["alert"].is_null()) << dumps[1].dump();
        EXPECT_TRUE(dumps[2]["system-settings"].is_null()) << dumps[2].dump();
        EXPECT_FALSE(dumps[3]["picker"]["visible"].get<bool>());
    }
}
