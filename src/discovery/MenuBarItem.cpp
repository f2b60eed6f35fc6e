/*
 * Works out what a menu bar item stands for and turns that into a name and a picture to show. The
 * evidence is the item's window name and, when an owner is known, its bundle, accessibility
 * identifier and description. systemKind() settles the four kinds with special handling, and
 * symbolIcon() builds on it through a private lookup that goes on to the owner's bundle, the path
 * and the description tables. Symbol lookups return nothing when no rule fits, while displayName()
 * and appIcon() end in a fallback. Nothing here changes the item, and the only shared state is
 * constant tables.
 */
#include "discovery/MenuBarItem.h"

#include <initializer_list>

#include "base/Unicode.h"
#include "discovery/MenuBarPath.h"
#include "platform/System.h"

namespace kestrune {

namespace {

// Ends in the dot, so cutting it off leaves just the extra's own name.
constexpr const char* kMenuExtraPrefix = "com.apple.menuextra.";
constexpr const char* kNonBreakingHyphen = "\u2011";
constexpr const char* kControlCenterBundle = "com.apple.controlcenter";
constexpr const char* kSystemUIServerBundle = "com.apple.systemuiserver";
constexpr const char* kTextInputBundle = "com.apple.TextInputMenuAgent";
constexpr const char* kMenuBarAgentBundle = "com.apple.MenuBarAgent";
constexpr const char* kFallbackAppSymbol = "menubar.rectangle";
constexpr double kSymbolPointSize = 18;

bool startsWithAny(const std::string& s, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (base::startsWith(s, p)) return true;
    return false;
}

// An owner without a bundle ID is looked up as the empty string, which is not in the set, so it
// does not count as an agent.
bool isSystemAgent(const ItemOwner& owner) {
    return MenuBarItem::systemAgents().count(owner.bundleID.value_or("")) > 0;
}

// Descriptions of system extras, lower-cased, to the symbol drawn for them; first row wins.
struct DescriptionSymbol {
    const char* prefix;
    const char* otherPrefix;  // may be null
    const char* symbol;
};
// Matched by prefix from the top, so a row whose prefix begins another row's prefix has to come
// after it. Prefixes must be lower case, because the description is lowered before the comparison.
constexpr DescriptionSymbol kDescriptionSymbols[] = {
    {"sound", "volume", "speaker.wave.2"},
    {"focus", "do not disturb", "moon"},
    {"screen mirroring", "airplay", "airplayvideo"},
    {"display", nullptr, "sun.max"},
    {"now playing", nullptr, "play.circle"},
    {"bluetooth", nullptr, "dot.radiowaves.left.and.right"},
    {"airdrop", nullptr, "square.and.arrow.up"},
    {"user", "fast user", "person.crop.circle"},
    {"screen recording", "screen capture", "record.circle"},
    {"hearing", "accessibility", "accessibility"},
    {"keyboard brightness", nullptr, "light.max"},
    {"stage manager", nullptr, "squares.leading.rectangle"},
    {"vpn", nullptr, "network.badge.shield.half.filled"},
};
constexpr const char* kDescriptionSymbolOtherwise = "switch.2";

// The last piece of a menu extra identifier, lower-cased, to its symbol.
struct IdentifierSymbol {
    const char* key;
    const char* symbol;
};
// Keys are compared whole, so each spelling needs its own row and the order carries no meaning.
// They must be lower case and hold no dot, since the lookup lowers the identifier and splits it at
// dots.
constexpr IdentifierSymbol kIdentifierSymbols[] = {
    {"wifi", "wifi"},
    {"battery", "battery.100percent"},
    {"clock", "clock"},
    {"controlcenter", "switch.2"},
    {"bluetooth", "dot.radiowaves.left.and.right"},
    {"sound", "speaker.wave.2"},
    {"volume", "speaker.wave.2"},
    {"focus", "moon"},
    {"focusmodes", "moon"},
    {"donotdisturb", "moon"},
    {"airplay", "airplayvideo"},
    {"screenmirroring", "rectangle.on.rectangle"},
    {"screen-mirroring", "rectangle.on.rectangle"},
    {"display", "display"},
    {"displays", "display"},
    {"nowplaying", "play.circle"},
    {"airdrop", "square.and.arrow.up"},
    {"users", "person.crop.circle"},
    {"user", "person.crop.circle"},
    {"fastuserswitching", "person.crop.circle"},
    {"screenrecording", "record.circle"},
    {"screencapture", "record.circle"},
    {"hearing", "accessibility"},
    {"accessibility", "accessibility"},
    {"keyboardbrightness", "light.max"},
    {"stagemanager", "squares.leading.rectangle"},
    {"vpn", "network.badge.shield.half.filled"},
    {"spotlight", "magnifyingglass"},
    {"siri", "mic.circle"},
    {"timemachine", "clock.arrow.circlepath"},
    {"textinput", "keyboard"},
};

// Goes from the firmest evidence to the weakest. A known window name is enough even without an
// owner; a kind given no case in the switch would fall through to the owner checks.
std::optional<std::string> symbolNameForItem(const MenuBarItem& item, const MenuBarPath& path) {
    if (auto kind = item.systemKind()) {
        switch (*kind) {
            case MenuBarItem::SystemKind::wifi: return "wifi";
            case MenuBarItem::SystemKind::battery: return "battery.100percent";
            case MenuBarItem::SystemKind::clock: return "clock";
            case MenuBarItem::SystemKind::controlCenter: return "switch.2";
        }
    }
    if (!item.owner) return std::nullopt;
    const ItemOwner& owner = *item.owner;
    // Tested before the bundle ID is required, so an owner flagged this way gets its symbol even
    // without one.
    if (owner.isSpotlight) return "magnifyingglass";
    if (!owner.bundleID) return std::nullopt;
    const std::string& bundle = *owner.bundleID;
    if (bundle == kTextInputBundle) return "keyboard";
    if (bundle == kSystemUIServerBundle) return "clock.arrow.circlepath";
    if (bundle == "com.apple.Spotlight") return "magnifyingglass";
    // Past this point only the two processes that host many different extras remain; for any other
    // application no symbol is guessed.
    if (bundle != kControlCenterBundle && bundle != kMenuBarAgentBundle) return std::nullopt;
    // The path's answer comes first; the description, which is localised text, is read only when
    // the path has none.
    if (auto name = path.identifierSymbol(owner)) return name;
    std::string description = base::lowercased(owner.axDescription);
    for (const auto& row : kDescriptionSymbols)
        if (base::startsWith(description, row.prefix) ||
            (row.otherPrefix && base::startsWith(description, row.otherPrefix)))
            return row.symbol;
    // Items of these two hosts therefore always get a symbol, even with an empty or untranslated
    // description.
    return kDescriptionSymbolOtherwise;
}

}  // namespace

const std::set<std::string>& MenuBarItem::systemAgents() {
    // Constant data, the same in every process.
    static const std::set<std::string> agents{kControlCenterBundle, kSystemUIServerBundle,
                                              kTextInputBundle, kMenuBarAgentBundle};
    return agents;
}

// Tries exact window names, then exact identifiers, then description prefixes. The first two need
// no check of who owns the item, and the window names work before any owner has been matched.
std::optional<MenuBarItem::SystemKind> MenuBarItem::systemKind() const {
    if (windowName == "WiFi") return SystemKind::wifi;
    if (windowName == "Battery") return SystemKind::battery;
    if (windowName == "Clock") return SystemKind::clock;
    if (windowName == "BentoBox-0") return SystemKind::controlCenter;
    if (!owner) return std::nullopt;

    const std::string& identifier = owner->axIdentifier;
    if (identifier == "com.apple.menuextra.wifi") return SystemKind::wifi;
    if (identifier == "com.apple.menuextra.battery") return SystemKind::battery;
    if (identifier == "com.apple.menuextra.clock") return SystemKind::clock;
    if (identifier == "com.apple.menuextra.controlcenter") return SystemKind::controlCenter;

    // Description prefixes are loose, so they count only for system agents: another application's
    // item described as "Battery monitor" must not be taken for the system battery.
    if (!isSystemAgent(*owner)) return std::nullopt;
    // Descriptions are localised text; "Wi‑Fi" is often written with a non-breaking hyphen.
    std::string description =
        base::replaceAll(base::lowercased(owner->axDescription), kNonBreakingHyphen, "-");
    if (startsWithAny(description, {"wi-fi", "wifi"})) return SystemKind::wifi;
    if (base::startsWith(description, "battery")) return SystemKind::battery;
    if (base::startsWith(description, "clock")) return SystemKind::clock;
    if (startsWithAny(description, {"control center", "control centre"})) return SystemKind::controlCenter;
    return std::nullopt;
}

// Gives nothing for an empty name or the generic "Item-0" to "Item-2", so that the caller looks
// for a better name; an unrecognised name is returned as it is.
std::optional<std::string> MenuBarItem::friendlyWindowName(const std::string& windowName) {
    if (windowName.empty() || windowName == "Item-0" || windowName == "Item-1" || windowName == "Item-2")
        return std::nullopt;
    if (windowName == "BentoBox-0") return "Control Center";
    if (windowName == "WiFi") return std::string("Wi") + kNonBreakingHyphen + "Fi";
    if (base::startsWith(windowName, kMenuExtraPrefix)) {
        // For "com.apple.menuextra.TimeMachine" this drops the 20 characters of the prefix and
        // leaves "TimeMachine", which the next line spells as two words.
        std::string rest = windowName.substr(std::string_view(kMenuExtraPrefix).size());
        if (rest == "TimeMachine") return "Time Machine";
        return rest;
    }
    return windowName;
}

// An agent's items share one process, so its description or window name is preferred to the
// process name. For other applications the owner's name wins and the window name is ignored.
std::string MenuBarItem::displayName() const {
    auto friendly = friendlyWindowName(windowName);
    // An application that never answered still owns the window: its name is known.
    if (!owner) return friendly.value_or(windowOwnerName.empty() ? "Menu bar item" : windowOwnerName);

    if (isSystemAgent(*owner)) {
        // Only the text before the first comma is kept: "Battery, 80%" becomes "Battery", so a
        // changing state does not change the name.
        auto pieces = base::split(owner->axDescription, ',', true);
        if (!pieces.empty() && !pieces.front().empty()) return pieces.front();
        if (friendly) return *friendly;
        if (owner->bundleID == kTextInputBundle) return "Input Source";
        if (owner->bundleID == kSystemUIServerBundle) return "Time Machine";
    }
    if (owner->isSpotlight) return "Spotlight";
    // Also reached by an agent whose description and window name gave nothing and which has no
    // fixed name above.
    return owner->name;
}

// Falls back to the generic symbol when there is no owner, no bundle ID or no application found
// for it, and to an empty image if that symbol is unavailable too.
base::Image MenuBarItem::appIcon(platform::System& system) const {
    if (owner && owner->bundleID) {
        if (auto path = system.workspace().urlForApplication(*owner->bundleID))
            return system.workspace().iconForFile(*path);
    }
    if (auto symbol = system.images().systemSymbol(kFallbackAppSymbol, "")) return *symbol;
    return base::Image{};
}

// Returns nothing both when no rule names a symbol and when the system has no image of that name,
// so a table entry unknown to the running system is not an error.
std::optional<base::Image> MenuBarItem::symbolIcon(const MenuBarPath& path) const {
    auto name = symbolNameForItem(*this, path);
    if (!name) return std::nullopt;
    auto& images = path.system().images();
    auto symbol = images.systemSymbol(*name, displayName());
    if (!symbol) return std::nullopt;
    return images.withSymbolConfiguration(*symbol, kSymbolPointSize, base::FontWeight::medium);
}

// Looks up the last dotted piece, ignoring case: "com.apple.menuextra.TimeMachine" gives
// "timemachine" and so "clock.arrow.circlepath". Identifiers without the prefix, or with an
// unlisted last piece, give nothing.
std::optional<std::string> MenuBarItem::symbolName(const std::string& forMenuExtraIdentifier) {
    if (!base::startsWith(forMenuExtraIdentifier, kMenuExtraPrefix)) return std::nullopt;
    auto pieces = base::split(forMenuExtraIdentifier, '.', true);
    if (pieces.empty()) return std::nullopt;
    std::string key = base::lowercased(pieces.back());
    for (const auto& row : kIdentifierSymbols)
        if (key == row.key) return std::string(row.symbol);
    return std::nullopt;
}

}  // namespace kestrune
