/*
 * Checks how D-Bus property values become the fields of an Item and what is refused on the way.
 * Values are written as GVariant text or put together with GVariantBuilder, then given to
 * applyItemProperty for one property, to applyItemProperties for a whole dictionary, or to
 * decodePixmaps for images. The first reports success as a bool, while the other two add to a
 * vector of notes that the caller passes in and may reuse. The last test follows invalid UTF-8
 * through validUtf8 and through a title.
 */
#include "sni/ItemProperties.h"

#include <gtest/gtest.h>

#include <functional>

#include "Variants.h"

namespace {

using sni::Item;

TEST(ItemProperties, SetsFieldsOfTheRightTypeAndIgnoresTheRest) {
    struct Case {
        const char* what;
        const char* name;
        const char* value;  // GVariant text, with its type written in
        bool applied;
        // Looks at the item after the call, so a refused value is also checked for leaving the old
        // field in place.
        std::function<bool(const Item&)> holds;
    };
    // The values differ from the defaults, so a refusal that reset a field would show: after the
    // string '7' the window id must still be 9.
    Item before;
    before.title = "before";
    before.windowId = 9;
    before.menuPath = "/before";
    // WindowId takes both integer types, and int32 -1 keeps its 32 bits and becomes 0xffffffff.
    // The path /NO_DBUSMENU counts as applied, yet it empties menuPath instead of being stored
    // there. The last case compares the whole item with before, since no single field belongs to
    // an unknown property.
    const Case cases[] = {
        {"a title", "Title", "'CopyQ'", true, [](const Item& i) { return i.title == "CopyQ"; }},
        {"a title of type i", "Title", "int32 5", false, [](const Item& i) { return i.title == "before"; }},
        {"needs attention", "Status", "'NeedsAttention'", true,
         [](const Item& i) { return i.status == Item::Status::needsAttention; }},
        {"passive", "Status", "'Passive'", true, [](const Item& i) { return i.status == Item::Status::passive; }},
        {"an unknown status", "Status", "'Sleeping'", false,
         [](const Item& i) { return i.status == Item::Status::active; }},
        {"a window id of type i", "WindowId", "int32 -1", true, [](const Item& i) { return i.windowId == 0xffffffffu; }},
        {"a window id of type u", "WindowId", "uint32 7", true, [](const Item& i) { return i.windowId == 7u; }},
        {"a window id of type s", "WindowId", "'7'", false, [](const Item& i) { return i.windowId == 9u; }},
        {"a menu object", "Menu", "objectpath '/MenuBar'", true, [](const Item& i) { return i.menuPath == "/MenuBar"; }},
        {"no menu, said with a path", "Menu", "objectpath '/NO_DBUSMENU'", true,
         [](const Item& i) { return i.menuPath.empty(); }},
        {"a menu as a string", "Menu", "'/MenuBar'", false, [](const Item& i) { return i.menuPath == "/before"; }},
        {"item is menu", "ItemIsMenu", "true", true, [](const Item& i) { return i.itemIsMenu; }},
        {"item is menu of type i", "ItemIsMenu", "int32 1", false, [](const Item& i) { return !i.itemIsMenu; }},
        {"a theme path", "IconThemePath", "'/opt/app/icons'", true,
         [](const Item& i) { return i.iconThemePath == "/opt/app/icons"; }},
        {"a tooltip", "ToolTip", "('dialog-information', [(1, 1, [byte 1, 2, 3, 4])], 'Sync', 'Last: <b>now</b>')",
         true,
         [](const Item& i) {
             return i.toolTip.iconName == "dialog-information" && i.toolTip.title == "Sync" &&
                    i.toolTip.text == "Last: <b>now</b>" && i.toolTip.pixmaps.size() == 1 &&
                    i.toolTip.pixmaps[0].argb == std::vector<std::uint8_t>{1, 2, 3, 4};
         }},
        {"a tooltip of another shape", "ToolTip", "('Sync', 'text')", false,
         [](const Item& i) { return i.toolTip == sni::ToolTip{}; }},
        {"an icon pixmap", "IconPixmap", "[(1, 1, [byte 255, 0, 0, 255])]", true,
         [](const Item& i) { return i.iconPixmap.size() == 1 && i.iconPixmap[0].width == 1; }},
        {"an icon pixmap of type ay", "IconPixmap", "[byte 1, 2]", false, [](const Item& i) { return i.iconPixmap.empty(); }},
        {"a property no item has", "XAyatanaLabel", "'3'", false, [&](const Item& i) { return i == before; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one case's changes from satisfying the next.
        Item item = before;
        // With no type given, the text alone decides: '7' in quotes becomes a string, uint32 7 an
        // unsigned number.
        auto value = parsed(nullptr, c.value);
        EXPECT_EQ(sni::applyItemProperty(item, c.name, value.get()), c.applied) << c.what;
        EXPECT_TRUE(c.holds(item)) << c.what;
    }
}

TEST(ItemProperties, ReadsAWholeAnswerAndNamesWhatItRefused) {
    // One value has the wrong type, Status as an int32, and one name is unknown. IconName,
    // ItemIsMenu and Menu come after Status, so the check on menuPath shows that a refusal does
    // not stop the reading.
    auto all = parsed("a{sv}",
                      "{'Id': <'copyq'>, 'Title': <'CopyQ'>, 'Category': <'ApplicationStatus'>,"
                      " 'Status': <int32 2>, 'IconName': <''>, 'ItemIsMenu': <false>,"
                      " 'Menu': <objectpath '/MenuBar'>, 'XAyatanaOrderingIndex': <uint32 0>}");
    Item item;
    std::vector<std::string> notes;
    sni::applyItemProperties(item, all.get(), notes);
    EXPECT_EQ(item.id, "copyq");
    EXPECT_EQ(item.title, "CopyQ");
    EXPECT_EQ(item.category, "ApplicationStatus");
    EXPECT_EQ(item.menuPath, "/MenuBar");
    EXPECT_EQ(item.status, Item::Status::active);
    ASSERT_EQ(notes.size(), 1u);  // the status; an unknown property is no fault
    EXPECT_NE(notes[0].find("Status"), std::string::npos) << notes[0];

    // A tuple is refused as a whole with one note. The vector still holds the note about Status,
    // which makes two.
    auto notADictionary = parsed(nullptr, "('Id', 'copyq')");
    sni::applyItemProperties(item, notADictionary.get(), notes);
    EXPECT_EQ(notes.size(), 2u);
}

TEST(ItemProperties, KeepsOnlyPixmapsWithinTheBounds) {
    struct Case {
        const char* what;
        int width, height;
        std::size_t bytes;
        bool kept;
    };
    // The data must cover width x height x 4 bytes, so 2 x 2 needs 16: 20 will do and 15 will not.
    // The cases of 1025 bring exactly the data they need, which leaves the side as the only reason
    // to refuse them. The negative height comes with 64 bytes, as much as 4 x 4 would need, so a
    // check of the length alone would not be enough.
    const Case cases[] = {
        {"22 x 22 with its data", 22, 22, 22 * 22 * 4, true},
        {"1024 x 1024, the largest", 1024, 1024, 1024 * 1024 * 4, true},
        {"data beyond the size: the pixels are kept", 2, 2, 20, true},
        {"no width", 0, 5, 0, false},
        {"a negative height", 4, -4, 64, false},
        {"1025 across", 1025, 1, 1025 * 4, false},
        {"1025 down", 1, 1025, 1025 * 4, false},
        {"one byte short", 2, 2, 15, false},
    };
    for (const auto& c : cases) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        g_variant_builder_add_value(&builder, pixmapVariant(c.width, c.height, c.bytes));
        auto value = owned(g_variant_builder_end(&builder));
        std::vector<std::string> notes;
        auto pixmaps = sni::decodePixmaps(value.get(), notes);
        ASSERT_EQ(pixmaps.size(), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(notes.size(), c.kept ? 0u : 1u) << c.what;
        if (c.kept) {
            EXPECT_EQ(pixmaps[0].width, c.width) << c.what;
            // Surplus data is cut off: the 20 bytes given for 2 x 2 come back as 16.
            EXPECT_EQ(pixmaps[0].argb.size(), std::size_t(c.width) * c.height * 4) << c.what;
        }
    }
}

TEST(ItemProperties, RefusesMoreThanSixteenMegabytesOfPixmaps) {
    // Five images of 1024 x 1024, each within the bounds, 20 MB together.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // Four of these make exactly 16,777,216 bytes, so it is the fifth that goes over.
    for (int i = 0; i < 5; ++i) g_variant_builder_add_value(&builder, pixmapVariant(1024, 1024, 1024 * 1024 * 4));
    auto value = owned(g_variant_builder_end(&builder));
    std::vector<std::string> notes;
    // Going over the total refuses the whole list, including the images that would have fitted,
    // with a single note.
    EXPECT_TRUE(sni::decodePixmaps(value.get(), notes).empty());
    EXPECT_EQ(notes.size(), 1u);

    Item item;
    // An old icon has to be present first, or the empty result below could not be told from a
    // field that was never touched.
    item.iconPixmap = {sni::Pixmap{1, 1, {1, 2, 3, 4}}};
    // %v boxes the array as a variant, which gives the dictionary the type a{sv}.
    auto all = owned(g_variant_new_parsed("{'IconPixmap': %v}", value.get()));
    sni::applyItemProperties(item, all.get(), notes);
    EXPECT_TRUE(item.iconPixmap.empty());  // the new, refused image replaces the old
}

TEST(ItemProperties, RepairsTextsThatAreNotUtf8) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    // The bytes ef bf bd are U+FFFD, the replacement character, and one stands in for each bad
    // byte: the two loose bytes e2 82 become six. The last literals are split before the b because
    // a \x escape swallows every hex digit that follows it.
    const Case cases[] = {
        {"valid text", "Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"a Latin-1 byte", "Caf\xe9", "Caf\xef\xbf\xbd"},
        {"a cut sequence at the end: each byte", "ab\xe2\x82", "ab\xef\xbf\xbd\xef\xbf\xbd"},
        {"an overlong slash", "a\xc0\xaf" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sni::validUtf8(c.in), c.out) << c.what;
        EXPECT_TRUE(g_utf8_validate(sni::validUtf8(c.in).c_str(), -1, nullptr)) << c.what;
    }
    // A title that arrives as bytes outside GVariant's normal form reads as valid text.
    static const char bytes[] = "Caf\xe9";
    // GVariant reads the buffer in place, so it is static to outlive the value, and sizeof counts
    // the closing zero byte that a serialised string needs. FALSE says the data is not known to be
    // in normal form. GVariant may then put another string in its place, so the test asks for
    // valid text and not for a certain title.
    auto title = owned(g_variant_new_from_data(G_VARIANT_TYPE_STRING, bytes, sizeof bytes, FALSE, nullptr, nullptr));
    Item item;
    ASSERT_TRUE(sni::applyItemProperty(item, "Title", title.get()));
    EXPECT_TRUE(g_utf8_validate(item.title.c_str(), -1, nullptr));
}

}  // namespace
