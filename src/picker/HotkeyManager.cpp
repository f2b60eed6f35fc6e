#include "picker/HotkeyManager.h"

#include "platform/System.h"
#include "runtime/Context.h"

namespace kestrune {

namespace {

// T on the ANSI layout, with Command, Option and Control.
constexpr std::uint32_t kShortcutKeyCode = platform::kVK_ANSI_T;
constexpr std::uint32_t kShortcutModifiers = platform::cmdKey | platform::optionKey | platform::controlKey;
constexpr std::uint32_t kSignature = ('K' << 24) | ('S' << 16) | ('T' << 8) | 'N';
constexpr std::uint32_t kHotKeyNumber = 1;

}  // namespace

HotkeyManager& HotkeyManager::shared() { return runtime::Context::current()->local<HotkeyManager>(); }

void HotkeyManager::enable() {
    if (hotKey) return;
    auto& keys = platform::current().hotKeys();
    // The status codes are not acted on: a shortcut that cannot be had simply does nothing.
    keys.installApplicationEventHandler({platform::kEventClassKeyboard, platform::kEventHotKeyPressed},
                                        [this](void* userData) { return handle(userData); }, this, handler);
    keys.registerEventHotKey(kShortcutKeyCode, kShortcutModifiers, {kSignature, kHotKeyNumber}, 0, hotKey);
}

void HotkeyManager::disable() {
    auto& keys = platform::current().hotKeys();
    if (hotKey) {
        keys.unregisterEventHotKey(hotKey);
        hotKey.reset();
    }
    if (handler) {
        keys.removeEventHandler(handler);
        handler.reset();
    }
}

// Any hot-key press delivered here is the shortcut: the process registers only this one.
platform::OSStatus HotkeyManager::handle(void* userData) {
    if (!userData) return platform::noErr;
    if (onTrigger) onTrigger();
    return platform::noErr;
}

}  // namespace kestrune
