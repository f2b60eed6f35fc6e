/*
 * Checks how a menu layout, a GVariant node made of an id, a dictionary of properties and a list
 * of child nodes, becomes a tree of MenuEntry. parseMnemonic is tried alone on labels, and the
 * other tests go through decodeMenuLayout, which gives a root with notes or an error. A bad part
 * inside the tree costs a note and the rest is kept, but a root of the wrong type fails the whole
 * call. nodeWith builds large menus for the limits and depthOf measures what is left of them.
 */
#include "sni/MenuLayout.h"

#include <gtest/gtest.h>

#include "Variants.h"

namespace {

using sni::MenuEntry;

TEST(MenuLayout, LabelsLoseTheirMnemonicUnderscores) {
    struct Case {
        const char* label;
        const char* text;
        // Position of the marked character in the stripped text, or -1 if no character is marked.
        int mnemonic;
    };
    // A single underscore is removed and marks what follows it, while a doubled one becomes one
    // plain underscore and marks nothing. So __init__ turns into _init_ with -1, and in
    // Caf_\xc3\xa9 three bytes come before the mark, which gives 3.
    const Case cases[] = {
        {"_Show/Hide", "Show/Hide", 0},
        {"E_xit", "Exit", 1},
        {"__init__", "_init_", -1},
        {"Save__As_", "Save_As_", -1},  // a last lone underscore stays
        {"_Open _Recent", "Open Recent", 0},  // only the first marks the mnemonic
        {"Caf_\xc3\xa9", "Caf\xc3\xa9", 3},   // a byte offset
        {"", "", -1},
        {"Plain", "Plain", -1},
    };
    for (const auto& c : cases) {
        auto label = sni::parseMnemonic(c.label);
        EXPECT_EQ(label.text, c.text) << c.label;
        EXPECT_EQ(label.mnemonicIndex, c.mnemonic) << c.label;
    }
}

TEST(MenuLayout, ReadsEntriesWithTheirKindsAndChildren) {
    // The children are wrapped in <...> because av holds variants, and @av [] spells out a type
    // that an empty list cannot show by itself.
    auto node = parsed("(ia{sv}av)",
                       "(0, {'children-display': <'submenu'>}, ["
                       " <(1, {'label': <'_Sync Now'>, 'shortcut': <[['Control', 'S']]>}, @av [])>,"
                       " <(2, {'type': <'separator'>}, @av [])>,"
                       " <(3, {'label': <'Dark mode'>, 'toggle-type': <'checkmark'>, 'toggle-state': <1>}, @av [])>,"
                       " <(4, {'label': <'Offline'>, 'toggle-type': <'radio'>, 'toggle-state': <0>}, @av [])>,"
                       " <(5, {'label': <'Disabled'>, 'enabled': <false>, 'icon-name': <'edit-delete'>}, @av [])>,"
                       " <(6, {'label': <'More'>, 'children-display': <'submenu'>}, ["
                       "   <(7, {'label': <'Inner'>, 'visible': <false>}, @av [])>])>,"
                       " <(8, {'label': <int32 3>, 'enabled': <'no'>}, @av [])>,"
                       " <'not a node'>"
                       "])");
    auto layout = sni::decodeMenuLayout(node.get());
    ASSERT_TRUE(layout) << layout.error();
    const MenuEntry& root = layout->root;
    EXPECT_EQ(root.id, 0);
    ASSERT_EQ(root.children.size(), 7u);  // the eighth child is not an entry
    // Positions and ids part ways at the end: id 7 is a child of id 6, so e[6] is the entry with
    // id 8.
    const auto& e = root.children;

    EXPECT_EQ(e[0].id, 1);
    EXPECT_EQ(e[0].label, "Sync Now");
    EXPECT_EQ(e[0].mnemonicIndex, 0);
    EXPECT_EQ(e[0].shortcut, (std::vector<std::vector<std::string>>{{"Control", "S"}}));
    EXPECT_TRUE(e[1].separator);
    EXPECT_EQ(e[2].toggle, MenuEntry::Toggle::checkmark);
    EXPECT_EQ(e[2].toggleState, 1);
    EXPECT_EQ(e[3].toggle, MenuEntry::Toggle::radio);
    EXPECT_EQ(e[3].toggleState, 0);
    EXPECT_FALSE(e[4].enabled);
    EXPECT_EQ(e[4].iconName, "edit-delete");
    // An entry without a toggle-state reads as -1, which keeps it apart from 0, a toggle that is
    // off.
    EXPECT_EQ(e[4].toggleState, -1);
    ASSERT_EQ(e[5].children.size(), 1u);
    EXPECT_EQ(e[5].children[0].label, "Inner");
    EXPECT_FALSE(e[5].children[0].visible);
    // The wrongly typed label and enabled are ignored: the defaults stand.
    EXPECT_EQ(e[6].label, "");
    EXPECT_TRUE(e[6].enabled);
    EXPECT_EQ(layout->notes.size(), 3u);  // label, enabled, the child that was no entry
}

// A node with `children` children of its own.
GVariant* nodeWith(int id, std::vector<GVariant*> children) {
    GVariantBuilder props, kids;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(("entry " + std::to_string(id)).c_str()));
    g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
    // The children come from nodeWith with a floating reference, which the builder takes over, so
    // each parent owns its children and none is freed by hand.
    for (GVariant* child : children) g_variant_builder_add(&kids, "v", child);
    // g_variant_new ends both builders itself when it meets the array types in the format.
    return g_variant_new("(ia{sv}av)", id, &props, &kids);
}

// Counts the levels below e: 0 without children, otherwise one more than the deepest child. A root
// with only flat entries gives 1.
int depthOf(const MenuEntry& e) {
    int deepest = 0;
    for (const auto& c : e.children) deepest = std::max(deepest, 1 + depthOf(c));
    return deepest;
}

TEST(MenuLayout, CutsMenusBeyondAThousandEntriesOrEightLevels) {
    struct Case {
        const char* what;
        int flat;    // entries directly under the root
        int nested;  // levels of one entry inside the other
        // Entries expected directly under the root and not in the whole tree, so a nested chain
        // counts as 1.
        std::size_t entries;
        int depth;
        bool cut;
    };
    // The root counts toward neither limit. What lies beyond a limit is dropped and the rest
    // stays: 1001 entries leave 1000, and nine or forty levels leave eight.
    const Case cases[] = {
        {"a thousand entries", 1000, 0, 1000, 1, false},
        {"a thousand and one", 1001, 0, 1000, 1, true},
        {"eight levels", 0, 8, 1, 8, false},
        {"nine levels", 0, 9, 1, 8, true},
        {"forty levels", 0, 40, 1, 8, true},
    };
    for (const auto& c : cases) {
        std::vector<GVariant*> top;
        for (int i = 0; i < c.flat; ++i) top.push_back(nodeWith(i + 1, {}));
        if (c.nested) {
            // A node needs its children when it is made, so the chain grows from the inside out:
            // nested = 3 makes 5003, wraps it in 5002 and that in 5001.
            GVariant* inner = nodeWith(5000 + c.nested, {});
            for (int level = c.nested - 1; level >= 1; --level) inner = nodeWith(5000 + level, {inner});
            top.push_back(inner);
        }
        auto node = owned(nodeWith(0, top));
        auto layout = sni::decodeMenuLayout(node.get());
        ASSERT_TRUE(layout) << c.what;
        EXPECT_EQ(layout->root.children.size(), c.entries) << c.what;
        EXPECT_EQ(depthOf(layout->root), c.depth) << c.what;
        // A cut leaves one note however much is lost: forty levels give as many as nine.
        EXPECT_EQ(layout->notes.size(), c.cut ? 1u : 0u) << c.what;
    }
}

TEST(MenuLayout, SomethingOtherThanANodeIsAnError) {
    // A node without its child list, a plain string, and a tuple whose last array holds integers
    // in place of variants. The error has to name the type that was expected.
    for (const char* text : {"(0, {'label': <'x'>})", "'menu'", "(int32 0, @a{sv} {}, [int32 1])"}) {
        auto value = parsed(nullptr, text);
        auto layout = sni::decodeMenuLayout(value.get());
        ASSERT_FALSE(layout) << text;
        EXPECT_NE(layout.error().find("(ia{sv}av)"), std::string::npos) << layout.error();
    }
}

}  // namespace
