/*
 * Builds an element's frame from two attribute reads, each checked for holding an AXValue and then
 * for the geometry kind inside it; one absent part leaves the whole frame absent.
 */
#include "discovery/AXRead.h"

namespace kestrune {

std::optional<platform::AXValue> axValue(platform::Accessibility& ax, const platform::AXUIElement& element,
                                         std::string_view name, platform::AXValueType type) {
    auto value = attribute<platform::AXValue>(ax, element, name);
    // Callers read the point or size member on the strength of this check: a cgSize under
    // "AXPosition" gives nothing.
    if (!value || value->type != type) return std::nullopt;
    return value;
}

std::optional<base::Point> axPosition(platform::Accessibility& ax, const platform::AXUIElement& element) {
    auto value = axValue(ax, element, "AXPosition", platform::AXValueType::cgPoint);
    if (!value) return std::nullopt;
    return value->point;
}

std::optional<base::Size> axSize(platform::Accessibility& ax, const platform::AXUIElement& element) {
    auto value = axValue(ax, element, "AXSize", platform::AXValueType::cgSize);
    if (!value) return std::nullopt;
    return value->size;
}

std::optional<base::Rect> axFrame(platform::Accessibility& ax, const platform::AXUIElement& element) {
    auto position = axPosition(ax, element);
    if (!position) return std::nullopt;
    // Asked only once the position is known, so an unreadable position costs one blocking read,
    // not two.
    auto size = axSize(ax, element);
    if (!size) return std::nullopt;
    return base::Rect(*position, *size);
}

}  // namespace kestrune
