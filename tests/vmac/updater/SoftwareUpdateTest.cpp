/*
 * Follows an update check from the feed's address to the alert the user sees. The first tests take
 * the steps singly: turning an address into a local path, comparing two versions, reading a feed
 * into an outcome, and shortening release notes for the alert. The last one joins them through the
 * updater's controller and a bundle whose feed changes between checks. Feeds are real files in a
 * temporary folder, built by feed and release.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "vmac/updater/SoftwareUpdate.h"

using namespace vmac;
using Outcome = UpdateCheck::Outcome;

namespace {

// A temporary folder that lives as long as the object. Its files are gone once the test ends, so
// paths returned by write must not be used after that.
struct FeedFolder {
    FeedFolder() {
        std::string pattern = ::testing::TempDir() + "kestrune-feed-XXXXXX";
        // mkdtemp replaces the six X's in the buffer it is given and returns a pointer to that
        // same buffer. The pattern therefore has to be writable, and the name is copied into path
        // before pattern goes out of scope.
        path = ::mkdtemp(pattern.data());
    }
    ~FeedFolder() {
        std::error_code ignored;
        // The overload with an error code is used because a destructor must not throw; a folder
        // that cannot be removed is left behind without failing the test.
        std::filesystem::remove_all(path, ignored);
    }
    std::string write(const std::string& name, const std::string& contents) const {
        std::string file = path + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Writing a name again replaces the earlier
        // contents.
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }
    std::string path;
};

std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Kestrune</title>" + items +
           "</channel></rss>\n";
}

// The notes go into a CDATA section, so they may hold markup characters but not "]]>", which would
// end it early. The version is put in as it is.
std::string release(const std::string& version, const std::string& notes) {
    return "<item><title>Kestrune " + version + "</title><version>" + version + "</version><description><![CDATA[" +
           notes + "]]></description></item>";
}

class FakeBundle : public platform::Bundle {
public:
    std::string bundlePath() override { return "/Applications/Kestrune.app"; }
    std::optional<base::Value> infoDictionaryValue(const std::string& key) override {
        auto it = info.find(key);
        if (it == info.end()) return std::nullopt;
        return it->second;
    }
    // Left open to the tests, which add and erase keys between checks. An erased key reads as
    // nullopt, the same as one that was not declared.
    std::map<std::string, base::Value> info;
};

}  // namespace

TEST(SoftwareUpdate, AcceptsOnlyFilesOnThisMachineAsFeedAddresses) {
    struct Case { const char* address; std::optional<std::string> path; };
    const Case cases[] = {
        {"/Users/me/feed.xml",                       "/Users/me/feed.xml"},
        {"file:///Users/me/feed.xml",                "/Users/me/feed.xml"},
        {"file://localhost/Users/me/feed.xml",       "/Users/me/feed.xml"},
        {"file:///Users/me/my%20feed.xml",           "/Users/me/my feed.xml"},
        {"file:///feed.xml?channel=beta",            "/feed.xml"},
        {"https://updates.example.com/feed.xml",     std::nullopt},
        {"http://127.0.0.1/feed.xml",                std::nullopt},
        {"ftp://example.com/feed.xml",               std::nullopt},
        {"file://example.com/feed.xml",              std::nullopt},
        {"//example.com/feed.xml",                   std::nullopt},
        {"file://",                                  std::nullopt},
        {"file:///feed%00.xml",                      std::nullopt},
        {"file:///feed%zz.xml",                      std::nullopt},
        {"file:///feed%2",                           std::nullopt},
        {"feed.xml",                                 std::nullopt},
        {"",                                         std::nullopt},
    };
    for (const auto& c : cases) {
        // An accepted address comes back as a plain path: percent escapes are decoded, so
        // "my%20feed.xml" becomes "my feed.xml", and a query such as "?channel=beta" is dropped.
        // An escaped zero byte, bad hex digits and a cut-off escape are refused.
        auto path = localFeedPath(c.address);
        ASSERT_EQ(path.ok(), c.path.has_value()) << c.address << ": " << (path ? *path : path.error());
        // The assertion above has made sure that path and c.path agree, so both can be
        // dereferenced here. In the other branch, rfind from position 0 tests whether the message
        // starts with the given words.
        if (path)
            EXPECT_EQ(*path, *c.path) << c.address;
        else
            EXPECT_EQ(path.error().rfind("The update feed ", 0), 0u) << c.address << ": " << path.error();
    }
}

TEST(SoftwareUpdate, ComparesVersionsPartByPart) {
    struct Case { const char* a; const char* b; int order; };
    // Parts compare as numbers, so 1.9 comes before 1.10, a missing part counts as zero, and
    // leading zeros do not matter. The last pair has parts of about 10^20, beyond the 1.8 * 10^19
    // that 64 bits hold, so converting them to a machine integer would overflow.
    const Case cases[] = {
        {"1.0", "1.0", 0},   {"1.0", "1", 0},       {"1.1", "1.0", 1},   {"1.9", "1.10", -1},
        {"2", "1.99.99", 1}, {"1.0.1", "1.0", 1},  {"01.2", "1.2", 0},  {"1.0b2", "1.0b1", 1},
        {"100000000000000000000.0", "99999999999999999999.9", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which catches a comparison that handles a
        // shorter or longer version on one side alone.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(SoftwareUpdate, ChecksTheFeedAgainstTheRunningVersion) {
    FeedFolder folder;
    std::string current = folder.write("current.xml", feed(release("1.0", "First release.")));
    // The newest release stands in the middle. Taking the first item would give 1.0, and taking
    // the last, or the greatest as text, would give 1.9; the right answer, 1.10, needs a numeric
    // comparison over the whole list.
    std::string newer = folder.write(
        "newer.xml", feed(release("1.0", "First release.") + release("1.10", "Faster sweeps.\nFewer prompts.") +
                          release("1.9", "Older notes.")));
    std::string older = folder.write("older.xml", feed(release("0.9", "Beta.")));
    std::string empty = folder.write("empty.xml", feed(""));
    std::string notXml = folder.write("broken.xml", "<rss><channel><item><version>2.0</version></item>");
    std::string noChannel = folder.write("nochannel.xml", "<feed><item><version>2.0</version></item></feed>");
    // 2 << 20 is 2,097,152 spaces inside an otherwise well-formed feed, so its size is the one
    // reason for it to fail.
    std::string huge = folder.write("huge.xml", feed(std::string(2 << 20, ' ')));
    std::string longVersion = folder.write("longversion.xml", feed(release(std::string(65, '9'), "Big.")));
    // Paired with the 65 digits above to pin the limit: 64 digits are still accepted and compared,
    // one more makes the whole check fail.
    std::string longestVersion = folder.write("longestversion.xml", feed(release(std::string(64, '9'), "Big.")));

    struct Case { const char* what; std::optional<base::Value> address; Outcome outcome; std::string version, notes; };
    // The address is an optional value because it stands for a bundle key that may be absent or of
    // the wrong type. /dev/zero has no end, so a check that read it like an ordinary file would
    // not return.
    const Case cases[] = {
        {"no feed declared",        std::nullopt,                               Outcome::failed,       "", ""},
        {"feed key not a string",   base::Value(3),                              Outcome::failed,       "", ""},
        {"the running version",     base::Value(current),                        Outcome::upToDate,     "", ""},
        {"only older releases",     base::Value(older),                          Outcome::upToDate,     "", ""},
        {"no releases at all",      base::Value(empty),                          Outcome::upToDate,     "", ""},
        {"a newer release",         base::Value(newer),                          Outcome::newerVersion, "1.10", "Faster sweeps.\nFewer prompts."},
        {"as a file URL",           base::Value("file://" + newer),              Outcome::newerVersion, "1.10", "Faster sweeps.\nFewer prompts."},
        {"not well-formed XML",     base::Value(notXml),                         Outcome::failed,       "", ""},
        {"no channel",              base::Value(noChannel),                      Outcome::failed,       "", ""},
        {"larger than a feed",      base::Value(huge),                           Outcome::failed,       "", ""},
        {"missing file",            base::Value(folder.path + "/gone.xml"),      Outcome::failed,       "", ""},
        {"a folder",                base::Value(folder.path),                    Outcome::failed,       "", ""},
        {"a device",                base::Value("/dev/zero"),                    Outcome::failed,       "", ""},
        {"on the network",          base::Value("https://example.com/feed.xml"), Outcome::failed,       "", ""},
        {"a version of 65 digits",  base::Value(longVersion),                    Outcome::failed,       "", ""},
        {"a version of 64 digits",  base::Value(longestVersion),                 Outcome::newerVersion, std::string(64, '9'), "Big."},
        {"an address of 5000 characters", base::Value("/" + std::string(4999, 'a')), Outcome::failed,   "", ""},
    };
    for (const auto& c : cases) {
        auto check = checkFeed(c.address, "1.0");
        EXPECT_EQ(check.outcome, c.outcome) << c.what << ": " << check.error;
        EXPECT_EQ(check.newestVersion, c.version) << c.what;
        EXPECT_EQ(check.releaseNotes, c.notes) << c.what;
        // An error text is present exactly when the check failed; being up to date is not an
        // error.
        EXPECT_EQ(check.error.empty(), c.outcome != Outcome::failed) << c.what;
    }
}

// However long the notes, the alert shows their first 2,000 characters (not bytes) and an
// ellipsis, so that it appears at once and fits a screen.
TEST(SoftwareUpdate, TheAlertShowsAnExcerptOfLongNotes) {
    const std::string accented = "\u00E9";  // two bytes, one character
    struct Case { const char* what; std::string notes; std::string shown; };
    // The cases sit on both sides of the limit. In the last one 2,001 characters take 4,002 bytes:
    // a cut at 2,000 bytes would leave 1,000 characters, where 2,000 characters and the ellipsis
    // are expected.
    const Case cases[] = {
        {"short notes whole",             "Faster sweeps.",           "Faster sweeps."},
        {"exactly 2,000 characters",      std::string(2000, 'a'),     std::string(2000, 'a')},
        {"2,001 characters cut",          std::string(2001, 'a'),     std::string(2000, 'a') + "\u2026"},
        {"900 kB cut",                    std::string(900 << 10, 'a'), std::string(2000, 'a') + "\u2026"},
        {"characters counted, not bytes", [&] { std::string s; for (int i = 0; i < 2001; ++i) s += accented; return s; }(),
                                          [&] { std::string s; for (int i = 0; i < 2000; ++i) s += accented; return s + "\u2026"; }()},
    };
    for (const auto& c : cases) {
        UpdateCheck check;
        check.outcome = Outcome::newerVersion;
        check.currentVersion = "1.0";
        check.newestVersion = "2.0";
        check.releaseNotes = c.notes;
        EXPECT_EQ(updateAlert(check, "Kestrune").informativeText, "You have version 1.0.\n\n" + c.shown) << c.what;
    }
}

TEST(SoftwareUpdate, EachCheckShowsTheServiceAlertForWhatTheFeedSaysNow) {
    FeedFolder folder;
    std::string path = folder.write("feed.xml", feed(release("1.0", "First release.")));
    FakeBundle bundle;
    bundle.info[platform::kUpdateFeedKey] = path;
    bundle.info["CFBundleShortVersionString"] = "1.0";
    bundle.info["CFBundleName"] = "Kestrune";
    std::vector<platform::Alert> shown;
    const SoftwareUpdate service;
    // The service reads the bundle and the feed inside this callback, so each check sees the state
    // of that moment. The alerts are collected in shown and not displayed.
    SoftwareUpdater updater(
        [&] { service.checkForUpdates(bundle, [&](const platform::Alert& a) { shown.push_back(a); }); });
    auto controller = updater.makeStandardController(true);
    EXPECT_TRUE(shown.empty()) << "starting the updater checks nothing by itself";

    controller->checkForUpdates();
    folder.write("feed.xml", feed(release("1.0", "First release.") + release("1.2", "Arranging is faster.")));
    controller->checkForUpdates();
    // The same path now holds text that is not XML, and after that the key itself is removed. The
    // two failures share a title and differ in their explanation.
    folder.write("feed.xml", "not a feed");
    controller->checkForUpdates();
    bundle.info.erase(platform::kUpdateFeedKey);
    controller->checkForUpdates();

    // Stops the test if the count is wrong, since the lines below index the four alerts directly,
    // in the order of the checks.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].messageText, "You're up to date");
    EXPECT_EQ(shown[0].informativeText, "Kestrune 1.0 is the newest version.");
    EXPECT_EQ(shown[1].messageText, "Kestrune 1.2 is available");
    EXPECT_EQ(shown[1].informativeText, "You have version 1.0.\n\nArranging is faster.");
    EXPECT_EQ(shown[2].messageText, "Kestrune could not check for updates");
    EXPECT_NE(shown[2].informativeText.find("not valid XML"), std::string::npos) << shown[2].informativeText;
    EXPECT_EQ(shown[3].messageText, "Kestrune could not check for updates");
    for (const auto& alert : shown) EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
}
