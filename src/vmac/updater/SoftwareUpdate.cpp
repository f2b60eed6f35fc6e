/*
 * Turns the feed address a bundle declares into an alert about updates. checkForUpdates hands the
 * address and the bundle's short version to checkFeed, where localFeedPath resolves the address,
 * readFeed loads the file and parseFeed picks the newest release and compares it. updateAlert then
 * words the result for the caller's `present`. A failure at any of these steps becomes an
 * UpdateCheck with the outcome `failed` and a message, so it reaches the person through the same
 * alert. A standard controller knows none of this: it only runs the callback it was given.
 */
#include "vmac/updater/SoftwareUpdate.h"

#include <pugixml.hpp>

#include <cctype>
#include <vector>

#include "base/File.h"

namespace vmac {

namespace {

constexpr std::size_t kMaxFeedBytes = 1 << 20;  // a feed is a short list of releases
constexpr std::size_t kMaxVersionBytes = 64;      // "10.15.7 (19H2)" and the like
constexpr std::size_t kMaxAddressBytes = 4096;    // the longest path the system opens
// The alert shows the start of the notes: a few paragraphs, not a whole changelog.
constexpr std::size_t kShownNotesCharacters = 2000;
constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
constexpr const char* kNameKey = "CFBundleName";
constexpr const char* kFileScheme = "file://";

// The value of one hex digit in either case, or -1 for any other character; percentDecoded relies
// on the negative value to spot a bad escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-escapes decoded; nothing for a malformed escape or an escaped NUL.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut off by the end of the text counts as a bad digit: "%2" gives low = -1 and
        // fails. "%20" gives 2 * 16 + 0 = 32, a space.
        int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        char c = static_cast<char>(high * 16 + low);
        // System calls take paths as C strings, so "/a%00b" would otherwise open "/a".
        if (c == '\0') return std::nullopt;
        out += c;
        // Skips the two digits; the loop's own ++i skips the percent sign.
        i += 2;
    }
    return out;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty version gives one empty part
// rather than none.
std::vector<std::string> versionParts(const std::string& version) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : version) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool allDigits(const std::string& s) {
    // An empty part is no number, so compareVersions compares it as text.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Numbers compared by value without converting them, so that any length works.
int compareNumbers(std::string a, std::string b) {
    // For all zeros the search finds nothing and returns npos; the min turns that into the whole
    // length, so "0" and "000" both become empty and compare equal.
    a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
    b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
    // With leading zeros gone, the number with more digits is the larger. "007" against "10"
    // becomes "7" against "10", and 1 digit against 2 gives -1. At equal lengths text order is
    // number order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string trimmed(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

UpdateCheck failed(const std::string& current, std::string error) {
    UpdateCheck check;
    check.outcome = UpdateCheck::Outcome::failed;
    check.currentVersion = current;
    check.error = std::move(error);
    return check;
}

// On success the file's text passes through unchanged; on failure the reason is wrapped in a
// sentence that names the path, ready for the alert.
base::Expected<std::string> readFeed(const std::string& path) {
    auto file = base::readRegularFile(path, kMaxFeedBytes);
    if (file) return file;
    return base::Expected<std::string>::failure("The update feed " + path + " could not be read: " + file.error() + ".");
}

// The first `limit` characters of UTF-8 text, and an ellipsis when there was more.
std::string excerpt(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character.
        bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // The count rises only on a starting byte, and the cut falls just before one, so no
        // character is split. With limit 2, "abc" stops at "c" and gives "ab…", while "ab" comes
        // back whole.
        if (starts && characters++ == limit) return text.substr(0, i) + "…";
    }
    return text;
}

// `otherwise` stands in both for a missing key and for a value that is not a string.
std::string infoString(platform::Bundle& bundle, const char* key, const char* otherwise) {
    auto value = bundle.infoDictionaryValue(key);
    return value && value->asString() ? *value->asString() : otherwise;
}

// Holds its own copy of the check, so it does not depend on the SoftwareUpdater that made it
// staying alive.
class StandardController : public platform::UpdaterController {
public:
    explicit StandardController(SoftwareUpdater::Check check) : check_(std::move(check)) {}
    void checkForUpdates() override {
        // Calling an empty std::function throws, so a controller without a check does nothing.
        if (check_) check_();
    }

private:
    SoftwareUpdater::Check check_;
};

}  // namespace

base::Expected<std::string> localFeedPath(const std::string& address) {
    using Path = base::Expected<std::string>;
    // Comes first, so the errors below that quote the address stay bounded too.
    if (address.size() > kMaxAddressBytes)
        return Path::failure("The update feed address is longer than " + std::to_string(kMaxAddressBytes) +
                             " characters.");
    std::string path = address;
    if (address.rfind(kFileScheme, 0) == 0) {
        std::string rest = address.substr(std::string(kFileScheme).size());
        auto slash = rest.find('/');
        std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return Path::failure("The update feed must be on this Mac, not on " + host + ".");
        if (slash == std::string::npos) return Path::failure("The update feed address " + address + " names no file.");
        rest = rest.substr(slash);
        // The query and fragment are cut before decoding, so that an escaped "?" or "#" stays part
        // of the file name: "/a%23b.xml?x=1" becomes "/a%23b.xml", then "/a#b.xml".
        if (auto cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
        auto decoded = percentDecoded(rest);
        if (!decoded) return Path::failure("The update feed address " + address + " is malformed.");
        path = *decoded;
    } else if (address.find("://") != std::string::npos || address.rfind("//", 0) == 0) {
        return Path::failure("The update feed must be a file on this Mac; " + address + " is not.");
    }
    // Stops plain addresses such as "feed.xml"; a path from a file URL already begins with its
    // slash. Plain paths are not decoded, so a "%20" in one is taken literally.
    if (path.empty() || path.front() != '/')
        return Path::failure("The update feed address " + address + " is not an absolute path.");
    return path;
}

int compareVersions(const std::string& a, const std::string& b) {
    auto left = versionParts(trimmed(a)), right = versionParts(trimmed(b));
    std::size_t n = std::max(left.size(), right.size());
    // "1.2" against "1.2.0" runs three rounds, the last "0" against "0", and gives 0. "1.10"
    // against "1.9" is decided in the second round, where 10 has more digits than 9.
    for (std::size_t i = 0; i < n; ++i) {
        std::string l = i < left.size() ? left[i] : "0";
        std::string r = i < right.size() ? right[i] : "0";
        // One part that is not all digits, such as "7 (19H2)", makes the pair compare as text.
        int order = allDigits(l) && allDigits(r) ? compareNumbers(l, r) : l.compare(r);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    return 0;
}

UpdateCheck checkFeed(const std::optional<base::Value>& address, const std::string& currentVersion) {
    if (!address || !address->asString() || address->asString()->empty())
        return failed(currentVersion, "This application names no update feed.");
    auto path = localFeedPath(*address->asString());
    if (!path) return failed(currentVersion, path.error());
    auto text = readFeed(*path);
    if (!text) return failed(currentVersion, text.error());
    return parseFeed(*text, currentVersion);
}

UpdateCheck parseFeed(const std::string& text, const std::string& currentVersion) {
    pugi::xml_document feed;
    auto parsed = feed.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) return failed(currentVersion, std::string("The update feed is not valid XML: ") + parsed.description() + ".");
    // pugixml returns a null node for a missing child, and asking that for a child is harmless, so
    // one test covers a missing rss and a missing channel.
    auto channel = feed.child("rss").child("channel");
    if (!channel) return failed(currentVersion, "The update feed has no channel of releases.");

    UpdateCheck check;
    check.currentVersion = currentVersion;
    check.outcome = UpdateCheck::Outcome::upToDate;
    std::optional<std::string> newest;
    for (auto item : channel.children("item")) {
        std::string version = trimmed(item.child_value("version"));
        if (version.empty()) continue;  // not a release this service understands
        if (version.size() > kMaxVersionBytes)
            return failed(currentVersion, "The update feed is malformed: a version is longer than " +
                                              std::to_string(kMaxVersionBytes) + " characters.");
        // The feed may list releases in any order. Notes are replaced together with the version
        // they belong to, and among equal versions the first one listed wins.
        if (!newest || compareVersions(version, *newest) > 0) {
            newest = version;
            check.releaseNotes = trimmed(item.child_value("description"));
        }
    }
    // A channel with no usable release ends up as upToDate. An empty current version sorts before
    // a release such as "1.2", which is then offered.
    if (newest && compareVersions(*newest, currentVersion) > 0) {
        check.outcome = UpdateCheck::Outcome::newerVersion;
        check.newestVersion = *newest;
    } else {
        // The loop stored the newest release's notes even if that release is not newer than the
        // running one.
        check.releaseNotes.clear();
    }
    return check;
}

platform::Alert updateAlert(const UpdateCheck& check, const std::string& applicationName) {
    platform::Alert alert;
    alert.buttons = {"OK"};
    alert.style = platform::AlertStyle::informational;
    switch (check.outcome) {
        case UpdateCheck::Outcome::upToDate:
            alert.messageText = "You're up to date";
            alert.informativeText = applicationName + " " + check.currentVersion + " is the newest version.";
            break;
        case UpdateCheck::Outcome::newerVersion:
            alert.messageText = applicationName + " " + check.newestVersion + " is available";
            alert.informativeText = "You have version " + check.currentVersion + ".";
            if (!check.releaseNotes.empty())
                alert.informativeText += "\n\n" + excerpt(check.releaseNotes, kShownNotesCharacters);
            break;
        case UpdateCheck::Outcome::failed:
            alert.style = platform::AlertStyle::warning;
            alert.messageText = applicationName + " could not check for updates";
            alert.informativeText = check.error;
            break;
    }
    return alert;
}

void SoftwareUpdate::checkForUpdates(platform::Bundle& bundle, const Present& present) const {
    auto check =
        checkFeed(bundle.infoDictionaryValue(platform::kUpdateFeedKey), infoString(bundle, kShortVersionKey, ""));
    // The check is complete before `present` is called, and an empty `present` only drops the
    // answer.
    if (present) present(updateAlert(check, infoString(bundle, kNameKey, "This application")));
}

SoftwareUpdater::SoftwareUpdater(Check check) : check_(std::move(check)) {}

std::shared_ptr<platform::UpdaterController> SoftwareUpdater::makeStandardController(bool) {
    // The standard controller starts no scheduled checks: only the user's check reads the feed.
    return std::make_shared<StandardController>(check_);
}

}  // namespace vmac
