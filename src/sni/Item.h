// One application's status item as the host knows it: the properties it publishes over the
// session bus, with where it lives and who owns it. A plain value, copied out of the host.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sni {

// One image of an item as sent: ARGB32, each pixel four bytes A, R, G, B (network order),
// straight alpha, rows without padding. bestPixmap (sni/Pixmaps.h) turns one into a bitmap.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
    bool operator==(const Pixmap&) const = default;
};

struct ToolTip {
    std::string iconName;
    std::vector<Pixmap> pixmaps;
    std::string title;
    std::string text;  // may hold simple markup
    bool operator==(const ToolTip&) const = default;
};

struct Item {
    enum class Status { passive, active, needsAttention };

    std::string key;         // service + objectPath; stable while the item is registered
    std::string service;     // the bus name it registered with (well-known or unique)
    std::string objectPath;  // "/StatusNotifierItem", "/org/ayatana/NotificationItem/x", …
    std::string owner;       // the unique name (":1.42") of the connection that owns it
    pid_t pid = 0;           // the owner's process, 0 when the bus would not say

    std::string id;
    std::string title;
    std::string category;    // "ApplicationStatus", "Communications", "SystemServices", "Hardware"
    Status status = Status::active;
    std::string iconName;    // a theme name, or an absolute path
    std::string iconThemePath;
    std::string attentionIconName;
    std::string overlayIconName;
    std::vector<Pixmap> iconPixmap;
    std::vector<Pixmap> attentionIconPixmap;
    std::vector<Pixmap> overlayIconPixmap;
    ToolTip toolTip;
    std::string menuPath;    // the com.canonical.dbusmenu object on the same owner; empty: none
    bool itemIsMenu = false; // a click shows the menu rather than activating
    std::uint32_t windowId = 0;

    // False while the item's last read or call went unanswered in time; the fields above are
    // then the last ones it gave.
    bool responding = true;

    bool operator==(const Item&) const = default;
};

// "Passive", "Active", "NeedsAttention"; anything else is nothing.
const char* statusName(Item::Status status);

}  // namespace sni
