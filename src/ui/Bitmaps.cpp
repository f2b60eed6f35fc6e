/*
 * Converts between base::Bitmap and cairo's ARGB32 image surfaces, in which a pixel is one 32-bit
 * word with alpha in the top byte and colours already multiplied by it. A bitmap can be copied
 * into a new surface, drawn on in place, or filled from a surface. The copies go row by row
 * because the two sides may pad their rows differently, and they flush or mark the surface around
 * direct access to its pixels.
 */
#include "ui/Bitmaps.h"

#include <algorithm>
#include <cstring>

namespace ui {

using base::AlphaInfo;
using base::Bitmap;

// Negative sizes become 0, so the result may hold no pixels. The stride is cairo's own for this
// width, which lets surfaceOnBitmap accept a non-empty result as it is.
Bitmap cairoBitmap(int width, int height) {
    Bitmap b;
    b.width = std::max(0, width);
    b.height = std::max(0, height);
    b.bitsPerPixel = 32;
    b.bytesPerRow = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, b.width);
    b.alphaInfo = AlphaInfo::premultipliedFirst;
    b.littleEndian32 = true;
    b.data.assign(static_cast<std::size_t>(b.bytesPerRow) * b.height, 0);
    return b;
}

namespace {

// The layouts whose words cairo can read unconverted. With noneSkipFirst the top byte carries no
// alpha, so surfaceFromBitmap has to fill it in.
bool isCairoLayout(const Bitmap& b) {
    return b.bitsPerPixel == 32 && b.littleEndian32 &&
           (b.alphaInfo == AlphaInfo::premultipliedFirst || b.alphaInfo == AlphaInfo::noneSkipFirst);
}

// One pixel of any 32-bit layout as premultiplied A, R, G, B.
void premultipliedARGB(const Bitmap& b, const std::uint8_t* p, std::uint32_t& out) {
    std::uint8_t c[4];
    base::premultipliedRGBA(b, p, c);
    // The components arrive as R, G, B, A and are packed with alpha on top: 11 22 33 FF becomes
    // 0xFF112233.
    out = (std::uint32_t{c[3]} << 24) | (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
}

}  // namespace

cairo_surface_t* surfaceFromBitmap(const Bitmap& bitmap) {
    // Every row must lie fully inside the data, since the loops below read width * 4 bytes from
    // each without further checks.
    if (bitmap.bitsPerPixel != 32 || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.bytesPerRow < bitmap.width * 4 ||
        bitmap.data.size() < static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    // Cairo reports failure through an error surface, not a null pointer, and that surface has to
    // be destroyed as well.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Cairo's own layout (what the toolkit renders) is copied row by row, without alpha with
    // its unused byte made opaque; premultiplied R, G, B, A bytes (captured icons) only change
    // places.
    const bool cairoLayout = isCairoLayout(bitmap);
    const bool premultipliedRGBABytes = bitmap.alphaInfo == AlphaInfo::premultipliedLast && !bitmap.littleEndian32;
    // Zero for the other layouts, which skips the second pass over each row.
    const std::uint32_t opaque = bitmap.alphaInfo == AlphaInfo::noneSkipFirst ? 0xFF000000u : 0;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.row(y);
        auto* out = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * stride);
        if (cairoLayout) {
            std::memcpy(out, src, static_cast<std::size_t>(bitmap.width) * 4);
            if (opaque)
                for (int x = 0; x < bitmap.width; ++x) out[x] |= opaque;
            continue;
        }
        if (premultipliedRGBABytes) {
            for (int x = 0; x < bitmap.width; ++x, src += 4)
                out[x] = (std::uint32_t{src[3]} << 24) | (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
            continue;
        }
        for (int x = 0; x < bitmap.width; ++x) premultipliedARGB(bitmap, src + 4 * x, out[x]);
    }
    // Cairo must be told that the pixels changed behind its back, or it may go on using what it
    // had cached.
    cairo_surface_mark_dirty(s);
    return s;
}

cairo_surface_t* surfaceOnBitmap(Bitmap& bitmap) {
    if (!isCairoLayout(bitmap) || bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
    // A bitmap cannot be given a new stride without moving its pixels, so a row length that cairo
    // would refuse ends here.
    if (bitmap.bytesPerRow < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bitmap.width) ||
        bitmap.bytesPerRow % 4 != 0 ||
        bitmap.data.size() < static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height)
        return nullptr;
    // The surface points into bitmap.data: resizing or reassigning that vector while the surface
    // lives leaves it with a dangling pointer. Flush the surface before reading the bitmap's
    // pixels.
    cairo_surface_t* s = cairo_image_surface_create_for_data(bitmap.data.data(), CAIRO_FORMAT_ARGB32,
                                                             bitmap.width, bitmap.height, bitmap.bytesPerRow);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

Bitmap bitmapFromSurface(cairo_surface_t* surface) {
    // Drawing still pending in cairo has to reach the memory before it is copied.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    Bitmap b = cairoBitmap(w, h);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // A surface without accessible pixels gives the zero-filled bitmap.
    if (!src) return b;
    for (int y = 0; y < h; ++y)
        std::memcpy(b.row(y), src + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(w) * 4);
    return b;
}

}  // namespace ui
