// One menu bar item (a status item of any application, or one of the system's own extras)
// and the application and accessibility element that own it, with the naming and icon rules
// that turn it into something a person recognises.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/Geometry.h"
#include "base/Image.h"
#include "platform/Accessibility.h"

namespace platform {
class System;
}

namespace kestrune {

class MenuBarPath;

using pid_t = platform::pid_t;
using WindowID = std::uint32_t;

struct ItemOwner {
    pid_t pid = 0;
    std::string name;
    std::optional<std::string> bundleID;
    platform::AXUIElement element;  // counted reference, shared by every copy
    std::string axTitle;
    std::string axDescription;
    std::string axIdentifier;
    long ordinal = 0;
    // How many item elements the application listed when this owner was found (the ordinal
    // counts among them); 0 when not known.
    long itemCount = 0;
    // The Spotlight item, as the path that found it tells (only the modern path lists one).
    bool isSpotlight = false;
    bool operator==(const ItemOwner&) const = default;
};

struct MenuBarItem {
    enum class SystemKind { wifi, battery, clock, controlCenter };

    WindowID windowID = 0;
    // Window-server coordinates: origin at the top left of the primary screen, y downward.
    base::Rect frame;
    bool isOnScreen = false;
    std::string windowName;
    std::string windowOwnerName;
    // The process of the item's status window (classic path); 0 when not known.
    pid_t windowOwnerPID = 0;
    std::optional<ItemOwner> owner;

    WindowID id() const { return windowID; }
    bool operator==(const MenuBarItem&) const = default;

    std::optional<SystemKind> systemKind() const;
    std::string displayName() const;
    // The owning application's icon as `system` gives it, or a generic application symbol.
    base::Image appIcon(platform::System& system) const;
    // The symbol of a system item, where `path` knows symbols for its accessibility identifiers;
    // drawn by the path's system.
    std::optional<base::Image> symbolIcon(const MenuBarPath& path) const;

    static const std::set<std::string>& systemAgents();
    static std::optional<std::string> friendlyWindowName(const std::string& windowName);
    static std::optional<std::string> symbolName(const std::string& forMenuExtraIdentifier);
};

}  // namespace kestrune
