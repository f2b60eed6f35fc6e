/*
 * Unpacks points and sizes from accessibility attributes and joins them into a frame. Each step
 * passes on an absent value, so one failed read leaves the whole result absent.
 */
#include "discovery/AXRead.h"

namespace kestrune {

std::optional<platform::AXValue> axValue(const platform::AXUIElement& element, std::string_view name,
                                         platform::AXValueType type) {
    auto value = attribute<platform::AXValue>(element, name);
    // The type is checked before callers read the point or size member, which only means something
    // for its own type.
    if (!value || value->type != type) return std::nullopt;
    return value;
}

std::optional<base::Point> axPosition(const platform::AXUIElement& element) {
    auto value = axValue(element, "AXPosition", platform::AXValueType::cgPoint);
    if (!value) return std::nullopt;
    return value->point;
}

std::optional<base::Size> axSize(const platform::AXUIElement& element) {
    auto value = axValue(element, "AXSize", platform::AXValueType::cgSize);
    if (!value) return std::nullopt;
    return value->size;
}

std::optional<base::Rect> axFrame(const platform::AXUIElement& element) {
    auto position = axPosition(element);
    if (!position) return std::nullopt;
    // Asked only once the position has arrived, which spares an unresponsive element's second
    // wait.
    auto size = axSize(element);
    if (!size) return std::nullopt;
    return base::Rect(*position, *size);
}

}  // namespace kestrune
