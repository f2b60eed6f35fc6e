// The kestrune executable's command line as a person meets it: what each command line prints
// first and the status it exits with.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Version.h"
#include "main/KestruneGuest.h"
#include "main/Wiring.h"
#include "support/VirtualMacFixture.h"
#include "vmac/Scenario.h"

namespace fs = std::filesystem;

namespace {

// What one run of the executable left behind. The status stays -1, which no normal exit can
// produce, unless the run ended by exiting.
struct Outcome {
    int status = -1;
    std::vector<std::string> out, err;  // lines
};

// A file that cannot be opened gives no lines, just like an empty one. Blank lines are kept as
// empty strings, and a last line without a newline still counts.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A scratch folder for one run: the script, the home folder and what the run printed.
class Scratch {
public:
    // The folder is named by the process id, so every Scratch in one test process has the same
    // path. Only one may be alive at a time: the destructor of the first would delete the folder
    // under the second. Test processes running side by side get different folders.
    Scratch() : dir_(fs::temp_directory_path() / ("kestrune-cli-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    fs::path path(const std::string& name) const { return dir_ / name; }

    // Runs kestrune with the arguments ("{dir}" stands for this folder) and `input` as standard input.
    // `prefix` goes before the command: a change of folder, `timeout`, `env` with its changes.
    Outcome run(const std::vector<std::string>& args, const std::string& input, const std::string& prefix = "") const {
        { std::ofstream(path("stdin")) << input; }
        // Under the leak checker, its list of suppressions used would follow on standard error.
        std::string command = prefix + " LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" " +
                              (fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune").string();
        for (std::string a : args) {
            if (auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir_.string());
            command += " '" + a + "'";
        }
        command += " <" + path("stdin").string() + " >" + path("out").string() + " 2>" + path("err").string();
        int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, linesOf(path("out")), linesOf(path("err"))};
    }

private:
    fs::path dir_;
};

// Gives "" when there are no lines, so a run that printed nothing fails a comparison instead of
// reading a missing element.
std::string first(const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.front(); }

}  // namespace

TEST(CommandLine, SaysWhatIsWrongInOneLineAndExits) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    const std::string help = "Try 'kestrune --help' for the options.";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string script;  // written to {dir}/steps.txt and given as standard input
        int status;
        std::string firstError;  // the first line on standard error
        std::string secondError;
    };
    const Case cases[] = {
        {"an unknown option",          {"--bogus"},                          "", 2, "kestrune: unknown option --bogus", help},
        {"an unknown short option",    {"-x"},                               "", 2, "kestrune: unknown option -x", help},
        {"a word that is no option",   {"default"},                          "", 2, "kestrune: unexpected argument default", help},
        {"a scenario without a name",  {"--scenario"},                       "", 2,
         "kestrune: option --scenario needs a value (NAME|FILE)", help},
        {"a script without a file",    {"--headless", "--script"},           "", 2,
         "kestrune: option --script needs a value (FILE|-)", help},
        {"a home followed by an option", {"--home", "--headless"},          "", 2,
         "kestrune: option --home needs a value (DIR)", help},
        {"a scenario followed by an option", {"--scenario", "--window"},    "", 2,
         "kestrune: option --scenario needs a value (NAME|FILE)", help},
        {"a script followed by an option", {"--script", "--realtime"},      "", 2,
         "kestrune: option --script needs a value (FILE|-)", help},
        {"a tour folder followed by an option", {"--tour-dir", "--tour"},   "", 2,
         "kestrune: option --tour-dir needs a value (DIR)", help},
        {"an empty value after =",     {"--home="},                          "", 2,
         "kestrune: option --home needs a value (DIR)", help},
        {"a value for a switch",       {"--window=yes"},                     "", 2,
         "kestrune: option --window takes no value", help},
        {"an unknown option with =",   {"--bogus=1"},                        "", 2,
         "kestrune: unknown option --bogus", help},
        {"an option given twice",      {"--home", "{dir}/a", "--home", "{dir}/b"}, "", 2,
         "kestrune: option --home given twice", help},
        {"window and headless",        {"--window", "--headless"},           "", 2,
         "kestrune: --window and --headless cannot be used together", help},
        {"tour and script",            {"--tour", "--script", "{dir}/steps.txt"}, "", 2,
         "kestrune: --tour and --script cannot be used together", help},
        {"real and virtual time",      {"--virtual-time", "--realtime"},     "", 2,
         "kestrune: --realtime and --virtual-time cannot be used together", help},
        {"a script in the window",     {"--script", "-", "--window"},        "", 2,
         "kestrune: --script and --window cannot be used together", help},
        {"a tour folder for a script", {"--tour-dir", "{dir}", "--script", "-"}, "", 2,
         "kestrune: --tour-dir and --script cannot be used together", help},
        {"a script that is not there", {"--home", "{dir}/home", "--script", "{dir}/missing.txt"}, "", 1,
         "{dir}/missing.txt: cannot read the script (No such file or directory)", ""},
        {"a file with a bad line",     {"--home", "{dir}/home", "--script", "{dir}/steps.txt"}, "wait 1\nfly 3\n", 1,
         "{dir}/steps.txt: line 2: unknown command \"fly\"", ""},
        {"standard input, a bad line", {"--home", "{dir}/home", "--script", "-"}, "\n\nwait x\n", 1,
         "stdin: line 3: wait: \"x\" is not a number", ""},
        {"a command that fails",       {"--home", "{dir}/home", "--script", "{dir}/steps.txt"},
         "wait 1\npress \"Nothing Here\"\n", 1,
         "{dir}/steps.txt: line 2: nothing visible to press labelled \"Nothing Here\"", ""},
        {"standard input, a failure",  {"--home", "{dir}/home", "--script", "-"}, "quit com.example.none\n", 1,
         "stdin: line 1: quit: no running application com.example.none", ""},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        { std::ofstream(scratch.path("steps.txt")) << c.script; }
        Outcome run = scratch.run(c.args, c.script);
        auto expand = [&](std::string text) {
            if (auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, scratch.dir().string());
            return text;
        };
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(first(run.err), expand(c.firstError)) << c.what;
        std::vector<std::string> expected = {expand(c.firstError)};
        if (!c.secondError.empty()) expected.push_back(c.secondError);
        EXPECT_EQ(run.err, expected) << c.what;
        if (c.status == 2) {
            EXPECT_TRUE(run.out.empty()) << c.what << ": " << first(run.out);
        }
    }
}

TEST(CommandLine, AnswersWhatItIsAsked) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    auto parsed = kestrune::wiring::parseKestruneScenario(*vmac::builtinScenarioJSON("default"));
    ASSERT_TRUE(parsed.ok());
    auto bundleVersion = parsed->kestrune.shortVersion;
    ASSERT_TRUE(bundleVersion.has_value()) << "the default scenario's bundle has no version";
    EXPECT_EQ(*bundleVersion, base::kKestruneVersion) << "the simulated bundle and --version disagree";

    struct Case { const char* what; std::vector<std::string> args; std::string firstLine; };
    const Case cases[] = {
        {"the version",            {"--version"},         "kestrune " + *bundleVersion},
        {"the built-in scenarios", {"--list-scenarios"},  "default"},
        {"help",                   {"--help"},            "usage: kestrune [OPTION]..."},
        {"help, short",            {"-h"},                "usage: kestrune [OPTION]..."},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        Outcome run = scratch.run(c.args, "");
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(first(run.out), c.firstLine) << c.what;
        EXPECT_TRUE(run.err.empty()) << c.what << ": " << first(run.err);
    }
}

// Every option that takes a value takes it in the same word too, as `--option=value`, and the
// value reaches what the option sets.
TEST(CommandLine, TakesAValueAfterAnEqualsSign) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;       // standard input, and {dir}/steps.txt
        int status;
        std::string firstOut;    // the first line on standard output ("" for none)
        std::string firstError;  // the first line on standard error ("" for none)
        const char* made;        // a path under {dir} the run must have made, or nullptr
    };
    const Case cases[] = {
        {"--scenario=modern runs version 27, which shows »",
         {"--scenario=modern", "--home", "{dir}/home", "--script", "-"}, "dump system-overflow\n", 0,
         "{\"system-overflow\":{", "", nullptr},
        {"--scenario=FILE reads that file",
         {"--scenario={dir}/steps.txt", "--home", "{dir}/home", "--script", "-"}, "not json", 2,
         "", "steps.txt: ", nullptr},
        {"--home=DIR makes that home",
         {"--home={dir}/elsewhere", "--script", "-"}, "wait 1\n", 0, "", "", "elsewhere/Library"},
        {"--script=FILE runs that file",
         {"--home", "{dir}/home", "--script={dir}/steps.txt"}, "dump system-overflow\n", 0,
         "{\"system-overflow\":null}", "", nullptr},
        {"--script=- reads standard input",
         {"--home", "{dir}/home", "--script=-"}, "dump system-overflow\n", 0,
         "{\"system-overflow\":null}", "", nullptr},
        {"--tour-dir=DIR is the tour's folder",
         {"--tour-dir={dir}/tour", "--window"}, "", 2, "",
         "kestrune: --tour-dir and --window cannot be used together", nullptr},
        {"a value after = may begin with --",
         {"--home={dir}/--odd", "--script", "-"}, "wait 1\n", 0, "", "", "--odd/Library"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        { std::ofstream(scratch.path("steps.txt")) << c.input; }
        Outcome run = scratch.run(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << first(run.err);
        if (c.firstOut.empty()) {
            EXPECT_TRUE(run.out.empty()) << c.what << ": " << first(run.out);
        } else {
            EXPECT_EQ(first(run.out).substr(0, c.firstOut.size()), c.firstOut) << c.what;
        }
        if (c.firstError.empty()) {
            EXPECT_TRUE(run.err.empty()) << c.what << ": " << first(run.err);
        } else {
            EXPECT_EQ(first(run.err).substr(0, c.firstError.size()), c.firstError) << c.what;
        }
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(scratch.path(c.made))) << c.what;
        }
    }
}

// --help gives each option one line that starts with it and says what it does.
TEST(CommandLine, HelpDescribesEveryOptionInOneLine) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    Scratch scratch;
    Outcome run = scratch.run({"--help"}, "");
    // Spelled exactly as the help prints them, value names included. An option missing from this
    // list is not checked.
    const std::string options[] = {"--scenario NAME|FILE", "--home DIR", "--script FILE|-", "--tour", "--tour-dir DIR",
                                   "--window", "--headless", "--realtime", "--virtual-time", "--list-scenarios",
                                   "--version", "--help"};
    for (const auto& option : options) {
        std::vector<std::string> described;
        for (const auto& line : run.out) {
            // The space at the end keeps one option from matching a longer one: "  --tour " does
            // not match a line starting with "  --tour-dir DIR".
            std::string lead = "  " + option + " ";
            if (line.rfind(lead, 0) != 0) continue;
            auto text = line.find_first_not_of(' ', lead.size());
            // An option with nothing after it is still recorded, as "", so it fails the check for
            // a description and not the count.
            described.push_back(text == std::string::npos ? "" : line.substr(text));
        }
        // Has to stop the test when it fails, since the next line reads the first element.
        ASSERT_EQ(described.size(), 1u) << option;
        EXPECT_FALSE(described[0].empty()) << option << " has no description";
    }
}

namespace {
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

// Screenshots and the tour's captions are written as new files renamed over the old: a link
// at the name is replaced, never written through, and a write that fails (here a file size
// limit stands for a full disk) leaves the previous file as it was.
TEST(CommandLine, WritesItsFilesWholeAndNeverThroughALink) {
    struct Case {
        const char* what;
        std::string file;  // in the scratch folder: a link to "victim", or a file holding "old"
        bool link;
        std::vector<std::string> args;
        std::string shell;
        int status;
    };
    const Case cases[] = {
        {"a screenshot over a link", "shot.png", true, {"--home", "{dir}/home", "--script", "-"}, "", 0},
        {"a screenshot that cannot be written whole", "shot.png", false, {"--home", "{dir}/home", "--script", "-"},
         "trap '' XFSZ; ulimit -f 8; ", 1},
        // The first screenshot cannot replace a folder: the tour stops after its captions began.
        {"the tour's captions over a link", "tour/captions.txt", true,
         {"--home", "{dir}/home", "--tour", "--tour-dir", "{dir}/tour"}, "", 1},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        fs::create_directories(scratch.path("tour/01-first-launch.png"));
        { std::ofstream(scratch.path("victim")) << "precious\n"; }
        if (c.link) fs::create_symlink(scratch.path("victim"), scratch.path(c.file));
        else { std::ofstream(scratch.path(c.file)) << "old\n"; }
        Outcome run = scratch.run(c.args, "screenshot " + scratch.path("shot.png").string() + "\n", c.shell);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << first(run.err);
        EXPECT_TRUE(contents(scratch.path("victim")) == "precious\n") << c.what << ": written through the link";
        if (c.link) {
            EXPECT_EQ(fs::symlink_status(scratch.path(c.file)).type(), fs::file_type::regular) << c.what;
        } else {
            EXPECT_TRUE(contents(scratch.path(c.file)) == "old\n") << c.what << ": the old file is gone";
            for (const auto& entry : fs::directory_iterator(scratch.dir()))
                EXPECT_EQ(entry.path().filename().string().find("shot.png."), std::string::npos)
                    << c.what << ": " << entry.path() << " was left behind";
        }
    }
}

// Two runs on one home: the second starts with the permissions and the login item the first
// left, as a Mac keeps them across restarts, whatever the scenario's first state.
TEST(CommandLine, ASecondRunOnTheSameHomeKeepsPermissionsAndTheLoginItem) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    const std::string openMenu = "wait 2\nrpress Kestrune\nwait 1\ndump menu\n";
    auto loginChecked = [](const nlohmann::json& dump) -> std::optional<bool> {
        for (const auto& item : dump["menu"])
            if (item.value("title", "") == "Launch at Login") return item["checked"].get<bool>();
        return std::nullopt;
    };
    auto pickerIcons = [](const nlohmann::json& dump) {
        std::set<std::string> icons;
        for (const auto& cell : dump["picker"]["cells"]) icons.insert(cell["icon"].get<std::string>());
        return icons;
    };
    struct Case {
        const char* what;
        std::string first, second;  // the two runs' scripts; the second's last line is a dump
        std::function<void(const nlohmann::json&)> check;
    };
    const Case cases[] = {
        {"the login item the first launch registered",
         "wait 2\npress \"Not Now\"\nwait 1\n", openMenu,
         [&](const nlohmann::json& d) { EXPECT_EQ(loginChecked(d), true); }},
        {"the login item the user turned off",
         "wait 2\npress \"Not Now\"\nwait 1\nrpress Kestrune\nwait 1\npress \"Launch at Login\"\nwait 1\n", openMenu,
         [&](const nlohmann::json& d) { EXPECT_EQ(loginChecked(d), false); }},
        {"a Screen Recording grant",
         "wait 2\npress \"Allow Screen Recording\"\nwait 2\npress \"Kestrune switch\"\nwait 3\n",
         "wait 3\npress Kestrune\nwait 3\ndump picker\n",
         [&](const nlohmann::json& d) { EXPECT_EQ(pickerIcons(d).count("capture"), 1u) << d.dump(); }},
        {"an Accessibility grant taken back",
         "wait 2\npress \"Not Now\"\nrevoke accessibility\nwait 1\n", "wait 2\ndump alert\n",
         [&](const nlohmann::json& d) {
             ASSERT_TRUE(d["alert"].is_object()) << d.dump();
             EXPECT_EQ(d["alert"].value("message", ""), "Kestrune needs Accessibility access");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome first = scratch.run({"--home", "{dir}/home", "--script", "-"}, c.first);
        ASSERT_EQ(first.status, 0) << ::first(first.err);
        Outcome second = scratch.run({"--home", "{dir}/home", "--script", "-"}, c.second);
        ASSERT_EQ(second.status, 0) << ::first(second.err);
        ASSERT_FALSE(second.out.empty());
        c.check(nlohmann::json::parse(second.out.back()));
    }
}

// Where no window can be opened, --window says why in one line and exits 1 at once, and the
// default runs the tour instead, saying why; neither waits for a display that is not there.
TEST(CommandLine, WithoutAUsableDisplayTheWindowSaysWhyAtOnce) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    // An X display number with nobody serving it.
    int free = 4711;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
    const std::string dead = std::string(":").append(std::to_string(free));
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
    const std::string tour = "; running the tour instead";
    struct Case {
        const char* what;
        std::string environment;  // `env` changes
        bool askedForWindow;
        std::string reason;
    };
    const Case cases[] = {
        {"an X display with nothing there", noDisplay + " DISPLAY=" + dead, true,
         "the X display " + dead + " cannot be reached"},
        {"no display at all", noDisplay, true, "there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"Wayland without XDG_RUNTIME_DIR", noDisplay + " -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0", true,
         "the Wayland display wayland-0 cannot be reached: XDG_RUNTIME_DIR is not set"},
        {"both, neither there", noDisplay + " DISPLAY=" + dead + " XDG_RUNTIME_DIR={dir} WAYLAND_DISPLAY=nobody", true,
         "the X display " + dead + " cannot be reached; the Wayland display nobody cannot be reached"},
        {"the default, an X display with nothing there", noDisplay + " DISPLAY=" + dead, false,
         "the X display " + dead + " cannot be reached"},
        {"the default, no display at all", noDisplay, false,
         "there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::string environment = c.environment;
        if (auto at = environment.find("{dir}"); at != std::string::npos) environment.replace(at, 5, scratch.dir().string());
        std::vector<std::string> args = {"--home", "{dir}/home"};
        if (c.askedForWindow) args.push_back("--window");
        // A run that waits for a display ends by the timeout, with status 124. The tour runs
        // every step, which takes a while under the sanitizers on a busy machine.
        const char* limit = c.askedForWindow ? "timeout 30 " : "timeout 300 ";
        Outcome run = scratch.run(args, "", "cd '" + scratch.dir().string() + "' && " + limit + environment);
        if (c.askedForWindow) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, std::vector<std::string>{"kestrune: cannot open the viewer window: " + c.reason});
            EXPECT_TRUE(run.out.empty()) << first(run.out);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, std::vector<std::string>{"kestrune: no window (" + c.reason + ")" + tour});
            EXPECT_EQ(first(run.out).substr(0, 3), "01 ") << first(run.out);
            EXPECT_TRUE(fs::is_regular_file(scratch.path("kestrune-tour/captions.txt")));
        }
    }
}

// A script given on the command line is checked before any machine is made, against the
// dumps a machine wired with Kestrune offers: the list it is checked against is the list
// the wired driver has, so a dump added on one side only is caught here.
TEST(CommandLine, ChecksAScriptsDumpsAgainstThoseTheWiredMachineOffers) {
    testing_support::VirtualMacFixture mac(testing_support::scenarioNamed("default"), {}, /*bootNow=*/false);
    EXPECT_EQ(kestrune::wiring::scriptDumps(), mac.driver().dumpNames());
    for (const std::string& name : mac.driver().dumpNames())
        EXPECT_TRUE(mac.driver().parse("dump " + name + "\n").ok()) << name;
    EXPECT_FALSE(vmac::parseScript("dump picker\n", vmac::Driver::machineDumps()).ok())
        << "the machine alone has no picker";
}
