/*
 * Derives the folders from an environment lookup the caller passes in, and creates those Kestrune
 * writes to on request.
 */
#include "desktop/XdgFolders.h"

#include <filesystem>
#include <system_error>

namespace desktop {

XdgFolders XdgFolders::from(const Environment& environment) {
    auto absolute = [&](const char* name) -> std::optional<std::string> {
        auto value = environment(name);
        if (!value || value->empty() || value->front() != '/') return std::nullopt;
        return value;
    };
    XdgFolders f;
    f.home = absolute("HOME").value_or("/");
    // Without a usable HOME, home is "/" and the settings go to "/.config/kestrune".
    auto base = [&](const char* name, const char* fallback) {
        return absolute(name).value_or((std::filesystem::path(f.home) / fallback).string());
    };
    std::string config = base("XDG_CONFIG_HOME", ".config");
    f.config = config + "/kestrune";
    f.cache = base("XDG_CACHE_HOME", ".cache") + "/kestrune";
    f.state = base("XDG_STATE_HOME", ".local/state") + "/kestrune";
    f.autostart = config + "/autostart";
    return f;
}

base::Expected<void> XdgFolders::make() const {
    // Missing parents are made too, and a folder that already exists is no error. The first
    // failure ends the loop, leaving the folders made before it in place.
    for (const auto& dir : {config, cache, state}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return base::Expected<void>::failure(dir + ": " + ec.message());
    }
    return {};
}

}  // namespace desktop
