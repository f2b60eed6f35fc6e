/*
 * Picks an item's image for a wanted size and converts it for cairo. bestPixmap joins the two
 * steps: nearestPixmap chooses by the larger side, then bitmapFromPixmap checks and converts that
 * one. If the chosen image is malformed the result is empty; no other one is tried.
 */
#include "sni/Pixmaps.h"

#include <algorithm>
#include <cstdlib>

namespace sni {

// For 24 pixels, sides 16, 22 and 32 are 8, 2 and 8 away, so 22 wins; with only 16 and 32 the tie
// goes to 32. The result points into `pixmaps` and lasts as long as that list is unchanged.
const Pixmap* nearestPixmap(const std::vector<Pixmap>& pixmaps, int pixels) {
    const Pixmap* best = nullptr;
    int bestDistance = 0, bestSide = 0;
    for (const auto& p : pixmaps) {
        int side = std::max(p.width, p.height);
        int distance = std::abs(side - pixels);
        if (!best || distance < bestDistance || (distance == bestDistance && side > bestSide)) {
            best = &p;
            bestDistance = distance;
            bestSide = side;
        }
    }
    return best;
}

// Pixels A, R, G, B with straight alpha become premultiplied 32-bit words 0xAARRGGBB, stored
// little-endian (bytes B, G, R, A): cairo's ARGB32 on this machine.
std::optional<base::Bitmap> bitmapFromPixmap(const Pixmap& pixmap) {
    if (pixmap.width <= 0 || pixmap.height <= 0) return std::nullopt;
    // Widened before multiplying, so large sides do not overflow an int.
    std::size_t count = static_cast<std::size_t>(pixmap.width) * pixmap.height;
    if (pixmap.argb.size() < count * 4) return std::nullopt;
    base::Bitmap b;
    b.width = pixmap.width;
    b.height = pixmap.height;
    b.bitsPerPixel = 32;
    b.bytesPerRow = pixmap.width * 4;
    b.alphaInfo = base::AlphaInfo::premultipliedFirst;
    b.littleEndian32 = true;
    b.data.resize(count * 4);
    // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    // Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
    auto premultiply = [](unsigned c, unsigned a) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = pixmap.argb.data() + i * 4;
        std::uint8_t* out = b.data.data() + i * 4;
        unsigned a = in[0];
        out[0] = premultiply(in[3], a);
        out[1] = premultiply(in[2], a);
        out[2] = premultiply(in[1], a);
        out[3] = static_cast<std::uint8_t>(a);
    }
    return b;
}

std::optional<base::Bitmap> bestPixmap(const std::vector<Pixmap>& pixmaps, int pixels) {
    const Pixmap* p = nearestPixmap(pixmaps, pixels);
    if (!p) return std::nullopt;
    return bitmapFromPixmap(*p);
}

}  // namespace sni
