// Typed reads of accessibility attributes: a value arrives only when the read succeeds and the
// value has the asked type; a failed or late read, or a value of another type, is absent.
// Each read blocks for at most the element's messaging timeout; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Geometry.h"
#include "platform/Accessibility.h"

namespace kestrune {

// Each read asks `ax`, the accessibility of the system the caller was handed.
// T is platform::AXUIElement, std::vector<platform::AXUIElement> or std::string.
template <class T>
std::optional<T> attribute(platform::Accessibility& ax, const platform::AXUIElement& element, std::string_view name) {
    platform::AXAttributeValue value;
    if (ax.copyAttributeValue(element, name, value) !=
        platform::kAXErrorSuccess)
        return std::nullopt;
    if (auto* typed = std::get_if<T>(&value)) return std::move(*typed);
    return std::nullopt;
}

// The AXValue inside the attribute, only when it holds a value of `type`.
std::optional<platform::AXValue> axValue(platform::Accessibility& ax, const platform::AXUIElement& element,
                                         std::string_view name, platform::AXValueType type);

// "AXPosition" as a point and "AXSize" as a size.
std::optional<base::Point> axPosition(platform::Accessibility& ax, const platform::AXUIElement& element);
std::optional<base::Size> axSize(platform::Accessibility& ax, const platform::AXUIElement& element);
// Both of them as one rectangle, or nothing when either is unreadable.
std::optional<base::Rect> axFrame(platform::Accessibility& ax, const platform::AXUIElement& element);

}  // namespace kestrune
