// The script driver: runs the automation language (one command a line) against a machine,
// as a task on its main loop, so that a modal alert's nested run keeps the script going.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Expected.h"
#include "base/Geometry.h"
#include "platform/Events.h"
#include "runtime/Task.h"

namespace vmac {

class Machine;

struct ScriptCommand {
    int line = 0;
    std::string name;
    std::vector<std::string> args;
};

// The commands, or "line N: what is wrong". Checks names and argument counts and types, and
// that each `dump` names one of `dumps`.
base::Expected<std::vector<ScriptCommand>> parseScript(const std::string& text, const std::vector<std::string>& dumps);

// Where a `press` clicks: a point in window-server coordinates, with the right button or not.
struct PressTarget {
    base::Point at;
    bool viaAction = false;  // pressed without a click (the control has no place on screen)
};

// One key press: its virtual key code, modifier flags and the characters it types.
struct KeyCombo {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::string characters;
};

class Driver {
public:
    Driver(Machine& machine, std::ostream& out);

    // Runs the commands in order; the failure of the first command that failed.
    base::Expected<void> run(const std::vector<ScriptCommand>& commands);

    // Extensions: dumps, commands and press targets of the layers above the machine.
    using DumpFn = std::function<nlohmann::json()>;
    using CommandFn = std::function<base::Expected<void>(const std::vector<std::string>& args)>;
    using PressFn = std::function<std::optional<PressTarget>(const std::string& text)>;
    void addDump(const std::string& what, DumpFn fn) { dumps_[what] = std::move(fn); }
    // A dump whose reading waits for other processes: `prepare` runs on the main loop and
    // returns the reading, which runs on the background pool while the machine goes on; the
    // script continues once it has printed.
    using BackgroundDumpFn = std::function<std::function<nlohmann::json()>()>;
    void addBackgroundDump(const std::string& what, BackgroundDumpFn prepare) {
        backgroundDumps_[what] = std::move(prepare);
    }
    void addCommand(const std::string& name, CommandFn fn) { commands_[name] = std::move(fn); }
    void addPressTarget(PressFn fn) { pressers_.push_back(std::move(fn)); }
    // Called with every line of output the driver prints (tests may collect them).
    std::function<void(const std::string& step)> onStep;

    // Input as a user makes it, in window-server coordinates.
    runtime::Task<> click(base::Point p, bool right, std::uint64_t flags = 0);
    runtime::Task<> drag(base::Point from, base::Point to, bool command);
    runtime::Task<> key(const std::string& combo);
    runtime::Task<> press(const KeyCombo& key);
    std::optional<PressTarget> findPress(const std::string& text);
    void inject(const platform::CGEvent& e);

    // What `dump` may name with this driver: the machine's own and those added, sorted.
    std::vector<std::string> dumpNames() const;
    // The script, checked against this driver's dumps.
    base::Expected<std::vector<ScriptCommand>> parse(const std::string& text) const { return parseScript(text, dumpNames()); }
    // The dumps of the machine itself, which every driver has.
    static std::vector<std::string> machineDumps();

private:
    runtime::Task<base::Expected<void>> runAll(std::vector<ScriptCommand> commands);
    runtime::Task<base::Expected<void>> runOne(const ScriptCommand& c);
    std::optional<nlohmann::json> dump(const std::string& what);

    Machine& machine_;
    std::ostream& out_;
    std::map<std::string, DumpFn> dumps_;
    std::map<std::string, BackgroundDumpFn> backgroundDumps_;
    std::map<std::string, CommandFn> commands_;
    std::vector<PressFn> pressers_;
};

// Modifier keys as a script writes them ("alt", "cmd+shift"): the event flags, or none.
std::optional<std::uint64_t> parseModifiers(const std::string& mods);
// Key code and flags of a combination such as "ctrl+alt+cmd+t", "cmd+,", "escape", "a".
std::optional<KeyCombo> parseKeyCombo(const std::string& combo);
// The key presses that type `text`, one per character: the key of a letter, digit or sign on
// the ANSI layout (with Shift for capitals), or, for a character no key has, a press that
// carries only the character, as an input method delivers it.
std::vector<KeyCombo> keysTyping(const std::string& text);

}  // namespace vmac
