#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Main.h"
#include "support/EndsWithin.h"
#include "support/VirtualMacFixture.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::endsWithin;
using testing_support::scenarioNamed;

namespace {

constexpr const char* kDomain = "org.kestrune.Kestrune";

std::string seconds(double s) { return std::to_string(s); }

}  // namespace

// Kestrune quits, or the machine ends, at moments while one of its queues or its pool work is
// waiting for another process or for the clock: a press in flight on the activator's queue,
// lines on the log's queue, captures on the pool. Each run ends, and after a quit the machine
// goes on without it.
TEST(ProcessEnd, EndingWhileItsQueuesAndCapturesWaitEndsEveryTime) {
    struct Case {
        const char* what;
        bool screenRecording;
        std::string setup;  // run before the moment
        std::vector<double> moments;
    };
    const std::vector<Case> cases = {
        {"a press in flight on the activator's queue", false,
         "wait 3\nactivate \"Cloudy\"\n", {0, 0.001, 0.003, 0.006, 0.02, 0.5}},
        {"lines on the log's queue", false, "", {0, 0.001, 0.01, 0.1}},
        {"captures on the pool while the picker opens", true,
         "wait 3\npress Kestrune\n", {0, 0.002, 0.008, 0.016, 0.03, 0.1}},
    };
    for (const auto& c : cases)
        for (double at : c.moments)
            for (bool quits : {true, false}) {
                std::string what = std::string(c.what) + (quits ? ", quit after " : ", machine ends after ") + seconds(at);
                endsWithin(what, [&] {
                    auto scenario = scenarioNamed("default");
                    scenario.screenRecording = c.screenRecording;
                    auto mac = std::make_unique<VirtualMacFixture>(scenario, &applicationMain);
                    auto before = mac->run(c.setup + "wait " + seconds(at));
                    ASSERT_TRUE(before) << what << ": " << before.error();
                    if (quits) {
                        auto quit = mac->run(std::string("quit ") + kDomain + "\nwait 2");
                        ASSERT_TRUE(quit) << what << ": " << quit.error();
                        EXPECT_EQ(mac->guest(), nullptr) << what << ": Kestrune has ended";
                        EXPECT_FALSE(mac->dump("menubar")["menubar"].empty()) << what << ": the machine goes on";
                    }
                    mac.reset();
                });
            }
}

// `dump scan` asked just as Kestrune relaunches for Screen Recording, while applications hang:
// the scan's process ends under it, the questions it had queued are dropped with the slots
// they held given back, and the dump answers that no Kestrune is there to scan.
TEST(ProcessEnd, AScanWhoseProcessEndsAnswersNull) {
    for (double at : {0.0, 0.05, 0.2}) {
        std::string what = "dump scan " + seconds(at) + " s after the relaunch";
        endsWithin(what, [&] {
            VirtualMacFixture mac(scenarioNamed("troubled"), &applicationMain, false);
            mac.machine().boot();
            auto ran = mac.run("wait 1\npress \"Allow Screen Recording\"\nwait 1\npress \"Kestrune switch\"\nwait " +
                               seconds(at) + "\ndump scan");
            ASSERT_TRUE(ran) << what << ": " << ran.error();
            auto dumps = mac.takeDumps();
            ASSERT_EQ(dumps.size(), 1u) << what;
            EXPECT_TRUE(dumps[0]["scan"].is_null()) << what << ": " << dumps[0].dump();
        });
    }
}

// Kestrune quits, or the machine ends, at a random moment of a random run: picker opened and
// closed, items pressed, captures under way, applications launching and quitting, Screen
// Recording granted with its relaunch. The seeds are fixed, so a run that fails fails again;
// the sanitizers watch for anything touched after it was freed, raced, or left unfreed.
TEST(ProcessEnd, QuittingOrEndingAtRandomMomentsIsSafe) {
    constexpr unsigned kSeeds = 16;
    const char* scenarios[] = {"default", "modern", "troubled"};
    const char* items[] = {"Cloudy", "Tunes", "Weatherly", "Timebox", "Battery Buddy"};
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto moment = [&] { return std::to_string(pick(400) / 1000.0); };
        const char* scenarioName = scenarios[pick(3)];
        std::string what = "seed " + std::to_string(seed) + " on " + scenarioName;
        endsWithin(what, [&] {
            auto scenario = scenarioNamed(scenarioName);
            scenario.screenRecording = pick(2) == 0;
            auto mac = std::make_unique<VirtualMacFixture>(scenario, &applicationMain);
            const int steps = 3 + pick(6);
            for (int i = 0; i < steps; ++i) {
                std::string step;
                switch (pick(7)) {
                    case 0: step = "press Kestrune"; break;
                    case 1: step = "key ctrl+alt+cmd+t"; break;
                    case 2: step = std::string("activate \"") + items[pick(5)] + "\""; break;
                    case 3: step = "key escape"; break;
                    case 4: step = "launch {\"pid\": " + std::to_string(900 + i) + ", \"name\": \"Late " +
                                   std::to_string(i) + "\", \"bundleId\": \"com.example.late" + std::to_string(i) +
                                   "\", \"quitAt\": " + moment() + ", \"items\": [{\"symbol\": \"cloud\", \"width\": 24}]}";
                        break;
                    case 5: step = "press \"Allow Screen Recording\"\nwait " + moment() + "\npress \"Kestrune switch\""; break;
                    default: step = "dump scan"; break;
                }
                // A step that finds nothing to press fails its script and changes nothing.
                (void)mac->run(step + "\nwait " + moment());
            }
            if (pick(2) == 0) {
                (void)mac->run(std::string("quit ") + kDomain + "\nwait " + moment());
                EXPECT_EQ(mac->guest(), nullptr) << what;
            }
            mac.reset();
        });
    }
}

// In real time, captures finish on the pool after Kestrune quit, and their tasks are never
// resumed: each is freed with its last holder, as the leak checker of the sanitizer builds
// sees when the program exits. The program runs as a person starts it.
TEST(ProcessEnd, QuittingDuringRealTimeCapturesLeavesNothingBehind) {
    namespace fs = std::filesystem;
    fs::path binary = fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune";
    ASSERT_TRUE(fs::exists(binary)) << "build the kestrune executable";
    fs::path dir = fs::temp_directory_path() / ("kestrune-process-end-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "granted.json") << R"({"permissions": {"accessibility": true, "screenRecording": true}})"; }
    for (double at : {0.0, 0.02, 0.05}) {
        std::string what = "quit " + seconds(at) + " s after the picker opened";
        {
            std::ofstream(dir / "steps.txt") << "wait 1\npress Kestrune\nwait " << seconds(at) << "\nquit " << kDomain
                                             << "\nwait 0.5\n";
        }
        fs::remove_all(dir / "home");
        // Under the leak checker, its list of suppressions used would follow on standard error.
        std::string command = "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" timeout 60 " +
                              binary.string() + " --realtime --scenario " + (dir / "granted.json").string() +
                              " --home " + (dir / "home").string() + " --script " + (dir / "steps.txt").string() +
                              " </dev/null >" + (dir / "out").string() + " 2>" + (dir / "err").string();
        int raw = std::system(command.c_str());
        std::ifstream err(dir / "err");
        std::string errors{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << what << "\n" << errors.substr(0, 4000);
        EXPECT_EQ(errors.substr(0, 4000), "") << what;
    }
    fs::remove_all(dir);
}
