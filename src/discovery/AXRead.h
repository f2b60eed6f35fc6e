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
#include "platform/System.h"

namespace kestrune {

// T is platform::AXUIElement, std::vector<platform::AXUIElement> or std::string.
template <class T>
std::optional<T> attribute(const platform::AXUIElement& element, std::string_view name) {
    platform::AXAttributeValue value;
    if (platform::current().accessibility().copyAttributeValue(element, name, value) !=
        platform::kAXErrorSuccess)
        return std::nullopt;
    if (auto* typed = std::get_if<T>(&value)) return std::move(*typed);
    return std::nullopt;
}

// The AXValue inside the attribute, only when it holds a value of `type`.
std::optional<platform::AXValue> axValue(const platform::AXUIElement& element, std::string_view name,
                                         platform::AXValueType type);

// "AXPosition" as a point and "AXSize" as a size.
std::optional<base::Point> axPosition(const platform::AXUIElement& element);
std::optional<base::Size> axSize(const platform::AXUIElement& element);
// Both of them as one rectangle, or nothing when either is unreadable.
std::optional<base::Rect> axFrame(const platform::AXUIElement& element);

}  // namespace kestrune
