/*
 * Exercises the pop-up menu without a visible screen, then the conversions that supply its rows.
 * The first two tests open a kit on SDL's dummy video driver, show sample rows, send keys, hovers
 * or activations, and compare the id handed to the callback with whether the menu is still open.
 * The last two open nothing: they turn platform menu items and dbusmenu entries into the same row
 * type and check what is kept, dropped or marked.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/Kit.h"
#include "desktop/PopupMenu.h"
#include "desktop/SniMenu.h"
#include "runtime/Runtime.h"

namespace {

using desktop::MenuRow;

constexpr std::uint16_t kDown = 125, kUp = 126, kRight = 124, kLeft = 123, kReturn = 36, kEscape = 53;
constexpr std::uint64_t kCtrl = platform::NSEventModifierFlagControl, kAlt = platform::NSEventModifierFlagOption;

// The mnemonic is a position in the label, so 0 on "Quit" means "Q"; -1 means the row has none.
MenuRow row(int id, std::string label, int mnemonic = -1) {
    MenuRow r;
    r.id = id;
    r.label = std::move(label);
    r.mnemonicIndex = mnemonic;
    return r;
}

// Sync Now · ─── · Disabled · More ▸ (Deep, Deeper) · Settings… · Quit, with "S", "M", "Q" and
// "D" as mnemonics; Settings… shows Ctrl+, and Quit Ctrl+Q, Disabled Ctrl+D.
std::vector<MenuRow> sampleRows() {
    // Ids and positions differ on purpose: More has id 4 at position 3, and Quit has id 5 at
    // position 5 after Settings with id 6. Hovering and activating take positions, while the
    // choice callback gets ids, so mixing the two up shows.
    MenuRow separator;
    separator.separator = true;
    MenuRow disabled = row(3, "Disabled");
    disabled.enabled = false;
    disabled.shortcut = "Ctrl+D";
    MenuRow more = row(4, "More", 0);
    more.children = {row(41, "Deep", 0), row(42, "Deeper")};
    MenuRow settings = row(6, "Settings\u2026");
    settings.shortcut = "Ctrl+,";
    MenuRow quit = row(5, "Quit", 0);
    quit.shortcut = "Ctrl+Q";
    return {row(1, "Sync Now", 0), separator, disabled, more, settings, quit};
}

// The video driver has to be set before the kit opens, as SDL reads it when video starts. The kit
// is declared after the scope, so it is destroyed first, while the context is still current.
struct MenuFixture {
    MenuFixture() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        opened = kit.open().ok();
    }
    runtime::Runtime rt{runtime::Clock::Mode::simulated};
    std::shared_ptr<runtime::Context> context = std::make_shared<runtime::Context>(rt, "test");
    runtime::Context::Scope scope{context};
    desktop::Kit kit;
    bool opened = false;
};

}  // namespace

// Keys typed into an open menu, and the row they choose (none: the menu closed or stays open).
TEST(PopupMenu, KeyboardMovesOverChoosableRowsOpensSubmenusAndChooses) {
    struct Case {
        const char* what;
        struct Key {
            std::uint16_t code;
            std::string characters;
            std::uint64_t flags = 0;
        };
        std::vector<Key> keys;
        std::optional<int> chosen;
        bool open;
    };
    // Two Downs go from Sync Now straight to More, past the separator and the disabled row; Right
    // then lands on Deep, id 41. After Left, More is current again, so Up reaches Sync Now, id 1.
    // The plain "q" case carries key code 1, which other cases pair with "s", so mnemonics must go
    // by the character and not the code.
    const Case cases[] = {
        {"Down, Return: the first row", {{kDown, ""}, {kReturn, "\r"}}, 1, false},
        {"Down twice skips the separator and the disabled row", {{kDown, ""}, {kDown, ""}, {kReturn, "\r"}}, std::nullopt, true},
        {"Up from nothing wraps to the last row", {{kUp, ""}, {kReturn, "\r"}}, 5, false},
        {"Right opens the submenu at its first row", {{kDown, ""}, {kDown, ""}, {kRight, ""}, {kReturn, "\r"}}, 41, false},
        {"Left goes back out of the submenu",
         {{kDown, ""}, {kDown, ""}, {kRight, ""}, {kLeft, ""}, {kUp, ""}, {kReturn, "\r"}}, 1, false},
        {"a mnemonic letter chooses its row", {{1, "q"}}, 5, false},
        {"a capital mnemonic letter too", {{1, "S"}}, 1, false},
        {"a mnemonic opens a submenu and one of its own chooses there", {{46, "m"}, {2, "d"}}, 41, false},
        {"a letter no row has does nothing", {{7, "x"}}, std::nullopt, true},
        {"Escape closes without choosing", {{kEscape, ""}}, std::nullopt, false},
        {"Escape in a submenu closes only it", {{46, "m"}, {kEscape, ""}}, std::nullopt, true},
        {"the shortcut a row shows chooses it", {{12, "q", kCtrl}}, 5, false},
        {"Ctrl+, chooses Settings\u2026", {{43, ",", kCtrl}}, 6, false},
        {"a disabled row's shortcut chooses nothing", {{2, "d", kCtrl}}, std::nullopt, true},
        {"Ctrl with a letter no row shows is no mnemonic", {{1, "s", kCtrl}}, std::nullopt, true},
        {"Alt with a letter is its mnemonic", {{1, "s", kAlt}}, 1, false},
    };
    MenuFixture f;
    ASSERT_TRUE(f.opened);
    for (const auto& c : cases) {
        std::optional<int> chosen;
        // Each case gets a fresh menu, so no highlighted row or open submenu carries over. The
        // variable the callback writes to is declared before the menu and outlives this handle.
        auto menu = desktop::PopupMenu::show(f.kit, sampleRows(), {100, 500}, [&](int id) { chosen = id; });
        for (const auto& k : c.keys) menu->key(k.code, k.characters, k.flags);
        // "Down twice" lands on More, whose Return opens the submenu rather than choosing.
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(menu->isOpen(), c.open) << c.what;
        // Cases that end with the menu open need this before the next one is shown; for the others
        // it is a second close, which must do no harm.
        menu->close();
    }
}

TEST(PopupMenu, HoverOpensSubmenusAndAClickOnADisabledRowDoesNothing) {
    MenuFixture f;
    ASSERT_TRUE(f.opened);
    std::optional<int> chosen;
    bool closed = false;
    auto menu = desktop::PopupMenu::show(f.kit, sampleRows(), {100, 500}, [&](int id) { chosen = id; },
                                         [&] { closed = true; });
    // Arguments are the level, then the row's position in it, counting separators and disabled
    // rows.
    menu->activateRow(0, 2);  // Disabled
    menu->activateRow(0, 1);  // the separator
    EXPECT_TRUE(menu->isOpen());
    // The submenu must be there as soon as the call returns, since the simulated clock is not
    // advanced before the check.
    menu->hover(0, 3);  // More
    ASSERT_EQ(menu->levels().size(), 2u);
    EXPECT_EQ(menu->levels()[1].rows.size(), 2u);
    menu->hover(0, 0);  // back on Sync Now: the submenu goes
    EXPECT_EQ(menu->levels().size(), 1u);
    // The submenu was closed by the move to Sync Now, so it has to be opened again before level 1
    // can be addressed.
    menu->hover(0, 3);
    // A choice made in a submenu closes the whole menu, and both callbacks have run by the time
    // the call returns.
    menu->activateRow(1, 1);  // Deeper
    EXPECT_EQ(chosen, 42);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(menu->isOpen());
}

// The platform menu of the program's own item: hidden items leave no row, an item without an
// action is disabled, and a row's id finds its item again.
TEST(PopupMenu, PlatformMenuRowsFindTheirItems) {
    platform::Menu menu;
    // Hands back the same shared item the menu holds, so changes made after adding, such as the
    // key equivalent below, still reach the rows.
    auto add = [&](std::string title, bool withAction, bool hidden = false) {
        auto m = std::make_shared<platform::MenuItem>();
        m->title = std::move(title);
        if (withAction) m->action = [] {};
        m->hidden = hidden;
        menu.addItem(m);
        return m;
    };
    add("Kestrune", false);
    menu.addItem(platform::MenuItem::separator());
    auto grant = add("Grant Accessibility Permission…", true, /*hidden=*/true);
    auto quit = add("Quit Kestrune", true);
    quit->keyEquivalent = "q";
    auto rows = desktop::rowsOf(menu);
    // Four items give three rows. Quit is at position 3 in the menu but 2 in the rows, so the
    // row's id, not its index, must lead back to the item.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_TRUE(rows[1].separator);
    EXPECT_EQ(rows[2].label, "Quit Kestrune");
    // A bare "q" is shown with Ctrl and a capital letter, whereas the dbusmenu shortcut in the
    // next test keeps its letter as given.
    EXPECT_EQ(rows[2].shortcut, "Ctrl+Q");
    EXPECT_EQ(desktop::itemFor(menu, rows[2].id), quit);
}

// An application's dbusmenu entries as rows: what is hidden stays out, marks follow the toggle
// state, shortcuts read as the desktop writes them, submenus come along.
TEST(PopupMenu, ApplicationMenusBecomeRows) {
    auto entry = [](int id, std::string label) {
        sni::MenuEntry e;
        e.id = id;
        e.label = std::move(label);
        return e;
    };
    auto hidden = entry(2, "Hidden");
    hidden.visible = false;
    auto check = entry(3, "Verbose");
    check.toggle = sni::MenuEntry::Toggle::checkmark;
    check.toggleState = 1;
    auto radio = entry(4, "Mono");
    radio.toggle = sni::MenuEntry::Toggle::radio;
    radio.toggleState = 0;
    auto quit = entry(5, "Quit");
    quit.mnemonicIndex = 0;
    // The outer list holds key combinations, the inner one the keys of a single combination; here
    // there is one, of three keys.
    quit.shortcut = {{"Control", "Shift", "q"}};
    quit.iconName = "application-exit";
    auto options = entry(6, "Options");
    // The hidden entry is placed here as well as at the top level, so the filter has to work in
    // submenus too: three children become two rows.
    options.children = {check, radio, hidden};
    std::vector<std::string> named;
    auto rows = desktop::rowsOf({entry(1, "Sync Now"), hidden, options, quit},
                                [&](const std::string& name, int) {
                                    named.push_back(name);
                                    return base::Image{};
                                });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[1].label, "Options");
    ASSERT_EQ(rows[1].children.size(), 2u);
    EXPECT_EQ(rows[1].children[0].mark, MenuRow::Mark::check);
    EXPECT_TRUE(rows[1].children[0].on);
    EXPECT_EQ(rows[1].children[1].mark, MenuRow::Mark::radio);
    EXPECT_FALSE(rows[1].children[1].on);
    EXPECT_EQ(rows[2].shortcut, "Ctrl+Shift+q");
    EXPECT_EQ(rows[2].mnemonicIndex, 0);
    // The icon lookup runs once, for the one entry that names an icon; entries without a name must
    // not ask for any.
    EXPECT_EQ(named, std::vector<std::string>{"application-exit"});
}
