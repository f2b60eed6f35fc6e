// The global shortcut Control-Option-Command-T: one process-wide hot key of the classic event
// manager that runs `onTrigger` when pressed, whichever application is in front. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/Events.h"
#include "platform/Services.h"

namespace kestrune {

class HotkeyManager {
public:
    // Registers through `keys`, the process's, which outlives the manager.
    explicit HotkeyManager(platform::HotKeys& keys) : keys_(keys) {}
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // What a press does; survives every enable and disable.
    std::function<void()> onTrigger;

    // Registers the handler and the hot key; nothing when already registered.
    void enable();
    // Unregisters whichever of the two is registered.
    void disable();
    bool isEnabled() const { return static_cast<bool>(hotKey_); }
    // The shortcut as `keys`' system names it ("⌃⌥⌘T" on the Mac).
    static std::string name(const platform::HotKeys& keys);

private:
    platform::OSStatus handle(void* userData);

    platform::HotKeys& keys_;
    std::shared_ptr<platform::EventHotKeyRef> hotKey_;
    std::shared_ptr<platform::EventHandlerRef> handler_;
};

}  // namespace kestrune
