/*
 * Decodes a dbusmenu layout node into a tree of MenuEntry values. decodeMenuLayout checks the
 * node's type and starts Reader, which walks the nodes depth first, passes each property to
 * applyEntryProperty and recurses into the children. One Reader serves the whole tree, so its
 * entry count and its cut flags span all branches. Refused values and cuts end up as notes beside
 * the tree and do not fail the decoding.
 */
#include "sni/MenuLayout.h"

#include "sni/ItemProperties.h"

namespace sni {

namespace {

// A larger icon-data is noted and left out; the entry itself stays, with iconPng as it was.
constexpr std::size_t kMaxIconBytes = 1024 * 1024;

const GVariantType* nodeType() { return G_VARIANT_TYPE("(ia{sv}av)"); }

std::string text(GVariant* value) {
    gsize length = 0;
    const char* s = g_variant_get_string(value, &length);
    return validUtf8(std::string_view(s, length));
}

// `known` and `typed` separate a property that is not drawn, skipped silently, from a known one of
// the wrong type, which is noted at the end. Each branch sets `typed` inside its condition, so the
// value is read only after the check passed.
void applyEntryProperty(MenuEntry& entry, std::string_view name, GVariant* value, std::vector<std::string>& notes) {
    auto is = [&](const char* type) { return g_variant_is_of_type(value, G_VARIANT_TYPE(type)); };
    bool known = true, typed = true;
    if (name == "type") {
        if ((typed = is("s"))) entry.separator = text(value) == "separator";
    } else if (name == "label") {
        if ((typed = is("s"))) {
            // The text is repaired before the underscores are parsed, so mnemonicIndex counts
            // bytes of the label that is stored.
            MnemonicLabel label = parseMnemonic(text(value));
            entry.label = std::move(label.text);
            entry.mnemonicIndex = label.mnemonicIndex;
        }
    } else if (name == "enabled") {
        if ((typed = is("b"))) entry.enabled = g_variant_get_boolean(value);
    } else if (name == "visible") {
        if ((typed = is("b"))) entry.visible = g_variant_get_boolean(value);
    } else if (name == "icon-name") {
        if ((typed = is("s"))) entry.iconName = text(value);
    } else if (name == "icon-data") {
        if ((typed = is("ay"))) {
            gsize length = 0;
            const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
            if (length <= kMaxIconBytes) entry.iconPng.assign(bytes, bytes + length);
            else notes.push_back("entry " + std::to_string(entry.id) + ": icon of " + std::to_string(length) + " bytes refused");
        }
    } else if (name == "toggle-type") {
        if ((typed = is("s"))) {
            std::string type = text(value);
            entry.toggle = type == "checkmark" ? MenuEntry::Toggle::checkmark
                           : type == "radio"   ? MenuEntry::Toggle::radio
                                               : MenuEntry::Toggle::none;
        }
    } else if (name == "toggle-state") {
        if ((typed = is("i"))) entry.toggleState = g_variant_get_int32(value);
    } else if (name == "shortcut") {
        if ((typed = is("aas"))) {
            // A dictionary may carry the same key twice; clearing makes the last one win instead
            // of joining the two lists.
            entry.shortcut.clear();
            GVariantIter chords;
            g_variant_iter_init(&chords, value);
            while (GVariant* chord = g_variant_iter_next_value(&chords)) {
                std::vector<std::string> keys;
                GVariantIter iter;
                g_variant_iter_init(&iter, chord);
                while (GVariant* key = g_variant_iter_next_value(&iter)) {
                    keys.push_back(text(key));
                    g_variant_unref(key);
                }
                entry.shortcut.push_back(std::move(keys));
                g_variant_unref(chord);
            }
        }
    } else {
        known = false;  // children-display, disposition, accessible-desc, …: not drawn
    }
    if (known && !typed)
        notes.push_back("entry " + std::to_string(entry.id) + ": " + std::string(name) + " of type " +
                        g_variant_get_type_string(value) + " ignored");
}

struct Reader {
    std::vector<std::string>& notes;
    // Entries read so far in the whole tree, the root not counted.
    int entries = 0;
    // Flags rather than notes, so that a menu cut in many places is reported once for each kind of
    // cut.
    bool cutForCount = false;
    bool cutForDepth = false;

    // `node` is a `(ia{sv}av)`; `depth` its level, the root's 0.
    MenuEntry read(GVariant* node, int depth) {
        MenuEntry entry;
        GVariant* properties = nullptr;
        GVariant* children = nullptr;
        // Fills the id before the properties are applied, because their notes name the entry by
        // it. The other two are new references, released at the end.
        g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);

        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const char* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
            applyEntryProperty(entry, name, value, notes);
            g_variant_unref(value);
        }

        gsize count = g_variant_n_children(children);
        // The root is level 0 and the limit is 8, so entries on level 8 are kept and their own
        // children are dropped.
        if (count > 0 && depth >= kMaxMenuDepth) cutForDepth = true;
        for (gsize i = 0; i < count && depth < kMaxMenuDepth; ++i) {
            // A child beyond the limit sets the flag, so a menu of exactly 1000 entries is not
            // reported as cut. The callers up the recursion stop at their next child in the same
            // way.
            if (entries >= kMaxMenuEntries) {
                cutForCount = true;
                break;
            }
            // The children are an array of variants, so each is unboxed before its type can be
            // checked; box and content are released separately.
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            if (g_variant_is_of_type(child, nodeType())) {
                // Counted before the recursion, so a parent takes its place in the limit ahead of
                // its descendants. A child of the wrong type takes none.
                ++entries;
                entry.children.push_back(read(child, depth + 1));
            } else {
                notes.push_back("entry " + std::to_string(entry.id) + ": child of type " +
                                g_variant_get_type_string(child) + " ignored");
            }
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(properties);
        g_variant_unref(children);
        return entry;
    }
};

}  // namespace

// "Save _As" gives "Save As" with index 5, and "a__b" gives "a_b" with none. In "_A_B" both marks
// are dropped but only the first sets the index. An underscore at the very end marks nothing and
// is kept.
MnemonicLabel parseMnemonic(std::string_view label) {
    MnemonicLabel out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_' || i + 1 == label.size()) {
            out.text += label[i];
        } else if (label[i + 1] == '_') {
            out.text += '_';
            ++i;
        } else if (out.mnemonicIndex < 0) {
            // The marked letter has not been appended yet, so the current length is the offset it
            // will get.
            out.mnemonicIndex = static_cast<int>(out.text.size());
        }
    }
    return out;
}

base::Expected<MenuLayout> decodeMenuLayout(GVariant* node) {
    if (!node || !g_variant_is_of_type(node, nodeType()))
        return base::Expected<MenuLayout>::failure(std::string("menu layout: expected (ia{sv}av), got ") +
                                                   (node ? g_variant_get_type_string(node) : "nothing"));
    MenuLayout layout;
    // Reader keeps a reference to layout.notes, so `layout` has to stay in place until the reading
    // is done.
    Reader reader{layout.notes};
    layout.root = reader.read(node, 0);
    if (reader.cutForCount) layout.notes.push_back("menu cut at " + std::to_string(kMaxMenuEntries) + " entries");
    if (reader.cutForDepth) layout.notes.push_back("menu cut at " + std::to_string(kMaxMenuDepth) + " levels");
    return layout;
}

}  // namespace sni
