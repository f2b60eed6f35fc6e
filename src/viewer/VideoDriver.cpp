#include "viewer/VideoDriver.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace viewer {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// SDL's video on one driver, or its error.
base::Expected<void> startDriver(const char* driver) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
    return base::Expected<void>::failure(SDL_GetError());
}

// The Wayland display's socket lies in XDG_RUNTIME_DIR unless WAYLAND_DISPLAY is a path. Without
// that folder the connection cannot succeed, and libwayland would say so on standard error in
// words of its own, so it is not tried.
std::string unreachableWayland(const std::string& name) {
    if (name.front() == '/' || !environment("XDG_RUNTIME_DIR").empty()) return "";
    return "the Wayland display " + name + " cannot be reached: XDG_RUNTIME_DIR is not set";
}

}  // namespace

base::Expected<void> startVideo() {
    using Started = base::Expected<void>;
    if (std::string chosen = environment("SDL_VIDEODRIVER"); !chosen.empty()) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
        return Started::failure("SDL_VIDEODRIVER=" + chosen + ": " + SDL_GetError());
    }
    std::string x11 = environment("DISPLAY"), wayland = environment("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty()) return Started::failure("there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    std::vector<std::string> reasons;
    if (!x11.empty()) {
        if (startDriver("x11")) return {};
        reasons.push_back("the X display " + x11 + " cannot be reached");
    }
    if (!wayland.empty()) {
        if (std::string why = unreachableWayland(wayland); !why.empty()) {
            reasons.push_back(why);
        } else if (startDriver("wayland")) {
            return {};
        } else {
            reasons.push_back("the Wayland display " + wayland + " cannot be reached");
        }
    }
    std::string joined;
    for (const auto& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
    return Started::failure(joined);
}

base::Expected<void> checkDisplay() {
    auto started = startVideo();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return started;
}

}  // namespace viewer
