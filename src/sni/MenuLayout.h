// Reading a com.canonical.dbusmenu layout, the `(ia{sv}av)` node that GetLayout answers with,
// into menu entries. The layout is outside input: properties of the wrong type are ignored,
// and a menu is cut at kMaxMenuEntries entries or kMaxMenuDepth levels, with a note saying so.
#pragma once
#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "sni/MenuEntry.h"

namespace sni {

inline constexpr int kMaxMenuEntries = 1000;
inline constexpr int kMaxMenuDepth = 8;  // levels of entries below the root

struct MenuLayout {
    MenuEntry root;                  // id 0 for a whole menu; its children are the menu
    std::vector<std::string> notes;  // what was cut or ignored, for the log
};

// The node's tree, or why there is none (the value is not a `(ia{sv}av)`).
base::Expected<MenuLayout> decodeMenuLayout(GVariant* node);

// A label as drawn: a single underscore marks the next character as the mnemonic and is
// dropped, "__" is one literal underscore. The first marked character is the mnemonic.
struct MnemonicLabel {
    std::string text;
    int mnemonicIndex = -1;  // byte offset in text, -1 for none
};
MnemonicLabel parseMnemonic(std::string_view label);

}  // namespace sni
