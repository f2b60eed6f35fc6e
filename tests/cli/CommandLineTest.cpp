// The kestrune executable's command line as a person meets it: what each command line prints
// first and the status it exits with.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Version.h"
#include "vmac/Scenario.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::vector<std::string> out, err;  // lines
};

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A scratch folder for one run: the script, the home folder and what the run printed.
class Scratch {
public:
    Scratch() : dir_(fs::temp_directory_path() / ("kestrune-cli-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    fs::path path(const std::string& name) const { return dir_ / name; }

    // Runs kestrune with the arguments ("{dir}" stands for this folder) and `input` as standard input.
    // `shell` comes first in the same shell (a limit the run keeps).
    Outcome run(const std::vector<std::string>& args, const std::string& input, const std::string& shell = "") const {
        { std::ofstream(path("stdin")) << input; }
        // Under the leak checker, its list of suppressions used would follow on standard error.
        std::string command = shell + "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" " +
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
    auto parsed = vmac::parseScenario(*vmac::builtinScenarioJSON("default"));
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

// --help gives each option one line that starts with it and says what it does.
TEST(CommandLine, HelpDescribesEveryOptionInOneLine) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    Scratch scratch;
    Outcome run = scratch.run({"--help"}, "");
    const std::string options[] = {"--scenario NAME|FILE", "--home DIR", "--script FILE|-", "--tour", "--tour-dir DIR",
                                   "--window", "--headless", "--realtime", "--virtual-time", "--list-scenarios",
                                   "--version", "--help"};
    for (const auto& option : options) {
        std::vector<std::string> described;
        for (const auto& line : run.out) {
            std::string lead = "  " + option + " ";
            if (line.rfind(lead, 0) != 0) continue;
            auto text = line.find_first_not_of(' ', lead.size());
            described.push_back(text == std::string::npos ? "" : line.substr(text));
        }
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
