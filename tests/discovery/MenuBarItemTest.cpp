/*
 * Builds menu bar items by hand, without a scan, and checks the display name, system kind and icon
 * they yield. Two helpers make the items, one with a window name alone and one with an owner, and
 * tables of cases then run them through MenuBarItem. Names and kinds come from the item's own
 * fields, while symbol icons also depend on the MenuBarPath passed in, since the classic and
 * modern paths read identifiers and Spotlight differently. Icon tests take their images from a
 * fake::Machine, whose missing symbols and application paths are set just before the checks that
 * rely on them.
 */
#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarPath.h"

using kestrune::ItemOwner;
using kestrune::MenuBarItem;
using kestrune::MenuBarPath;
using Kind = MenuBarItem::SystemKind;

namespace {

// The friendly name for the "WiFi" window is spelled with this character, so an expected value
// typed with a plain "-" would compare unequal.
const char* kNBH = "\u2011";  // non-breaking hyphen

// The owner stays empty, so the window name is all that naming and icons have to go on.
MenuBarItem windowOnly(const std::string& windowName) {
    MenuBarItem item;
    item.windowName = windowName;
    return item;
}

// Mind the order of the trailing strings: description, window name, identifier, title. To set just
// a title, a caller passes three empty strings before it, as the Spotlight cases do. The Spotlight
// flag is left at its default here; foundBy fills it in.
MenuBarItem owned(std::optional<std::string> bundle, const std::string& name, const std::string& description,
                  const std::string& windowName = "", const std::string& identifier = "", const std::string& title = "") {
    MenuBarItem item;
    item.windowName = windowName;
    ItemOwner owner;
    // A placeholder: no application with this process number is added to a fake system in these
    // tests.
    owner.pid = 77;
    owner.name = name;
    owner.bundleID = std::move(bundle);
    owner.axDescription = description;
    owner.axIdentifier = identifier;
    owner.axTitle = title;
    item.owner = owner;
    return item;
}

// The item as a scan on `path` delivers it: the path tells whether its owner is Spotlight.
MenuBarItem foundBy(const MenuBarPath& path, MenuBarItem item) {
    // The item must have an owner, as it is dereferenced unchecked. One caller passes a classic
    // path built on a null system, so there the answer has to come from the owner's fields alone.
    item.owner->isSpotlight = path.isSpotlight(*item.owner);
    return item;
}

}  // namespace

// Plain values: named without a process of a system around them.
TEST(MenuBarItemNaming, DisplayNameAndSystemKind) {
    // An empty kind means the item is none of the known system items, which is a valid result and
    // not a failure.
    struct Case {
        const char* what;
        MenuBarItem item;
        std::string name;
        std::optional<Kind> kind;
    };
    // Name and kind are worked out separately: com.example.app with a "WiFi" window is of kind
    // wifi but is still called "Example". A description names an item when the owner is a system
    // agent: "Battery, 80 percent" gives "Battery" for com.apple.controlcenter and "Example" for
    // com.example.app. The name is the first non-empty piece between commas, so ",Focus" gives
    // "Focus". Pieces are not trimmed: " clock ,x" keeps its spaces, and that padded text matches
    // no kind.
    const Case cases[] = {
        {"no owner, generic window name", windowOnly("Item-1"), "Menu bar item", std::nullopt},
        {"no owner, no window name", windowOnly(""), "Menu bar item", std::nullopt},
        {"no owner, Time Machine extra", windowOnly("com.apple.menuextra.TimeMachine"), "Time Machine", std::nullopt},
        {"no owner, Bluetooth extra", windowOnly("com.apple.menuextra.Bluetooth"), "Bluetooth", std::nullopt},
        {"no owner, WiFi window", windowOnly("WiFi"), std::string("Wi") + kNBH + "Fi", Kind::wifi},
        {"no owner, BentoBox", windowOnly("BentoBox-0"), "Control Center", Kind::controlCenter},
        {"no owner, other window name kept", windowOnly("Weather"), "Weather", std::nullopt},
        {"ordinary app with WiFi window: kind from window, name from app",
         owned("com.example.app", "Example", "Wi-Fi", "WiFi"), "Example", Kind::wifi},
        {"ordinary app: descriptions never name it", owned("com.example.app", "Example", "Battery, 80 percent"),
         "Example", std::nullopt},
        {"control center battery", owned("com.apple.controlcenter", "Control Center", "Battery, 80 percent"),
         "Battery", Kind::battery},
        {"leading comma dropped", owned("com.apple.controlcenter", "Control Center", ",Focus"), "Focus", std::nullopt},
        {"empty description, generic window: app name",
         owned("com.apple.controlcenter", "Control Center", "", "Item-0"), "Control Center", std::nullopt},
        {"empty description, named window: friendly name",
         owned("com.apple.controlcenter", "Control Center", "", "com.apple.menuextra.Sound"), "Sound", std::nullopt},
        {"description piece kept as written", owned("com.apple.controlcenter", "CC", " clock ,x"), " clock ", std::nullopt},
        {"text input agent without description", owned("com.apple.TextInputMenuAgent", "TIMA", ""), "Input Source",
         std::nullopt},
        {"system UI server without description", owned("com.apple.systemuiserver", "SUIS", ""), "Time Machine",
         std::nullopt},
        {"Wi-Fi with non-breaking hyphen", owned("com.apple.controlcenter", "CC", std::string("Wi") + kNBH + "Fi"),
         std::string("Wi") + kNBH + "Fi", Kind::wifi},
        {"upper-case WIFI", owned("com.apple.MenuBarAgent", "MBA", "WIFI"), "WIFI", Kind::wifi},
        {"control centre, British", owned("com.apple.controlcenter", "CC", "Control Centre"), "Control Centre",
         Kind::controlCenter},
        {"clock by identifier", owned("com.example.x", "X", "", "", "com.apple.menuextra.clock"), "X", Kind::clock},
        {"accented description", owned("com.apple.controlcenter", "CC", "Écran, actif"), "Écran", std::nullopt},
        {"Clock with capital letters", owned("com.apple.controlcenter", "CC", "CLOCK"), "CLOCK", Kind::clock},
        {"agent with bundle absent is ordinary", owned(std::nullopt, "Thing", "Battery"), "Thing", std::nullopt},
        {"Spotlight title is ignored on the classic path",
         foundBy(*MenuBarPath::classic(nullptr), owned("com.apple.Spotlight", "Spotlight Agent", "", "", "", "Spotlight")),
         "Spotlight Agent", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.displayName(), c.name) << c.what;
        EXPECT_EQ(c.item.systemKind(), c.kind) << c.what;
    }
}

TEST(MenuBarItemNaming, DescriptionsAreLowerCasedByUnicodeRules) {
    // Nothing below reads `mac`. It lives to the end of the test so that these kinds are worked
    // out with a Machine in place, unlike in the table above.
    fake::Machine mac(26);
    // The Kelvin sign lower-cases to an ASCII "k" only under full Unicode rules.
    EXPECT_EQ(owned("com.apple.controlcenter", "CC", "CLOC\u212A").systemKind(), Kind::clock);
    // Lower-casing changes the letters and leaves U+2011 as it is, so the Wi-Fi keyword has to be
    // recognised with this hyphen too.
    EXPECT_EQ(owned("com.apple.controlcenter", "CC", std::string("WI") + kNBH + "FI").systemKind(), Kind::wifi);
    // Full-width letters stay full-width: no keyword matches them.
    EXPECT_EQ(owned("com.apple.controlcenter", "CC", "\uFF37\uFF29\uFF26\uFF29").systemKind(), std::nullopt);
    // A description with an accented capital must pass through lower-casing without being taken
    // for a keyword.
    EXPECT_EQ(owned("com.apple.controlcenter", "CC", "\u00C9cran, actif").systemKind(), std::nullopt);
}

TEST(MenuBarItemNaming, FriendlyWindowName) {
    // An empty result says that the window name is no use as a label, and displayName then turns
    // to something else: the application's name, or "Menu bar item" when there is no owner.
    struct Case {
        std::string window;
        std::optional<std::string> friendly;
    };
    // Matching is exact and case-sensitive. "Item-2" counts as generic but "Item-3" is kept, and
    // "BentoBox-0" is translated but "BentoBox-1" is not. "TimeMachine" gets its spaced name,
    // while "timemachine" merely loses the com.apple.menuextra. prefix.
    const Case cases[] = {
        {"", std::nullopt},
        {"Item-0", std::nullopt},
        {"Item-2", std::nullopt},
        {"Item-3", "Item-3"},
        {"BentoBox-0", "Control Center"},
        {"BentoBox-1", "BentoBox-1"},
        {"com.apple.menuextra.TimeMachine", "Time Machine"},
        {"com.apple.menuextra.timemachine", "timemachine"},
        {"com.apple.menuextra.Display", "Display"},
    };
    for (const auto& c : cases) EXPECT_EQ(MenuBarItem::friendlyWindowName(c.window), c.friendly) << c.window;
}

TEST(MenuBarItemNaming, SymbolForMenuExtraIdentifier) {
    struct Case {
        std::string identifier;
        std::optional<std::string> symbol;
    };
    // The com.apple.menuextra. prefix is required: a bare "wifi" or com.example.menuextra.wifi
    // gives no symbol. Several spellings may share one symbol, such as "screenmirroring" and
    // "screen-mirroring".
    const Case cases[] = {
        {"com.apple.menuextra.FocusModes", "moon"},
        {"com.apple.menuextra.focus", "moon"},
        {"com.apple.menuextra.DoNotDisturb", "moon"},
        {"com.apple.menuextra.screenmirroring", "rectangle.on.rectangle"},
        {"com.apple.menuextra.screen-mirroring", "rectangle.on.rectangle"},
        {"com.apple.menuextra.display", "display"},
        {"com.apple.menuextra.Displays", "display"},
        {"com.apple.menuextra.Siri", "mic.circle"},
        {"com.apple.menuextra.TextInput", "keyboard"},
        {"com.apple.menuextra.timemachine", "clock.arrow.circlepath"},
        {"com.apple.menuextra.vpn", "network.badge.shield.half.filled"},
        {"com.apple.menuextra.wifi", "wifi"},
        {"com.apple.menuextra.battery.", "battery.100percent"},  // empty last piece dropped
        {"com.apple.menuextra.weather", std::nullopt},
        {"com.apple.menuextra.", std::nullopt},
        {"com.example.menuextra.wifi", std::nullopt},
        {"wifi", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MenuBarItem::symbolName(c.identifier), c.symbol) << c.identifier;
}

namespace {
// Checks on the way what the symbol icons have in common, so the tables need to list just the
// symbol's name. An item without an icon gives nullopt, which a table can expect like any other
// value.
std::optional<std::string> symbolOf(const MenuBarItem& item, const MenuBarPath& path) {
    auto image = item.symbolIcon(path);
    if (!image) return std::nullopt;
    EXPECT_TRUE(image->symbol);
    EXPECT_DOUBLE_EQ(image->symbol->pointSize, 18);
    EXPECT_EQ(image->symbol->weight, base::FontWeight::medium);
    // The description is the item's visible name and not the symbol's: the "WiFi" window draws
    // "wifi" but is described with the hyphenated name.
    EXPECT_EQ(image->accessibilityDescription, item.displayName());
    return image->symbol->name;
}
}  // namespace

TEST(MenuBarItemIcons, SymbolIconOnTheClassicPath) {
    fake::Machine mac(26);
    struct Case {
        const char* what;
        MenuBarItem item;
        std::optional<std::string> symbol;
    };
    // A known kind is enough for a symbol, even without an owner. Otherwise the bundle decides:
    // the text input agent gets "keyboard" although its description is "U.S.", and com.example.app
    // gets nothing for "Sound". For Control Center the description picks the symbol, with
    // "switch.2" when no keyword fits, as for "Weather".
    const Case cases[] = {
        {"wifi window", windowOnly("WiFi"), "wifi"},
        {"battery kind", owned("com.apple.controlcenter", "CC", "Battery"), "battery.100percent"},
        {"clock kind", windowOnly("Clock"), "clock"},
        {"control center kind", windowOnly("BentoBox-0"), "switch.2"},
        {"no owner, no kind", windowOnly("Item-0"), std::nullopt},
        {"no bundle", owned(std::nullopt, "X", "Sound"), std::nullopt},
        {"text input", owned("com.apple.TextInputMenuAgent", "T", "U.S."), "keyboard"},
        {"system ui server", owned("com.apple.systemuiserver", "S", ""), "clock.arrow.circlepath"},
        {"spotlight bundle", owned("com.apple.Spotlight", "S", ""), "magnifyingglass"},
        {"ordinary app", owned("com.example.app", "E", "Sound"), std::nullopt},
        {"description: sound", owned("com.apple.controlcenter", "CC", "Sound, 50%"), "speaker.wave.2"},
        {"description: volume", owned("com.apple.MenuBarAgent", "M", "Volume"), "speaker.wave.2"},
        {"description: do not disturb", owned("com.apple.controlcenter", "CC", "Do Not Disturb"), "moon"},
        {"description: screen mirroring", owned("com.apple.controlcenter", "CC", "Screen Mirroring"), "airplayvideo"},
        {"description: display", owned("com.apple.controlcenter", "CC", "Display"), "sun.max"},
        {"description: fast user", owned("com.apple.controlcenter", "CC", "Fast User Switching"),
         "person.crop.circle"},
        {"description: keyboard brightness", owned("com.apple.controlcenter", "CC", "Keyboard Brightness"), "light.max"},
        {"description: vpn", owned("com.apple.controlcenter", "CC", "VPN"), "network.badge.shield.half.filled"},
        {"description: anything else", owned("com.apple.controlcenter", "CC", "Weather"), "switch.2"},
        {"identifier table ignored on the classic path",
         owned("com.apple.controlcenter", "CC", "Screen Mirroring", "", "com.apple.menuextra.screenmirroring"),
         "airplayvideo"},
    };
    auto classic = MenuBarPath::classic(mac.system);
    for (const auto& c : cases) EXPECT_EQ(symbolOf(c.item, *classic), c.symbol) << c.what;

    // Comes after the loop, whose first case still needs this symbol. The item keeps its wifi
    // kind, but a symbol the system lacks gives no icon and no substitute.
    mac.system->missingSymbols.insert("wifi");
    EXPECT_EQ(windowOnly("WiFi").symbolIcon(*classic), std::nullopt);
}

TEST(MenuBarItemIcons, ModernPathUsesIdentifiersAndKnowsSpotlight) {
    fake::Machine mac(27);
    auto path = MenuBarPath::modern(mac.system);
    // Refers to the object `path` holds, so `path` has to outlive its uses.
    const MenuBarPath& modern = *path;
    // The identifier wins over the description here; the same item on the classic path gives
    // "airplayvideo".
    EXPECT_EQ(symbolOf(owned("com.apple.controlcenter", "CC", "Screen Mirroring", "",
                             "com.apple.menuextra.screenmirroring"),
                       modern),
              "rectangle.on.rectangle");
    EXPECT_EQ(symbolOf(owned("com.apple.controlcenter", "CC", "Display", "", "com.apple.menuextra.weather"), modern),
              "sun.max");  // unlisted identifier falls back to the description
    // Recognised by its title, as the bundle is an unrelated one. The flag then replaces the
    // application's name "Searcher" in displayName.
    auto spotlight = foundBy(modern, owned("com.example.search", "Searcher", "", "", "", "Spotlight"));
    EXPECT_TRUE(spotlight.owner->isSpotlight);
    EXPECT_EQ(spotlight.displayName(), "Spotlight");
    EXPECT_EQ(symbolOf(spotlight, modern), "magnifyingglass");
    // The Siri bundle counts as Spotlight when the title is empty, but not when the title is
    // "Siri", so the bundle alone does not settle it.
    auto siri = owned("com.apple.Siri", "Siri", "");
    EXPECT_TRUE(modern.isSpotlight(*siri.owner));
    EXPECT_FALSE(modern.isSpotlight(*owned("com.apple.Siri", "Siri", "", "", "", "Siri").owner));
}

TEST(MenuBarItemIcons, AppIconFromTheWorkspaceElseTheMenuBarSymbol) {
    fake::Machine mac(26);
    mac.system->appPaths["com.example.cloudy"] = "/Applications/Cloudy.app";
    auto icon = owned("com.example.cloudy", "Cloudy", "").appIcon(*mac.system);
    EXPECT_EQ(icon.kind, base::ImageKind::appIcon);
    // The fake's icon carries the path it was made from in this field, which shows that the path
    // looked up for the bundle is the one used.
    EXPECT_EQ(icon.bundleIdentifier, "/Applications/Cloudy.app");

    // Three ways to end up without an application path: an owner with no bundle, a bundle the
    // workspace does not know, and no owner at all.
    for (const auto& item : {owned(std::nullopt, "X", ""), owned("com.example.unknown", "U", ""), windowOnly("")}) {
        auto fallback = item.appIcon(*mac.system);
        ASSERT_TRUE(fallback.symbol);
        EXPECT_EQ(fallback.symbol->name, "menubar.rectangle");
    }
    // With the fallback symbol gone too, appIcon still returns an image, an empty one, so callers
    // have to test isEmpty.
    mac.system->missingSymbols.insert("menubar.rectangle");
    EXPECT_TRUE(windowOnly("").appIcon(*mac.system).isEmpty());
}
