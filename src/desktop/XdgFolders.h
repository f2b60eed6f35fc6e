// Where Kestrune keeps its files on a Linux desktop, by the XDG base directory rules: settings
// in $XDG_CONFIG_HOME/kestrune, the icon cache in $XDG_CACHE_HOME/kestrune, the log in
// $XDG_STATE_HOME/kestrune, and the login item in $XDG_CONFIG_HOME/autostart. A variable that
// is unset, empty or not an absolute path counts as unset, and its default under $HOME applies.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "base/Expected.h"

namespace desktop {

struct XdgFolders {
    std::string home;
    std::string config;     // …/kestrune
    std::string cache;      // …/kestrune
    std::string state;      // …/kestrune
    std::string autostart;  // $XDG_CONFIG_HOME/autostart

    using Environment = std::function<std::optional<std::string>(const std::string& name)>;
    static XdgFolders from(const Environment& environment);
    // Makes config, cache and state (not autostart, which only the login item writes).
    base::Expected<void> make() const;
};

}  // namespace desktop
