// Which of SDL's video drivers the viewer opens its window with: only those that show a window
// to a person (X11 and Wayland, each when a display of its kind is named), never the ones that
// draw to nowhere, so an unusable display is said at once instead of running unseen.
#pragma once
#include <string>

#include "base/Expected.h"

namespace viewer {

// Starts SDL's video subsystem on the driver SDL_VIDEODRIVER names when it is set (the caller's
// own choice), or else on X11 when DISPLAY is set, then Wayland when WAYLAND_DISPLAY is. The
// error says why no window can be opened, in words a person can act on. The caller ends SDL.
base::Expected<void> startVideo();

// Whether a window could be opened now: starts the video subsystem as above and ends it again.
base::Expected<void> checkDisplay();

}  // namespace viewer
