// Reading an item's properties from what it sent over the bus. Everything here is outside
// input: a value of the wrong type is ignored (the field keeps what it had), a text that is
// not valid UTF-8 is repaired, and images beyond the bounds are refused.
#pragma once
#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include "sni/Item.h"

namespace sni {

// The largest image an item may send, and the most bytes of image data one property may hold.
inline constexpr int kMaxPixmapSide = 1024;
inline constexpr std::size_t kMaxPixmapBytes = 16u * 1024 * 1024;

// Sets the field of `item` that the property `name` fills from `value`. False when the name is
// not one of an item's properties or the value has the wrong type; `item` is then unchanged.
bool applyItemProperty(Item& item, std::string_view name, GVariant* value);

// Every property of an `a{sv}` dictionary (a GetAll answer). Each one refused is named in
// `notes` ("Status: expected s, got i"), for the log.
void applyItemProperties(Item& item, GVariant* dictionary, std::vector<std::string>& notes);

// An `a(iiay)` array: the images whose sizes and data agree and lie within the bounds, in the
// order sent. Refused images are named in `notes`.
std::vector<Pixmap> decodePixmaps(GVariant* value, std::vector<std::string>& notes);

// The text as valid UTF-8: invalid bytes become U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace sni
