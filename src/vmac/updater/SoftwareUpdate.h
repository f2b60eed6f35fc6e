// The virtual Mac's software-update service. A bundle names its feed in its information
// dictionary: a local file, by absolute path or file:// URL (the machine has no network). The
// feed is an XML channel of releases; a check compares the newest with the bundle's short
// version string and shows the answer in the service's own alert.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/AppKit.h"
#include "platform/Services.h"

namespace vmac {

// What a check found.
struct UpdateCheck {
    enum class Outcome { upToDate, newerVersion, failed };
    Outcome outcome = Outcome::failed;
    std::string currentVersion;
    std::string newestVersion;  // newerVersion: the release offered
    std::string releaseNotes;   // newerVersion: that release's notes, as the feed gives them
    std::string error;          // failed: what went wrong, for a person
};

// The file a feed address names, or an error: only an absolute path or a file:// URL on this
// machine (host empty or "localhost"), percent-escapes decoded.
base::Expected<std::string> localFeedPath(const std::string& address);

// Dotted versions compared part by part, numerically where both parts are numbers ("1.10" is
// after "1.9"); missing parts count as 0. Negative, zero or positive.
int compareVersions(const std::string& a, const std::string& b);

// Reads the feed at `address` (what the bundle declares under the feed key, at most 4096
// characters) and compares. The feed is a regular file of at most 1 MB.
UpdateCheck checkFeed(const std::optional<base::Value>& address, const std::string& currentVersion);
// The comparison on a feed's text. A version longer than 64 characters makes the feed malformed.
UpdateCheck parseFeed(const std::string& text, const std::string& currentVersion);

// The service's alert for a check's outcome; it shows the first 2,000 characters of the notes.
platform::Alert updateAlert(const UpdateCheck& check, const std::string& applicationName);

// The service itself: one per machine, among its system services. It keeps no state: each
// check reads the asking bundle's feed and version afresh, so it takes no lock, and it shows
// its answer through `present`, on the caller's thread.
class SoftwareUpdate {
public:
    using Present = std::function<void(const platform::Alert&)>;
    void checkForUpdates(platform::Bundle& bundle, const Present& present) const;
};

// What one process sees of the service: standard controllers, each of whose checks is `check`
// (the process asking the machine's service about its main bundle, the answer shown in its own
// application).
class SoftwareUpdater : public platform::Updater {
public:
    using Check = std::function<void()>;
    explicit SoftwareUpdater(Check check);
    std::shared_ptr<platform::UpdaterController> makeStandardController(bool startingUpdater) override;

private:
    Check check_;
};

}  // namespace vmac
