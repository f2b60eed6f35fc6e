// Outside input with intent: names and identifiers that try to leave the icon cache or forge
// log lines, preferences files that are not what they claim, scenario and script files that
// are malformed. Each case checks what a user or an attacker could observe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/Main.h"
#include "base/Unicode.h"
#include "discovery/MenuBarItem.h"
#include "overflow/ItemCapturer.h"
#include "settings/SettingsStore.h"
#include "support/VirtualMacFixture.h"
#include "base/Defaults.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;
namespace fs = std::filesystem;

namespace {

const std::string kLongName(5000, 'A');
const std::string kControl = std::string("tab\there\rcr\x1b[31mred\x07") + "\x7f";

// Names a hostile application may give itself, its items or its windows.
const std::vector<std::string> kHostileNames = {
    "../../../../etc/passwd",
    "..",
    ".",
    "/absolute/path",
    "a/../../b",
    "..\\..\\windows",
    "line one\nline two",
    "09:41:00.000 forged: line\n09:41:00.001 another",
    kControl,
    kLongName,
    kLongName + "/../" + kLongName,
    "\u2028separator\u2029paragraph",
    "",
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

MenuBarItem itemOwnedBy(const std::string& bundleID, const std::string& name, const std::string& windowName) {
    MenuBarItem item;
    item.windowID = 77;
    item.windowName = windowName;
    ItemOwner owner;
    owner.pid = 501;
    owner.name = name;
    if (!bundleID.empty()) owner.bundleID = bundleID;
    item.owner = owner;
    return item;
}

}  // namespace

// The key names a file inside the cache folder whatever the owner and window are called: one
// path component, never "." or "..", no separator or control character.
TEST(HostileNames, IconCacheKeysStayInsideTheCacheFolder) {
    VirtualMacFixture mac("default", &applicationMain);
    auto scope = mac.inGuest();
    const fs::path dir = ItemCapturer::diskDir(mac.guest()->system());
    EXPECT_EQ(fs::weakly_canonical(dir).string().rfind(fs::weakly_canonical(mac.home()).string(), 0), 0u)
        << "the cache folder lies outside the home: " << dir;

    for (const auto& bundle : kHostileNames)
        for (const auto& window : {std::string(""), std::string("../x"), std::string("a\nb"), kLongName}) {
            auto key = ItemCapturer::diskKey(itemOwnedBy(bundle, bundle.empty() ? "../Name" : "Name", window));
            ASSERT_TRUE(key) << "bundle " << bundle.substr(0, 40);
            const std::string& k = *key;
            EXPECT_NE(k, ".");
            EXPECT_NE(k, "..");
            EXPECT_EQ(k.find('/'), std::string::npos) << k.substr(0, 60);
            EXPECT_EQ(k.find('\\'), std::string::npos) << k.substr(0, 60);
            for (unsigned char c : k) EXPECT_GE(c, 0x20) << "control character in " << k.substr(0, 60);
            fs::path file = (dir / (k + ".png")).lexically_normal();
            EXPECT_EQ(file.parent_path(), dir.lexically_normal()) << k.substr(0, 60);
        }
}

// Sweeps over applications with hostile names write whole lines: every line of the log begins
// with its time stamp, so no name can add or split a line.
TEST(HostileNames, LogLinesKeepTheirForm) {
    auto scenario = scenarioNamed("default");
    vmac::AppSpec base = scenario.apps.front();
    int pid = 900;
    for (const auto& name : kHostileNames) {
        vmac::AppSpec app = base;
        app.pid = pid++;
        app.name = name;
        app.bundleId = name.empty() ? "" : name;
        for (auto& item : app.items) {
            item.title = name;
            item.description = name;
            item.windowName = name;
            item.identifier = name;
        }
        scenario.apps.push_back(app);
    }
    VirtualMacFixture mac(scenario, &applicationMain);
    mac.wait(30);  // start-up, warm ticks and sweeps
    ASSERT_TRUE(mac.run("click 1480 12\nwait 3\nkey escape\nwait 10\n")) << "opening the picker";

    std::string log = mac.readFile("Library/Logs/Kestrune.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::regex stamped(R"(^\d\d:\d\d:\d\d\.\d\d\d .*)");
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, stamped)) << "line " << count + 1 << ": " << line.substr(0, 80);
    EXPECT_GT(count, 1);
}

// A preferences file that cannot be read as it should gives the defaults, and the next save
// replaces it with a readable one holding the settings as saved.
namespace {

// A binary property list {"k": [true, true, …]} whose array holds `count` references to one
// `true`: a few bytes a value on disk, one value each once read.
std::string sharedTrueReferences(std::uint32_t count) {
    auto bigEndian = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.push_back(out.size());  // 0: the dictionary
    out += '\xD1';
    bigEndian(out, 1, 4);
    bigEndian(out, 2, 4);
    offsets.push_back(out.size());  // 1: its key
    out += "\x51k";
    offsets.push_back(out.size());  // 2: the array
    out += "\xAF\x12";
    bigEndian(out, count, 4);
    for (std::uint32_t i = 0; i < count; ++i) bigEndian(out, 3, 4);
    offsets.push_back(out.size());  // 3: true
    out += '\x09';
    std::uint64_t table = out.size();
    for (auto o : offsets) bigEndian(out, o, 8);
    out += std::string(6, '\0');
    out += '\x08';  // offset size
    out += '\x04';  // reference size
    bigEndian(out, offsets.size(), 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

}  // namespace

// A file that cannot be read gives the defaults; one that holds anything is first moved aside
// as "….plist.unreadable", with a line in the log, so that the next save loses nothing the user
// may still want back.
TEST(HostilePreferences, UnreadableFilesGiveTheDefaultsAndAreReplacedAtTheNextSave) {
    const std::string domain = "org.kestrune.Kestrune";
    const std::string valid = [] {
        fs::path temp = fs::temp_directory_path() / ("kestrune-hostile-" + std::to_string(::getpid()) + ".plist");
        base::Dict d{{kSettingsDefaultsKey, base::Data{encodeSettings(Settings{true, false, false, false})}}};
        EXPECT_TRUE(base::writePlistFileAtomically(temp.string(), d).ok());
        std::string bytes = readAll(temp);
        fs::remove(temp);
        return bytes;
    }();
    ASSERT_GT(valid.size(), 16u);

    const std::string validXml =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Kestrune.settings.v1</key>)"
        R"(<data>eyJvbmx5SGlkZGVuSXRlbXMiOnRydWV9</data>)";
    // A readable file whose record is not one is replaced at the next save; the record alone
    // was never the user's to lose.
    struct Case { const char* what; std::string contents; bool fileUnreadable = true; };
    const Case cases[] = {
        {"empty file", ""},
        {"the record beside arrays nested 130 deep", [&] {
             std::string xml = validXml + "<key>k</key>";
             for (int i = 0; i < 130; ++i) xml += "<array>";
             for (int i = 0; i < 130; ++i) xml += "</array>";
             return xml + "</dict></plist>";
         }()},
        {"the record beside 4.3 MB of text", validXml + "<key>k</key><string>" + std::string(4'300'000, 'x') +
                                                 "</string></dict></plist>"},
        {"a million references to one value", sharedTrueReferences(1'000'000)},
        {"590 000 empty dictionaries", [] {
             std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key><array>)";
             for (int i = 0; i < 590'000; ++i) xml += "<dict/>";
             return xml + "</array></dict></plist>";
         }()},
        {"binary property list cut in half", valid.substr(0, valid.size() / 2)},
        {"binary property list without its trailer", valid.substr(0, valid.size() - 32)},
        {"an array at the top",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>x</string></array></plist>)"},
        {"the record as a string",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Kestrune.settings.v1</key>)"
         R"(<string>{"onlyHiddenItems":true}</string></dict></plist>)", false},
        {"the record as data holding a number",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Kestrune.settings.v1</key>)"
         R"(<data>NDI=</data></dict></plist>)", false},
        {"JSON instead of a property list", R"({"Kestrune.settings.v1":{"onlyHiddenItems":true}})"},
        {"random bytes", std::string("bplist00\xff\xfe\x00\x01garbage", 20)},
        {"a NUL byte in a string",
         std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key><string>a)") +
             '\0' + R"(b</string></dict></plist>)"},
        {"arrays nested 200 000 deep", [] {
             std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key>)";
             for (int i = 0; i < 200000; ++i) xml += "<array>";
             for (int i = 0; i < 200000; ++i) xml += "</array>";
             return xml + "</dict></plist>";
         }()},
    };
    for (const auto& c : cases) {
        VirtualMacFixture mac(scenarioNamed("default"), &applicationMain, /*boot=*/false);
        fs::path prefs = fs::path(mac.home()) / "Library/Preferences" / (domain + ".plist");
        fs::create_directories(prefs.parent_path());
        { std::ofstream(prefs, std::ios::binary) << c.contents; }
        mac.boot();
        mac.wait(2);

        auto dumped = mac.dump("settings");
        EXPECT_EQ(dumped["settings"], (nlohmann::json{{"onlyHiddenItems", false}, {"liveIcons", true},
                                                       {"showLabels", true}, {"hotkeyEnabled", true},
                                                       {"revealOnHover", false}, {"hideAfterSeconds", 15}}))
            << c.what;
        fs::path aside = prefs.string() + ".unreadable";
        std::string log = mac.readFile("Library/Logs/Kestrune.log");
        if (c.contents.empty() || !c.fileUnreadable) {
            EXPECT_FALSE(fs::exists(aside)) << c.what << ": nothing to keep";
        } else {
            EXPECT_TRUE(readAll(aside) == c.contents) << c.what << ": not kept whole beside the new file";
            EXPECT_NE(log.find("settings: the preferences file could not be read ("), std::string::npos)
                << c.what << "\n" << log;
            EXPECT_NE(log.find("; it was moved to " + aside.string() + " and the defaults are used"), std::string::npos)
                << c.what << "\n" << log;
        }

        Settings saved{true, true, false, true};
        {
            auto scope = mac.inGuest();
            SettingsStore::shared().settings.set(saved);
        }
        mac.wait(1);
        auto written = base::readPlistFile(prefs.string());
        ASSERT_TRUE(written) << c.what << ": the file was not replaced by a readable one";
        auto record = written->find(kSettingsDefaultsKey);
        ASSERT_NE(record, written->end()) << c.what;
        ASSERT_TRUE(record->second.asData()) << c.what;
        EXPECT_EQ(decodeSettings(record->second.asData()->bytes), saved) << c.what;
    }
}

namespace {

struct ProcessRun {
    int status = -1;
    std::string out, err;
};

// Runs the built kestrune executable with the arguments, standard input closed, for at most a
// minute (status 124 after that).
ProcessRun runKestrune(const std::vector<std::string>& args, const std::string& environment = "") {
    fs::path binary = fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune";
    fs::path dir = fs::temp_directory_path() / ("kestrune-hostile-run-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string command = environment + " timeout 60 " + binary.string();
    for (const auto& a : args) command += " '" + a + "'";
    command += " </dev/null >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    ProcessRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readAll(dir / "out");
    run.err = readAll(dir / "err");
    fs::remove_all(dir);
    return run;
}

std::string oneLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// {"a": {"a": … 1}}, `levels` objects deep.
std::string nestedObjects(int levels) {
    std::string json;
    for (int i = 0; i < levels; ++i) json += R"({"a": )";
    return json + "1" + std::string(levels, '}');
}

}  // namespace

// A scenario that is not valid is refused before anything starts: one line on standard error
// naming the file, status 2, no home folder made and nothing printed.
TEST(HostileFiles, MalformedScenariosAreRefusedWithOneLine) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    struct Case { const char* what; std::string json; std::string says; };
    const Case cases[] = {
        {"empty file",            "",                                         ""},
        {"not JSON",              "name: default",                            ""},
        {"cut short",             R"({"name": "x", "apps": [)",                ""},
        {"an array at the top",   R"([{"name": "x"}])",                        ""},
        {"a misspelt member",     R"({"nmae": "x"})",                          "nmae"},
        {"a wrong type",          R"({"apps": [{"pid": "501"}]})",             "apps[0].pid"},
        {"a width as text",       R"({"apps": [{"pid": 501, "name": "A", "items": [{"width": "wide"}]}]})",
                                  "apps[0].items[0].width"},
        {"a name with a newline", "{\"name\": 5, \"os\": {\"major\": \"26\\n27\"}}", ""},
        {"deeply nested",         std::string(20000, '[') + std::string(20000, ']'), "nested deeper than 128 levels"},
        {"objects nested 129 deep", nestedObjects(129), "nested deeper than 128 levels"},
        {"objects nested 128 deep, read past the parser", nestedObjects(128), "scenario.json: a: unknown member"},
        {"a number beyond a double", R"({"name": 1e309})",                    "name"},
        {"a member name with a line break", R"({"apps": [{"pid": 501, "/lat\ncy": 1}]})", "apps[0]./lat\\ncy"},
        {"an overflowing number in an app", R"({"apps": [{"pid": 501, "latencyMs": -1e400}]})",
                                  "apps[0].latencyMs"},
        {"a time beyond the clock", R"({"apps": [{"pid": 501, "quitAt": 1e300}]})", "apps[0].quitAt"},
        {"a display of more than 16 M backing pixels", R"({"display": {"width": 8192, "height": 8192, "scale": 3}})",
                                  "display: 603979776 backing pixels (width × height × scale²) are more than the 16777216"},
        {"a member named twice",  R"({"apps": [], "apps": [{"pid": 501}]})",    "apps"},
        {"a member of an app named twice", R"({"apps": [{"pid": 501, "name": "A", "name": "B"}]})",
                                  "apps[0].name"},
        {"a pid beyond 32 bits",  R"({"apps": [{"pid": 4294971296, "name": "A"}]})", "apps[0].pid"},
        {"Kestrune's pid beyond 32 bits", R"({"kestrune": {"pid": 4294971296}})", "kestrune.pid"},
        {"a menu bar 0 high",     R"({"display": {"menuBarHeight": 0}})",       "display.menuBarHeight"},
        {"a menu bar -5 high",    R"({"display": {"menuBarHeight": -5}})",      "display.menuBarHeight"},
        {"a menu bar 1000 high",  R"({"display": {"menuBarHeight": 1000}})",    "display.menuBarHeight"},
        {"a notch wider than the display",
                                  R"({"display": {"width": 800, "notch": {"width": 900}}})", "display.notch.width"},
    };
    fs::path dir = fs::temp_directory_path() / ("kestrune-hostile-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        fs::path file = dir / "scenario.json";
        { std::ofstream(file, std::ios::binary) << c.json; }
        fs::path home = dir / "home";
        ProcessRun run = runKestrune({"--scenario", file.string(), "--home", home.string(), "--script", "/dev/null"});
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.rfind("scenario.json: ", 0), 0u) << c.what << ": " << run.err;
        if (!c.says.empty()) {
            EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        }
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_FALSE(fs::exists(home)) << c.what << ": the home folder was made";
    }
    fs::remove_all(dir);
}

// A script that cannot run is refused whole before the machine boots: one line naming the
// script and the line, status 1, nothing printed, no home folder made.
TEST(HostileFiles, MalformedScriptsAreRefusedWithOneLine) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    struct Case { const char* what; std::string script; };
    const Case cases[] = {
        {"an unknown command",            "dump menubar\nfly 10 10\n"},
        {"a number that is not one",      "wait soon\n"},
        {"a negative wait",               "wait -5\n"},
        {"too few arguments",             "click 10\n"},
        {"an unterminated quote",         "press \"Open\n"},
        {"a control character",           "dump menubar\x1b[2J\n"},
        {"a dump of nothing known",       "dump secrets\n"},
        {"a wait of nan",                 "wait nan\n"},
        {"a wait of inf",                 "wait inf\n"},
        {"a wait beyond the clock",       "wait 9.3e9\n"},
        {"a wait of a day and a second",  "wait 86401\n"},
        {"a wait beyond a double",        "wait 1e400\n"},
        {"a click at nan",                "click nan 10\n"},
        {"a launch with a number beyond a double", "launch {\"pid\": 1e309}\n"},
    };
    fs::path dir = fs::temp_directory_path() / ("kestrune-hostile-scripts-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        fs::path file = dir / "steps.txt";
        { std::ofstream(file, std::ios::binary) << c.script; }
        fs::path home = dir / "home";
        ProcessRun run = runKestrune({"--script", file.string(), "--home", home.string()});
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_NE(oneLine(run.err).find("line "), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what << ": the script ran";
        EXPECT_FALSE(fs::exists(home)) << c.what << ": the home folder was made";
    }
    fs::remove_all(dir);
}

// A script's error quotes the script's text with its control characters made visible, as a
// scenario's errors do: an ESC or BEL in it never reaches the terminal.
TEST(HostileFiles, ScriptErrorsShowControlCharactersEscaped) {
    struct Case { const char* what; std::string script; std::string shows; };
    const Case cases[] = {
        {"found while parsing", "wait \"\x07\"\n", "wait: \"\\u{7}\" is not a number"},
        {"found while running", "press \"\x1b[31mred\x07\"\n",
         "nothing visible to press labelled \"\\u{1B}[31mred\\u{7}\""},
    };
    fs::path dir = fs::temp_directory_path() / ("kestrune-hostile-escapes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        fs::path file = dir / "steps.txt";
        { std::ofstream(file, std::ios::binary) << c.script; }
        ProcessRun run = runKestrune({"--script", file.string(), "--home", (dir / "home").string()});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << c.what << ": " << base::withVisibleControls(run.err);
        EXPECT_NE(run.err.find(c.shows), std::string::npos) << c.what << ": " << base::withVisibleControls(run.err);
    }
    fs::remove_all(dir);
}

// A `launch` line whose JSON is broken is only refused once the script reaches it, after the
// machine has booted. Disabled until the parser checks the application entry up front.
TEST(HostileFiles, MalformedLaunchEntriesAreRefusedBeforeBoot) {
    fs::path dir = fs::temp_directory_path() / ("kestrune-hostile-launch-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "steps.txt") << "launch {\"pid\": \n"; }
    ProcessRun run = runKestrune({"--script", (dir / "steps.txt").string(), "--home", (dir / "home").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(fs::exists(dir / "home")) << "the machine booted before the script was refused";
    fs::remove_all(dir);
}

namespace {

// Things a path from outside may name instead of a file of reasonable size.
struct HostilePath {
    const char* what;
    std::function<fs::path(const fs::path& dir)> make;
};

const std::vector<HostilePath>& hostilePaths() {
    static const std::vector<HostilePath> paths = {
        {"/dev/zero", [](const fs::path&) { return fs::path("/dev/zero"); }},
        {"a link to /dev/zero",
         [](const fs::path& dir) {
             fs::create_symlink("/dev/zero", dir / "zero");
             return dir / "zero";
         }},
        {"a folder",
         [](const fs::path& dir) {
             fs::create_directories(dir / "folder");
             return dir / "folder";
         }},
        {"a FIFO nobody writes",
         [](const fs::path& dir) {
             ::mkfifo((dir / "fifo").c_str(), 0600);
             return dir / "fifo";
         }},
        {"a file of 17 MB",
         [](const fs::path& dir) {
             std::ofstream(dir / "large", std::ios::binary) << std::string(17u << 20, ' ');
             return dir / "large";
         }},
    };
    return paths;
}

struct RunFolder {
    fs::path dir = fs::temp_directory_path() / ("kestrune-hostile-paths-" + std::to_string(::getpid()));
    RunFolder() { fs::create_directories(dir); }
    ~RunFolder() { fs::remove_all(dir); }
};

}  // namespace

// A scenario, a script or a `launch` file that is no regular file of reasonable size is refused
// at once, with one line, without reading it whole or waiting for it.
TEST(HostileFiles, PathsThatAreNoFileOfReasonableSizeAreRefused) {
    ASSERT_TRUE(fs::exists(fs::path(KESTRUNE_BINARY_DIR) / "src" / "kestrune")) << "build the kestrune executable";
    for (const auto& p : hostilePaths()) {
        struct Use { const char* as; int status; };
        for (const Use use : {Use{"--scenario", 2}, Use{"--script", 1}, Use{"launch", 1}}) {
            RunFolder run;
            fs::path target = p.make(run.dir);
            std::vector<std::string> args = {"--home", (run.dir / "home").string()};
            if (std::string(use.as) == "launch") {
                { std::ofstream(run.dir / "steps.txt") << "launch " << target.string() << "\n"; }
                args.insert(args.end(), {"--script", (run.dir / "steps.txt").string()});
            } else {
                args.insert(args.end(), {use.as, target.string()});
                if (std::string(use.as) == "--scenario") args.insert(args.end(), {"--script", "/dev/null"});
            }
            ProcessRun result = runKestrune(args);
            // A leak checker's note of its suppressions, after a machine has run, is not ours.
            std::string said = result.err.substr(0, result.err.find("-----------------------------------------------------\nSuppressions used:"));
            EXPECT_EQ(result.status, use.status) << p.what << " as " << use.as << ": " << result.err;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << p.what << " as " << use.as << ": " << said;
        }
    }
}

// Preferences that are no regular file of reasonable size give the defaults at launch. A save
// replaces them where it can; where it cannot, the log says so once per save.
TEST(HostilePreferences, FilesThatAreNoPreferencesGiveTheDefaults) {
    const std::string domain = "org.kestrune.Kestrune";
    for (const auto& p : hostilePaths()) {
        if (std::string(p.what) == "/dev/zero") continue;  // the same as the link, in this folder
        VirtualMacFixture mac(scenarioNamed("default"), &applicationMain, /*boot=*/false);
        fs::path folder = fs::path(mac.home()) / "Library/Preferences";
        fs::create_directories(folder);
        fs::path made = p.make(folder);
        fs::rename(made, folder / (domain + ".plist"));
        mac.boot();
        mac.wait(2);
        EXPECT_EQ(mac.dump("settings")["settings"],
                  (nlohmann::json{{"onlyHiddenItems", false}, {"liveIcons", true}, {"showLabels", true},
                                  {"hotkeyEnabled", true}, {"revealOnHover", false}, {"hideAfterSeconds", 15}}))
            << p.what;

        {
            auto scope = mac.inGuest();
            SettingsStore::shared().settings.set(Settings{true, true, false, true});
            SettingsStore::shared().settings.set(Settings{true, false, false, true});
        }
        mac.wait(1);
        bool replaced = base::readPlistFile((folder / (domain + ".plist")).string()).ok();
        std::string log = mac.readFile("Library/Logs/Kestrune.log");
        std::size_t complaints = 0;
        for (auto at = log.find("settings: could not be saved"); at != std::string::npos;
             at = log.find("settings: could not be saved", at + 1))
            ++complaints;
        bool isFolder = std::string(p.what) == "a folder";
        EXPECT_EQ(replaced, !isFolder) << p.what;
        EXPECT_EQ(complaints, isFolder ? 2u : 0u) << p.what << "\n" << log;
    }
}

// The preferences are written through a new temporary file: a link placed where an old
// temporary name was leads nowhere, and what it points at stays as it was.
TEST(HostilePreferences, SavesNeverWriteThroughALinkBesideTheFile) {
    VirtualMacFixture mac(scenarioNamed("default"), &applicationMain, /*boot=*/false);
    fs::path folder = fs::path(mac.home()) / "Library/Preferences";
    fs::create_directories(folder);
    fs::path victim = fs::path(mac.home()) / "victim.txt";
    { std::ofstream(victim) << "precious\n"; }
    fs::path plist = folder / "org.kestrune.Kestrune.plist";
    for (const char* suffix : {".tmp", ".XXXXXX"}) fs::create_symlink(victim, plist.string() + suffix);
    mac.boot();
    mac.wait(2);
    {
        auto scope = mac.inGuest();
        SettingsStore::shared().settings.set(Settings{true, true, false, true});
    }
    mac.wait(1);
    EXPECT_EQ(readAll(victim), "precious\n");
    EXPECT_EQ(fs::symlink_status(plist).type(), fs::file_type::regular);
    auto written = base::readPlistFile(plist.string());
    ASSERT_TRUE(written) << written.error();
    EXPECT_NE(written->find(kSettingsDefaultsKey), written->end());
}

// Debug output is written whole: a name holding a NUL is printed with it, and the lines after
// that item (the rest of the items, "listed:") still come.
TEST(HostileNames, DebugOutputGoesOnPastANulInAName) {
    auto scenario = nlohmann::json::parse(readAll(fs::path(KESTRUNE_SOURCE_DIR) / "scenarios/default.json"));
    const std::string named = std::string("Clo\0udy", 7);
    scenario["apps"][0]["name"] = named;
    scenario["apps"][0]["items"][0]["description"] = named;
    RunFolder run;
    { std::ofstream(run.dir / "nul.json", std::ios::binary) << scenario.dump(); }
    { std::ofstream(run.dir / "steps.txt") << "wait 10\n"; }
    ProcessRun result = runKestrune({"--scenario", (run.dir / "nul.json").string(), "--home", (run.dir / "home").string(),
                                     "--script", (run.dir / "steps.txt").string()},
                                    "KESTRUNE_DEBUG=1");
    ASSERT_EQ(result.status, 0) << result.err;
    auto item = result.out.find("item " + named);
    ASSERT_NE(item, std::string::npos) << "the item's line is missing";
    EXPECT_NE(result.out.find("owner=" + named, item), std::string::npos) << "the line stops at the NUL";
    EXPECT_NE(result.out.find("listed: ", item), std::string::npos) << "the output stops at the item";
}

// A file counts every value it stands for once read, shared ones once per reference: up to
// 100,000 it is read whole, beyond that it is refused before libplist builds it.
TEST(HostilePreferences, FilesStandingForTooManyValuesAreRefusedUnread) {
    struct Case { const char* what; std::string contents; std::optional<std::size_t> readsAs; };
    const Case cases[] = {
        {"99 990 references to one value", sharedTrueReferences(99'990), 99'990},
        {"a million references to one value", sharedTrueReferences(1'000'000), std::nullopt},
        {"200 001 empty XML dictionaries", [] {
             std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key><array>)";
             for (int i = 0; i < 200'001; ++i) xml += "<dict/>";
             return xml + "</array></dict></plist>";
         }(), std::nullopt},
    };
    fs::path file = fs::temp_directory_path() / ("kestrune-values-" + std::to_string(::getpid()) + ".plist");
    for (const auto& c : cases) {
        { std::ofstream(file, std::ios::binary) << c.contents; }
        auto read = base::readPlistFile(file.string());
        if (c.readsAs) {
            ASSERT_TRUE(read) << c.what << ": " << read.error();
            const base::Array* array = read->at("k").asArray();
            ASSERT_NE(array, nullptr) << c.what;
            EXPECT_EQ(array->size(), *c.readsAs) << c.what;
        } else {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error(), "holds more than 100000 values") << c.what;
        }
    }
    fs::remove(file);
}
