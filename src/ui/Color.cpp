/*
 * Turns colour names into components for an appearance and into text. One table gives each named
 * colour its light and dark value, and another ties names to strings for both byName and describe.
 * A new name needs an entry in both: without the first it resolves to opaque black, without the
 * second it cannot be looked up and is described without a name. Opacity is kept apart from the
 * colour and applied last.
 */
#include "ui/Color.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace ui {

namespace {

struct Pair {
    RGBA light, dark;
};

// The system's colours in the light (aqua) and dark (dark aqua) appearance.
Pair palette(Color::Name n) {
    using N = Color::Name;
    switch (n) {
        case N::clear: return {{0, 0, 0, 0}, {0, 0, 0, 0}};
        // The label styles are black or white ink with partial alpha, so they blend with whatever
        // lies beneath them.
        case N::primary: return {{0, 0, 0, 0.85}, {1, 1, 1, 0.85}};
        case N::secondary: return {{0, 0, 0, 0.5}, {1, 1, 1, 0.55}};
        case N::tertiary: return {{0, 0, 0, 0.26}, {1, 1, 1, 0.25}};
        case N::quaternary: return {{0, 0, 0, 0.10}, {1, 1, 1, 0.10}};
        case N::separator: return {{0, 0, 0, 0.10}, {1, 1, 1, 0.10}};
        case N::windowBackground: return {RGBA::rgb8(236, 236, 236), RGBA::rgb8(50, 50, 50)};
        case N::controlBackground: return {RGBA::rgb8(255, 255, 255), RGBA::rgb8(30, 30, 30)};
        // The accent has fixed values, the same as blue in both appearances.
        case N::accent: return {RGBA::rgb8(0, 122, 255), RGBA::rgb8(10, 132, 255)};
        case N::red: return {RGBA::rgb8(255, 59, 48), RGBA::rgb8(255, 69, 58)};
        case N::orange: return {RGBA::rgb8(255, 149, 0), RGBA::rgb8(255, 159, 10)};
        case N::yellow: return {RGBA::rgb8(255, 204, 0), RGBA::rgb8(255, 214, 10)};
        case N::green: return {RGBA::rgb8(40, 205, 65), RGBA::rgb8(50, 215, 75)};
        case N::mint: return {RGBA::rgb8(0, 199, 190), RGBA::rgb8(102, 212, 207)};
        case N::teal: return {RGBA::rgb8(89, 173, 196), RGBA::rgb8(106, 196, 220)};
        case N::cyan: return {RGBA::rgb8(85, 190, 240), RGBA::rgb8(90, 200, 245)};
        case N::blue: return {RGBA::rgb8(0, 122, 255), RGBA::rgb8(10, 132, 255)};
        case N::indigo: return {RGBA::rgb8(88, 86, 214), RGBA::rgb8(94, 92, 230)};
        case N::purple: return {RGBA::rgb8(175, 82, 222), RGBA::rgb8(191, 90, 242)};
        case N::pink: return {RGBA::rgb8(255, 45, 85), RGBA::rgb8(255, 55, 95)};
        case N::brown: return {RGBA::rgb8(162, 132, 94), RGBA::rgb8(172, 142, 104)};
        case N::gray: return {RGBA::rgb8(142, 142, 147), RGBA::rgb8(152, 152, 157)};
        case N::white: return {{1, 1, 1, 1}, {1, 1, 1, 1}};
        case N::black: return {{0, 0, 0, 1}, {0, 0, 0, 1}};
        // A custom colour carries its own value, and resolve does not ask this table for it.
        case N::custom: break;
    }
    return {{0, 0, 0, 1}, {0, 0, 0, 1}};
}

const std::vector<std::pair<const char*, Color::Name>>& names() {
    using N = Color::Name;
    // Built once, at the first call. There is no entry for custom, so byName cannot return it.
    static const std::vector<std::pair<const char*, Color::Name>> table = {
        {"clear", N::clear}, {"primary", N::primary}, {"secondary", N::secondary},
        {"tertiary", N::tertiary}, {"quaternary", N::quaternary}, {"separator", N::separator},
        {"windowBackground", N::windowBackground}, {"controlBackground", N::controlBackground},
        {"accent", N::accent}, {"red", N::red}, {"orange", N::orange}, {"yellow", N::yellow},
        {"green", N::green}, {"mint", N::mint}, {"teal", N::teal}, {"cyan", N::cyan},
        {"blue", N::blue}, {"indigo", N::indigo}, {"purple", N::purple}, {"pink", N::pink},
        {"brown", N::brown}, {"gray", N::gray}, {"white", N::white}, {"black", N::black},
    };
    return table;
}

}  // namespace

std::optional<Color> Color::byName(const std::string& name) {
    // The match is exact and case-sensitive: "windowBackground" is found, "windowbackground" is
    // not.
    for (const auto& [n, v] : names())
        if (name == n) return named(v);
    return std::nullopt;
}

RGBA Color::resolve(platform::Appearance appearance) const {
    // A custom colour is the same in both appearances. For the others darkAqua takes the dark
    // value and anything else the light one.
    RGBA base = name_ == Name::custom ? custom_
                : appearance == platform::Appearance::darkAqua ? palette(name_).dark
                                                               : palette(name_).light;
    // The factor multiplies the colour's own alpha: light secondary has 0.5, so at opacity 0.5 it
    // is drawn with 0.25.
    base.a *= opacity_;
    return base;
}

std::string Color::describe() const {
    std::string out;
    if (name_ == Name::custom) {
        char buf[16];
        // Adding 0.5 before truncation rounds to the nearest step: 0.5 * 255 + 0.5 is 128, written
        // as 80.
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", int(custom_.r * 255 + 0.5), int(custom_.g * 255 + 0.5),
                      int(custom_.b * 255 + 0.5), int(custom_.a * 255 + 0.5));
        out = buf;
    } else {
        for (const auto& [n, v] : names())
            if (v == name_) out = n;
    }
    // A factor of exactly 1 is left out, and %g drops trailing zeros, so half opacity reads
    // "@0.5".
    if (opacity_ != 1) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "@%g", opacity_);
        out += buf;
    }
    return out;
}

}  // namespace ui
