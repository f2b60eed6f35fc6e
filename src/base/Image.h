// Images as the program passes them around: a bitmap in a described pixel layout (what a
// captured CGImage is), a size in points (what an NSImage adds), and, for images that the
// platform draws from a name, what was asked for.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Expected.h"
#include "base/Geometry.h"

namespace base {

// Raw values of the alpha layout of a bitmap, as the platform numbers them.
enum class AlphaInfo : std::uint32_t {
    none = 0,
    premultipliedLast = 1,
    premultipliedFirst = 2,
    last = 3,
    first = 4,
    noneSkipLast = 5,
    noneSkipFirst = 6,
    only = 7,
};

// Bytes that are not cleared as they are made. A bitmap's pixels are usually written whole
// right after they are made (a copy, a conversion, a key), and clearing them first would cost
// as much again. A size alone (`PixelBytes(n)`, `resize(n)`) leaves the new bytes unset: only
// for a caller that writes every one of them next; `assign(n, 0)` and `resize(n, 0)` clear.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

// Pixel data. The default layout is 8 bits per channel, bytes R, G, B, A in memory order,
// alpha premultiplied (premultipliedLast, big-endian byte order).
struct Bitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int bytesPerRow = 0;
    AlphaInfo alphaInfo = AlphaInfo::premultipliedLast;
    bool littleEndian32 = false;  // 32-bit little-endian words: bytes B, G, R, A for "first" layouts
    PixelBytes data;

    static Bitmap rgba(int width, int height);  // zero-filled, premultipliedLast
    // The same with its pixels unset: only for a caller that writes every pixel next.
    static Bitmap unsetRGBA(int width, int height);
    std::uint8_t* row(int y) { return data.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    const std::uint8_t* row(int y) const {
        return data.data() + static_cast<std::size_t>(y) * bytesPerRow;
    }
    // Copy of a region in the same layout; nothing when the region leaves the bitmap.
    std::optional<Bitmap> cropped(int x, int y, int w, int h) const;
    bool operator==(const Bitmap&) const = default;
};

// How an image came to be; tests and the driver's dumps tell icons apart by it.
enum class ImageKind { bitmap, symbol, appIcon, drawn, empty };

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

struct SymbolInfo {
    std::string name;
    double pointSize = 0;
    FontWeight weight = FontWeight::regular;
    bool operator==(const SymbolInfo&) const = default;
};

// A small vector drawing, for images the program draws in code (its status item icon).
// Coordinates in points, origin at the top left, y downward.
struct DrawingOp {
    enum class Kind { strokeRoundedRect, fillEllipse, strokePolyline } kind;
    Rect rect;                  // rounded rectangle or the ellipse's bounds
    double radiusX = 0, radiusY = 0;
    std::vector<Point> points;  // polyline
    double lineWidth = 1;
    bool roundCaps = false, roundJoins = false;
};

struct Drawing {
    Size size;
    std::vector<DrawingOp> ops;
};

struct Image {
    ImageKind kind = ImageKind::empty;
    std::shared_ptr<const Bitmap> bitmap;  // may be empty for symbols the platform draws lazily
    Size size;                             // in points
    bool isTemplate = false;
    std::optional<SymbolInfo> symbol;
    std::shared_ptr<const Drawing> drawing;  // for images drawn in code
    std::string bundleIdentifier;  // for application icons
    std::string accessibilityDescription;

    bool isEmpty() const { return kind == ImageKind::empty; }
    static Image fromBitmap(Bitmap b, Size pointSize);
    // The same picture: equal pixels and descriptions (shared data compares by content).
    bool operator==(const Image& o) const;
};

// One pixel of a 32-bit bitmap in any layout, as premultiplied R, G, B, A (out[0..3]).
void premultipliedRGBA(const Bitmap& b, const std::uint8_t* pixel, std::uint8_t out[4]);

// How large a PNG from outside may be, checked against its header before anything is
// allocated: a small file may claim a huge image.
struct PNGLimits {
    std::uint32_t maxSide;      // pixels, across and down
    std::size_t maxPixelBytes;  // of the decoded image, at four bytes a pixel

    // A PNG's file is its pixels compressed; room for one that does not compress at all.
    std::size_t maxFileBytes() const { return 2 * maxPixelBytes + 64 * 1024; }
};

// PNG through libpng. Encoding writes 8-bit RGBA with straight alpha; decoding gives a
// premultipliedLast bitmap. Both return nothing on failure.
std::optional<std::vector<std::uint8_t>> encodePNG(const Bitmap& bitmap);
std::optional<Bitmap> decodePNG(const std::vector<std::uint8_t>& bytes, PNGLimits limits);
// The bitmap encoded into a file at `path`, or why not: the system's reason for the file
// ("No such file or directory"), or that the bitmap could not be encoded.
Expected<void> savePNG(const std::string& path, const Bitmap& bitmap);
// A regular file of at most the limits' size, decoded; or why not.
Expected<Bitmap> readPNG(const std::string& path, PNGLimits limits);

}  // namespace base
