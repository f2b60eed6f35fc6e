#include <gtest/gtest.h>

#include <memory>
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
