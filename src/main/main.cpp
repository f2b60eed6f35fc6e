// The kestrune executable: Kestrune on a virtual Mac, driven by a script, the tour, or a
// person in the viewer window.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/Main.h"
#include "base/File.h"
#include "main/Wiring.h"
#include "vmac/Driver.h"
#include "vmac/Machine.h"
#include "vmac/Scenario.h"

namespace {

const char* kUsage =
    "usage: kestrune [--scenario NAME|FILE] [--home DIR] [--script FILE|-] [--tour [--tour-dir DIR]]\n"
    "                [--window|--headless] [--realtime|--virtual-time] [--list-scenarios] [--version] [--help]\n";

struct Options {
    std::string scenario = "default";
    std::string home;
    std::optional<std::string> script;
    bool tour = false;
    std::string tourDir = "./kestrune-tour";
    std::optional<bool> window;
    std::optional<bool> realtime;
    bool listScenarios = false, version = false, help = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == "--scenario") { if (!value(o.scenario)) return std::nullopt; }
        else if (a == "--home") { if (!value(o.home)) return std::nullopt; }
        else if (a == "--script") { std::string s; if (!value(s)) return std::nullopt; o.script = s; }
        else if (a == "--tour") o.tour = true;
        else if (a == "--tour-dir") { if (!value(o.tourDir)) return std::nullopt; }
        else if (a == "--window") o.window = true;
        else if (a == "--headless") o.window = false;
        else if (a == "--realtime") o.realtime = true;
        else if (a == "--virtual-time") o.realtime = false;
        else if (a == "--list-scenarios") o.listScenarios = true;
        else if (a == "--version") o.version = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else return std::nullopt;
    }
    if (o.script && o.tour) return std::nullopt;
    return o;
}

std::string defaultHome() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) return std::string(x) + "/kestrune/home";
    const char* h = std::getenv("HOME");
    return std::string(h ? h : ".") + "/.local/state/kestrune/home";
}

// Scenarios and scripts are a few kilobytes; this is room for generated ones.
constexpr std::size_t kMaxInputBytes = 16 * 1024 * 1024;

// A scenario or script: a regular file of at most kMaxInputBytes, or standard input ("-").
base::Expected<std::string> readAll(const std::string& path) {
    if (path != "-") return base::readRegularFile(path, kMaxInputBytes);
    std::string text;
    char chunk[64 * 1024];
    while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(std::cin.gcount()));
        if (text.size() > kMaxInputBytes) return base::Expected<std::string>::failure("larger than 16 MB");
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << kUsage;
        return 0;
    }
    if (options->version) {
        std::cout << "kestrune " << KESTRUNE_VERSION << "\n";
        return 0;
    }
    if (options->listScenarios) {
        for (auto& n : vmac::builtinScenarioNames()) std::cout << n << "\n";
        return 0;
    }

    // The scenario: a built-in name, or a file.
    std::string scenarioText;
    std::string scenarioLabel = options->scenario;
    if (auto builtin = vmac::builtinScenarioJSON(options->scenario)) {
        scenarioText = *builtin;
    } else {
        auto text = readAll(options->scenario);
        if (!text) {
            std::cerr << options->scenario << ": no such built-in scenario or readable file (" << text.error() << ")\n";
            return 2;
        }
        scenarioText = *text;
        scenarioLabel = std::filesystem::path(options->scenario).filename().string();
    }
    auto parsed = vmac::parseScenario(scenarioText);
    if (auto* err = std::get_if<std::string>(&parsed)) {
        std::cerr << scenarioLabel << ": " << *err << "\n";
        return 2;
    }
    vmac::Scenario scenario = std::get<vmac::Scenario>(parsed);

    // The script, checked whole before anything starts.
    std::vector<vmac::ScriptCommand> commands;
    if (options->script) {
        auto text = readAll(*options->script);
        if (!text) {
            std::cerr << *options->script << ": cannot read the script (" << text.error() << ")\n";
            return 1;
        }
        auto script = vmac::parseScript(*text);
        if (auto* err = std::get_if<std::string>(&script)) {
            std::cerr << *options->script << ": " << *err << "\n";
            return 1;
        }
        commands = std::get<std::vector<vmac::ScriptCommand>>(script);
    }

    std::string home = options->home.empty() ? defaultHome() : options->home;
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (ec) {
        std::cerr << home << ": cannot create the home folder: " << ec.message() << "\n";
        return 2;
    }

    bool haveDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    bool window = options->window.value_or(!options->script && !options->tour && haveDisplay);
    bool realtime = options->realtime.value_or(window);
    if (!options->script && !window) options->tour = true;

    return kestrune::wiring::run({std::move(scenario), home, realtime, window, options->tour, options->tourDir,
                                  std::move(commands)});
}
