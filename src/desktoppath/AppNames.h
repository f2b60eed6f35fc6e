// The name a person knows a status item's application by, as on the Mac, most specific first:
// the application's own name from its desktop entry, found from the owner's process (the
// program /proc/PID/exe names, or the script an interpreter runs) through the entries' Exec,
// TryExec and StartupWMClass, or from the item's Id; then the item's Title; then its Id. So
// "CopyQ", never "copyq" or "org.kde.StatusNotifierItem-8312-1".
//
// Everything read comes from other programs: each file is read up to a bound, links are read,
// never followed into reads, and nothing runs a shell. Thread-safe.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sni/Item.h"

namespace kestrune {

// One application's desktop entry, as far as naming needs it.
struct DesktopEntry {
    std::string id;                  // the file name without ".desktop"
    std::string name;                // Name
    std::vector<std::string> programs;  // the programs of Exec and TryExec, without their folders
    std::string wmClass;             // StartupWMClass
};

// The entry's fields from the text of a .desktop file; nothing when it is no application's
// entry (no [Desktop Entry] group, another Type, Hidden, or no Name).
std::optional<DesktopEntry> parseDesktopEntry(const std::string& id, const std::string& text);

class AppNames {
public:
    struct Options {
        std::string procRoot = "/proc";
        // Folders holding .desktop files, the first ones winning; empty: the XDG folders
        // ($XDG_DATA_HOME, then $XDG_DATA_DIRS, each with "/applications").
        std::vector<std::string> applicationDirs;
    };
    explicit AppNames(Options options);

    // The item's name, as above.
    std::string nameOf(const sni::Item& item);
    // The program a process runs, as the desktop entries name programs: the file /proc/PID/exe
    // points at, without its folder, or for an interpreter the script it was given. Empty when
    // the process cannot be read.
    std::string programOf(pid_t pid);

private:
    const std::vector<DesktopEntry>& entries();
    std::optional<std::string> entryName(const std::string& program, const std::string& id);

    Options options_;
    std::mutex lock_;
    std::optional<std::vector<DesktopEntry>> entries_;  // read on first use
    std::map<std::pair<pid_t, std::string>, std::optional<std::string>> byOwner_;  // (pid, Id)
};

}  // namespace kestrune
