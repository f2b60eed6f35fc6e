#include "vmac/display/Damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace vmac::display {

namespace {

// Two rectangles are merged when their union wastes at most this share of its area: fewer,
// larger rectangles cost less to draw and to upload than many small ones.
constexpr double kMergeWaste = 0.25;
// Beyond this many rectangles the region is their bounding box.
constexpr std::size_t kMaxRects = 24;

bool worthMerging(const PixelRect& a, const PixelRect& b) {
    if (a.intersects(b)) return true;
    long long united = a.united(b).area();
    return double(united - a.area() - b.area()) <= kMergeWaste * double(united);
}

}  // namespace

PixelRect PixelRect::united(const PixelRect& r) const {
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    return {std::min(x0, r.x0), std::min(y0, r.y0), std::max(x1, r.x1), std::max(y1, r.y1)};
}

PixelRect PixelRect::clippedTo(int width, int height) const {
    PixelRect c{std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)};
    return c.isEmpty() ? PixelRect{} : c;
}

PixelRect pixelsOf(const base::Rect& points, double scale) {
    if (points.isEmpty()) return {};
    // A pixel more on each side: antialiased edges and filtered images reach into it.
    return {int(std::floor(points.minX() * scale)) - 1, int(std::floor(points.minY() * scale)) - 1,
            int(std::ceil(points.maxX() * scale)) + 1, int(std::ceil(points.maxY() * scale)) + 1};
}

void Region::add(PixelRect r) {
    if (r.isEmpty()) return;
    // Merging may make a rectangle that is now worth merging with another: repeat until not.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = rects_.begin(); it != rects_.end(); ++it)
            if (worthMerging(*it, r)) {
                r = r.united(*it);
                rects_.erase(it);
                merged = true;
                break;
            }
    }
    rects_.push_back(r);
    if (rects_.size() > kMaxRects) {
        PixelRect all;
        for (const auto& x : rects_) all = all.united(x);
        rects_ = {all};
    }
}

void Region::add(const Region& other) {
    for (const auto& r : other.rects_) add(r);
}

bool Region::intersects(const PixelRect& r) const {
    return std::any_of(rects_.begin(), rects_.end(), [&](const PixelRect& x) { return x.intersects(r); });
}

long long Region::area() const {
    long long a = 0;
    for (const auto& r : rects_) a += r.area();
    return a;
}

Region Region::clippedTo(int width, int height) const {
    Region out;
    for (const auto& r : rects_) out.add(r.clippedTo(width, height));
    return out;
}

Fingerprint& Fingerprint::add(const void* data, std::size_t size) {
    // FNV-1a over 64-bit words where it can, bytes for the rest.
    const auto* p = static_cast<const unsigned char*>(data);
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        hash_ = (hash_ ^ word) * prime;
    }
    for (; i < size; ++i) hash_ = (hash_ ^ p[i]) * prime;
    return *this;
}

Fingerprint& Fingerprint::add(const base::Bitmap& b) {
    add(b.width).add(b.height).add(b.bitsPerPixel).add(b.bytesPerRow);
    add(static_cast<int>(b.alphaInfo)).add(b.littleEndian32);
    return add(b.data.data(), b.data.size());
}

Fingerprint& Fingerprint::add(const base::Image& image) {
    add(static_cast<int>(image.kind)).add(image.size).add(image.isTemplate).add(image.bundleIdentifier);
    add(image.bitmap != nullptr);
    if (image.bitmap) add(*image.bitmap);
    add(image.symbol.has_value());
    if (image.symbol) add(image.symbol->name).add(image.symbol->pointSize).add(static_cast<int>(image.symbol->weight));
    add(image.drawing != nullptr);
    if (image.drawing) {
        add(image.drawing->size);
        for (const auto& op : image.drawing->ops) {
            add(static_cast<int>(op.kind)).add(op.rect).add(op.radiusX).add(op.radiusY).add(op.lineWidth);
            add(op.roundCaps).add(op.roundJoins);
            for (const auto& p : op.points) add(p);
        }
    }
    return *this;
}

namespace {

// Damage an element's change causes, and where the element lay in the stack, before and after:
// a frosted element is affected only by damage from elements below it in either stack.
constexpr int kNowhere = 1 << 30;
struct Cause {
    PixelRect rect;
    int depthBefore = kNowhere, depthAfter = kNowhere;
};

}  // namespace

Damage damageBetween(const std::vector<Element>& before, const std::vector<Element>& after, double scale) {
    std::map<std::string, std::size_t> old;
    for (std::size_t i = 0; i < before.size(); ++i) old[before[i].name] = i;
    std::vector<Cause> causes;
    std::vector<bool> same(after.size(), false);
    std::vector<int> oldIndex(after.size(), kNowhere);
    std::map<std::string, bool> present;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Element& e = after[i];
        present[e.name] = true;
        auto it = old.find(e.name);
        PixelRect now = pixelsOf(e.bounds, scale);
        if (it == old.end()) {
            causes.push_back({now, kNowhere, int(i)});
            continue;
        }
        const Element& was = before[it->second];
        oldIndex[i] = int(it->second);
        if (was.look == e.look && was.bounds == e.bounds && was.backdrop == e.backdrop) {
            same[i] = true;
            continue;
        }
        causes.push_back({pixelsOf(was.bounds, scale), int(it->second), kNowhere});
        causes.push_back({now, kNowhere, int(i)});
    }
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!present.count(before[i].name)) causes.push_back({pixelsOf(before[i].bounds, scale), int(i), kNowhere});
    // Unchanged elements that overlap and changed places in the stack: where they overlap.
    for (std::size_t i = 0; i < after.size(); ++i)
        for (std::size_t j = i + 1; j < after.size(); ++j) {
            if (!same[i] || !same[j] || oldIndex[i] < oldIndex[j]) continue;
            PixelRect a = pixelsOf(after[i].bounds, scale), b = pixelsOf(after[j].bounds, scale);
            if (!a.intersects(b)) continue;
            causes.push_back({{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)},
                              std::min(oldIndex[i], oldIndex[j]), int(i)});
        }
    // Frosted elements over damage below them are drawn again whole, bottom to top: the frost
    // of one may be the backdrop of another above it.
    Damage damage;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].backdrop.isEmpty()) continue;
        PixelRect r = pixelsOf(after[i].bounds, scale), read = pixelsOf(after[i].backdrop, scale);
        bool changed = !same[i] && oldIndex[i] != kNowhere;
        bool under = std::any_of(causes.begin(), causes.end(), [&](const Cause& c) {
            return (c.depthAfter < int(i) || c.depthBefore < oldIndex[i]) && c.rect.intersects(read);
        });
        if (!under && !changed) continue;
        damage.refrosted.push_back(after[i].name);
        if (under) causes.push_back({r, oldIndex[i], int(i)});
    }
    for (const auto& c : causes) damage.region.add(c.rect);
    return damage;
}

}  // namespace vmac::display
