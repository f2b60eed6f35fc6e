// The keyboard as the viewer hands it to the virtual Mac: each press with the text the layout
// made of it, from SDL's key and text events in the order SDL sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "viewer/InputTranslator.h"

using platform::CGEventType;

namespace {

// Builds the event with the key symbol and the scancode given apart, because a layout can pair one
// physical key with different symbols, or with none that SDL knows.
SDL_Event keyEvent(bool down, SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event down(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) { return keyEvent(true, scancode, sym, mod); }
SDL_Event up(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) { return keyEvent(false, scancode, sym, mod); }
SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}
SDL_Event click() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    return e;
}

// The key downs the machine gets, as "CODE:TEXT" (the code in decimal, 65535 for none).
std::vector<std::string> keyDowns(const std::vector<SDL_Event>& events) {
    // One translator sees the whole sequence, since a press may have to wait for the text event
    // that follows it. The modifiers come from the key event itself; other events pass 0.
    viewer::InputTranslator input;
    std::vector<platform::CGEvent> out;
    for (const auto& e : events) {
        bool key = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP;
        auto more = input.translate(e, key ? e.key.keysym.mod : std::uint16_t{0});
        out.insert(out.end(), more.begin(), more.end());
    }
    // A press still waiting for its text when the events run out comes out here. Without the
    // flush, a sequence that ends in a key down could lose it.
    auto rest = input.flush();
    out.insert(out.end(), rest.begin(), rest.end());
    std::vector<std::string> downs;
    for (const auto& e : out)
        if (e.type == CGEventType::keyDown) downs.push_back(std::to_string(e.keyCode) + ":" + e.characters);
    return downs;
}

}  // namespace

TEST(ViewerKeyboard, APressCarriesTheTextTheLayoutMadeOfIt) {
    const SDL_Keycode deadAcute = SDLK_SCANCODE_MASK;  // SDL's unknown key symbol, as X gives a dead key
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<std::string> downs;
    };
    // The codes are the Mac's, not SDL's: C is scancode 6 in SDL and 8 here. In the dead acute
    // case the first press goes out with no text, "39:", and the é joins the E that was pressed
    // last, "14:é". Text that finds no waiting press becomes a key down of its own with code
    // 65535. With Command held, the text comes from the key symbol, and the text event that
    // follows adds no second key down.
    const Case cases[] = {
        {"a letter", {down(SDL_SCANCODE_C, 'c'), text("c"), up(SDL_SCANCODE_C, 'c')}, {"8:c"}},
        {"a capital with Shift",
         {down(SDL_SCANCODE_O, 'o', KMOD_LSHIFT), text("O"), up(SDL_SCANCODE_O, 'o', KMOD_LSHIFT)}, {"31:O"}},
        {"é on a French layout: the key of 2",
         {down(SDL_SCANCODE_2, '2'), text("é"), up(SDL_SCANCODE_2, '2')}, {"19:é"}},
        {"a dead acute, then e",
         {down(SDL_SCANCODE_APOSTROPHE, deadAcute), up(SDL_SCANCODE_APOSTROPHE, deadAcute), down(SDL_SCANCODE_E, 'e'),
          text("é"), up(SDL_SCANCODE_E, 'e')},
         {"39:", "14:é"}},
        {"a character no key has", {text("é")}, {"65535:é"}},
        {"composed text after the keys' own presses",
         {down(SDL_SCANCODE_C, 'c'), text("c"), up(SDL_SCANCODE_C, 'c'), text("ø")}, {"8:c", "65535:ø"}},
        {"a press whose text never comes, then a click", {down(SDL_SCANCODE_E, 'e'), click()}, {"14:"}},
        {"a shortcut: its text is not typed",
         {down(SDL_SCANCODE_COMMA, ',', KMOD_LGUI), text(","), up(SDL_SCANCODE_COMMA, ',', KMOD_LGUI)}, {"43:,"}},
        {"Control-Option-Command-T",
         {down(SDL_SCANCODE_T, 't', KMOD_LCTRL | KMOD_LALT | KMOD_LGUI)}, {"17:t"}},
        {"Escape and Return type nothing", {down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), down(SDL_SCANCODE_RETURN, SDLK_RETURN)},
         {"53:\x1b", "36:\r"}},
        {"space", {down(SDL_SCANCODE_SPACE, ' '), text(" ")}, {"49: "}},
    };
    // A new translator serves each case, so a press left waiting in one cannot take the text of
    // the next.
    for (const auto& c : cases) EXPECT_EQ(keyDowns(c.events), c.downs) << c.what;
}
