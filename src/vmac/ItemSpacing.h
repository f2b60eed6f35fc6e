// The spacing of status items: the system's two global defaults for every application's
// status items, what an application read of them when it launched, and the width of an item's
// window that follows from it.
#pragma once
#include <optional>

namespace vmac {

// The status item spacing and selection padding an application read from the global defaults
// when it launched, in points; nothing where it found none and uses the system's own.
struct ItemSpacing {
    std::optional<double> spacing;
    std::optional<double> padding;
    bool operator==(const ItemSpacing&) const = default;
};

// The global domain of the simulated home and its two keys for status items.
inline constexpr const char* kGlobalDomain = ".GlobalPreferences";
inline constexpr const char* kItemSpacingKey = "NSStatusItemSpacing";
inline constexpr const char* kItemPaddingKey = "NSStatusItemSelectionPadding";
// The system's own values: an item's `width` in a scenario is its window's width with these.
inline constexpr double kDefaultItemSpacing = 8;
inline constexpr double kDefaultItemPadding = 4;

// The width of an item's window for an application that read `read` at its launch: the
// scenario's width, changed by the spacing's difference from the default (half on each side)
// and twice the padding's (one on each side); never narrower than its content (the scenario's
// width without the default spacing and padding) nor than a point.
double itemWindowWidth(double scenarioWidth, const ItemSpacing& read);

}  // namespace vmac
