/*
 * Translates an SDL key press into a Mac key code with the text it types, and SDL modifier bits
 * into Mac event flags. The two halves of a key come from different inputs: the code from the
 * scancode, which is a position, and the text from the keycode, which follows the user's layout.
 * On a French layout the key at the Q position therefore gives code 12 with the text "a". Shift is
 * applied to the text here, by US rules, and the modifier flags are computed separately from it.
 * The lookup tables are built on first use and not changed afterwards.
 */
#include "sdl/KeyMap.h"

#include <map>

#include "platform/Events.h"

namespace sdl {

namespace {

// Mac virtual key codes by their place on an ANSI keyboard, which is what SDL's scancodes name.
const std::map<SDL_Scancode, std::uint16_t>& codes() {
    // A key missing from this table is dropped by macKey, as the keypad keys other than Enter are.
    // Absence has to be told by the missing entry, since 0 is a real code, that of A.
    static const std::map<SDL_Scancode, std::uint16_t> table = {
        {SDL_SCANCODE_A, 0},           {SDL_SCANCODE_S, 1},           {SDL_SCANCODE_D, 2},
        {SDL_SCANCODE_F, 3},           {SDL_SCANCODE_H, 4},           {SDL_SCANCODE_G, 5},
        {SDL_SCANCODE_Z, 6},           {SDL_SCANCODE_X, 7},           {SDL_SCANCODE_C, 8},
        {SDL_SCANCODE_V, 9},           {SDL_SCANCODE_B, 11},          {SDL_SCANCODE_Q, 12},
        {SDL_SCANCODE_W, 13},          {SDL_SCANCODE_E, 14},          {SDL_SCANCODE_R, 15},
        {SDL_SCANCODE_Y, 16},          {SDL_SCANCODE_T, 17},          {SDL_SCANCODE_1, 18},
        {SDL_SCANCODE_2, 19},          {SDL_SCANCODE_3, 20},          {SDL_SCANCODE_4, 21},
        {SDL_SCANCODE_6, 22},          {SDL_SCANCODE_5, 23},          {SDL_SCANCODE_EQUALS, 24},
        {SDL_SCANCODE_9, 25},          {SDL_SCANCODE_7, 26},          {SDL_SCANCODE_MINUS, 27},
        {SDL_SCANCODE_8, 28},          {SDL_SCANCODE_0, 29},          {SDL_SCANCODE_RIGHTBRACKET, 30},
        {SDL_SCANCODE_O, 31},          {SDL_SCANCODE_U, 32},          {SDL_SCANCODE_LEFTBRACKET, 33},
        {SDL_SCANCODE_I, 34},          {SDL_SCANCODE_P, 35},          {SDL_SCANCODE_RETURN, 36},
        {SDL_SCANCODE_L, 37},          {SDL_SCANCODE_J, 38},          {SDL_SCANCODE_APOSTROPHE, 39},
        {SDL_SCANCODE_K, 40},          {SDL_SCANCODE_SEMICOLON, 41},  {SDL_SCANCODE_BACKSLASH, 42},
        {SDL_SCANCODE_COMMA, 43},      {SDL_SCANCODE_SLASH, 44},      {SDL_SCANCODE_N, 45},
        {SDL_SCANCODE_M, 46},          {SDL_SCANCODE_PERIOD, 47},     {SDL_SCANCODE_TAB, 48},
        {SDL_SCANCODE_SPACE, 49},      {SDL_SCANCODE_GRAVE, 50},      {SDL_SCANCODE_BACKSPACE, 51},
        {SDL_SCANCODE_ESCAPE, 53},     {SDL_SCANCODE_KP_ENTER, 76},   {SDL_SCANCODE_F5, 96},
        {SDL_SCANCODE_F6, 97},         {SDL_SCANCODE_F7, 98},         {SDL_SCANCODE_F3, 99},
        {SDL_SCANCODE_F8, 100},        {SDL_SCANCODE_F9, 101},        {SDL_SCANCODE_F11, 103},
        {SDL_SCANCODE_F10, 109},       {SDL_SCANCODE_F12, 111},       {SDL_SCANCODE_HOME, 115},
        {SDL_SCANCODE_PAGEUP, 116},    {SDL_SCANCODE_DELETE, 117},    {SDL_SCANCODE_F4, 118},
        {SDL_SCANCODE_END, 119},       {SDL_SCANCODE_F2, 120},        {SDL_SCANCODE_PAGEDOWN, 121},
        {SDL_SCANCODE_F1, 122},        {SDL_SCANCODE_LEFT, 123},      {SDL_SCANCODE_RIGHT, 124},
        {SDL_SCANCODE_DOWN, 125},      {SDL_SCANCODE_UP, 126},
    };
    return table;
}

// What Shift makes of the punctuation and digit keys on a US layout.
char shifted(char c) {
    static const std::map<char, char> table = {
        {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
        {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},
        {'\\', '|'}, {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'},
    };
    // Letters are handled by arithmetic and so need no table entries; a character found in neither
    // place, such as a space, comes back unchanged.
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    auto it = table.find(c);
    return it == table.end() ? c : it->second;
}

// The key's character in UTF-8, from the layout's key symbol; empty for non-printing keys.
std::string utf8(SDL_Keycode keycode) {
    // SDL sets this bit on keys that have no character, such as the arrows; the rest of the value
    // is then a scancode and must not be encoded as text.
    if (keycode & SDLK_SCANCODE_MASK) return {};
    auto c = static_cast<std::uint32_t>(keycode);
    // Forward Delete has keycode 0x7F, so it ends up with a key code but no text.
    if (c < 0x20 || c == 0x7F) return {};
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes: é, 0xE9, gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

// Returns nothing for a key outside the table; a known key without a character, such as an arrow,
// still returns its code, with empty text.
std::optional<MacKey> macKey(SDL_Scancode scancode, SDL_Keycode keycode, bool shift) {
    auto it = codes().find(scancode);
    if (it == codes().end()) return std::nullopt;
    MacKey k;
    k.keyCode = it->second;
    switch (scancode) {
        case SDL_SCANCODE_RETURN:
        // Both keys type a carriage return, so only the key code, 36 or 76, tells them apart.
        case SDL_SCANCODE_KP_ENTER: k.characters = "\r"; break;
        case SDL_SCANCODE_ESCAPE: k.characters = "\x1b"; break;
        case SDL_SCANCODE_TAB: k.characters = "\t"; break;
        case SDL_SCANCODE_BACKSPACE: k.characters = "\x7f"; break;
        default:
            k.characters = utf8(keycode);
            // Only a single-byte character is shifted: empty text has nothing to change, and
            // altering the first byte of a longer sequence would break it. Shift with é thus
            // leaves é.
            if (shift && k.characters.size() == 1) k.characters[0] = shifted(k.characters[0]);
            break;
    }
    return k;
}

// Each KMOD mask covers the left and right key, so either one sets the flag; other bits, such as
// Caps Lock, are ignored.
std::uint64_t macFlags(std::uint16_t m) {
    std::uint64_t flags = 0;
    if (m & KMOD_SHIFT) flags |= platform::kCGEventFlagMaskShift;
    if (m & KMOD_CTRL) flags |= platform::kCGEventFlagMaskControl;
    if (m & KMOD_ALT) flags |= platform::kCGEventFlagMaskAlternate;
    if (m & KMOD_GUI) flags |= platform::kCGEventFlagMaskCommand;
    return flags;
}

}  // namespace sdl
