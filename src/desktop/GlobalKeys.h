// A global shortcut on an X11 session: the key with its modifiers is grabbed on the root window
// (XGrabKey, through XCB on a connection of its own), once for each combination of the lock
// modifiers (Caps Lock, Num Lock) so that it works whichever of them is on; a thread of its own
// waits for the presses. Wayland and most desktops' own bindings leave nothing to grab: then
// the user binds `kestrune desktop --toggle` in the desktop's keyboard settings.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/Expected.h"

namespace desktop {

class GlobalKeys {
public:
    // X's modifier bits (ShiftMask, ControlMask, Mod1Mask for Alt, Mod4Mask for Super).
    static constexpr std::uint16_t kShift = 1 << 0, kControl = 1 << 2, kAlt = 1 << 3, kSuper = 1 << 6;

    // Grabs `keysym` (an X keysym, "t" is 0x74) with `modifiers`; `pressed` runs on the main
    // loop of the caller's process at each press. Fails with a sentence when there is no X
    // display, the key is not on the keyboard, or another client holds the combination.
    static base::Expected<std::unique_ptr<GlobalKeys>> grab(std::uint32_t keysym, std::uint16_t modifiers,
                                                            std::function<void()> pressed);
    ~GlobalKeys();
    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;

private:
    GlobalKeys() = default;
    void run(const std::function<void()>& pressed);
    void* connection_ = nullptr;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace desktop
