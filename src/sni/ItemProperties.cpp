/*
 * Copies what an item sends over the bus into the fields of an Item, checking each value's type
 * before reading it. apply picks the field for a property name and hands the value to a small
 * setter, which leaves the field alone when it refuses. applyItemProperties runs a whole GetAll
 * dictionary through apply and notes the refusals; applyItemProperty does a single value and drops
 * the notes. The fields get copies, so the GVariant may be released afterwards.
 */
#include "sni/ItemProperties.h"

#include <cstring>

namespace sni {

namespace {

const GVariantType* pixmapsType() { return G_VARIANT_TYPE("a(iiay)"); }
const GVariantType* toolTipType() { return G_VARIANT_TYPE("(sa(iiay)ss)"); }

// The value must already be known to be a string. The length comes from GVariant, and the text is
// repaired before it is stored.
std::string stringOf(GVariant* value) {
    gsize length = 0;
    const char* text = g_variant_get_string(value, &length);
    return validUtf8(std::string_view(text, length));
}

bool setString(std::string& field, GVariant* value) {
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return false;
    field = stringOf(value);
    return true;
}

// A string that is none of the three words is refused like a wrong type, so the item keeps the
// status it had.
bool setStatus(Item::Status& field, GVariant* value) {
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return false;
    std::string text = stringOf(value);
    if (text == "Passive") field = Item::Status::passive;
    else if (text == "Active") field = Item::Status::active;
    else if (text == "NeedsAttention") field = Item::Status::needsAttention;
    else return false;
    return true;
}

// Accepts both signednesses. A negative int32 wraps: -1 is stored as 4294967295.
bool setWindowId(std::uint32_t& field, GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) field = static_cast<std::uint32_t>(g_variant_get_int32(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) field = g_variant_get_uint32(value);
    else return false;
    return true;
}

// Applications without a menu send "/" or "/NO_DBUSMENU" rather than leaving Menu out.
bool setMenu(std::string& field, GVariant* value) {
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) return false;
    std::string path = g_variant_get_string(value, nullptr);
    // Both placeholders become the empty path, which the menu calls in StatusHost.cpp test to
    // answer that the item has no menu.
    field = (path == "/" || path == "/NO_DBUSMENU") ? "" : path;
    return true;
}

// The tooltip is replaced as a whole once its outer type matches. An image refused inside it only
// adds a note; the texts are still taken.
bool setToolTip(ToolTip& field, GVariant* value, std::vector<std::string>& notes) {
    if (!g_variant_is_of_type(value, toolTipType())) return false;
    // Each child is a new reference, released below after the texts and images have been copied
    // out.
    GVariant* iconName = g_variant_get_child_value(value, 0);
    GVariant* pixmaps = g_variant_get_child_value(value, 1);
    GVariant* title = g_variant_get_child_value(value, 2);
    GVariant* text = g_variant_get_child_value(value, 3);
    field = ToolTip{stringOf(iconName), decodePixmaps(pixmaps, notes), stringOf(title), stringOf(text)};
    for (GVariant* v : {iconName, pixmaps, title, text}) g_variant_unref(v);
    return true;
}

// True means the value was taken. False covers an unknown name, a wrong type and an unknown status
// word alike; applyItemProperties tells the first from the others with isItemProperty.
bool apply(Item& item, std::string_view name, GVariant* value, std::vector<std::string>& notes) {
    if (name == "Id") return setString(item.id, value);
    if (name == "Title") return setString(item.title, value);
    if (name == "Category") return setString(item.category, value);
    if (name == "Status") return setStatus(item.status, value);
    if (name == "WindowId") return setWindowId(item.windowId, value);
    if (name == "IconName") return setString(item.iconName, value);
    if (name == "IconThemePath") return setString(item.iconThemePath, value);
    if (name == "AttentionIconName") return setString(item.attentionIconName, value);
    if (name == "OverlayIconName") return setString(item.overlayIconName, value);
    if (name == "ToolTip") return setToolTip(item.toolTip, value, notes);
    if (name == "Menu") return setMenu(item.menuPath, value);
    if (name == "ItemIsMenu") {
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return false;
        item.itemIsMenu = g_variant_get_boolean(value);
        return true;
    }
    std::vector<Pixmap>* pixmaps = name == "IconPixmap"            ? &item.iconPixmap
                                   : name == "AttentionIconPixmap" ? &item.attentionIconPixmap
                                   : name == "OverlayIconPixmap"   ? &item.overlayIconPixmap
                                                                   : nullptr;
    // The type is tested here although decodePixmaps tests it too: that one answers a wrong type
    // with an empty list, which would wipe the images the item had.
    if (!pixmaps || !g_variant_is_of_type(value, pixmapsType())) return false;
    *pixmaps = decodePixmaps(value, notes);
    return true;
}

// Must list the same names as apply. A name handled there but absent here would have its refused
// values dropped without a note.
bool isItemProperty(std::string_view name) {
    for (const char* known : {"Id", "Title", "Category", "Status", "WindowId", "IconName", "IconThemePath",
                              "AttentionIconName", "OverlayIconName", "ToolTip", "Menu", "ItemIsMenu", "IconPixmap",
                              "AttentionIconPixmap", "OverlayIconPixmap"})
        if (name == known) return true;
    return false;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    // Each invalid byte grows to the three bytes of U+FFFD, so "a", 0xFF, "b" goes from three
    // bytes to five. The result belongs to GLib's allocator, hence the copy and g_free.
    char* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(repaired);
    g_free(repaired);
    return out;
}

std::vector<Pixmap> decodePixmaps(GVariant* value, std::vector<std::string>& notes) {
    std::vector<Pixmap> out;
    if (!g_variant_is_of_type(value, pixmapsType())) return out;
    // Checked on the whole array before an image is unpacked. A 1024x1024 image takes 4194304
    // bytes, so three of them fit in the 16777216 allowed, while four fill it exactly and their
    // sizes push the array over.
    if (g_variant_get_size(value) > kMaxPixmapBytes) {
        notes.push_back("pixmaps: " + std::to_string(g_variant_get_size(value)) + " bytes, more than " +
                        std::to_string(kMaxPixmapBytes));
        return out;
    }
    gsize count = g_variant_n_children(value);
    for (gsize i = 0; i < count; ++i) {
        gint32 width = 0, height = 0;
        GVariant* bytes = nullptr;
        // The "@ay" hands out a new reference to the byte array, released at the end of each round
        // whichever branch ran.
        g_variant_get_child(value, i, "(ii@ay)", &width, &height, &bytes);
        gsize length = 0;
        const void* data = g_variant_get_fixed_array(bytes, &length, 1);
        std::string where = "pixmap " + std::to_string(i) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        // The bounds come before the product below, so the sizes are positive and small when
        // multiplied. A 22x22 image then needs 22 * 22 * 4 = 1936 bytes; 1935 are refused.
        if (width <= 0 || height <= 0 || width > kMaxPixmapSide || height > kMaxPixmapSide) {
            notes.push_back(where + ": size out of bounds");
        } else if (length < static_cast<gsize>(width) * static_cast<gsize>(height) * 4) {
            notes.push_back(where + ": " + std::to_string(length) + " bytes of data, too few");
        } else {
            Pixmap p{width, height, {}};
            const auto* first = static_cast<const std::uint8_t*>(data);
            // Surplus bytes are left out, so argb holds exactly width * height * 4. The copy must
            // precede the unref, since `data` points into `bytes`.
            p.argb.assign(first, first + static_cast<std::size_t>(width) * height * 4);
            out.push_back(std::move(p));
        }
        g_variant_unref(bytes);
    }
    return out;
}

bool applyItemProperty(Item& item, std::string_view name, GVariant* value) {
    std::vector<std::string> ignored;
    return apply(item, name, value, ignored);
}

// Properties missing from the dictionary leave their fields as they were, so a partial answer does
// not reset the item.
void applyItemProperties(Item& item, GVariant* dictionary, std::vector<std::string>& notes) {
    if (!g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) {
        notes.push_back(std::string("properties: expected a{sv}, got ") + g_variant_get_type_string(dictionary));
        return;
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const char* name = nullptr;
    GVariant* value = nullptr;
    // `name` is borrowed from the dictionary, but `value` is a new reference each round; leaving
    // the loop early would leak it.
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        if (!apply(item, name, value, notes) && isItemProperty(name))
            notes.push_back(validUtf8(name) + ": value of type " + g_variant_get_type_string(value) + " ignored");
        g_variant_unref(value);
    }
}

}  // namespace sni
