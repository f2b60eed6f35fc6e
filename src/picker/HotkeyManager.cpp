#include "picker/HotkeyManager.h"

namespace kestrune {

namespace {

// T on the ANSI layout, with Command, Option and Control.
constexpr std::uint32_t kShortcutKeyCode = platform::kVK_ANSI_T;
constexpr const char* kShortcutKeyLabel = "T";
constexpr std::uint32_t kShortcutModifiers = platform::cmdKey | platform::optionKey | platform::controlKey;
constexpr std::uint32_t kSignature = ('K' << 24) | ('S' << 16) | ('T' << 8) | 'N';
constexpr std::uint32_t kHotKeyNumber = 1;

}  // namespace

std::string HotkeyManager::name(const platform::HotKeys& keys) {
    return keys.shortcutName(kShortcutModifiers, kShortcutKeyLabel);
}

void HotkeyManager::enable() {
    if (hotKey_) return;
    // The status codes are not acted on: a shortcut that cannot be had simply does nothing.
    keys_.installApplicationEventHandler({platform::kEventClassKeyboard, platform::kEventHotKeyPressed},
                                         [this](void* userData) { return handle(userData); }, this, handler_);
    keys_.registerEventHotKey(kShortcutKeyCode, kShortcutModifiers, {kSignature, kHotKeyNumber}, 0, hotKey_);
}

void HotkeyManager::disable() {
    if (hotKey_) {
        keys_.unregisterEventHotKey(hotKey_);
        hotKey_.reset();
    }
    if (handler_) {
        keys_.removeEventHandler(handler_);
        handler_.reset();
    }
}

// Any hot-key press delivered here is the shortcut: the process registers only this one.
platform::OSStatus HotkeyManager::handle(void* userData) {
    if (!userData) return platform::noErr;
    if (onTrigger) onTrigger();
    return platform::noErr;
}

}  // namespace kestrune
