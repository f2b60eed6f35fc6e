// Colours of the view toolkit: concrete RGBA values, and the semantic colours of the system
// (label styles, separators, backgrounds, the accent and the named system colours) that
// resolve to a value per appearance when drawn.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/AppKit.h"

namespace ui {

// Straight (not premultiplied) components in 0...1.
struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const RGBA&) const = default;
    RGBA withAlpha(double alpha) const { return {r, g, b, alpha}; }
    static RGBA rgb8(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    // 0xRRGGBB, as colours are written in a design.
    static constexpr RGBA hex(std::uint32_t rgb, double a = 1) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
    }
};

// A colour as a view names it. Semantic colours depend on the appearance they are drawn in.
class Color {
public:
    enum class Name {
        custom,
        clear,
        // Label styles, as foreground styles of text and template images.
        primary, secondary, tertiary, quaternary,
        separator, windowBackground, controlBackground, accent,
        // Named system colours.
        red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray,
        white, black,
    };

    Color() = default;
    Color(RGBA rgba) : name_(Name::custom), custom_(rgba) {}  // NOLINT: implicit on purpose
    static Color named(Name n) { Color c; c.name_ = n; return c; }

    static Color clear() { return named(Name::clear); }
    static Color primary() { return named(Name::primary); }
    static Color secondary() { return named(Name::secondary); }
    static Color tertiary() { return named(Name::tertiary); }
    static Color quaternary() { return named(Name::quaternary); }
    static Color separator() { return named(Name::separator); }
    static Color windowBackground() { return named(Name::windowBackground); }
    static Color controlBackground() { return named(Name::controlBackground); }
    static Color accent() { return named(Name::accent); }
    static Color red() { return named(Name::red); }
    static Color orange() { return named(Name::orange); }
    static Color yellow() { return named(Name::yellow); }
    static Color green() { return named(Name::green); }
    static Color blue() { return named(Name::blue); }
    static Color purple() { return named(Name::purple); }
    static Color pink() { return named(Name::pink); }
    static Color gray() { return named(Name::gray); }
    static Color white() { return named(Name::white); }
    static Color black() { return named(Name::black); }
    // A system colour by its lower-case name ("red", "green", "orange", "secondary", ...).
    static std::optional<Color> byName(const std::string& name);

    // The same colour with its alpha multiplied by `opacity`.
    Color opacity(double opacity) const { Color c = *this; c.opacity_ *= opacity; return c; }

    Name name() const { return name_; }
    double opacityFactor() const { return opacity_; }
    bool isClear() const { return name_ == Name::clear || opacity_ <= 0 || (name_ == Name::custom && custom_.a <= 0); }
    RGBA resolve(platform::Appearance appearance) const;
    std::string describe() const;  // "secondary", "red@0.12", "#ff0000ff"

    bool operator==(const Color&) const = default;

private:
    Name name_ = Name::primary;
    RGBA custom_{};
    double opacity_ = 1;
};

}  // namespace ui
