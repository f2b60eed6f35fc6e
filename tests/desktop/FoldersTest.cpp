/*
 * Checks how the program settles into a Linux session: which folders it uses, what its autostart
 * entry says, and how that entry is switched on and off. The folder test feeds a made-up
 * environment through a lookup function, so the process's real variables play no part. The entry
 * tests parse generated text with GLib, then let the login item work on a real file in a temporary
 * folder, where each status check depends on the steps before it.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/File.h"
#include "desktop/Autostart.h"
#include "desktop/XdgFolders.h"

namespace fs = std::filesystem;

namespace {

// The lookup owns a copy of the map, so it stays valid after this function returns. An absent name
// gives nullopt but an empty value gives "", which lets a case tell unset from empty.
desktop::XdgFolders foldersWith(std::map<std::string, std::string> env) {
    return desktop::XdgFolders::from([env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

// Process id and object address together keep the folders of parallel runs, and of two objects
// alive at once, apart.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("kestrune-desktop-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(XdgFolders, FollowTheVariablesAndFallBackUnderHomeForUnusableOnes) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        const char *config, *cache, *state, *autostart;
    };
    // The autostart folder sits beside the program's own config folder, not in it: "/c" gives
    // "/c/kestrune" and "/c/autostart". Each variable falls back by itself, so the last case still
    // takes "/s" for the state.
    const Case cases[] = {
        {"all set", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}, {"XDG_STATE_HOME", "/s"}},
         "/c/kestrune", "/k/kestrune", "/s/kestrune", "/c/autostart"},
        {"none set", {{"HOME", "/h"}}, "/h/.config/kestrune", "/h/.cache/kestrune", "/h/.local/state/kestrune",
         "/h/.config/autostart"},
        {"empty and relative values count as unset",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "rel/cache"}, {"XDG_STATE_HOME", "/s"}},
         "/h/.config/kestrune", "/h/.cache/kestrune", "/s/kestrune", "/h/.config/autostart"},
    };
    for (const auto& c : cases) {
        auto f = foldersWith(c.env);
        EXPECT_EQ(f.config, c.config) << c.what;
        EXPECT_EQ(f.cache, c.cache) << c.what;
        EXPECT_EQ(f.state, c.state) << c.what;
        EXPECT_EQ(f.autostart, c.autostart) << c.what;
    }
}

// The entry is read back by GLib, as the session's autostart reads it: the Exec line must give
// the very path, whatever it holds.
TEST(Autostart, EntryStartsThisExecutableWhateverItsPathHolds) {
    const char* paths[] = {"/opt/kestrune/bin/kestrune", "/home/a b/Kestrune \"dev\"/kestrune",
                           "/x/$HOME/`id`/back\\slash/100%/kestrune", "/x/semi;colon & amp/kestrune"};
    for (const char* path : paths) {
        auto entry = desktop::autostartEntry(path);
        ASSERT_TRUE(entry.ok()) << path;
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(file, entry->data(), entry->size(), G_KEY_FILE_NONE, nullptr)) << *entry;
        gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type, "Application");
        g_free(type);
        // The desktop entry rules unescape %% when the line is expanded; here it is parsed as
        // the shell-like argument list it is.
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string line = exec;
        std::string unpercent;
        // Turns each pair of percent signs into one: at "100%%/kestrune" the index skips the first
        // sign and the second is appended, giving "100%/kestrune". This must follow GLib's key
        // file unescaping and precede the argument split.
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
            unpercent += line[i];
        }
        gint argc = 0;
        gchar** argv = nullptr;
        // GLib strips quotes and backslashes here but expands nothing, so "$HOME" and "`id`" must
        // come back as literal text.
        ASSERT_TRUE(g_shell_parse_argv(unpercent.c_str(), &argc, &argv, nullptr)) << line;
        ASSERT_EQ(argc, 2) << line;
        EXPECT_EQ(std::string(argv[0]), path);
        EXPECT_EQ(std::string(argv[1]), "desktop");
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(file);
    }
    for (const char* bad : {"kestrune", "", "/x/new\nline/kestrune", "/x/tab\there"})
        EXPECT_FALSE(desktop::autostartEntry(bad).ok()) << bad;
}

TEST(Autostart, RegistersUnregistersAndReadsTheSessionsSwitches) {
    TempDir dir;
    // Only the parent folder exists at this point, so registering has to create "autostart"
    // itself.
    desktop::AutostartLoginItems items((dir.path / "autostart").string(), "/usr/bin/kestrune");
    EXPECT_EQ(items.mainAppStatus(), platform::ServiceStatus::notRegistered);
    ASSERT_TRUE(items.registerMainApp().ok());
    EXPECT_TRUE(fs::is_regular_file(items.path()));
    EXPECT_EQ(items.mainAppStatus(), platform::ServiceStatus::enabled);

    // Switched off in the session's settings: these lines mean "do not start".
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // The temporary stream replaces the whole file and closes at the end of the statement, so
        // the text is on disk before the status is read.
        std::ofstream(items.path()) << "[Desktop Entry]\nType=Application\nExec=kestrune desktop\n" << off << "\n";
        EXPECT_EQ(items.mainAppStatus(), platform::ServiceStatus::notRegistered) << off;
    }
    // The file still holds the last switched-off entry; registering again must turn it back on,
    // not merely find a file there.
    ASSERT_TRUE(items.registerMainApp().ok());
    EXPECT_EQ(items.mainAppStatus(), platform::ServiceStatus::enabled);
    ASSERT_TRUE(items.unregisterMainApp().ok());
    EXPECT_FALSE(fs::exists(items.path()));
    EXPECT_EQ(items.mainAppStatus(), platform::ServiceStatus::notRegistered);
}
