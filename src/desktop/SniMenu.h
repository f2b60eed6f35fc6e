// An application's menu, as its dbusmenu layout gives it, in the rows the pop-up menu draws:
// invisible entries left out, check and radio marks as their states say, an entry's icon from
// its PNG data or else its theme name, shortcuts as "Ctrl+Shift+Q".
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/Image.h"
#include "desktop/PopupMenu.h"
#include "sni/MenuEntry.h"

namespace desktop {

// A theme icon by name at `pixels`, or an empty image.
using MenuIcon = std::function<base::Image(const std::string& name, int pixels)>;

// The rows of `entries`, each row's id the entry's.
std::vector<MenuRow> rowsOf(const std::vector<sni::MenuEntry>& entries, const MenuIcon& icon = {});

}  // namespace desktop
