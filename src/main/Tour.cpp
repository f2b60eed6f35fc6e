/*
 * Plays scripted scenes on virtual Macs that run Kestrune, and leaves numbered screenshots, a
 * captions file and a printed account of each scene. run() plays up to three acts one after
 * another, each on a machine and a scratch home of its own. Within an act, a step function sends
 * script lines to the machine, reads its state back as JSON dumps and returns an Outcome, which
 * Tour::show() turns into a picture and text. The steps of an act share one machine and must keep
 * their order: some leave the picker or the settings window open for the next, or fill a list or
 * plan that later steps read. A step that does not find what it expects is reported as unavailable
 * and the tour goes on, while a file that cannot be written ends it.
 */
#include "main/Tour.h"

#include "base/File.h"
#include "base/Json.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Main.h"
#include "main/KestruneGuest.h"
#include "main/Wiring.h"
#include "picker/SectionSeparators.h"
#include "vmac/Driver.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/display/Display.h"
#include "vmac/display/Layout.h"

namespace kestrune::tour {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Kestrune's status menu opens from inside the driver's press and runs until it is answered.
constexpr bool kMenuBlocksScripts = false;
// Virtual seconds for Kestrune to finish launching and take its first look at the menu bar.
constexpr double kSettleSeconds = 4;
// How long an apply of the order editor may take before the tour stops waiting for it.
constexpr int kApplyPolls = 60;
// Script seconds between two looks at the editor: 60 polls of 0.5 give an apply about 30 seconds
// before the waiting step gives up.
constexpr double kApplyPollSeconds = 0.5;

// One machine booted with Kestrune in it, and a driver whose output the tour reads.
class Act {
public:
    // The clock mode is fixed here for the life of the machine: realtime lets the waits in the
    // scripts take real time, otherwise they pass on a simulated clock.
    Act(vmac::Scenario scenario, std::string home, bool realtime)
        : home_(std::move(home)),
          machine_(std::move(scenario), home_, realtime ? runtime::Clock::Mode::real : runtime::Clock::Mode::simulated),
          driver_(machine_, output_),
          display_(machine_) {
        // The guest program, the screenshot support and Kestrune's dumps are put in place before
        // boot(), so that the machine starts up with the program already set and the first script
        // can use each of them.
        machine_.processTable().setGuestProgram(&kestrune::applicationMain);
        display_.install(driver_);
        wiring::installKestruneDumps(machine_, driver_);
        machine_.boot();
    }

    vmac::Machine& machine() { return machine_; }

    // Runs script lines; the failure of the first command that failed.
    base::Expected<void> run(const std::string& script) {
        // Clearing the text here means output_ holds what the latest run printed and nothing
        // older. printed() depends on that, and so must be called before another run() or dump()
        // replaces the text.
        output_.str("");
        // The whole script is parsed before its first line runs, so a script with a syntax error
        // changes nothing on the machine and leaves output_ empty.
        auto parsed = driver_.parse(script);
        if (!parsed) return base::Expected<void>::failure(parsed.error());
        return driver_.run(*parsed);
    }

    // The dumped thing, or null when this build has no such dump.
    json dump(const std::string& what) {
        // The whole output is read as one JSON document, which works because the script holds a
        // single dump. For a script that does more, printed() looks through the output line by
        // line. A failed command, text that is not JSON and an answer without the member all come
        // back as null, so steps test the type of what they get before they read it.
        if (!run("dump " + what)) return nullptr;
        auto parsed = json::parse(output_.str(), nullptr, false);
        if (parsed.is_discarded() || !parsed.contains(what)) return nullptr;
        return parsed[what];
    }

    // The dumped thing among what the last run printed, or null.
    json printed(const std::string& what) {
        // Reads whatever output there is, even when the run failed part of the way, so a step can
        // still see what was dumped before the failure. Lines that are not JSON objects are
        // skipped, and the first one holding the member wins.
        std::istringstream lines(output_.str());
        std::string line;
        while (std::getline(lines, line)) {
            auto parsed = json::parse(line, nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object() && parsed.contains(what)) return parsed[what];
        }
        return nullptr;
    }

    base::Expected<void> screenshot(const std::string& path) { return display_.screenshot(path); }

    // The running Kestrune, if any.
    vmac::Guest* kestrune() { return machine_.processTable().currentGuest(); }

private:
    // Members are built in this order and destroyed in reverse. The machine needs home_, the
    // driver needs the machine and output_, and the display needs the machine, so moving a
    // declaration would hand one of them something that is not built yet.
    std::string home_;
    vmac::Machine machine_;
    std::ostringstream output_;
    vmac::Driver driver_;
    vmac::Display display_;
};

// What one step showed, or why it could not.
struct Outcome {
    std::string caption;            // what the screenshot shows (or would have shown)
    std::vector<std::string> did;   // what the step did, one line each
    // Set when the step could not show what it planned. Tour::show() then takes no screenshot and
    // prints this reason after the caption.
    std::optional<std::string> unavailable;
    std::string after;              // script lines that put things back once the screenshot is taken
    std::string shot;               // a screenshot the step already took, shown in place of a new one

    // The planned caption is what the tour prints if the step gives up early. Many steps replace
    // it at the end with one that carries the real names and counts.
    explicit Outcome(std::string planned) : caption(std::move(planned)) {}

    // Runs the lines; a failure ends the step as unavailable.
    bool run(Act& act, const std::string& script) {
        if (auto ran = act.run(script); !ran) {
            unavailable = ran.error();
            return false;
        }
        return true;
    }
    // Hands back holds, so that a step can check and leave in one statement. The reason is an
    // argument and is therefore built even when the check passes: it must not read anything that
    // exists only on one side of the check.
    bool require(bool holds, const std::string& otherwise) {
        if (!holds) unavailable = otherwise;
        return holds;
    }
};

// "A, B and C"; the first few of a long list, then how many more.
std::string listed(const std::vector<std::string>& names, std::size_t most = 6) {
    std::string out;
    std::size_t shown = std::min(names.size(), most);
    for (std::size_t i = 0; i < shown; ++i) {
        // The word "and" joins the last two names when the list is shown whole. Two names give "A
        // and B"; three names with most at 2 give "A, B" here and " and 1 more" below. An empty
        // list gives an empty string.
        if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
        out += names[i];
    }
    if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// Keeps the picker's order. A cell without a name still adds an empty string, so the size is the
// number of cells; a null dump gives an empty list.
std::vector<std::string> cellNames(const json& picker) {
    std::vector<std::string> out;
    if (picker.is_object() && picker.contains("cells"))
        for (auto& c : picker["cells"]) out.push_back(c.value("name", ""));
    return out;
}

// A null dump and a missing member both read as not visible, so callers need no check of their own
// before this one.
bool pickerVisible(const json& picker) { return picker.is_object() && picker.value("visible", false); }

// Names of the menu bar's items by the machine's own account, left to right.
struct MenuBarItem {
    // The description can be empty, in which case the steps show the application's name instead. x
    // is what tells which of two items stands further right.
    std::string app, description;
    double x = 0;
    bool onScreen = false;
};
// Kestrune's separators are left out: they are no application's items.
std::vector<MenuBarItem> menuBar(Act& act) {
    std::vector<MenuBarItem> out;
    auto bar = act.dump("menubar");
    // Without the dump the list is empty. menuBarOverview() reports that as an empty menu bar, and
    // itemNamed() finds nothing in it.
    if (!bar.is_array()) return out;
    for (auto& i : bar) {
        std::string description = i.value("description", "");
        if (description == kestrune::kHiddenSeparatorLabel || description == kestrune::kAlwaysHiddenSeparatorLabel) continue;
        out.push_back({i.value("app", ""), description, i.value("x", 0.0), i.value("onScreen", false)});
    }
    return out;
}
// A name may be the application's or the item's description, since names from the picker or the
// editor can match either. When several items match, the first in the bar's order is taken.
std::optional<MenuBarItem> itemNamed(const std::vector<MenuBarItem>& bar, const std::string& name) {
    for (auto& i : bar)
        if (i.app == name || i.description == name) return i;
    return std::nullopt;
}

// Names of the items Kestrune's model holds as hidden.
std::vector<std::string> hiddenItemNames(Act& act) {
    // An item that does not say whether it is on screen counts as on screen here and is left out.
    // menuBar() takes the opposite default for the same member.
    std::vector<std::string> out;
    auto items = act.dump("items");
    if (items.is_array())
        for (auto& i : items)
            if (!i.value("onScreen", true)) out.push_back(i.value("name", ""));
    return out;
}

// The "icon" kinds of the picker's cells, counted: "12 real images, 3 symbols".
std::string iconKinds(const json& picker) {
    // The map sorts by the raw kind, so the parts come out in that order and not by count. Twelve
    // cells of kind capture and three of kind symbol read "12 captured from the screen and 3 drawn
    // as symbols". A kind without an entry in words is printed as it is.
    std::map<std::string, int> counts;
    if (picker.is_object() && picker.contains("cells"))
        for (auto& c : picker["cells"]) ++counts[c.value("icon", "none")];
    const std::map<std::string, std::string> words = {
        {"capture", "captured from the screen"}, {"symbol", "drawn as symbols"},
        {"appIcon", "shown by their application's icon"}, {"none", "without an image"}};
    std::vector<std::string> parts;
    for (auto& [kind, n] : counts) {
        auto w = words.find(kind);
        parts.push_back(std::to_string(n) + " " + (w != words.end() ? w->second : kind));
    }
    return listed(parts);
}

// --- The steps --------------------------------------------------------------------------------

// Kestrune's first launch holds a modal alert whose nested run only ends once it is answered,
// so looking at it, taking its screenshot and answering it is one script.
const char* kScreenRecordingPrompt = "Kestrune works best with Screen Recording";

// The dump and the screenshot must come before the press, because the press answers the alert and
// takes it away. With an empty shot the screenshot line is left out, which is how the later acts
// get past the first launch without a picture.
std::string answerFirstLaunch(const std::string& shot) {
    return "wait " + std::to_string(kSettleSeconds) + "\ndump alert\n" +
           (shot.empty() ? std::string() : "screenshot " + inQuotes(shot) + "\n") +
           "press \"Allow Screen Recording\"\nwait 1";
}

// The person turns Kestrune's switch on in System Settings, which the prompt opened; Kestrune
// relaunches once it sees the permission.
const char* kGrantInSystemSettings = "press \"Kestrune switch\"\nwait 1";
// Quitting is followed by the same wait a first launch gets, so that a relaunched Kestrune has had
// time to settle and read the menu bar before the next step looks at it.
std::string closeSystemSettings() {
    return "quit com.apple.systempreferences\nwait " + std::to_string(kSettleSeconds);
}

Outcome firstLaunch(Act& act, const std::string& shot) {
    Outcome o("On its first launch Kestrune asks once for Screen Recording, so that the picker can show real images");
    // The result is kept aside until the alert has been checked. If no alert came up, the press on
    // its button has nothing to answer, and "no prompt" is the more telling reason than the failed
    // command.
    auto ran = act.run(answerFirstLaunch(shot));
    auto alert = act.printed("alert");
    if (!o.require(alert.is_object() && alert.value("message", "") == kScreenRecordingPrompt,
                   "no Screen Recording prompt at first launch"))
        return o;
    if (!ran) {
        o.unavailable = ran.error();
        return o;
    }
    o.did.push_back("Kestrune launched and showed the alert " + inQuotes(alert.value("message", "")));
    // The alert is gone by the time the tour shows this step, so a screenshot taken then would
    // miss it. Passing on the file makes Tour::show() rename that one instead.
    o.shot = shot;
    return o;
}

Outcome systemSettingsGrant(Act& act) {
    Outcome o("System Settings opens on Screen Recording; turning on Kestrune's switch grants it");
    // Nothing here opens System Settings: the step relies on firstLaunch() having pressed "Allow
    // Screen Recording" just before.
    auto pane = act.dump("system-settings");
    if (!o.require(pane.is_object() && pane.value("pane", "") == "Screen Recording",
                   "System Settings did not open on its Screen Recording pane"))
        return o;
    if (!o.run(act, kGrantInSystemSettings)) return o;
    auto after = act.dump("system-settings");
    // The first row is read as Kestrune's own switch. The tests run from left to right, so rows[0]
    // is touched only once the list is known to exist and to have an entry.
    bool on = after.is_object() && after.contains("rows") && !after["rows"].empty() &&
              after["rows"][0].value("on", false);
    if (!o.require(on, "Kestrune's switch did not turn on")) return o;
    o.did.push_back("System Settings showed the Screen Recording pane; turned on Kestrune's switch");
    // Closing waits in o.after, so that the screenshot still shows the pane with the switch turned
    // on.
    o.after = closeSystemSettings();
    return o;
}

// After the first launch's prompt: the person allowed it, so Kestrune relaunched.
void noteRelaunch(Act& act, platform::pid_t before, std::vector<std::string>& did) {
    // A changed process id is the sign of a relaunch. before was read right after boot and is 0 if
    // Kestrune was not running then.
    auto* now = act.kestrune();
    if (now && now->pid() != before)
        did.push_back("allowed Screen Recording and granted it in System Settings; Kestrune relaunched (pid " +
                      std::to_string(before) + " → " + std::to_string(now->pid()) + ")");
    else
        did.push_back("allowed Screen Recording; Kestrune did not relaunch");
}

Outcome menuBarOverview(Act& act) {
    Outcome o("The menu bar of a notched laptop");
    auto bar = menuBar(act);
    if (!o.require(!bar.empty(), "the menu bar is empty")) return o;
    std::vector<std::string> hidden;
    for (auto& i : bar)
        if (!i.onScreen) hidden.push_back(i.description.empty() ? i.app : i.description);
    bool notch = act.machine().windowServer().notchRect().has_value();
    // The count covers the items the machine reports as off screen, and the wording follows its
    // notch: with 5 of 18 off screen it reads "5 of its 18 items do not fit and are hidden", then
    // "behind the notch" where there is one.
    o.caption = "The menu bar" + std::string(notch ? " of a notched laptop: " : ": ") + std::to_string(hidden.size()) +
                " of its " + std::to_string(bar.size()) + " items do not fit and are hidden" +
                (notch ? " behind the notch" : "");
    o.did.push_back("hidden: " + listed(hidden, 10));
    auto status = act.dump("status");
    // This line of the account is optional: without a frame in the dump the step still succeeds.
    // The frame's first number is its x, cut down to a whole number for printing.
    if (status.is_object() && status.contains("frame"))
        o.did.push_back(std::string("Kestrune's own status item is ") +
                        (status.value("visible", false) ? "visible" : "hidden") + " at x " +
                        std::to_string(int(status["frame"][0].get<double>())));
    return o;
}

Outcome pickerFromStatusItem(Act& act, std::vector<std::string>& cells) {
    Outcome o("A click on Kestrune's status item opens the picker");
    if (!o.run(act, "press Kestrune\nwait 1.5")) return o;
    auto picker = act.dump("picker");
    if (!o.require(pickerVisible(picker), "the picker did not open")) return o;
    // Passed out to classicAct(), whose later step with only hidden items names this count as the
    // total. It stays empty if the picker did not open.
    cells = cellNames(picker);
    o.caption = "A click on Kestrune's status item opens the picker: all " + std::to_string(cells.size()) +
                " items, hidden ones included";
    o.did.push_back("clicked Kestrune's status item; the picker lists " + listed(cells, 8));
    o.did.push_back("images: " + iconKinds(picker));
    // Sent after the screenshot, so that the shortcut step starts without an open picker and what
    // it finds was opened by the shortcut.
    o.after = "key escape\nwait 0.5";
    return o;
}

Outcome pickerFromShortcut(Act& act) {
    Outcome o("⌃⌥⌘T opens the same picker from anywhere");
    if (!o.run(act, "key ctrl+alt+cmd+t\nwait 1.5")) return o;
    auto picker = act.dump("picker");
    if (!o.require(pickerVisible(picker), "the shortcut did not open the picker")) return o;
    o.did.push_back("pressed Control-Option-Command-T; the picker opened with " +
                    std::to_string(cellNames(picker).size()) + " items");
    return o;  // left open for the next step
}

// Typing in the open picker narrows the grid to the items whose names contain the text; the
// first match is selected, so Return would open it.
Outcome typeToFind(Act& act) {
    Outcome o("Type to find an item");
    const std::string query = "caf";
    // The text goes to the picker that pickerFromShortcut() left open. This step does not open
    // one, and reports it below if none is there.
    if (!o.run(act, "type " + query + "\nwait 0.5")) return o;
    auto picker = act.dump("picker");
    if (!o.require(pickerVisible(picker), "the picker is not open")) return o;
    auto cells = cellNames(picker);
    if (!o.require(!cells.empty(), "typing " + inQuotes(query) + " left no item")) return o;
    // The selection may be missing or null when nothing is selected. Both give an empty string,
    // and the caption then leaves out the part about Return.
    std::string selected = picker.value("selected", nlohmann::json()).is_string() ? picker["selected"].get<std::string>() : "";
    o.caption = "Type to find an item: " + inQuotes(query) + " leaves " + listed(cells, 4) +
                (selected.empty() ? "" : ", selected for Return");
    o.did.push_back("typed " + inQuotes(query) + " into the picker; it shows " + listed(cells, 8));
    o.after = "key escape\nwait 0.3";  // clears the query; the picker stays open
    return o;
}

Outcome hiddenItemMenu(Act& act) {
    Outcome o("Picking a hidden item opens its own menu");
    auto picker = act.dump("picker");
    if (!o.require(pickerVisible(picker), "the picker is not open")) return o;
    auto cells = cellNames(picker);
    std::string pick;
    // Takes the first hidden item, in the order of Kestrune's model, that the picker also lists.
    // An item known to the model but absent from the grid could not be picked there.
    for (auto& name : hiddenItemNames(act))
        if (std::find(cells.begin(), cells.end(), name) != cells.end()) {
            pick = name;
            break;
        }
    if (!o.require(!pick.empty(), "the picker shows no hidden item")) return o;
    // The press log grows over the whole act, so its length is noted before picking. Otherwise an
    // earlier press of the same item could pass for this one.
    auto before = act.machine().windowServer().presses().size();
    if (!o.run(act, "press " + inQuotes(pick) + "\nwait 1")) return o;
    auto presses = act.machine().windowServer().presses();
    // Picking worked if the log grew and its last entry names the picked item, that is, if the
    // press reached the item itself and not just the picker's cell.
    bool opened = presses.size() > before && presses.back().item == pick;
    if (!o.require(opened, "picking " + pick + " opened no menu")) return o;
    // The open menu serves just to list its entries in the account. If there is none to read, the
    // step still counts as done on the strength of the press.
    auto menu = act.machine().windowServer().openItemMenu();
    o.caption = "Picking " + pick + ", hidden behind the notch, opens its own menu";
    o.did.push_back("picked " + pick + " in the picker; its application opened its menu" +
                    (menu ? ": " + listed(menu->entries) : std::string()));
    o.after = "key escape\nwait 0.3";
    return o;
}

// The menu tracks in a nested run that only ends once it is answered, so looking at it, taking
// its screenshot and choosing from it is one script.
Outcome statusMenu(Act& act, const std::string& shot) {
    Outcome o("A right click opens Kestrune's menu with the \"Only Hidden Items in Picker\" switch");
    // A press that opens Kestrune's menu blocks the driver's script in the menu's own run, so
    // nothing after it would ever run.
    if (kMenuBlocksScripts)
        return o.require(false, "a script cannot go on while Kestrune's menu tracks"), o;
    // The last press does more than close the menu: it turns on the setting that
    // pickerOnlyHidden() needs, so that step depends on this one having run. The screenshot must
    // stand before it, while the menu is still open.
    auto ran = act.run("rpress Kestrune\nwait 0.5\ndump menu\nscreenshot " + inQuotes(shot) +
                       "\npress \"Only Hidden Items in Picker\"\nwait 0.5");
    // Read before any other script runs, since the next run clears the output. Entries without a
    // title, or marked hidden, are left out of the list below.
    auto menu = act.printed("menu");
    std::vector<std::string> titles;
    if (menu.is_array())
        for (auto& m : menu)
            if (m.contains("title") && !m.value("hidden", false)) titles.push_back(m.value("title", ""));
    // The entry is looked for before the script's own result is considered, so a menu that lacks
    // it is reported in those words and not as a failed press.
    bool hasSwitch = std::find(titles.begin(), titles.end(), "Only Hidden Items in Picker") != titles.end();
    if (!o.require(hasSwitch, "Kestrune's menu has no \"Only Hidden Items in Picker\"")) return o;
    if (!ran) {
        o.unavailable = ran.error();
        return o;
    }
    o.did.push_back("right-clicked Kestrune's status item; its menu: " + listed(titles, 20));
    o.shot = shot;
    return o;
}

Outcome pickerOnlyHidden(Act& act, std::size_t allCells) {
    Outcome o("With \"Only Hidden Items in Picker\" on, the picker lists only the hidden items");
    // Confirms that the press in statusMenu() reached the stored settings before the picker is
    // judged by them.
    auto settings = act.dump("settings");
    if (!o.require(settings.is_object() && settings.value("onlyHiddenItems", false),
                   "the switch did not turn on onlyHiddenItems"))
        return o;
    if (!o.run(act, "press Kestrune\nwait 1.5")) return o;
    auto picker = act.dump("picker");
    if (!o.require(pickerVisible(picker), "the picker did not open")) return o;
    auto cells = cellNames(picker);
    auto hidden = hiddenItemNames(act);
    // Cells are matched by name with the hidden items of Kestrune's model, read after the picker
    // opened. A single cell that is missing from that list ends the step as unavailable.
    bool onlyHidden = std::all_of(cells.begin(), cells.end(), [&](const std::string& c) {
        return std::find(hidden.begin(), hidden.end(), c) != hidden.end();
    });
    if (!o.require(onlyHidden, "the picker still lists items that are on screen")) return o;
    o.caption = "With \"Only Hidden Items in Picker\" on, the picker lists just the " + std::to_string(cells.size()) +
                " hidden items (of " + std::to_string(allCells) + ")";
    o.did.push_back("switched on Only Hidden Items in Picker; the picker lists " + listed(cells, 8));
    o.after = "key escape\nwait 0.5";
    return o;
}

// Finds the window by its title and only while it is on screen, so an empty result means closed as
// well as not yet opened. menuBarAfter() uses it both ways: first for the frame, then to see that
// the window has gone.
std::optional<base::Rect> settingsWindow(Act& act) {
    auto windows = act.dump("windows");
    if (!windows.is_array()) return std::nullopt;
    for (auto& w : windows)
        if (w.value("kCGWindowName", "") == "Kestrune Settings" && w.value("kCGWindowIsOnscreen", false)) {
            auto& b = w["kCGWindowBounds"];
            return base::Rect(b.value("X", 0.0), b.value("Y", 0.0), b.value("Width", 0.0), b.value("Height", 0.0));
        }
    return std::nullopt;
}

Outcome settingsGeneral(Act& act) {
    Outcome o("⌘, in Kestrune's menu opens the settings window on its General tab");
    // The comma runs require() for its effect on o and then returns o itself. With the constant
    // false, as it is now, the line does nothing.
    if (kMenuBlocksScripts) return o.require(false, "a script cannot go on while Kestrune's menu tracks"), o;
    // The right click opens Kestrune's menu first, and Command-comma is then typed into that open
    // menu. The settings window stays open after this step, because the order and profile steps
    // that follow work in it.
    if (!o.run(act, "rpress Kestrune\nwait 0.3\nkey cmd+,\nwait 1")) return o;
    if (!o.require(settingsWindow(act).has_value(), "no settings window opened")) return o;
    // The press doubles as the test for the tab: its own error is dropped in favour of a reason
    // that names what is missing.
    if (!o.require(act.run("press \"General\"\nwait 0.5").ok(), "the settings window has no General tab")) return o;
    auto s = act.dump("settings");
    if (s.is_object()) o.did.push_back("opened Settings… with Command-comma; the settings read " + base::jsonText(s));
    else o.did.push_back("opened Settings… with Command-comma");
    return o;
}

// The move that settingsOrder() picks. arrangementApplied() makes it with the mouse,
// profileApplied() undoes it and has a profile restore it, and menuBarAfter() names it in its
// caption.
struct Arrangement {
    std::string moved, neighbour;
    bool rightOfNeighbour = false;  // where `moved` must end up against `neighbour`
};

Outcome settingsOrder(Act& act, std::optional<Arrangement>& plan) {
    Outcome o("The Menu Bar Order tab lists the real menu bar, right to left");
    if (!o.run(act, "press \"Menu Bar Order\"\nwait 3")) return o;
    auto arrange = act.dump("arrange");
    if (!o.require(arrange.is_object() && arrange.contains("movable"), "the order editor is not available")) return o;
    std::vector<std::string> movable, fixed;
    for (auto& n : arrange["movable"]) movable.push_back(n.get<std::string>());
    for (auto& n : arrange["fixed"]) fixed.push_back(n.get<std::string>());
    // The move is described against a neighbour, so it takes two items that can be moved.
    if (!o.require(movable.size() >= 2, "the order editor lists fewer than two movable items")) return o;
    o.caption = "The Menu Bar Order tab lists the real menu bar, right to left: " + std::to_string(fixed.size()) +
                " fixed and " + std::to_string(movable.size()) + " movable items";
    o.did.push_back("fixed: " + listed(fixed, 10));
    o.did.push_back("movable, right to left: " + listed(movable, 10));
    // The arrangement to make: the leftmost item that is on screen goes to the right end.
    auto bar = menuBar(act);
    // The list runs from right to left, so going backwards starts at the leftmost item, and
    // front() is the one at the right end. With A, B, C, D in the list and D off screen, C is
    // chosen to go right of A. The front item is skipped because it cannot stand right of itself.
    // If nothing fits, plan stays empty and the steps that need it say so.
    for (auto it = movable.rbegin(); it != movable.rend(); ++it) {
        auto item = itemNamed(bar, *it);
        if (item && item->onScreen && *it != movable.front()) {
            plan = Arrangement{*it, movable.front(), true};
            break;
        }
    }
    return o;
}

Outcome arrangementApplied(Act& act, const std::optional<Arrangement>& plan) {
    Outcome o("Apply ⌘-drags the real items into the new order");
    if (!o.require(plan.has_value(), "no item to move")) return o;
    // The rows run from right to left in the menu bar, so putting a row above its neighbour's
    // means moving the item to the right of it.
    if (!o.run(act, "drag-row " + inQuotes(plan->moved) + " " + inQuotes(plan->neighbour) + "\nwait 0.5")) return o;
    auto edited = act.dump("arrange");
    // The editor reports whether there is a change to apply. Checking it here tells a drag that
    // did nothing from an apply that failed.
    if (!o.require(edited.is_object() && edited.value("apply", false), "the drag left nothing to apply")) return o;
    if (!o.run(act, "press Apply\nwait 1")) return o;
    // Kept outside the loop because the last dump is still needed after it, for the result and the
    // editor's message.
    json arrange;
    for (int i = 0; i < kApplyPolls; ++i) {
        // Done once the run is over and the editor has read the menu bar it left.
        arrange = act.dump("arrange");
        if (arrange.is_object() && !arrange.value("busy", true) && !arrange.value("apply", true)) break;
        base::ignoreFailure(act.run("wait " + std::to_string(kApplyPollSeconds)), "the next poll's dump shows where the run is");
    }
    // The loop can also end by using up its polls, so the state is checked again. Changes still
    // waiting to be applied do not fail the step here; the positions in the menu bar decide that
    // below.
    if (!o.require(arrange.is_object() && !arrange.value("busy", true), "the apply did not finish")) return o;
    auto bar = menuBar(act);
    auto moved = itemNamed(bar, plan->moved), neighbour = itemNamed(bar, plan->neighbour);
    // Judged by the machine's positions and not by the editor's word. settingsOrder() plans a move
    // to the right, so an item at x 900 with its neighbour at 860 is placed, and one at 820 is
    // not. Either item missing counts as not placed.
    bool placed = moved && neighbour && (plan->rightOfNeighbour ? moved->x > neighbour->x : moved->x < neighbour->x);
    std::string message = arrange["message"].is_string() ? arrange["message"].get<std::string>() : "";
    // Added before the final check, so that the account carries the editor's message even when the
    // item did not end up in place.
    o.did.push_back("dragged the row " + plan->moved + " above " + plan->neighbour + " and pressed Apply; the editor says " +
                    inQuotes(message));
    if (!o.require(placed, plan->moved + " is not right of " + plan->neighbour + " in the menu bar (" + message + ")"))
        return o;
    o.caption = "Apply ⌘-drags the real item: " + plan->moved + " now stands right of " + plan->neighbour;
    return o;
}

// Waits for the order editor's run to end and its reading of the menu bar after it.
json arrangeWhenIdle(Act& act) {
    // Unlike finishedArrange(), this one stops as soon as no run is under way, even if the editor
    // still has changes to apply. After 60 polls it returns the last dump as it is, possibly null
    // or still busy, which the caller has to check.
    json arrange;
    for (int i = 0; i < kApplyPolls; ++i) {
        arrange = act.dump("arrange");
        if (arrange.is_object() && !arrange.value("busy", true)) break;
        base::ignoreFailure(act.run("wait " + std::to_string(kApplyPollSeconds)), "the next poll's dump shows where the run is");
    }
    return arrange;
}

// The same test on the real positions that arrangementApplied() makes. An item missing from the
// menu bar gives false.
bool arrangedAsPlanned(Act& act, const Arrangement& plan) {
    auto bar = menuBar(act);
    auto moved = itemNamed(bar, plan.moved), neighbour = itemNamed(bar, plan.neighbour);
    return moved && neighbour && (plan.rightOfNeighbour ? moved->x > neighbour->x : moved->x < neighbour->x);
}

Outcome profileApplied(Act& act, const std::optional<Arrangement>& plan) {
    Outcome o("A profile saved on the Layout tab, chosen in Kestrune's menu, ⌘-drags the menu bar into its order");
    if (!o.require(plan.has_value(), "no arrangement was made")) return o;
    if (!o.run(act, "press Layout\nwait 1\ntype Desk\npress \"Save Profile\"\nwait 2")) return o;
    auto sections = act.dump("sections");
    // The list must hold Desk and nothing else, which relies on the act having started with a
    // fresh home without saved profiles.
    bool saved = sections.is_object() && sections["profiles"] == json::array({"Desk"});
    if (!o.require(saved, "the profile was not saved")) return o;
    o.did.push_back("saved the menu bar as the profile Desk on the Layout tab");
    // Undo the arrangement, so that the profile has something to do.
    if (!o.run(act, "press Undo\nwait 1")) return o;
    arrangeWhenIdle(act);
    // Without this check the last part would prove nothing: a menu bar still in the planned order
    // would look as if the profile had arranged it.
    if (!o.require(!arrangedAsPlanned(act, *plan), "Undo did not put the menu bar back")) return o;
    o.did.push_back("pressed Undo: " + plan->moved + " is back where it was");
    if (!o.run(act, "rpress Kestrune\nwait 0.5\npress Desk\nwait 1")) return o;
    auto arrange = arrangeWhenIdle(act);
    if (!o.require(arrange.is_object() && !arrange.value("busy", true), "the apply did not finish")) return o;
    sections = act.dump("sections");
    // Both signs are required below: Kestrune names Desk as its current profile, and the items
    // really stand in the saved order.
    bool applied = sections.is_object() && sections["profile"] == "Desk";
    if (!o.require(applied && arrangedAsPlanned(act, *plan), "the profile did not put " + plan->moved + " back")) return o;
    o.did.push_back("chose Desk in Kestrune's menu: " + plan->moved + " stands right of " + plan->neighbour + " again");
    o.caption = "The profile \u201CDesk\u201D, chosen in Kestrune's menu after an Undo, puts " + plan->moved +
                " back right of " + plan->neighbour;
    return o;
}

Outcome menuBarAfter(Act& act, const std::optional<Arrangement>& plan) {
    Outcome o("The menu bar after the arrangement");
    if (!o.require(plan.has_value(), "no arrangement was made")) return o;
    auto frame = settingsWindow(act);
    // The frame is needed to find the close button, so a window that was never opened, or is
    // already closed, ends the step here.
    if (!o.require(frame.has_value(), "the settings window is not open")) return o;
    // The title bar's close button.
    std::ostringstream close;
    // The button's centre is measured from the window's corner and the click takes screen
    // coordinates, hence the sums with the frame's x and y below.
    base::Point button = vmac::display::titleButtonCentre(0);
    close << "click " << frame->x() + button.x << " " << frame->y() + button.y << "\nwait 0.5";
    if (!o.run(act, close.str())) return o;
    if (!o.require(!settingsWindow(act), "the settings window did not close")) return o;
    auto bar = menuBar(act);
    auto moved = itemNamed(bar, plan->moved);
    if (!o.require(moved.has_value(), plan->moved + " is gone from the menu bar")) return o;
    o.caption = "The menu bar after the arrangement, with " + plan->moved + " moved to the right";
    o.did.push_back("closed the settings window; " + plan->moved + " stands at x " + std::to_string(int(moved->x)));
    return o;
}

Outcome modernMenuBar(Act& act) {
    Outcome o("On version 27 the system puts what does not fit into its hidden overflow behind »");
    auto bar = menuBar(act);
    std::vector<std::string> hidden;
    for (auto& i : bar)
        if (!i.onScreen) hidden.push_back(i.description.empty() ? i.app : i.description);
    // The system's overflow button is the proof that this machine keeps an overflow at all. Items
    // being off screen would not show that, since they are in the classic act too.
    if (!o.require(act.machine().windowServer().overflowButtonRect().has_value(), "the menu bar has no overflow")) return o;
    o.caption = "On version 27 the system moves the " + std::to_string(hidden.size()) +
                " items that do not fit into its hidden overflow behind »";
    o.did.push_back("in the overflow: " + listed(hidden, 10));
    return o;
}

Outcome modernPicker(Act& act) {
    Outcome o("The same picker on version 27, with the items of the system's overflow");
    if (!o.run(act, "press Kestrune\nwait 1.5")) return o;
    auto picker = act.dump("picker");
    if (!o.require(pickerVisible(picker), "the picker did not open")) return o;
    auto cells = cellNames(picker);
    auto hidden = hiddenItemNames(act);
    // Counts the cells that are hidden items. One is enough for the step, because this picker is
    // expected to mix them with visible ones, unlike the one in pickerOnlyHidden().
    std::size_t hiddenListed = std::count_if(cells.begin(), cells.end(), [&](const std::string& c) {
        return std::find(hidden.begin(), hidden.end(), c) != hidden.end();
    });
    if (!o.require(hiddenListed > 0, "the picker lists none of the overflow's items")) return o;
    o.caption = "The same picker on version 27: " + std::to_string(cells.size()) + " items, the " +
                std::to_string(hiddenListed) + " in the system's overflow among them";
    o.did.push_back("clicked Kestrune's status item; the picker lists " + listed(cells, 8));
    o.did.push_back("images: " + iconKinds(picker));
    o.after = "key escape\nwait 0.3";
    return o;
}

// --- Running it ---------------------------------------------------------------------------------

class Tour {
public:
    // The stream is kept by reference and must outlive the tour. One Tour serves all the acts of a
    // run, so numbers and captions carry on from one machine to the next.
    Tour(fs::path dir, std::ostream& out) : dir_(std::move(dir)), out_(out) {}

    base::Expected<void> prepare() {
        using Prepared = base::Expected<void>;
        std::error_code ec;
        // A folder that already exists is no error, so a tour can be repeated into the same place.
        fs::create_directories(dir_, ec);
        if (ec) return Prepared::failure(dir_.string() + ": cannot create the folder: " + ec.message());
        // Screenshots of an earlier tour would pass for this one's.
        static const std::regex ours(R"(\d\d-[a-z0-9-]+\.png)");
        // The whole name must fit the pattern of a screenshot: 07-type-to-find.png is removed,
        // while notes.png and captions.txt stay.
        for (auto& entry : fs::directory_iterator(dir_, ec))
            if (entry.is_regular_file() && std::regex_match(entry.path().filename().string(), ours))
                fs::remove(entry.path(), ec);
        // No captions have been collected yet, so this empties what an earlier tour left. It also
        // finds out that the folder cannot be written to before any machine is booted.
        if (auto written = writeCaptions(); !written) return written;
        return {};
    }

    // Whether a screenshot a step took reached the tour's folder.
    static base::Expected<void> movedShot(const std::string& path, const std::error_code& moved) {
        if (moved) return base::Expected<void>::failure("cannot write " + path + ": " + moved.message());
        return {};
    }

    // Shows one step: its screenshot when it worked, its reason when not; then puts things back.
    bool show(Act& act, const std::string& name, Outcome o) {
        // Once a file could not be written, nothing more is shown. The steps themselves still run,
        // because each is worked out as an argument before this call.
        if (failed_) return false;
        // Steps that turn out unavailable take a number too, so a screenshot's number matches its
        // line in the captions and gaps among the pictures mark the missing ones. The third step
        // gives "03" and, for the menu bar, 03-menu-bar.png.
        ++number_;
        std::ostringstream nn;
        nn << std::setw(2) << std::setfill('0') << number_;
        std::string line = nn.str() + " " + o.caption;
        if (o.unavailable) line += " — not available in this build (" + *o.unavailable + ")";
        std::string file = nn.str() + "-" + name + ".png";
        std::string path = (dir_ / file).string();
        std::error_code ec;
        if (!o.shot.empty()) fs::rename(o.shot, path, ec);
        if (!o.unavailable) {
            // A step that brought its own picture succeeds or fails by the rename above; for the
            // others the screen is captured now, before o.after changes it.
            auto written = !o.shot.empty() ? movedShot(path, ec) : act.screenshot(path);
            if (!written) {
                std::cerr << "kestrune: " << written.error() << "\n";
                failed_ = true;
                return false;
            }
        }
        // Printed once the picture is in place, so the account does not claim a file that could
        // not be written.
        out_ << line << "\n";
        for (auto& d : o.did) out_ << "   " << d << "\n";
        if (!o.unavailable) out_ << "   wrote " << path << "\n";
        out_.flush();
        // The file is written anew after each step, so a tour that stops early leaves the captions
        // of the steps it showed.
        captions_ += line + "\n";
        if (auto written = writeCaptions(); !written) {
            std::cerr << "kestrune: " << written.error() << "\n";
            failed_ = true;
            return false;
        }
        // Has to come after the screenshot, as it closes what the picture is meant to show. It
        // must also come before the next step, which is why the caller finishes one show() before
        // it starts another step.
        if (!o.after.empty())
            base::ignoreFailure(act.run(o.after), "tidying after a shot: the next shot checks what it needs itself");
        // After a successful rename the file is no longer at this path, and removing nothing is no
        // error. If a picture was not moved, this clears it away.
        if (!o.shot.empty()) fs::remove(o.shot, ec);
        return !o.unavailable;
    }

    // Where a step may take its screenshot before the tour shows it.
    std::string pendingShot() const { return (dir_ / "pending.png").string();
    }

    bool failed() const { return failed_; }

private:
    // The captions so far, as a new file renamed over the old one: a link placed at the name
    // is replaced rather than written through.
    base::Expected<void> writeCaptions() const {
        std::string path = (dir_ / "captions.txt").string();
        auto written = base::writeFileAtomically(path, captions_);
        if (!written) return base::Expected<void>::failure(path + ": cannot write: " + written.error());
        return {};
    }

    fs::path dir_;
    std::ostream& out_;
    std::string captions_;
    int number_ = 0;
    // Set when a screenshot or the captions could not be written, and not by an unavailable step.
    // run() turns it into its exit status.
    bool failed_ = false;
};

// A fresh simulated home for one act, removed when the act is over.
class ScratchHome {
public:
    // mkdtemp() replaces the X characters in the very buffer it is given, so the pattern is copied
    // into a writable array that ends in a zero. If it fails, path_ stays empty and the caller
    // must check for that before booting a machine.
    ScratchHome() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-tour-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    // The form with an error code keeps a failed removal from throwing out of the destructor. An
    // empty path means no folder was made, so there is nothing to remove.
    ~ScratchHome() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An unknown name and a text that does not parse both come back empty, and run() then leaves that
// act out without a message.
std::optional<vmac::Scenario> builtin(const std::string& name) {
    auto text = vmac::builtinScenarioJSON(name);
    if (!text) return std::nullopt;
    auto parsed = kestrune::wiring::parseKestruneScenario(*text);
    if (!parsed) return std::nullopt;
    return *std::move(parsed);
}

// The person's first launch, then the classic menu bar with all of Kestrune on it.
void classicAct(Tour& tour, const vmac::Scenario& scenario, const std::string& home, bool realtime) {
    Act act(scenario, home, realtime);
    // Read before the first step, because granting the permission can replace the process, and
    // noteRelaunch() needs the old number to compare with.
    platform::pid_t first = act.kestrune() ? act.kestrune()->pid() : 0;
    Outcome launch = firstLaunch(act, tour.pendingShot());
    // Without the prompt there is no grant to show and no relaunch to report, so both are skipped
    // and the menu bar becomes the second step.
    bool prompted = !launch.unavailable;
    tour.show(act, "first-launch", launch);
    if (prompted) tour.show(act, "system-settings", systemSettingsGrant(act));
    // Must run after show() has finished the step before it: that call closes System Settings and
    // waits for Kestrune to settle. The note on the relaunch goes into this step's account for the
    // same reason.
    Outcome bar = menuBarOverview(act);
    if (prompted) noteRelaunch(act, first, bar.did);
    tour.show(act, "menu-bar", bar);

    std::vector<std::string> cells;
    tour.show(act, "picker", pickerFromStatusItem(act, cells));
    tour.show(act, "picker-shortcut", pickerFromShortcut(act));
    tour.show(act, "type-to-find", typeToFind(act));
    tour.show(act, "hidden-item-menu", hiddenItemMenu(act));
    // A step that gives up early leaves o.after empty, so the picker may still be open here. The
    // right click of the next step should not have to deal with it.
    base::ignoreFailure(act.run("key escape\nwait 0.3"), "closes whatever is still open, if anything is");
    tour.show(act, "status-menu", statusMenu(act, tour.pendingShot()));
    tour.show(act, "only-hidden-items", pickerOnlyHidden(act, cells.size()));
    base::ignoreFailure(act.run("key escape\nwait 0.3"), "closes whatever is still open, if anything is");
    tour.show(act, "settings-general", settingsGeneral(act));
    // Filled by settingsOrder() and read by the three steps after it. If it stays empty, each of
    // them reports itself as unavailable.
    std::optional<Arrangement> plan;
    tour.show(act, "settings-order", settingsOrder(act, plan));
    tour.show(act, "arrangement-applied", arrangementApplied(act, plan));
    tour.show(act, "profile-applied", profileApplied(act, plan));
    tour.show(act, "menu-bar-after", menuBarAfter(act, plan));
}

// --- The hidden sections, on a display with room ----------------------------------------------

// Whether the order editor's run is over and it has read the menu bar it left.
json finishedArrange(Act& act) {
    // Stops at the first dump with no run under way and nothing left to apply. Missing members
    // count as not finished. After 60 polls the last dump is returned whatever it says, so the
    // caller has to check it.
    json arrange;
    for (int i = 0; i < kApplyPolls; ++i) {
        arrange = act.dump("arrange");
        if (arrange.is_object() && !arrange.value("busy", true) && !arrange.value("apply", true)) break;
        base::ignoreFailure(act.run("wait " + std::to_string(kApplyPollSeconds)), "the next poll's dump shows where the run is");
    }
    return arrange;
}

// A null dump, a missing member and one that is not an array all give an empty list, so callers
// can compare or measure the result directly. Entries must be strings.
std::vector<std::string> namesIn(const json& object, const char* member) {
    std::vector<std::string> out;
    if (object.is_object() && object.contains(member) && object[member].is_array())
        for (auto& n : object[member]) out.push_back(n.get<std::string>());
    return out;
}

// The order editor in its sections: two rows dragged under the separators' rows, the list
// scrolled down to them.
Outcome editorSections(Act& act, std::vector<std::string>& moved) {
    Outcome o("The order editor in sections: rows dragged under \"Hidden\" and \"Always Hidden\"");
    if (!o.run(act, "rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 3")) return o;
    auto arrange = act.dump("arrange");
    auto movable = namesIn(arrange, "movable");
    // Eight rows keep the indexes 4 and 5 used below in range. As the list runs from right to
    // left, they are the fifth and sixth movable items from the right end.
    if (!o.require(movable.size() >= 8, "the order editor lists too few items")) return o;
    // Two of the items right of the middle: one to hide, one to hide always.
    moved = {movable[4], movable[5]};
    if (!o.run(act, "drag-row " + inQuotes(moved[0]) + " \"Hidden\"\ndrag-row " + inQuotes(moved[1]) +
                        " \"Always Hidden\"\nwait 0.5"))
        return o;
    auto edited = act.dump("arrange");
    // Each section must hold exactly the one row dragged into it, which also relies on both having
    // been empty in the act's fresh home.
    auto hidden = namesIn(edited, "hidden"), always = namesIn(edited, "alwaysHidden");
    if (!o.require(hidden == std::vector<std::string>{moved[0]} && always == std::vector<std::string>{moved[1]},
                   "the rows did not go into the sections"))
        return o;
    // The scroll is aimed at the middle of the window, 300 below its top edge, so that the pointer
    // is over the list. It matters to the picture alone, so a missing window or a failed scroll
    // does not end the step.
    if (auto frame = settingsWindow(act)) {
        std::ostringstream scroll;
        scroll << "scroll " << frame->midX() << " " << frame->y() + 300 << " -2000\nwait 0.5";
        base::ignoreFailure(act.run(scroll.str()), "the list shows its top rows instead");
    }
    o.caption = "The order editor in sections: " + moved[0] + " dragged under \"Hidden\", " + moved[1] +
                " under \"Always Hidden\"; " + edited.value("plan", std::string("")) + " to apply";
    o.did.push_back("dragged the row " + moved[0] + " onto \"Hidden\" and " + moved[1] + " onto \"Always Hidden\"");
    return o;
}

Outcome sectionsApplied(Act& act, const std::vector<std::string>& moved) {
    Outcome o("Apply ⌘-drags them across the separators: the menu bar no longer draws them");
    // Guards the reads of moved[0] and moved[1] below, as the list is empty when the editor never
    // got as far as choosing two rows.
    if (!o.require(moved.size() == 2, "no rows were put into the sections")) return o;
    if (!o.run(act, "press Apply\nwait 1")) return o;
    auto arrange = finishedArrange(act);
    if (!o.require(arrange.is_object() && !arrange.value("busy", true), "the apply did not finish")) return o;
    // The picker's model reads the menu bar anew every few seconds.
    if (!o.run(act, "key cmd+w\nwait 1\nmove 700 500\nwait 4")) return o;
    // Two accounts are compared: Kestrune's own lists of its sections, and the machine's report of
    // what is drawn. Either could be right without the other.
    auto sections = act.dump("sections");
    bool hidden = namesIn(sections, "hidden") == std::vector<std::string>{moved[0]} &&
                  namesIn(sections, "alwaysHidden") == std::vector<std::string>{moved[1]};
    auto bar = menuBar(act);
    auto first = itemNamed(bar, moved[0]), second = itemNamed(bar, moved[1]);
    // Both items must still be found in the menu bar's dump and be off screen. An item that has
    // vanished from it does not count as hidden.
    bool undrawn = first && second && !first->onScreen && !second->onScreen;
    o.did.push_back("pressed Apply; the editor says " + inQuotes(arrange.value("message", std::string(""))) +
                    "; closed the settings window");
    if (!o.require(hidden && undrawn, "the items are not in their sections, or still drawn")) return o;
    o.caption = "Apply ⌘-drags " + moved[0] + " and " + moved[1] + " across the separators: the menu bar no longer draws them";
    return o;
}

Outcome sectionRevealed(Act& act, const std::vector<std::string>& moved) {
    Outcome o("A click on the separator shows the hidden section");
    if (!o.require(moved.size() == 2, "nothing is hidden")) return o;
    // The pointer then rests on the menu bar, clear of the items: leaving it would hide them.
    if (!o.run(act, "press \"Kestrune Hidden Section\"\nwait 0.5\nmove 700 12\nwait 0.3")) return o;
    // Three things are checked from here on: Kestrune says the section is revealed, the item
    // hidden first is drawn again, and the one hidden always is still not drawn. The last shows
    // that the click opened one section and not both.
    auto sections = act.dump("sections");
    auto bar = menuBar(act);
    auto shown = itemNamed(bar, moved[0]), always = itemNamed(bar, moved[1]);
    if (!o.require(sections.is_object() && sections.value("revealed", false) && shown && shown->onScreen &&
                       always && !always->onScreen,
                   "the hidden section did not show"))
        return o;
    o.caption = "A click on the chevron shows the hidden section: " + moved[0] + " is drawn again (for 15 s, until the "
                "pointer leaves the menu bar), " + moved[1] + " stays in the picker";
    o.did.push_back("clicked the hidden section's separator; " + moved[0] + " is drawn, " + moved[1] + " is not");
    // Takes the pointer off the menu bar after the screenshot, which lets the revealed section
    // hide again.
    o.after = "move 700 500\nwait 1";
    return o;
}

// A display without a notch, with room for every item: hiding items, and showing them again.
void hiddenAct(Tour& tour, const vmac::Scenario& scenario, const std::string& home, bool realtime) {
    Act act(scenario, home, realtime);
    // Goes through the same prompt and grant as the classic act, joined into one script and
    // without a picture, since that act already shows them.
    base::ignoreFailure(act.run(answerFirstLaunch("") + "\n" + kGrantInSystemSettings + "\n" + closeSystemSettings()),
                        "setting the scene: each shot of the act says what it did not find");
    // Filled by editorSections() with the row for the hidden section first and the one for the
    // always hidden section second; the next two steps read them by that position.
    std::vector<std::string> moved;
    tour.show(act, "hidden-sections", editorSections(act, moved));
    tour.show(act, "hidden-applied", sectionsApplied(act, moved));
    tour.show(act, "hidden-revealed", sectionRevealed(act, moved));
}

// The version-27 default, where the system keeps its own overflow.
void modernAct(Tour& tour, const vmac::Scenario& scenario, const std::string& home, bool realtime) {
    Act act(scenario, home, realtime);
    base::ignoreFailure(act.run(answerFirstLaunch("") + "\n" + kGrantInSystemSettings + "\n" + closeSystemSettings()),
                        "setting the scene: each shot of the act says what it did not find");
    tour.show(act, "modern-menu-bar", modernMenuBar(act));
    tour.show(act, "modern-picker", modernPicker(act));
}

}  // namespace

// Returns 0 when the tour got through, even if some steps were unavailable, and 1 when the folder,
// a home or one of the files could not be made.
int run(const vmac::Scenario& scenario, const std::string& dir, bool realtime, std::ostream& out) {
    Tour tour(dir, out);
    if (auto prepared = tour.prepare(); !prepared) {
        std::cerr << "kestrune: " << prepared.error() << "\n";
        return 1;
    }
    {
        // The inner block ends the home's life before the next act begins. The machine lives
        // inside classicAct() and is gone by then, so the folder is not removed under it.
        ScratchHome home;
        if (home.path().empty()) {
            std::cerr << "kestrune: cannot make a home folder for the tour\n";
            return 1;
        }
        classicAct(tour, scenario, home.path(), realtime);
    }
    if (tour.failed()) return 1;
    // The extra act belongs to scenarios up to version 26: one with osMajor 26 gets it, one with
    // 27 does not.
    if (scenario.osMajor <= 26)
        if (auto modern = builtin("modern")) {
            ScratchHome home;
            if (home.path().empty()) {
                std::cerr << "kestrune: cannot make a home folder for the tour\n";
                return 1;
            }
            modernAct(tour, *modern, home.path(), realtime);
        }
    if (tour.failed()) return 1;
    // Runs whatever version the given scenario has, on a machine of its own. If the scenario
    // cannot be loaded the act is left out, and the result rests on the acts before it.
    if (auto roomy = builtin("no-notch")) {
        ScratchHome home;
        if (home.path().empty()) {
            std::cerr << "kestrune: cannot make a home folder for the tour\n";
            return 1;
        }
        hiddenAct(tour, *roomy, home.path(), realtime);
    }
    return tour.failed() ? 1 : 0;
}

}  // namespace kestrune::tour
