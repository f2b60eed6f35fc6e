/*
 * Runs the application on a virtual Mac once for each pairing of bundle path and update feed, and
 * checks whether updates are offered and which alert a check brings up. Each case writes its feed
 * to a temporary folder, points the scenario at it with a file URL, posts the check on the guest's
 * main loop and then drives the machine with a short script. Each dump in the script is read back
 * as a line of JSON: the first shows the alert, the last that OK closed it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/Main.h"
#include "app/TempHome.h"
#include "app/AppDelegate.h"
#include "runtime/Runtime.h"
#include "support/VirtualMacFixture.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;

namespace {

// Neither argument is escaped, so markup in them would become part of the XML. The raw bytes of
// the non-UTF-8 case reach the feed file unchanged for the same reason.
std::string feedWith(const std::string& version, const std::string& notes) {
    return "<rss version=\"2.0\"><channel><title>Kestrune</title><item><title>Kestrune " + version +
           "</title><version>" + version + "</version><description>" + notes + "</description></item></channel></rss>";
}

// Blank lines are skipped, so a trailing one does no harm. Output without any text makes parse()
// throw, which fails the test.
nlohmann::json lastLine(const std::string& output) {
    std::istringstream in(output);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return nlohmann::json::parse(last);
}

}  // namespace

TEST(UpdaterManager, AvailableOnlyFromABundleWithAFeedAndEachCheckShowsTheServiceAnswer) {
    struct Case {
        const char* what;
        std::string bundlePath;
        std::optional<std::string> feed;  // the feed file's contents; nothing: no feed declared
        bool available;
        // The keys given here are the ones compared, so the broken feed can state its message
        // alone. Null means that no alert may be showing.
        nlohmann::json alert;
    };
    // The guest runs version 1.0, so a feed with 1.0 is up to date and one with 1.2 is newer. A
    // broken feed still counts as available, since availability does not depend on the feed being
    // readable. The plain executable has a good feed and is refused for its path alone. Each of
    // the two invalid bytes becomes one U+FFFD.
    const Case cases[] = {
        {"the running version", "/Applications/Kestrune.app", feedWith("1.0", "First."), true,
         {{"message", "You're up to date"}, {"informative", "Kestrune 1.0 is the newest version."}, {"buttons", {"OK"}}}},
        {"a newer version", "/Applications/Kestrune.app", feedWith("1.2", "Faster sweeps."), true,
         {{"message", "Kestrune 1.2 is available"}, {"informative", "You have version 1.0.\n\nFaster sweeps."},
          {"buttons", {"OK"}}}},
        {"notes that are not UTF-8", "/Applications/Kestrune.app", feedWith("1.2", "Fast\xff\xfe sweeps."), true,
         {{"message", "Kestrune 1.2 is available"},
          {"informative", "You have version 1.0.\n\nFast\uFFFD\uFFFD sweeps."}, {"buttons", {"OK"}}}},
        {"a broken feed", "/Applications/Kestrune.app", std::string("<rss><channel>"), true,
         {{"message", "Kestrune could not check for updates"}}},
        {"no feed declared", "/Applications/Kestrune.app", std::nullopt, false, nullptr},
        {"a plain executable", "/Users/me/build/kestrune", feedWith("1.2", "Faster sweeps."), false, nullptr},
    };
    for (const auto& c : cases) {
        // Declared before the virtual Mac, so it is destroyed after it and the feed outlives the
        // guest that reads it.
        kestrune::testing::TempHome feedFolder;
        auto scenario = testing_support::scenarioNamed("default");
        scenario.kestrune.bundlePath = c.bundlePath;
        scenario.screenRecording = true;  // no first-run prompt
        if (c.feed) {
            kestrune::testing::writeFile(feedFolder.path + "/feed.xml", *c.feed);
            scenario.kestrune.updateFeed = "file://" + feedFolder.path + "/feed.xml";
        }
        VirtualMacFixture mac(scenario, &applicationMain);
        {
            auto scope = mac.inGuest();
            auto* root = mac.root();
            ASSERT_TRUE(root) << c.what;
            EXPECT_EQ(root->services.updatesAvailable(), c.available) << c.what;
            // The menu's action, as the status menu will call it on the main loop.
            runtime::mainLoop().post([root] { root->services.checkForUpdates(); });
        }
        // Drops what start-up printed, so that the first line read below is the script's first
        // dump.
        mac.clearOutput();
        auto error = mac.run(c.available ? "wait 0.5\ndump alert\npress OK\nwait 0.5\ndump alert\n" : "wait 0.5\ndump alert\n");
        // `error` tests true when the script succeeded; error.error() is read just for the failure
        // message.
        ASSERT_TRUE(error) << c.what << ": " << error.error();
        std::istringstream out(mac.output());
        std::string first;
        std::getline(out, first);
        auto shown = nlohmann::json::parse(first)["alert"];
        if (c.alert.is_null()) {
            EXPECT_TRUE(shown.is_null()) << c.what << ": " << shown;
        } else {
            for (auto& [key, value] : c.alert.items()) EXPECT_EQ(shown[key], value) << c.what << ": " << key;
            EXPECT_TRUE(lastLine(mac.output())["alert"].is_null()) << c.what << ": OK closes it";
        }
    }
}
