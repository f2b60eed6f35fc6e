// A scenario: the virtual Mac as it boots — system version, display and notch, appearance,
// permissions, the applications with their status items and how each behaves, and the bundle
// Kestrune runs from. Read strictly from JSON: unknown members and wrong types are errors that
// name the member's path.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "platform/AppKit.h"
#include "platform/Services.h"
#include "platform/Workspace.h"

namespace vmac {

using platform::pid_t;

struct ItemSpec {
    std::string symbol;          // a symbol name or a Material Icons glyph name
    std::string text;            // drawn as a short label instead of a symbol
    double width = 28;           // points
    std::string title;           // AXTitle
    std::string description;     // AXDescription
    std::string identifier;      // AXIdentifier
    std::string windowName;      // kCGWindowName
    std::vector<std::string> menu;
    std::optional<double> goneAt;    // seconds after boot: its element is gone
    std::optional<double> position;  // preferred position (distance from the right edge)
};

struct AppSpec {
    pid_t pid = 0;
    std::string name;
    std::string bundleId;
    platform::ActivationPolicy policy = platform::ActivationPolicy::accessory;
    double latencyMs = 5;
    bool hang = false;
    std::optional<double> hangUntil;       // seconds after boot
    std::optional<double> answersAfterMs;  // answers only a timeout at least this long
    bool extras = true;
    std::optional<double> quitAt;  // seconds after boot
    std::optional<double> launchAt;  // seconds after boot; absent: running at boot
    std::vector<ItemSpec> items;
    bool systemProcess = false;  // one of the system's own processes
};

struct NotchSpec {
    double width = 200, height = 32;
};

struct DisplaySpec {
    double width = 1512, height = 982, scale = 2;
    std::optional<NotchSpec> notch;
    double menuBarHeight = 37;
};

// The guest: who it is, the bundle it runs from, and how the system knows it. Who it is comes
// from whoever runs a guest on the machine (src/main for Kestrune), through parseScenario.
struct GuestSpec {
    std::string name;
    std::string bundleId;        // also its defaults domain
    std::string statusItemName;  // the autosave name of its own status item
    pid_t pid = 4000;
    std::string bundlePath;
    std::optional<std::string> shortVersion;  // absent: the bundle has no such key
    std::optional<std::string> bundleVersion = "1";
    std::optional<std::string> updateFeed;
    std::string loginItem = "notRegistered";  // enabled | requiresApproval | notFound | fails
    bool start = true;  // whether Kestrune starts at boot
};

struct FrontAppSpec {
    std::string name = "Finder";
    std::vector<std::string> menus = {"File", "Edit", "View", "Go", "Window", "Help"};
};

struct Scenario {
    std::string name = "default";
    int osMajor = 26;
    platform::Appearance appearance = platform::Appearance::darkAqua;
    DisplaySpec display;
    bool accessibility = true;
    bool screenRecording = false;
    GuestSpec kestrune;  // the scenario's `kestrune` member
    FrontAppSpec frontmostApp;
    bool defaultSystemItems = true;
    std::vector<AppSpec> systemItems;  // used when not the default
    std::vector<AppSpec> apps;
    int ignoreDrags = 0;  // the window server ignores this many Command-drags
};

// The scenario, or an error "path: what is wrong" (e.g. "apps[2].items[0].width: expected a number").
// Its guest is `guest` as the scenario's `kestrune` member changes it.
base::Expected<Scenario> parseScenario(const std::string& json, const GuestSpec& guest);
// The same for an application entry alone (the script's `launch`); the path prefix is given.
base::Expected<AppSpec> parseAppSpec(const std::string& json, const std::string& path = "app");

// The built-in scenarios, by name; the first is the default.
std::vector<std::string> builtinScenarioNames();
std::optional<std::string> builtinScenarioJSON(const std::string& name);

// The system's own status items in their usual places (left to right), owned by the system
// processes that host them.
std::vector<AppSpec> defaultSystemApps(int osMajor);

}  // namespace vmac
