/*
 * Runs Kestrune on a virtual Mac to check what a launch does to preferences, prompts, permissions
 * and the shortcut, and that it can end at awkward moments. Most tests go through Mac, which holds
 * the machine unbooted so that the scenario and preferences can be set first; launch then boots it
 * and runs a script of waits, presses and dumps. Results are mostly read from the machine's side,
 * in its defaults, opened URLs, process table and log, so they can be compared across a relaunch.
 * The two tests of endings use a fixture that boots at once and advance its time themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "app/Permissions.h"
#include "platform/System.h"
#include "settings/SettingsStore.h"
#include "support/VirtualMacFixture.h"
#include "vmac/Accessibility.h"
#include "vmac/Guest.h"
#include "vmac/GuestSystem.h"
#include "vmac/appkit/AppKit.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

// Names both the preferences domain that the tests read and the application that quitApp ends.
constexpr const char* kDomain = "org.kestrune.Kestrune";
constexpr const char* kOwnPosition = "NSStatusItem Preferred Position Kestrune.main";
constexpr const char* kOwnVisible = "NSStatusItem Visible Kestrune.main";
// A launch must remove all of these. They come in pairs, a position and a visibility, and a test
// below picks the type of the stored value by looking for "Visible" in the key.
const std::vector<std::string> kRetiredKeys = {
    "NSStatusItem Preferred Position Kestrune.divider", "NSStatusItem Visible Kestrune.divider",
    "NSStatusItem Preferred Position Kestrune.spacer",  "NSStatusItem Visible Kestrune.spacer",
    "NSStatusItem Preferred Position Kestrune.spacer2", "NSStatusItem Visible Kestrune.spacer2",
};

// The prompts are compared word for word, so a change of wording in Kestrune has to be repeated in
// these texts.
const std::string kOnboardingMessage = "Kestrune needs Accessibility access";
const std::string kOnboardingText =
    "Kestrune uses Accessibility to find each app's menu bar item and open its menu on your behalf \u2014 that is "
    "how items hidden behind the notch become reachable. It never reads window contents or keystrokes.\n\n"
    "Click Open System Settings, then turn on Kestrune in the Accessibility list.";
const std::string kScreenRecordingMessage = "Kestrune works best with Screen Recording";
const std::string kScreenRecordingText =
    "Screen Recording lets the picker show the real menu bar icons, exactly as they appear in the menu bar. Without "
    "it, it can only show generic app icons.\n\nKestrune only captures the tiny menu bar items themselves \u2014 "
    "never your screen or windows. The app relaunches once the permission is granted.";

// A machine with Kestrune installed but not yet started: the test boots it inside a script,
// so that a prompt shown while launching waits for the script's presses.
struct Mac {
    explicit Mac(const std::function<void(vmac::Scenario&)>& change = {}, std::function<int()> program = &applicationMain)
        : fixture(scenarioWith(change), std::move(program), /*boot=*/false) {}

    // Static because it runs in the initialiser of fixture, before the object has a usable member.
    // An empty change leaves the default scenario as it is.
    static vmac::Scenario scenarioWith(const std::function<void(vmac::Scenario&)>& change) {
        auto scenario = scenarioNamed("default");
        if (change) change(scenario);
        return scenario;
    }

    // Boots, then runs the script while Kestrune launches; fails the test if the script fails.
    void launch(const std::string& script) {
        fixture.machine().boot();
        run(script);
    }
    void run(const std::string& script) {
        // A failing ASSERT_TRUE leaves only this function, not the test that called it, so later
        // checks still run and may fail as a consequence.
        auto error = fixture.run(script);
        ASSERT_TRUE(error) << error.error();
    }
    // The JSON lines the script's dumps printed, in order.
    std::vector<nlohmann::json> dumps() { return fixture.takeDumps(); }
    // An absent key gives nullopt, which the tests keep apart from a stored false.
    std::optional<base::Value> preference(const std::string& key) { return fixture.machine().systemServices().defaults().get(kDomain, key); }
    void setPreference(const std::string& key, base::Value value) {
        fixture.machine().systemServices().defaults().set(kDomain, key, std::move(value));
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        std::istringstream in(fixture.readFile("Library/Logs/Kestrune.log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Ended guests are counted as well as running ones, so a single relaunch raises this from 1 to
    // 2.
    int guestCount() { return static_cast<int>(fixture.machine().processTable().guests().size()); }

    VirtualMacFixture fixture;
};

// "HH:mm:ss.SSS " and then the message.
bool isStampedLine(const std::string& line, const std::string& message) {
    // Each 0 stands for any digit and the other characters must match as they are: "09:41:00.000 "
    // fits, "9:41:00.0000 " does not.
    const std::string shape = "00:00:00.000 ";
    // Comes first because the loop indexes line by the length of shape. It also rejects a line
    // with anything after the message.
    if (line.size() != shape.size() + message.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
    return line.compare(shape.size(), std::string::npos, message) == 0;
}

// The form in which "dump alert" prints an open alert, buttons in order. With no alert open the
// dump is {"alert": null}.
nlohmann::json alertJSON(const std::string& message, const std::string& informative,
                         const std::vector<std::string>& buttons) {
    return {{"alert", {{"message", message}, {"informative", informative}, {"buttons", buttons}}}};
}

}  // namespace

TEST(Startup, FreshHomeLaunchesAsAnAccessoryAndPreparesItsStatusItem) {
    Mac mac;
    // Made before boot, because the line checked below is the first one that the launch writes.
    std::filesystem::create_directories(mac.fixture.home() + "/Library/Logs");
    mac.launch("wait 2\n");

    auto* guest = mac.fixture.guest();
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->system().application().activationPolicy(), platform::ActivationPolicy::accessory);

    auto log = mac.logLines();
    ASSERT_FALSE(log.empty());
    // ax and sr report the permissions of the default scenario: Accessibility granted, Screen
    // Recording not.
    EXPECT_TRUE(isStampedLine(log[0], "launch: bundle=/Applications/Kestrune.app ax=true sr=false")) << log[0];

    auto position = mac.preference(kOwnPosition);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->asInt(), 1);
    auto visible = mac.preference(kOwnVisible);
    ASSERT_TRUE(visible);
    EXPECT_EQ(visible->asBool(), true);
    for (const auto& key : kRetiredKeys) EXPECT_FALSE(mac.preference(key)) << key;
    EXPECT_FALSE(mac.preference(kSettingsDefaultsKey)) << "nothing assigned, nothing saved";
}

TEST(Startup, EveryLaunchResetsTheOwnItemKeysAndRemovesRetiredOnes) {
    Mac mac;
    // 412.5 and false differ from the 1 and true that a launch writes, so the checks cannot pass
    // on values left untouched.
    mac.setPreference(kOwnPosition, 412.5);
    mac.setPreference(kOwnVisible, false);
    for (const auto& key : kRetiredKeys) mac.setPreference(key, key.find("Visible") != std::string::npos ? base::Value(true) : base::Value(300));
    // Shares its prefix with the retired keys but belongs to another item, so a removal that went
    // by prefix would be caught here.
    mac.setPreference("NSStatusItem Preferred Position com.example.other", 250);
    mac.launch("wait 1\n");

    EXPECT_EQ(mac.preference(kOwnPosition)->asInt(), 1);
    EXPECT_EQ(mac.preference(kOwnVisible)->asBool(), true);
    for (const auto& key : kRetiredKeys) EXPECT_FALSE(mac.preference(key)) << key;
    EXPECT_TRUE(mac.preference("NSStatusItem Preferred Position com.example.other")) << "other items' keys stay";
}

// Accessibility takes precedence: while it is missing the onboarding appears whatever the Screen
// Recording flag says. That flag matters only in the rows where Accessibility is granted and
// Screen Recording is not.
TEST(Startup, ShowsAtMostOneFirstRunPrompt) {
    struct Case {
        const char* what;
        bool accessibility, screenRecording, askedBefore;
        nlohmann::json alert;
    };
    const Case cases[] = {
        {"no Accessibility: the onboarding", false, false, false,
         alertJSON(kOnboardingMessage, kOnboardingText, {"Open System Settings", "Later"})},
        {"no Accessibility, even if asked for Screen Recording", false, false, true,
         alertJSON(kOnboardingMessage, kOnboardingText, {"Open System Settings", "Later"})},
        {"Accessibility, no Screen Recording, never asked", true, false, false,
         alertJSON(kScreenRecordingMessage, kScreenRecordingText, {"Allow Screen Recording", "Not Now"})},
        {"Accessibility, no Screen Recording, asked before", true, false, true, {{"alert", nullptr}}},
        {"both granted", true, true, false, {{"alert", nullptr}}},
    };
    for (const auto& c : cases) {
        Mac mac([&](vmac::Scenario& s) {
            s.accessibility = c.accessibility;
            s.screenRecording = c.screenRecording;
        });
        // Has to be stored before launch boots the machine, since it stands for an earlier run
        // that already asked.
        if (c.askedBefore) mac.setPreference(kAskedScreenRecordingKey, true);
        // Nothing is pressed, so a prompt shown while launching is still open when the dump is
        // taken.
        mac.launch("wait 2\ndump alert\n");
        auto dumps = mac.dumps();
        ASSERT_EQ(dumps.size(), 1u) << c.what;
        EXPECT_EQ(dumps[0], c.alert) << c.what;
        EXPECT_FALSE(mac.preference(kHintedHiddenIconKey)) << c.what;
    }
}

TEST(Startup, OnboardingOpensTheAccessibilityPaneOrNothingAndReturnsAtEveryLaunch) {
    // prompts counts the system's own Accessibility prompts and opened lists the URLs handed to
    // the machine. "Later" must cause neither.
    struct Case { const char* button; int prompts; std::vector<std::string> opened; };
    const Case cases[] = {
        {"Open System Settings", 1, {kAccessibilityPaneURL}},
        {"Later", 0, {}},
    };
    for (const auto& c : cases) {
        Mac mac([](vmac::Scenario& s) { s.accessibility = false; });
        mac.launch(std::string("wait 1\npress \"") + c.button + "\"\nwait 1\ndump alert\n");
        EXPECT_EQ(mac.dumps().at(0), nlohmann::json({{"alert", nullptr}})) << c.button;
        EXPECT_EQ(mac.fixture.guest()->system().simAccessibility().promptsShown(), c.prompts) << c.button;
        EXPECT_EQ(mac.fixture.machine().systemServices().openedURLs(), c.opened) << c.button;
        EXPECT_EQ(mac.guestCount(), 1) << "nothing waits for the grant or relaunches";

        // The next launch asks again: no flag records the onboarding.
        mac.fixture.machine().processTable().terminate(mac.fixture.guest()->pid());
        // Only the process starts anew. The machine keeps its preferences, so a flag that
        // suppressed the onboarding would take effect here.
        mac.fixture.machine().processTable().launchGuest();
        // The dump precedes the press, so it shows the alert of the new launch; pressing Later
        // then closes it in both rows.
        mac.run("wait 1\ndump alert\npress Later\n");
        EXPECT_EQ(mac.dumps().at(0)["alert"]["message"], kOnboardingMessage) << c.button;
    }
}

TEST(Startup, ScreenRecordingPromptIsRecordedBeforeItIsAnsweredAndShownOnce) {
    for (const char* button : {"Not Now", "Allow Screen Recording"}) {
        Mac mac;
        // Looks at the preferences while the prompt is still on screen.
        bool promptOpen = false;
        // Stays empty if the key was absent when the timer ran. A timer that never ran would leave
        // promptOpen false as well, so the two checks together tell these cases apart.
        std::optional<base::Value> askedWhileOpen;
        {
            auto scope = mac.fixture.inMachine();
            // Set before boot to fire at 1.5 s of the machine's time, while the script is still in
            // its first wait of 2 s and has pressed nothing.
            mac.fixture.runtime().loop.after(runtime::seconds(1.5), [&] {
                // Looked up when the timer fires, because no guest exists yet when it is set.
                auto* guest = mac.fixture.guest();
                promptOpen = guest && guest->appKit().alert().has_value();
                askedWhileOpen = mac.preference(kAskedScreenRecordingKey);
            });
        }
        mac.launch(std::string("wait 2\ndump alert\npress \"") + button + "\"\nwait 1\n");
        EXPECT_EQ(mac.dumps().at(0)["alert"]["message"], kScreenRecordingMessage);
        EXPECT_TRUE(promptOpen);
        ASSERT_TRUE(askedWhileOpen) << "set before the prompt is answered";
        EXPECT_EQ(askedWhileOpen->asBool(), true);

        mac.fixture.machine().processTable().terminate(mac.fixture.guest()->pid());
        mac.fixture.machine().processTable().launchGuest();
        mac.run("wait 2\ndump alert\n");
        // Either answer silences the prompt for good, even though Screen Recording is still not
        // granted at this second launch.
        EXPECT_EQ(mac.dumps().at(0), nlohmann::json({{"alert", nullptr}})) << "after " << button;
    }
}

TEST(Startup, ScreenRecordingGrantedInTimeRelaunchesAtTheNextTick) {
    struct Case { const char* what; double grantAfter; bool relaunched; };
    // 119.5 s and 121.5 s lie on either side of the deadline, so the polling must still be running
    // at the first and have stopped by the second.
    const Case cases[] = {
        {"granted after 30 s",                      30,    true},
        {"granted just before the deadline",        119.5, true},
        {"granted after the polling gave up",       121.5, false},
    };
    for (const auto& c : cases) {
        Mac mac;
        std::filesystem::create_directories(mac.fixture.home() + "/Library/Logs");
        mac.launch("wait 1\npress \"Allow Screen Recording\"\n");
        EXPECT_EQ(mac.fixture.machine().systemServices().openedURLs(), std::vector<std::string>{kScreenRecordingPaneURL}) << c.what;
        // The process id tells a relaunch from a process that simply went on, as both leave a
        // guest to look at.
        auto first = mac.fixture.guest()->pid();

        // The 1.4 s after the grant leave room for the next tick of the polling and the start of
        // the new instance, and no more: a slower relaunch fails the checks below.
        mac.run("wait " + std::to_string(c.grantAfter) + "\ngrant screen-recording\nwait 1.4\n");
        ASSERT_NE(mac.fixture.guest(), nullptr) << c.what;
        if (c.relaunched) {
            EXPECT_NE(mac.fixture.guest()->pid(), first) << c.what << ": a new instance within 1.3 s of the grant";
            // An ended process stays in the table, so it can still be asked whether it is running.
            EXPECT_FALSE(mac.fixture.machine().processTable().process(first)->running) << c.what;
            mac.run("wait 1\ndump alert\n");
            EXPECT_EQ(mac.dumps().at(0), nlohmann::json({{"alert", nullptr}})) << c.what;
            std::vector<std::string> launches;
            for (const auto& line : mac.logLines())
                if (line.find(" launch: ") != std::string::npos) launches.push_back(line);
            // Both instances append to the same log, so the first line is from before the grant
            // and the second from the relaunch.
            ASSERT_EQ(launches.size(), 2u) << c.what;
            EXPECT_TRUE(isStampedLine(launches[1], "launch: bundle=/Applications/Kestrune.app ax=true sr=true"))
                << launches[1];
            // The new instance registered its shortcut while the old one still held it.
            auto keys = mac.fixture.machine().eventRouter().hotKeys();
            // Exactly one hot key may remain: the old instance's must go with its process, and
            // that must not take the new one's along.
            ASSERT_EQ(keys.size(), 1u) << c.what;
            EXPECT_EQ(keys[0].owner, mac.fixture.guest()->pid()) << c.what;
            mac.run("key ctrl+alt+cmd+t\nwait 1.5\ndump picker\n");
            EXPECT_TRUE(mac.dumps().at(0)["picker"].value("visible", false)) << c.what << ": the shortcut opens the picker";
        } else {
            // Ten more seconds, so that a relaunch that was merely late would show as well.
            mac.run("wait 10\n");
            EXPECT_EQ(mac.fixture.guest()->pid(), first) << c.what;
            EXPECT_EQ(mac.guestCount(), 1) << c.what;
        }
    }
}

TEST(Permissions, RequestDoesNothingWhenGrantedAndRelaunchesOnlyFromABundleAndOnce) {
    // As ended guests are counted, 2 in guestsAfter means one relaunch; with two requests, 3 would
    // mean that each had relaunched.
    struct Case { const char* what; bool granted; std::string bundlePath; int requests; int guestsAfter; };
    const Case cases[] = {
        {"already granted: nothing opened, no timer", true, "/Applications/Kestrune.app", 1, 1},
        {"a plain executable is not relaunched",      false, "/Users/me/src/kestrune/build/kestrune", 1, 1},
        {"two requests relaunch once",                false, "/Applications/Kestrune.app", 2, 2},
    };
    for (const auto& c : cases) {
        Mac mac([&](vmac::Scenario& s) {
            s.screenRecording = c.granted;
            s.kestrune.bundlePath = c.bundlePath;
        });
        // Keeps the launch from showing its own prompt, so the requests made below are the only
        // ones.
        mac.setPreference(kAskedScreenRecordingKey, true);
        mac.launch("wait 1\n");
        {
            auto scope = mac.fixture.inGuest();
            for (int i = 0; i < c.requests; ++i) Permissions::requestScreenRecordingAndRelaunch(mac.fixture.guest()->system(), kScreenRecordingGrantTimeout);
        }
        // The wait after the grant is long enough for a second relaunch to appear if both requests
        // were to act on it.
        mac.run("wait 5\ngrant screen-recording\nwait 3\n");
        EXPECT_EQ(mac.guestCount(), c.guestsAfter) << c.what;
        auto opened = mac.fixture.machine().systemServices().openedURLs();
        // Each ungranted request opens the pane, even while an earlier one is still waiting: the
        // last row opens two URLs yet relaunches once.
        EXPECT_EQ(opened.size(), c.granted ? 0u : static_cast<std::size_t>(c.requests)) << c.what;
    }
}

TEST(Startup, ShortcutFollowsOnlyChangesOfItsSetting) {
    Mac mac;
    mac.setPreference(kAskedScreenRecordingKey, true);
    mac.launch("wait 1\n");
    auto& machine = mac.fixture.machine();
    auto registered = [&] { return machine.eventRouter().hotKeys().size(); };
    ASSERT_EQ(registered(), 1u) << "the shortcut is registered during launch";
    EXPECT_EQ(machine.eventRouter().hotKeys()[0].keyCode, 17u);
    EXPECT_EQ(machine.eventRouter().hotKeys()[0].modifiers, 0x1900u);
    // The count during normal running is the baseline, so the checks below ask only about the
    // change and not how many handlers there are in total.
    int handlers = machine.eventRouter().hotKeyHandlerCount();

    // Held to the end of the test, because the shared store belongs to the guest and each
    // assignment to it runs Kestrune's reaction.
    auto scope = mac.fixture.inGuest();
    auto& store = SettingsStore::shared();
    // A copy: editing it has no effect until it is assigned back to store.settings, which is the
    // change that Kestrune reacts to.
    Settings s = store.settings;
    s.hotkeyEnabled = false;
    store.settings = s;
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(machine.eventRouter().hotKeyHandlerCount(), handlers - 1) << "the handler goes with the hot key";
    s.showLabels = false;
    store.settings = s;
    // The same settings are saved a second time on purpose. The shortcut is off, and a save that
    // leaves hotkeyEnabled alone must not bring it back.
    store.settings = s;
    EXPECT_EQ(registered(), 0u) << "saving other fields touches nothing";
    s.hotkeyEnabled = true;
    store.settings = s;
    EXPECT_EQ(registered(), 1u);
    // Back to the baseline, so turning the shortcut off and on leaves no extra handler behind.
    EXPECT_EQ(machine.eventRouter().hotKeyHandlerCount(), handlers);
}

// Kestrune quits, or the machine ends, at moments across its launch and first sweeps, while
// scans run on the worker threads: each ends cleanly (the sanitizers watch the workers reading
// what the ending frees), and after a quit the machine goes on.
TEST(Startup, EndingAtAnyMomentOfTheFirstSweepsIsSafe) {
    // Seconds after boot, closer together at the start. At 0 the ending comes before the test has
    // let any further time pass.
    const double moments[] = {0, 0.01, 0.05, 0.2, 0.5, 1, 2, 4};
    for (bool kestruneQuits : {true, false})
        for (double at : moments) {
            std::string name = (kestruneQuits ? "quit after " : "machine ends after ") + std::to_string(at) + " s";
            // Held by pointer so that reset can end the machine at a chosen point in the loop
            // instead of at the end of a scope.
            auto mac = std::make_unique<VirtualMacFixture>(scenarioNamed("default"), &applicationMain);
            mac->wait(at);
            if (kestruneQuits) {
                ASSERT_TRUE(mac->machine().processTable().quitApp(kDomain)) << name;
                // Gives the quit time to complete, since the next check expects no guest at all.
                mac->wait(1);
                EXPECT_EQ(mac->guest(), nullptr) << name << ": Kestrune has ended";
                EXPECT_FALSE(mac->dump("menubar")["menubar"].empty()) << name << ": the machine goes on";
            }
            // When Kestrune has not quit, this is the ending under test, with its process still
            // running. After a quit it takes down a machine that Kestrune has already left.
            mac.reset();
        }
}

// A sweep that went on without a slow application (450 ms an answer, five items) or without the
// menu bar agent's layout (300 ms an answer) leaves its question running: Kestrune quitting or
// the machine ending while it runs, or as its answer comes, is safe, and the machine goes on.
TEST(Startup, EndingWhileALateAnswerIsAwaitedIsSafe) {
    const double moments[] = {2.6, 3, 8, 12.6, 14.9, 15.1};
    // Two scenarios, two ways of ending and six moments make 24 runs, each on a machine of its
    // own.
    for (const char* base : {"default", "modern"})
        for (bool kestruneQuits : {true, false})
            for (double at : moments) {
                std::string name = std::string(base) + (kestruneQuits ? ", quit after " : ", machine ends after ") +
                                   std::to_string(at) + " s";
                auto scenario = scenarioNamed(base);
                // Added to both scenarios, so the modern one has the slow application and the slow
                // agent at once.
                scenario.apps.push_back(testing_support::slowApplication());
                if (std::string(base) == "modern") {
                    // The list with the slow agent takes the place of the default system items
                    // instead of being added to them.
                    scenario.defaultSystemItems = false;
                    scenario.systemItems = testing_support::systemAppsWithASlowAgent();
                }
                auto mac = std::make_unique<VirtualMacFixture>(scenario, &applicationMain);
                mac->wait(at);
                if (kestruneQuits) {
                    ASSERT_TRUE(mac->machine().processTable().quitApp(kDomain)) << name;
                    mac->wait(15);  // past every late answer
                    EXPECT_EQ(mac->guest(), nullptr) << name << ": Kestrune has ended";
                    EXPECT_FALSE(mac->dump("menubar")["menubar"].empty()) << name << ": the machine goes on";
                }
                mac.reset();
            }
}
