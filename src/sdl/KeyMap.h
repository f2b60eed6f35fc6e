// The keyboard as the virtual Mac knows it: an SDL key (by its place on the keyboard) as a Mac
// virtual key code with its characters, and SDL's modifier state as the window server's flags,
// with the Super (GUI) key standing in for Command.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sdl {

struct MacKey {
    std::uint16_t keyCode = 0;
    // What the key types with the modifiers other than Shift ignored: "t" for ⌃⌥⌘T, "," for
    // ⌘-comma, "\r" for Return; empty for keys that type nothing (arrows, function keys).
    std::string characters;
};

// Nothing for keys the Mac keyboard has no code for, and for the modifier keys themselves
// (their state travels in the flags of every event).
std::optional<MacKey> macKey(SDL_Scancode scancode, SDL_Keycode keycode, bool shift);

// kCGEventFlagMask… bits for SDL's modifier state.
std::uint64_t macFlags(std::uint16_t sdlModifiers);

}  // namespace sdl
