/*
 * Keeps the login item as one text file: registering writes it, unregistering deletes it, and the
 * status is read back from it at each call, so a switch made by the user or the desktop counts at
 * once. The object itself holds only the folder and the executable's path.
 */
#include "desktop/Autostart.h"

#include <filesystem>
#include <sstream>

#include "base/File.h"

namespace desktop {

namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped by a backslash;
// then the value's own escape doubles every backslash, and % is written %%.
std::string quotedArgument(const std::string& arg) {
    // The quoting has to come first, since the second loop must also double the backslashes added
    // here: `$` becomes `\$` and then `\\$`, and a backslash in the path ends as four.
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else value += c;
    }
    return value;
}

}  // namespace

base::Expected<std::string> autostartEntry(const std::string& executable) {
    using Made = base::Expected<std::string>;
    if (executable.empty() || executable.front() != '/') return Made::failure("the program's path is not absolute");
    // The bytes are read as unsigned so that UTF-8 letters, 0x80 and up, do not compare as
    // negative and get refused. A newline would end the Exec line early.
    for (unsigned char c : executable)
        if (c < 0x20 || c == 0x7f) return Made::failure("the program's path holds a control character");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrune\n"
           "Comment=Reach every application's status item\n"
           "Exec=" + quotedArgument(executable) + " desktop\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

platform::ServiceStatus AutostartLoginItems::mainAppStatus() {
    auto text = base::readRegularFile(path(), kMaxEntryBytes);
    if (!text) return platform::ServiceStatus::notRegistered;
    std::istringstream lines(*text);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keys count only inside the main group: any other header turns reading off until that
        // group's header comes again.
        if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
        if (!inEntry) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return platform::ServiceStatus::notRegistered;
    }
    return platform::ServiceStatus::enabled;
}

base::Expected<void> AutostartLoginItems::registerMainApp() {
    auto entry = autostartEntry(executable_);
    if (!entry) return base::Expected<void>::failure(entry.error());
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return base::Expected<void>::failure(folder_ + ": " + ec.message());
    return base::writeFileAtomically(path(), *entry);
}

base::Expected<void> AutostartLoginItems::unregisterMainApp() {
    std::error_code ec;
    // Removing a file that is not there sets no error, so unregistering twice succeeds.
    std::filesystem::remove(path(), ec);
    if (ec) return base::Expected<void>::failure(path() + ": " + ec.message());
    return {};
}

}  // namespace desktop
