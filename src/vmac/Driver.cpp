/*
 * Turns a text of commands into input and state changes on the virtual machine, and prints the
 * state that is asked for as JSON. parseScript checks the whole text before anything runs, and
 * runOne relies on that when it reads arguments without testing them again. Mouse and key commands
 * become events posted to the main loop, with short sleeps in virtual time that let the loop
 * deliver each one before the next. A press by label first finds its point through the registered
 * press targets. run() turns the loop until the script's task ends, at its last command or its
 * first failure.
 */
#include "vmac/Driver.h"

#include "base/Json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "base/File.h"
#include "base/Unicode.h"

#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/MenuBarMenus.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"

namespace vmac {

using nlohmann::json;
using platform::CGEvent;
using platform::CGEventType;

namespace {

// The key code of a press that carries a character no key of the layout has.
constexpr std::uint16_t kNoKeyCode = 0xFFFF;
// An application description, as a scenario's `apps` entry, is a few kilobytes.
constexpr std::size_t kMaxAppSpecBytes = 16 * 1024 * 1024;
// A day. Kestrune does its work every few seconds whatever the clock skips, so a wait costs
// real time in proportion to its length (about 1 s for a virtual hour): a year ran for more
// than an hour. Longer stretches are several waits.
constexpr double kLongestWaitSeconds = 24.0 * 3600;

// A finite number written out in full; "nan", "inf" and numbers too large for a double are not.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    double value = std::strtod(s.c_str(), &end);
    // For "12px" the end stops at the p, and "1e999" gives infinity. The errno test also refuses
    // numbers too small for a double, such as "1e-400".
    return end && *end == '\0' && std::isfinite(value) && errno != ERANGE;
}

// For text that isNumber has accepted; anything else would quietly read as 0.
double num(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Splits a line into words; double quotes group words with spaces. Nothing on a bad quote.
std::optional<std::vector<std::string>> words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // any says that a word has begun, which an empty cur cannot tell: it makes "" an empty
    // argument instead of nothing.
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes spaces and # are plain text, and there is no escape, so a word cannot
        // contain a double quote. Quotes may open in mid-word: ab"c d"e is the one word abc de.
        if (inQuotes) {
            if (c == '"') inQuotes = false;
            else cur += c;
            continue;
        }
        if (c == '"') { inQuotes = true; any = true; continue; }
        // Starts a comment even inside an unquoted word: a#b gives a.
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            if (any) { out.push_back(cur); cur.clear(); any = false; }
            continue;
        }
        cur += c;
        any = true;
    }
    if (inQuotes) return std::nullopt;
    if (any) out.push_back(cur);
    return out;
}

// With {2, 3, 2} a command takes two or three arguments, the first two of them numbers. numbers
// must not exceed minArgs, because parseScript reads that many arguments after checking just the
// count.
struct Shape {
    int minArgs, maxArgs;
    int numbers;  // how many leading arguments must be numbers
};

// Points from the right end of an item whose image stands there to where a press lands.
constexpr double kTrailingImageReach = 8;

// The parser accepts these names alone, so a command registered with the driver needs an entry
// here to be usable from a script. An entry without a branch in runOne, such as screenshot,
// drag-row or activate, has to be registered or it fails when it is reached.
const std::map<std::string, Shape>& shapes() {
    static const std::map<std::string, Shape> s = {
        {"wait", {1, 1, 1}},      {"move", {2, 2, 2}},     {"click", {2, 3, 2}},  {"rclick", {2, 3, 2}},
        {"drag", {4, 5, 4}},      {"scroll", {3, 3, 3}},   {"key", {1, 1, 0}},    {"type", {1, 1, 0}},   {"press", {1, 2, 0}},
        {"rpress", {1, 2, 0}},    {"drag-row", {2, 2, 0}}, {"grant", {1, 1, 0}},  {"revoke", {1, 1, 0}},
        {"launch", {1, 1, 0}},    {"quit", {1, 1, 0}},     {"screenshot", {1, 1, 0}}, {"dump", {1, 1, 0}},
        {"activate", {1, 1, 0}},  {"display", {1, 1, 0}},
    };
    return s;
}

}  // namespace

// The names that dump() answers itself and those the constructor registers. A name listed here
// without an answer would pass the parser and fail only in the running script.
std::vector<std::string> Driver::machineDumps() {
    return {"alert", "display", "frontmost", "menu", "menubar", "presses", "system-overflow", "system-settings", "windows"};
}

// Collected in a set, so the names come out sorted, and one that is both listed and registered
// appears once.
std::vector<std::string> Driver::dumpNames() const {
    std::set<std::string> names;
    for (const auto& name : machineDumps()) names.insert(name);
    for (const auto& [name, fn] : dumps_) names.insert(name);
    for (const auto& [name, fn] : backgroundDumps_) names.insert(name);
    return {names.begin(), names.end()};
}

// Runs nothing. The first bad line refuses the whole script, so a typing mistake near the end
// cannot leave the machine half way through.
base::Expected<std::vector<ScriptCommand>> parseScript(const std::string& text, const std::vector<std::string>& dumps) {
    using Parsed = base::Expected<std::vector<ScriptCommand>>;
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in a message is the line's place in the
        // text.
        ++n;
        auto fail = [n](const std::string& what) { return Parsed::failure("line " + std::to_string(n) + ": " + what); };
        // `launch {…}` takes the rest of the line as JSON.
        auto firstWord = line.find_first_not_of(" \t");
        // Handled before words(), which would strip the JSON's double quotes and cut it at a #. A
        // launch followed by a path goes on to the ordinary parsing below.
        if (firstWord != std::string::npos && line.compare(firstWord, 7, "launch ") == 0) {
            std::string rest = line.substr(firstWord + 7);
            auto start = rest.find_first_not_of(" \t");
            if (start != std::string::npos && rest[start] == '{') {
                // The description is checked now, so that a broken one starts nothing.
                auto setup = parseAppSpec(rest.substr(start), "launch");
                if (!setup) return fail(setup.error());
                // The text is kept, not the parsed result; runOne parses it again when the command
                // is reached.
                out.push_back({n, "launch", {rest.substr(start)}});
                continue;
            }
        }
        auto w = words(line);
        if (!w) return fail("unbalanced double quote");
        if (w->empty()) continue;
        ScriptCommand c{n, (*w)[0], {w->begin() + 1, w->end()}};
        auto it = shapes().find(c.name);
        if (it == shapes().end()) return fail("unknown command \"" + c.name + "\"");
        int count = static_cast<int>(c.args.size());
        if (count < it->second.minArgs || count > it->second.maxArgs)
            return fail(c.name + ": expected " + std::to_string(it->second.minArgs) +
                        (it->second.maxArgs != it->second.minArgs ? " or " + std::to_string(it->second.maxArgs) : "") +
                        " argument(s)");
        // The count check above guarantees that these arguments exist.
        for (int i = 0; i < it->second.numbers; ++i)
            if (!isNumber(c.args[i])) return fail(c.name + ": \"" + c.args[i] + "\" is not a number");
        // Only after the number check, since num() would read a malformed argument as 0 and let it
        // through.
        if (c.name == "wait" && num(c.args[0]) < 0) return fail("wait: seconds must not be negative");
        if (c.name == "wait" && num(c.args[0]) > kLongestWaitSeconds)
            return fail("wait: at most " + std::to_string(static_cast<long long>(kLongestWaitSeconds)) + " seconds");
        if (c.name == "drag" && count == 5 && c.args[4] != "cmd") return fail("drag: the fifth argument can only be cmd");
        if (c.name == "key" && !parseKeyCombo(c.args[0])) return fail("key: unknown key \"" + c.args[0] + "\"");
        bool clicks = c.name == "click" || c.name == "rclick" || c.name == "press" || c.name == "rpress";
        // Where the optional modifiers stand: after x and y in "click 10 20 cmd", after the label
        // in "press Quit cmd".
        std::size_t modsAt = c.name == "click" || c.name == "rclick" ? 2 : 1;
        if (clicks && static_cast<std::size_t>(count) > modsAt && !parseModifiers(c.args[modsAt]))
            return fail(c.name + ": unknown modifiers \"" + c.args[modsAt] + "\" (cmd, ctrl, alt, shift, joined by +)");
        if ((c.name == "grant" || c.name == "revoke") && c.args[0] != "accessibility" && c.args[0] != "screen-recording")
            return fail(c.name + ": expected accessibility or screen-recording");
        if (c.name == "display" && c.args[0] != "built-in" && c.args[0] != "external")
            return fail("display: expected built-in or external");
        if (c.name == "dump") {
            // Only the caller's list decides here, so it has to include the dumps registered with
            // the driver, as dumpNames() does.
            if (std::find(dumps.begin(), dumps.end(), c.args[0]) == dumps.end())
                return fail("dump: unknown thing \"" + c.args[0] + "\"");
        }
        out.push_back(std::move(c));
    }
    return out;
}

// "cmd+shift" gives both flags, and repeating a name changes nothing. One unknown name makes the
// whole text invalid instead of being skipped.
std::optional<std::uint64_t> parseModifiers(const std::string& mods) {
    std::uint64_t flags = 0;
    std::size_t start = 0;
    // The equals sign matters: after "cmd+" start equals the size, and one more turn finds the
    // empty name and refuses it. An empty text is refused in the same way.
    while (start <= mods.size()) {
        auto plus = mods.find('+', start);
        std::string mod = mods.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (mod == "cmd" || mod == "command") flags |= platform::kCGEventFlagMaskCommand;
        else if (mod == "ctrl" || mod == "control") flags |= platform::kCGEventFlagMaskControl;
        else if (mod == "alt" || mod == "opt" || mod == "option") flags |= platform::kCGEventFlagMaskAlternate;
        else if (mod == "shift") flags |= platform::kCGEventFlagMaskShift;
        else return std::nullopt;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return flags;
}

// The parts before the last plus are modifiers, the rest is the key. Names are matched as written,
// so "cmd+q" is known and "cmd+Q" is not.
std::optional<KeyCombo> parseKeyCombo(const std::string& combo) {
    static const std::map<std::string, std::uint16_t> codes = {
        {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
        {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18}, {"2", 19},
        {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"=", 24}, {"9", 25}, {"7", 26}, {"-", 27}, {"8", 28},
        {"0", 29}, {"]", 30}, {"o", 31}, {"u", 32}, {"[", 33}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38},
        {"'", 39}, {"k", 40}, {";", 41}, {"\\", 42}, {",", 43}, {"/", 44}, {"n", 45}, {"m", 46}, {".", 47},
        {"tab", 48}, {"space", 49}, {"delete", 51}, {"backspace", 51}, {"escape", 53}, {"esc", 53}, {"return", 36}, {"enter", 36},
        {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
    };
    KeyCombo k;
    std::string rest = combo;
    while (true) {
        auto plus = rest.find('+');
        // A plus at the very end is left as part of the key instead of splitting off an empty one.
        // No key in the table contains a plus, so "cmd+" and "cmd++" are both refused.
        if (plus == std::string::npos || plus == rest.size() - 1) break;
        std::string mod = rest.substr(0, plus);
        if (mod == "cmd" || mod == "command") k.flags |= platform::kCGEventFlagMaskCommand;
        else if (mod == "ctrl" || mod == "control") k.flags |= platform::kCGEventFlagMaskControl;
        else if (mod == "alt" || mod == "opt" || mod == "option") k.flags |= platform::kCGEventFlagMaskAlternate;
        else if (mod == "shift") k.flags |= platform::kCGEventFlagMaskShift;
        else return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    auto it = codes.find(rest);
    if (it == codes.end()) return std::nullopt;
    k.keyCode = it->second;
    // The characters ignore the modifiers: "shift+a" carries a, not A. Arrows, tab and delete
    // carry none.
    if (rest.size() == 1) k.characters = rest;
    else if (rest == "space") k.characters = " ";
    else if (rest == "return" || rest == "enter") k.characters = "\r";
    else if (rest == "escape" || rest == "esc") k.characters = "\x1b";
    return k;
}

// The functions registered here keep a pointer to this driver, so it must stay at the same address
// for as long as they can be called.
Driver::Driver(Machine& machine, std::ostream& out) : machine_(machine), out_(out) {
    // Presses the machine itself knows: the newest guest's alert buttons and open menu's
    // items, and status items by their owner's name.
    addPressTarget([this](const std::string& text) -> std::optional<PressTarget> {
        Guest* g = machine_.processTable().currentGuest();
        if (!g) return std::nullopt;
        auto& kit = g->appKit();
        // While an alert is up this target looks at its buttons alone, not at an open menu. Button
        // i is pressed at the centre of frame i, so the two lists must run in the same order.
        if (auto a = kit.alert()) {
            for (std::size_t i = 0; i < a->alert.buttons.size(); ++i)
                if (a->alert.buttons[i] == text) return PressTarget{a->buttonFrames[i].center()};
            return std::nullopt;
        }
        // The first row with the title is taken; whether it is enabled is not asked.
        if (auto m = kit.openMenu()) {
            for (auto& r : m->rows)
                if (!r.item->isSeparator && r.item->title == text) return PressTarget{r.frame.center()};
        }
        return std::nullopt;
    });
    addPressTarget([this](const std::string& text) -> std::optional<PressTarget> {
        // An item's own description first: an application's name stands for its item that
        // has none (a guest's second item carries a label of its own).
        auto slots = machine_.windowServer().statusSlots();
        // An item whose image stands at the right end of a longer window is pressed there.
        auto at = [](const StatusSlot& s) {
            // For a window that ends at x = 160 the press lands at 152.
            if (s.imageTrailing) return base::Point{s.shown.maxX() - kTrailingImageReach, s.shown.midY()};
            return s.shown.center();
        };
        // A full pass over the descriptions comes before the pass over the names, so a name cannot
        // win over another item's description, whatever the order of the slots.
        for (auto& s : slots)
            if (s.onScreen && s.setup.description == text) return PressTarget{at(s)};
        for (auto& s : slots) {
            if (!s.onScreen) continue;
            auto p = machine_.processTable().process(s.pid);
            // Applies to guests alone: the item of another process is found by the application's
            // name even when it has a description.
            if (p && p->isGuest && !s.setup.description.empty()) continue;
            if (p && p->name == text) return PressTarget{at(s)};
        }
        return std::nullopt;
    });
    // System Settings' switches, "»" and the rows of the system's overflow drop-down.
    addPressTarget([this](const std::string& text) -> std::optional<PressTarget> {
        if (auto at = machine_.systemSettings().pressTarget(text)) return PressTarget{*at};
        if (auto at = machine_.menuBarMenus().pressTarget(text)) return PressTarget{*at};
        return std::nullopt;
    });
    addDump("system-settings", [this] { return machine_.systemSettings().dump(); });
    addDump("system-overflow", [this] { return machine_.menuBarMenus().dump(); });
    addDump("frontmost", [this] {
        FrontApplication front = machine_.windowServer().frontApplication();
        return json{{"frontmost", {{"pid", front.pid}, {"name", front.name}, {"menus", front.menus}}}};
    });
}

// The first target that knows the text wins, so the order of pressers_ decides when a label occurs
// twice.
std::optional<PressTarget> Driver::findPress(const std::string& text) {
    for (auto& p : pressers_)
        if (auto t = p(text)) return t;
    return std::nullopt;
}

// A person's input arrives from the loop, not from inside the script's own step: an event
// that opens a menu or an alert runs that modal run from the loop, where the script goes on.
void Driver::inject(const CGEvent& e) {
    // The post is made in the machine's context, not in that of whoever runs the script.
    runtime::Context::Scope scope(machine_.systemContext());
    // The event is copied into the posted call, so callers may change and reuse theirs at once, as
    // drag() does. Nothing has been delivered when inject() returns; that happens once the caller
    // sleeps.
    machine_.runtime().loop.post([this, e] { machine_.eventRouter().userEvent(e); });
}

// Takes 120 ms of virtual time in all. The move comes first so that the pointer is already at the
// place when the button goes down.
runtime::Task<> Driver::click(base::Point p, bool right, std::uint64_t flags) {
    CGEvent move;
    move.type = CGEventType::mouseMoved;
    move.location = p;
    inject(move);
    co_await runtime::sleepFor(runtime::milliseconds(30));
    CGEvent down;
    down.type = right ? CGEventType::rightMouseDown : CGEventType::leftMouseDown;
    down.location = p;
    down.flags = flags;
    down.button = right ? platform::CGMouseButton::right : platform::CGMouseButton::left;
    inject(down);
    co_await runtime::sleepFor(runtime::milliseconds(60));
    // Copied from the press so that the release has the same place, flags and button.
    CGEvent up = down;
    up.type = right ? CGEventType::rightMouseUp : CGEventType::leftMouseUp;
    inject(up);
    co_await runtime::sleepFor(runtime::milliseconds(30));
}

// Takes 520 ms of virtual time: 240 for the twelve steps, the rest in the pauses before, between
// and after them.
runtime::Task<> Driver::drag(base::Point from, base::Point to, bool command) {
    std::uint64_t flags = command ? platform::kCGEventFlagMaskCommand : 0;
    CGEvent e;
    e.type = CGEventType::mouseMoved;
    e.location = from;
    inject(e);
    co_await runtime::sleepFor(runtime::milliseconds(50));
    e.type = CGEventType::leftMouseDown;
    // Set from the press onwards and kept up to the release; the first move carries no modifier.
    e.flags = flags;
    inject(e);
    co_await runtime::sleepFor(runtime::milliseconds(100));
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        e.type = CGEventType::leftMouseDragged;
        // From x = 100 to x = 220 each step moves 10 points, the first to 110 and the twelfth to
        // 220.
        e.location = {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        inject(e);
        co_await runtime::sleepFor(runtime::milliseconds(20));
    }
    co_await runtime::sleepFor(runtime::milliseconds(80));
    e.type = CGEventType::leftMouseUp;
    // Set outright, since rounding may leave the last step slightly off the target.
    e.location = to;
    inject(e);
    co_await runtime::sleepFor(runtime::milliseconds(50));
}

// One press for each code point, not for each byte. "A" becomes the key of a with shift, while a
// character such as é, which the table lacks, becomes kNoKeyCode with the character itself.
std::vector<KeyCombo> keysTyping(const std::string& text) {
    std::vector<KeyCombo> out;
    for (char32_t c : base::codePoints(text)) {
        std::string ch = base::fromCodePoints({c});
        bool capital = c >= 'A' && c <= 'Z';
        // The key table has only lower-case letters and calls the blank "space", so both are
        // translated before the lookup.
        std::string name = capital ? std::string(1, static_cast<char>(c - 'A' + 'a')) : c == ' ' ? "space" : ch;
        KeyCombo k;
        if (auto known = parseKeyCombo(name); known && (name.size() == 1 || name == "space")) k = *known;
        else k.keyCode = kNoKeyCode;
        if (capital) k.flags |= platform::kCGEventFlagMaskShift;
        // Replaces what parseKeyCombo filled in, which for a capital is the lower-case letter.
        k.characters = ch;
        out.push_back(k);
    }
    return out;
}

runtime::Task<> Driver::key(const std::string& combo) {
    auto k = parseKeyCombo(combo);
    // An unknown combination does nothing here; for scripts parseScript has already refused it.
    if (!k) co_return;
    co_await press(*k);
}

runtime::Task<> Driver::press(const KeyCombo& k) {
    CGEvent e;
    e.type = CGEventType::keyDown;
    e.keyCode = k.keyCode;
    e.flags = k.flags;
    e.characters = k.characters;
    // A key event carries the pointer's present place, so typing does not appear to move the
    // mouse. The release reuses it.
    e.location = machine_.eventRouter().pointer();
    inject(e);
    co_await runtime::sleepFor(runtime::milliseconds(40));
    e.type = CGEventType::keyUp;
    inject(e);
    co_await runtime::sleepFor(runtime::milliseconds(40));
}

// Registered dumps are asked first and can therefore replace a built-in one. Background dumps are
// not found here; runOne looks for those before it calls this. Nothing is returned for an unknown
// name, whereas a missing alert or menu gives JSON null.
std::optional<json> Driver::dump(const std::string& what) {
    if (auto it = dumps_.find(what); it != dumps_.end()) return it->second();
    if (what == "menubar") {
        json list = json::array();
        // Items that are not drawn are listed too, with onScreen false. The application's name and
        // bundle are empty when the process table does not know the owner.
        for (auto& s : machine_.windowServer().statusSlots()) {
            auto p = machine_.processTable().process(s.pid);
            list.push_back({{"pid", s.pid},
                            {"app", p ? p->name : ""},
                            {"bundle", p ? p->bundleId : ""},
                            {"title", s.setup.title},
                            {"description", s.setup.description},
                            {"identifier", s.setup.identifier},
                            {"windowName", s.setup.windowName},
                            {"x", s.frame.x()},
                            {"width", s.frame.width()},
                            {"onScreen", s.onScreen}});
        }
        return json{{"menubar", list}};
    }
    if (what == "display") {
        const DisplaySpec d = machine_.windowServer().display();
        return json{{"display",
                     {{"main", machine_.windowServer().mainDisplayIsBuiltIn() ? "built-in" : "external"},
                      {"width", d.width},
                      {"height", d.height},
                      {"notch", d.notch.has_value()},
                      {"menuBarHeight", d.menuBarHeight}}}};
    }
    if (what == "windows") {
        json list = json::array();
        for (auto& d : machine_.windowServer().windowList(platform::WindowListOption::all)) {
            json w;
            for (auto& [k, v] : d) {
                // The first conversion that succeeds decides the JSON type, so whole numbers stay
                // integers. An entry that none of them accepts is left out.
                if (auto b = v.asBool()) w[k] = *b;
                else if (auto i = v.asInt()) w[k] = *i;
                else if (auto n = v.asNumber()) w[k] = *n;
                else if (auto s = v.asString()) w[k] = *s;
                else if (auto dict = v.asDict()) {
                    json b;
                    // Inner values are reported as numbers; one that is not a number becomes 0.
                    for (auto& [bk, bv] : *dict) b[bk] = bv.asNumber().value_or(0);
                    w[k] = b;
                }
            }
            list.push_back(w);
        }
        return json{{"windows", list}};
    }
    if (what == "presses") {
        json list = json::array();
        for (auto& p : machine_.windowServer().presses())
            list.push_back({{"t", std::round(p.t * 1000) / 1000}, {"pid", p.pid}, {"app", p.app}, {"item", p.item}});
        return json{{"presses", list}};
    }
    if (what == "alert") {
        Guest* g = machine_.processTable().currentGuest();
        if (!g || !g->appKit().alert()) return json{{"alert", nullptr}};
        auto a = *g->appKit().alert();
        return json{{"alert", {{"message", a.alert.messageText}, {"informative", a.alert.informativeText},
                               {"buttons", a.alert.buttons}}}};
    }
    if (what == "menu") {
        Guest* g = machine_.processTable().currentGuest();
        if (!g || !g->appKit().openMenu()) return json{{"menu", nullptr}};
        json items = json::array();
        // Goes through the menu's own items, not the rows on the screen, so hidden ones appear
        // with their mark.
        for (auto& item : g->appKit().openMenu()->menu->items) {
            if (item->isSeparator) {
                items.push_back({{"separator", true}, {"hidden", item->hidden}});
                continue;
            }
            // An item counts as enabled only if it also has an action to run.
            items.push_back({{"title", item->title},
                             {"checked", item->checked},
                             {"enabled", item->enabled && static_cast<bool>(item->action)},
                             {"hidden", item->hidden},
                             {"key", item->keyEquivalent},
                             {"toolTip", item->toolTip}});
        }
        return json{{"menu", items}};
    }
    return std::nullopt;
}

// A failure comes back with the script's line number in front, which is why each command keeps its
// line.
runtime::Task<base::Expected<void>> Driver::runOne(const ScriptCommand& c) {
    using Ran = base::Expected<void>;
    const auto& a = c.args;
    auto fail = [&](const std::string& what) { return Ran::failure("line " + std::to_string(c.line) + ": " + what); };
    // Registered commands come first, so one may take the place of a built-in command of the same
    // name. Its own error text gets the line number here.
    if (auto it = commands_.find(c.name); it != commands_.end()) {
        if (auto ran = it->second(a); !ran) co_return fail(ran.error());
        co_return Ran();
    }
    if (c.name == "wait") {
        co_await runtime::sleepFor(runtime::seconds(num(a[0])));
    } else if (c.name == "move") {
        CGEvent e;
        e.type = CGEventType::mouseMoved;
        e.location = {num(a[0]), num(a[1])};
        inject(e);
        co_await runtime::sleepFor(runtime::milliseconds(20));
    } else if (c.name == "click" || c.name == "rclick") {
        // Named, not a temporary in the co_await: this compiler destroys those twice.
        std::uint64_t flags = a.size() == 3 ? parseModifiers(a[2]).value_or(0) : 0;
        co_await click({num(a[0]), num(a[1])}, c.name == "rclick", flags);
    } else if (c.name == "drag") {
        co_await drag({num(a[0]), num(a[1])}, {num(a[2]), num(a[3])}, a.size() == 5);
    } else if (c.name == "scroll") {
        CGEvent e;
        e.type = CGEventType::scrollWheel;
        e.location = {num(a[0]), num(a[1])};
        e.scrollDeltaY = num(a[2]);
        inject(e);
        co_await runtime::sleepFor(runtime::milliseconds(20));
    } else if (c.name == "key") {
        co_await key(a[0]);
    } else if (c.name == "type") {
        // The list of keys lives until the loop ends, so k stays valid while the task is suspended
        // in press().
        for (const auto& k : keysTyping(a[0])) co_await press(k);
    } else if (c.name == "press" || c.name == "rpress") {
        // Looked up once, at this moment: a label that appears later is not waited for, so a
        // script has to wait itself before pressing it.
        auto target = findPress(a[0]);
        if (!target) co_return fail("nothing visible to press labelled \"" + a[0] + "\"");
        std::uint64_t flags = a.size() == 2 ? parseModifiers(a[1]).value_or(0) : 0;
        // For a target marked viaAction no mouse events are sent, so the modifiers and the choice
        // of button have no effect on it.
        if (!target->viaAction) co_await click(target->at, c.name == "rpress", flags);
    } else if (c.name == "grant" || c.name == "revoke") {
        machine_.systemServices().setPermission(a[0], c.name == "grant");
    } else if (c.name == "launch") {
        std::string text = a[0];
        // Text that begins with a brace is the description itself, anything else the path of a
        // file. The file is read only now, so its errors show up here and not in parseScript.
        if (text.empty() || text[0] != '{') {
            auto file = base::readRegularFile(text, kMaxAppSpecBytes);
            if (!file) co_return fail("launch: cannot read " + text + " (" + file.error() + ")");
            text = std::move(*file);
        }
        auto setup = parseAppSpec(text, "launch");
        if (!setup) co_return fail(setup.error());
        machine_.processTable().launchApp(*setup);
    } else if (c.name == "display") {
        machine_.windowServer().setMainDisplay(a[0] == "built-in");
    } else if (c.name == "quit") {
        if (auto quit = machine_.processTable().quitApp(a[0]); !quit) co_return fail("quit: " + quit.error());
    } else if (c.name == "dump") {
        std::optional<json> d;
        if (auto slow = backgroundDumps_.find(a[0]); slow != backgroundDumps_.end()) {
            // Awaited rather than called directly, so the main loop keeps turning while the dump
            // is made; the script goes on when it is ready.
            auto reading = runtime::background(slow->second());
            d = co_await reading;
        } else {
            d = dump(a[0]);
        }
        if (!d) co_return fail("dump " + a[0] + ": not available in this build");
        out_ << base::jsonText(*d) << "\n";
        // Each dump reaches a reader of the output at once, not just when the script ends.
        out_.flush();
    } else {
        co_return fail(c.name + ": not available in this build");
    }
    co_return Ran();
}

// Takes the commands by value: the task keeps its own copy and does not depend on the caller's
// list while it is suspended. The first failure ends the script and the commands after it do not
// run.
runtime::Task<base::Expected<void>> Driver::runAll(std::vector<ScriptCommand> commands) {
    // Whatever is already posted (a process that is finishing its launch) goes first, as it
    // would before a person's first click.
    auto settle = runtime::sleepFor(runtime::Duration(0));
    co_await settle;
    for (auto& c : commands) {
        auto ran = co_await runOne(c);
        if (!ran) co_return ran;
    }
    co_return base::Expected<void>();
}

// Blocks its caller, but turns the main loop meanwhile, so the machine goes on living while the
// script runs.
base::Expected<void> Driver::run(const std::vector<ScriptCommand>& commands) {
    runtime::Context::Scope scope(machine_.systemContext());
    auto handle = runtime::spawn(runAll(commands));
    base::Expected<void> result;
    bool done = false;
    auto& loop = machine_.runtime().loop;
    // The depth that runUntil below will have. Called from outside any run this is 1; a modal
    // alert opened by the script then runs at 2 and is ended, while the script's own run is not.
    const int ownRun = loop.depth() + 1;
    // Everything is passed as a parameter instead of being captured: the lambda is a temporary
    // that is gone after this statement, while parameters are kept in the task. result and done
    // are references to this function's variables.
    runtime::spawn([](runtime::TaskHandle<base::Expected<void>> h, base::Expected<void>& r, bool& d,
                      runtime::RunLoop& loop, int ownRun) -> runtime::Task<> {
        r = co_await h;
        // Set before the nested runs are interrupted, so that the script's run finds its condition
        // true when it is reached again.
        d = true;
        // The script may have ended inside a nested run (a modal alert nobody answered):
        // end those runs, so that the run of the script itself returns.
        loop.interruptRunsDeeperThan(ownRun);
    }(handle, result, done, loop, ownRun));
    machine_.runtime().loop.runUntil([&] { return done; });
    // The loop can also stop for another reason. result would then still hold its initial success,
    // so the failure has to be reported here.
    if (!done) return base::Expected<void>::failure("the run ended before the script did");
    return result;
}

}  // namespace vmac
