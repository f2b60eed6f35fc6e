// The kestrune executable: Kestrune on a virtual Mac, driven by a script, the tour, or a
// person in the viewer window.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Main.h"
#include "base/Expected.h"
#include "base/File.h"
#include "base/Unicode.h"
#include "base/Version.h"
#include "main/CommandLine.h"
#include "main/KestruneGuest.h"
#include "main/Wiring.h"
#ifdef KESTRUNE_HAS_DESKTOP
#include "main/DesktopMain.h"
#endif
#include "vmac/Driver.h"
#include "vmac/Machine.h"
#include "vmac/Scenario.h"

namespace {

// The command line as typed, before main applies defaults. The optional members keep "not given"
// apart from a given value, and main relies on that: --window that cannot open a window is an
// error, while a window chosen by default gives way to the tour.
struct Options {
    std::string scenario = "default";
    std::string home;
    std::optional<std::string> script;
    bool tour = false;
    std::optional<std::string> tourDir;
    std::optional<bool> window;
    std::optional<bool> realtime;
    bool listScenarios = false, version = false, help = false;
};

using OptionSpec = kestrune::cli::OptionSpec<Options>;

// The one table behind both parsing and the help text, so an option added here reaches both. Each
// row ends in a handler that stores into Options; rows with nullptr as their second entry have
// handlers that ignore the string they are passed. The table is built on the first call and lives
// until the program ends, so the returned reference stays valid.
const std::vector<OptionSpec>& optionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"--scenario", "NAME|FILE", "a built-in scenario (see --list-scenarios) or a scenario file; default: default",
         [](Options& o, const std::string& v) { o.scenario = v; }},
        {"--home", "DIR", "the simulated user's home folder, made if missing; default: $XDG_STATE_HOME/kestrune/home",
         [](Options& o, const std::string& v) { o.home = v; }},
        {"--script", "FILE|-", "run the script (- reads standard input) headless, then exit",
         [](Options& o, const std::string& v) { o.script = v; }},
        {"--tour", nullptr, "run the built-in tour headless, writing screenshots; the default without a display",
         [](Options& o, const std::string&) { o.tour = true; }},
        {"--tour-dir", "DIR", "run the tour, writing its screenshots there; default: ./kestrune-tour",
         [](Options& o, const std::string& v) { o.tourDir = v; }},
        {"--window", nullptr, "show the viewer window; the default with a display and no script",
         [](Options& o, const std::string&) { o.window = true; }},
        {"--headless", nullptr, "no window: run the script, or the tour when there is no script",
         [](Options& o, const std::string&) { o.window = false; }},
        {"--realtime", nullptr, "run in real time; the default in the window",
         [](Options& o, const std::string&) { o.realtime = true; }},
        {"--virtual-time", nullptr, "run in virtual time, as fast as the machine allows; the default headless",
         [](Options& o, const std::string&) { o.realtime = false; }},
        {"--list-scenarios", nullptr, "print the built-in scenarios' names, one a line",
         [](Options& o, const std::string&) { o.listScenarios = true; }},
        {"--version", nullptr, "print the version", [](Options& o, const std::string&) { o.version = true; }},
        {"--help", nullptr, "print this help", [](Options& o, const std::string&) { o.help = true; }},
    };
    return specs;
}

std::string helpText() {
    return kestrune::cli::helpText(
        "usage: kestrune [OPTION]...\n"
        "       kestrune desktop [OPTION]...   (Kestrune on this Linux desktop: kestrune desktop --help)\n"
        "Kestrune on a virtual Mac, in a window, driven by a script, or touring.\n\n",
        optionSpecs());
}

// Pairs of options that ask for different things at once.
constexpr kestrune::cli::Conflict kConflicts[] = {
    {"--window", "--headless"},   {"--realtime", "--virtual-time"}, {"--tour", "--script"},
    {"--tour", "--window"},       {"--script", "--window"},         {"--tour-dir", "--script"},
    {"--tour-dir", "--window"},
};

// The options, or the one line that says what is wrong with them.
base::Expected<Options> parseOptions(int argc, char** argv) {
    return kestrune::cli::parse<Options>(std::vector<std::string>(argv + 1, argv + argc), optionSpecs(), kConflicts);
}

// An empty XDG_STATE_HOME counts as unset. With XDG_STATE_HOME=/srv/state the result is
// /srv/state/kestrune/home; with neither variable set it is ./.local/state/kestrune/home, relative
// to the current folder. Nothing is created here; main does that.
std::string defaultHome() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) return std::string(x) + "/kestrune/home";
    const char* h = std::getenv("HOME");
    return std::string(h ? h : ".") + "/.local/state/kestrune/home";
}

// How messages name a script: its path as given, or "stdin" for standard input.
std::string scriptLabel(const std::string& path) { return path == "-" ? "stdin" : path; }

// Scenarios and scripts are a few kilobytes; this is room for generated ones.
constexpr std::size_t kMaxInputBytes = 16 * 1024 * 1024;

// A scenario or script: a regular file of at most kMaxInputBytes, or standard input ("-").
base::Expected<std::string> readAll(const std::string& path) {
    if (path != "-") return base::readRegularFile(path, kMaxInputBytes);
    std::string text;
    char chunk[64 * 1024];
    // The last, short read makes the stream test false although it delivered bytes, so gcount is
    // tested too or the tail would be lost. For 70000 bytes the first pass appends 65536 and the
    // second 4464; the third read gets nothing and ends the loop.
    while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(std::cin.gcount()));
        // Checked after each chunk, so endless input stops at most one chunk past the limit.
        // Exactly kMaxInputBytes is still accepted.
        if (text.size() > kMaxInputBytes) return base::Expected<std::string>::failure("larger than 16 MB");
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument selects desktop mode, and this comes before parseOptions because the
    // desktop has options of its own: it gets everything from argv[2] on.
    if (argc > 1 && std::string(argv[1]) == "desktop") {
#ifdef KESTRUNE_HAS_DESKTOP
        return kestrune::desktopmode::run(std::vector<std::string>(argv + 2, argv + argc));
#else
        std::cerr << "kestrune: this build has no desktop mode (it needs SDL2, X11 and the X input extension)\n";
        return 2;
#endif
    }
    auto parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::cerr << "kestrune: " << parsed.error() << "\nTry 'kestrune --help' for the options.\n";
        // Exit status 2 stands for a bad command line, scenario or home folder, and for a mode
        // that is not built in; a script that cannot be read or parsed, or a requested window that
        // cannot open, gives 1.
        return 2;
    }
    Options& options = *parsed;
    // Help, version and the scenario list return before any scenario is read or folder made. Given
    // together, the first tested here wins, but a command line that fails to parse never gets this
    // far.
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    if (options.version) {
        std::cout << "kestrune " << base::kKestruneVersion << "\n";
        return 0;
    }
    if (options.listScenarios) {
        for (auto& n : vmac::builtinScenarioNames()) std::cout << n << "\n";
        return 0;
    }

    // The scenario: a built-in name, or a file.
    std::string scenarioText;
    std::string scenarioLabel = options.scenario;
    // Built-in names are tried first, so a file with the same name is not read when given by that
    // bare name. Anything else goes to readAll, where "-" means standard input.
    if (auto builtin = vmac::builtinScenarioJSON(options.scenario)) {
        scenarioText = *builtin;
    } else {
        auto text = readAll(options.scenario);
        if (!text) {
            std::cerr << options.scenario << ": no such built-in scenario or readable file (" << text.error() << ")\n";
            return 2;
        }
        scenarioText = *text;
        // Parse errors name a scenario file by its last component, /tmp/a.json as a.json; the read
        // error above shows the path as given.
        scenarioLabel = std::filesystem::path(options.scenario).filename().string();
    }
    auto scenarioParsed = kestrune::wiring::parseKestruneScenario(scenarioText);
    if (!scenarioParsed) {
        std::cerr << scenarioLabel << ": " << scenarioParsed.error() << "\n";
        return 2;
    }
    vmac::Scenario scenario = *scenarioParsed;

    // The script, checked whole before anything starts.
    std::vector<vmac::ScriptCommand> commands;
    // This runs before the home folder is created, so a script that fails to parse leaves nothing
    // behind. Without a script, commands stays empty.
    if (options.script) {
        auto text = readAll(*options.script);
        if (!text) {
            std::cerr << scriptLabel(*options.script) << ": cannot read the script (" << text.error() << ")\n";
            return 1;
        }
        auto script = vmac::parseScript(*text, kestrune::wiring::scriptDumps());
        if (!script) {
            std::cerr << base::withVisibleControls(scriptLabel(*options.script) + ": " + script.error()) << "\n";
            return 1;
        }
        commands = *script;
    }

    std::string home = options.home.empty() ? defaultHome() : options.home;
    std::error_code ec;
    // A folder that already exists is no error. The error_code overload reports failure through ec
    // instead of throwing.
    std::filesystem::create_directories(home, ec);
    if (ec) {
        std::cerr << home << ": cannot create the home folder: " << ec.message() << "\n";
        return 2;
    }

    // Must come before the window default below, which tests options.tour; otherwise --tour-dir
    // alone would ask for a window.
    if (options.tourDir) options.tour = true;  // a folder for the tour asks for the tour
    // The window is the default only where one can be opened; otherwise the tour, saying why.
    bool window = options.window.value_or(!options.script && !options.tour);
    if (window) {
        if (auto usable = kestrune::wiring::windowCanOpen(); !usable) {
            // Tests whether the option was given, not its value: window is true here, so a given
            // value can only be --window.
            if (options.window) {
                std::cerr << "kestrune: cannot open the viewer window: " << usable.error() << "\n";
                return 1;
            }
            std::cerr << "kestrune: no window (" << usable.error() << "); running the tour instead\n";
            window = false;
        }
    }
    // Read after the fallback above, so a tour that replaces the window runs in virtual time
    // unless --realtime was given.
    bool realtime = options.realtime.value_or(window);
    // Catches --headless without a script and the fallback from the window, which would otherwise
    // run an empty command list.
    if (!options.script && !window) options.tour = true;

    // The values are matched to RunSpec's members by position, so this order must follow its
    // declaration; home, realtime, window and tour are easy to misplace, as neighbouring bools
    // swap without a compile error. The scenario and commands are moved because nothing reads them
    // afterwards.
    return kestrune::wiring::run({std::move(scenario), home, realtime, window, options.tour,
                                  options.tourDir.value_or("./kestrune-tour"), std::move(commands),
                                  options.script ? scriptLabel(*options.script) : std::string()});
}
