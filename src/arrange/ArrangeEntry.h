// One row of the order editor (a menu bar item as the user arranges it), and one window of
// the menu bar's layout as the arranging reads it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/Geometry.h"
#include "base/Image.h"
#include "discovery/LayoutWindow.h"

namespace kestrune {

using WindowID = std::uint32_t;

struct ArrangeEntry {
    enum class Kind {
        item,     // an ordinary menu bar item; the user may move it
        ownIcon,  // Kestrune's own status item; never dragged
        fixed,    // the system's Clock and Control Center; never dragged
        // Kestrune's separators: items left of the first are hidden by the user, items left
        // of the second always hidden. The user moves items across them, never them.
        hiddenSeparator,
        alwaysHiddenSeparator,
    };

    WindowID id = 0;  // the item's window number: the row's identity
    std::string name;
    Kind kind = Kind::item;
    bool isOnScreen = true;  // false behind the camera notch or in the system's hidden overflow
    std::optional<base::Image> image;
    std::optional<base::Image> appIcon;

    bool isSeparator() const { return kind == Kind::hiddenSeparator || kind == Kind::alwaysHiddenSeparator; }

    // A row stays the same row while its window and its visibility stay; the name and the
    // images may be read anew.
    bool operator==(const ArrangeEntry& o) const { return id == o.id && isOnScreen == o.isOnScreen; }
};

// One window of the menu bar as currently laid out.
using ArrangeWin = LayoutWindow;

}  // namespace kestrune
