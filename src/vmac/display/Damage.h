// What changed between two frames, found by comparing the things each frame draws. Every drawn
// thing of a scene (the menu bar, a status item, a window, a menu, a tooltip, ...) becomes an
// element: a name, the area it can touch, and a fingerprint of everything it is drawn from.
// Comparing the element lists of the previous and the new scene gives the damage: elements that
// came, went, moved or look different; pairs that changed their stacking where they overlap;
// and frosted elements whose backdrop changed under them. A new kind of drawn thing gets its
// damage by being an element, with nothing else to keep up to date.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/Image.h"

namespace vmac::display {

// A rectangle of whole device pixels: [x0, x1) × [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return isEmpty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
    bool intersects(const PixelRect& r) const {
        return !isEmpty() && !r.isEmpty() && x0 < r.x1 && r.x0 < x1 && y0 < r.y1 && r.y0 < y1;
    }
    PixelRect united(const PixelRect& r) const;
    PixelRect clippedTo(int width, int height) const;
    bool operator==(const PixelRect&) const = default;
};

// The pixels of a rectangle of points at `scale`, rounded outward.
PixelRect pixelsOf(const base::Rect& points, double scale);

// A set of pixel rectangles, kept few: rectangles that overlap or lie close are merged.
class Region {
public:
    void add(PixelRect r);
    void add(const Region& other);
    bool intersects(const PixelRect& r) const;
    bool isEmpty() const { return rects_.empty(); }
    const std::vector<PixelRect>& rects() const { return rects_; }
    long long area() const;
    Region clippedTo(int width, int height) const;

private:
    std::vector<PixelRect> rects_;
};

// A fingerprint of values; equal inputs give equal fingerprints.
class Fingerprint {
public:
    Fingerprint& add(const void* data, std::size_t size);
    Fingerprint& add(double v) { return add(&v, sizeof v); }
    Fingerprint& add(std::uint64_t v) { return add(&v, sizeof v); }
    Fingerprint& add(int v) { return add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    Fingerprint& add(bool v) { return add(static_cast<std::uint64_t>(v)); }
    Fingerprint& add(const std::string& s) {
        add(static_cast<std::uint64_t>(s.size()));
        return add(s.data(), s.size());
    }
    Fingerprint& add(const char* s) { return add(std::string(s)); }
    Fingerprint& add(const base::Point& p) { return add(p.x).add(p.y); }
    Fingerprint& add(const base::Size& s) { return add(s.width).add(s.height); }
    Fingerprint& add(const base::Rect& r) { return add(r.origin).add(r.size); }
    Fingerprint& add(const base::Bitmap& b);
    Fingerprint& add(const base::Image& image);
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

struct Element {
    std::string name;      // stable across frames: "window 12", "item 4", "menu bar"
    base::Rect bounds;     // points: every pixel it may touch, its shadow included
    std::uint64_t look = 0;  // fingerprint of everything it is drawn from, its bounds aside
    // The area whose pixels below it the element is drawn from (a frosted material): it
    // changes when they do. Empty: none.
    base::Rect backdrop;
};

struct Damage {
    Region region;
    // Names of the frosted elements whose backdrop changed: their frost is made afresh.
    std::vector<std::string> refrosted;
};

// The damage between two lists of elements, each bottom to top, in device pixels at `scale`.
Damage damageBetween(const std::vector<Element>& before, const std::vector<Element>& after, double scale);

}  // namespace vmac::display
