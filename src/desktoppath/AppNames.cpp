/*
 * Finds the name to show for a status item by matching its process and Id against the installed
 * desktop entries. nameOf() takes the lock, gets the program from programOf() and hands it to
 * entryName(), which searches the list entries() loads. That list is read once, and each (pid, Id)
 * result is kept, a failed match included, so entries installed later aren't noticed by the same
 * object. entries() and entryName() take no lock themselves and rely on the one nameOf() holds.
 */
#include "desktoppath/AppNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/File.h"
#include "base/Unicode.h"

namespace kestrune {

namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;   // a desktop entry is a few kilobytes
constexpr std::size_t kMaxEntries = 4000;           // files read from all the folders together
constexpr std::size_t kMaxCmdlineBytes = 16 * 1024;
constexpr std::size_t kMaxLinkBytes = 4096;

// Programs that run another file: the file names the application.
bool isInterpreter(const std::string& program) {
    // Prefixes, so that "python3.11" counts as python; the shells below are compared whole, so
    // that "shotwell" isn't taken for "sh".
    static const char* const kPrefixes[] = {"python", "perl", "ruby", "node", "nodejs", "gjs", "lua", "java"};
    for (const char* p : kPrefixes)
        if (base::startsWith(program, p)) return true;
    return program == "sh" || program == "bash" || program == "dash";
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lowered(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// The program an Exec line starts, without its folder: the first word after "env" and its
// VAR=value words, quotes taken off; for an interpreter (`withScript`), the script it runs.
std::string execProgram(const std::string& exec, bool withScript) {
    // "env LANG=C python3 -u /opt/tool/run.py %U" gives "run.py" with `withScript` and "python3"
    // without: "env" and the assignment are skipped, then the interpreter's option.
    std::istringstream words(exec);
    std::string word;
    bool afterEnv = false, interpreter = false;
    std::string program;
    while (words >> word) {
        if (!word.empty() && (word.front() == '"' || word.front() == '\'')) word = word.substr(1);
        if (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.pop_back();
        if (word == "env" || word == "/usr/bin/env") {
            afterEnv = true;
            continue;
        }
        if (word.empty() || (afterEnv && (word.find('=') != std::string::npos || word.front() == '-'))) continue;
        if (interpreter) {
            // Words such as %U are placeholders for files or links, not a script.
            if (word.front() == '-' || word.front() == '%') continue;
            return baseName(word);
        }
        program = baseName(word);
        if (!withScript || !isInterpreter(program)) return program;
        interpreter = true;
    }
    // Reached when an interpreter has no script after it, which gives the interpreter's own name,
    // or when no program was found, which gives an empty text.
    return program;
}

// Up to `maxBytes` of a file that may not say its size (files under /proc), or nothing.
std::optional<std::string> readBounded(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (out.size() < maxBytes) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - out.size()));
        // A read error ends the loop as the end of the file does, so the bytes read so far are
        // returned; nothing comes back only when the file can't be opened.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::vector<std::string> xdgApplicationDirs() {
    std::vector<std::string> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome)
        dirs.push_back(std::string(dataHome) + "/applications");
    else if (home && *home)
        dirs.push_back(std::string(home) + "/.local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset. The order of the list matters, since entries() lets the
    // earlier folder win, and the user's own folder is already in front.
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (const auto& dir : base::split(list, ':', true)) dirs.push_back(dir + "/applications");
    return dirs;
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(const std::string& id, const std::string& text) {
    DesktopEntry entry;
    entry.id = id;
    bool inGroup = false, sawGroup = false;
    std::string type;
    bool hidden = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Other groups, such as "[Desktop Action new-window]", carry their own Name and Exec,
            // which must not be taken for the application's.
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        // The first Name that isn't empty stays. Translated keys such as "Name[de]" are different
        // keys here and are ignored.
        if (key == "Name" && entry.name.empty()) entry.name = value;
        else if (key == "Type") type = value;
        else if (key == "Hidden") hidden = value == "true";
        else if (key == "StartupWMClass") entry.wmClass = value;
        else if (key == "Exec" || key == "TryExec") {
            // Only Exec is followed through an interpreter to its script; a TryExec of "python3"
            // is kept as "python3".
            std::string program = execProgram(value, key == "Exec");
            if (!program.empty() && std::find(entry.programs.begin(), entry.programs.end(), program) == entry.programs.end())
                entry.programs.push_back(program);
        }
    }
    // A missing Type is accepted; only a Type that says something else rules the entry out.
    if (!sawGroup || hidden || entry.name.empty() || (!type.empty() && type != "Application")) return std::nullopt;
    return entry;
}

AppNames::AppNames(Options options) : options_(std::move(options)) {
    if (options_.applicationDirs.empty()) options_.applicationDirs = xdgApplicationDirs();
}

std::string AppNames::programOf(pid_t pid) {
    if (pid <= 0) return "";
    std::string dir = options_.procRoot + "/" + std::to_string(pid);
    char link[kMaxLinkBytes];
    ssize_t n = ::readlink((dir + "/exe").c_str(), link, sizeof link - 1);
    // The link can't be read when the process has ended or belongs to someone this process may not
    // inspect. readlink adds no terminator, so the text below is built from the count.
    if (n <= 0) return "";
    std::string program = baseName(std::string(link, static_cast<std::size_t>(n)));
    // A program replaced while it runs reads "name (deleted)".
    if (base::endsWith(program, " (deleted)")) program.resize(program.size() - 10);
    if (!isInterpreter(program)) return program;
    // The interpreter's first argument that is not an option is the script.
    auto cmdline = readBounded(dir + "/cmdline", kMaxCmdlineBytes);
    if (!cmdline) return program;
    // The arguments are separated by NUL bytes and the first is the interpreter itself, so the
    // search starts at 1: python3, -u, /usr/bin/foo gives "foo".
    auto args = base::split(*cmdline, '\0', true);
    for (std::size_t i = 1; i < args.size(); ++i)
        if (!args[i].empty() && args[i].front() != '-') return baseName(args[i]);
    return program;
}

const std::vector<DesktopEntry>& AppNames::entries() {
    if (entries_) return *entries_;
    // Set before any folder is read, so that finding nothing still counts as loaded and the
    // folders aren't scanned again.
    entries_.emplace();
    std::map<std::string, bool> seen;  // ids: the first folder that has one wins
    std::size_t read = 0;
    for (const auto& dir : options_.applicationDirs) {
        std::error_code error;
        // The folder and one level below it (vendor folders such as kde4/).
        auto files = std::filesystem::recursive_directory_iterator(dir, error);
        if (error) continue;
        for (auto it = files; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error || read >= kMaxEntries) break;
            // Depth 0 is the folder itself and depth 1 a subfolder of it; what lies deeper is
            // skipped and not descended into.
            if (it.depth() > 1) {
                it.disable_recursion_pending();
                continue;
            }
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
            std::string id = path.stem().string();
            if (seen.count(id)) continue;
            // The id is claimed before the file is read, so a user's copy with Hidden=true also
            // keeps the system's entry of that id out. The id leaves out the subfolder:
            // kde4/foo.desktop and foo.desktop share "foo".
            seen[id] = true;
            ++read;
            auto text = base::readRegularFile(path.string(), kMaxEntryBytes);
            if (!text) continue;
            if (auto entry = parseDesktopEntry(id, *text)) entries_->push_back(std::move(*entry));
        }
    }
    return *entries_;
}

std::optional<std::string> AppNames::entryName(const std::string& program, const std::string& id) {
    const auto& all = entries();
    std::string programLower = lowered(program), idLower = lowered(id);
    // "org.kde.konsole" gives "konsole". Without a dot, npos + 1 wraps to 0 and the whole text is
    // used.
    auto lastPiece = [](const std::string& s) { return lowered(s.substr(s.find_last_of('.') + 1)); };
    auto hasProgram = [](const DesktopEntry& e, const std::string& p) {
        return !p.empty() && std::find(e.programs.begin(), e.programs.end(), p) != e.programs.end();
    };
    // Most telling first: the program the process runs, the window class the entry announces,
    // the entry's own id, and the item's Id as a program.
    for (const auto& e : all)
        if (hasProgram(e, program)) return e.name;
    // Each pass goes through all entries before a weaker one starts, so a weak match early in the
    // list can't beat a strong one further on. Program names are compared exactly; window classes
    // and ids without regard to case.
    for (const auto& e : all)
        if (!e.wmClass.empty() && (lowered(e.wmClass) == programLower || lowered(e.wmClass) == idLower)) return e.name;
    for (const auto& e : all) {
        std::string entryID = lowered(e.id), piece = lastPiece(e.id);
        for (const std::string& want : {programLower, idLower})
            if (!want.empty() && (entryID == want || piece == want)) return e.name;
    }
    for (const auto& e : all)
        if (hasProgram(e, id)) return e.name;
    return std::nullopt;
}

std::string AppNames::nameOf(const sni::Item& item) {
    // Held through the first scan of the folders too, so other callers wait for it instead of
    // scanning as well.
    std::lock_guard guard(lock_);
    auto key = std::make_pair(item.pid, item.id);
    auto known = byOwner_.find(key);
    if (known == byOwner_.end()) {
        std::string program = programOf(item.pid);
        known = byOwner_.emplace(key, entryName(program, item.id)).first;
    }
    // Only the entry's name is cached; Title and Id come from the item passed in, so a changed
    // title shows at the next call.
    if (known->second) return *known->second;
    if (!item.title.empty()) return item.title;
    if (!item.id.empty()) return item.id;
    return "Status item";
}

}  // namespace kestrune
