// An item's GetAll answer, as any bytes read as an `a{sv}`: whatever it holds, the item's texts
// come out as valid UTF-8 and its images within the bounds.
#include <glib.h>

#include <cstdint>
#include <cstdlib>

#include "sni/ItemProperties.h"

namespace {

// The explicit length makes g_utf8_validate cover the whole string and refuse a NUL byte inside
// it, where a C string would end early.
bool valid(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

bool withinBounds(const std::vector<sni::Pixmap>& pixmaps) {
    std::size_t total = 0;
    for (const auto& p : pixmaps) {
        // The sign is checked before the cast below, where a negative side would wrap to a huge
        // size.
        if (p.width <= 0 || p.height <= 0 || p.width > sni::kMaxPixmapSide || p.height > sni::kMaxPixmapSide) return false;
        // Casting the width first does the product in size_t. A pixmap of 2 by 3 must hold exactly
        // 24 bytes.
        if (p.argb.size() != std::size_t(p.width) * p.height * 4) return false;
        total += p.argb.size();
    }
    return total <= sni::kMaxPixmapBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GBytes* bytes = g_bytes_new(data, size);
    // FALSE has GLib check the bytes as values are read, with defaults in place of malformed ones.
    // Sinking the floating reference makes it this function's own, to be released below.
    GVariant* value = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes, FALSE));
    sni::Item item;
    std::vector<std::string> notes;
    sni::applyItemProperties(item, value, notes);
    for (const std::string* s : {&item.id, &item.title, &item.category, &item.iconName, &item.iconThemePath,
                                 &item.attentionIconName, &item.overlayIconName, &item.menuPath, &item.toolTip.title,
                                 &item.toolTip.text, &item.toolTip.iconName})
        if (!valid(*s)) std::abort();
    for (const auto* pixmaps : {&item.iconPixmap, &item.attentionIconPixmap, &item.overlayIconPixmap, &item.toolTip.pixmaps})
        if (!withinBounds(*pixmaps)) std::abort();
    g_variant_unref(value);
    g_bytes_unref(bytes);
    return 0;
}
