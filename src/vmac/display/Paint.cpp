#include "vmac/display/Paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ui/Symbols.h"
#include "vmac/display/Glyphs.h"

namespace vmac::display {

namespace {

// One pass of a box blur over rows or columns of `channels` interleaved 8-bit channels.
void boxBlurPass(std::uint8_t* data, int w, int h, int stride, int channels, int radius, bool horizontal) {
    if (radius <= 0) return;
    int length = horizontal ? w : h, lines = horizontal ? h : w;
    // One running sum for each channel makes the cost per pixel independent of the radius.
    std::vector<int> sums(static_cast<std::size_t>(channels));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(length) * channels);
    int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> std::uint8_t* {
            return horizontal ? data + l * stride + i * channels : data + i * stride + l * channels;
        };
        // The line is copied first because results overwrite the surface while later sums still
        // need the original values.
        for (int i = 0; i < length; ++i) std::memcpy(&line[static_cast<std::size_t>(i) * channels], at(i), channels);
        // Positions beyond either end repeat the end pixel, so edges do not darken. This needs at
        // least one pixel per line, which both users of the blur ensure by making surfaces at
        // least 1 by 1.
        auto sample = [&](int i, int c) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1)) * channels + c]; };
        for (int c = 0; c < channels; ++c) {
            int s = 0;
            for (int i = -radius; i <= radius; ++i) s += sample(i, c);
            sums[c] = s;
        }
        for (int i = 0; i < length; ++i) {
            std::uint8_t* out = at(i);
            for (int c = 0; c < channels; ++c) {
                out[c] = static_cast<std::uint8_t>(sums[c] / window);
                sums[c] += sample(i + radius + 1, c) - sample(i - radius, c);
            }
        }
    }
}

void boxBlur(cairo_surface_t* s, int radius, int passes) {
    // Cairo must finish pending drawing before its pixels are touched directly, and be told
    // afterwards through cairo_surface_mark_dirty that they changed.
    cairo_surface_flush(s);
    int channels = cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8 ? 1 : 4;
    auto* data = cairo_image_surface_get_data(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int p = 0; p < passes; ++p) {
        boxBlurPass(data, w, h, stride, channels, radius, true);
        boxBlurPass(data, w, h, stride, channels, radius, false);
    }
    cairo_surface_mark_dirty(s);
}


}  // namespace

namespace {

// Shadow masks depend on the shape's size, its corners, the blur, and where and how large they
// land in device pixels: windows, menus and tooltips find theirs again from frame to frame
// instead of blurring and scaling anew. A mask is kept at the device's resolution, so painting
// it is a plain composite of its pixels.
struct ShadowKey {
    double width, height, radius, blur;
    double deviceScale;
    int phaseX, phaseY;  // the fraction of a device pixel where the mask starts, in 1/256
    // Gives the ordering std::map needs. The doubles are compared exactly, so the slightest change
    // of size makes a new mask.
    auto operator<=>(const ShadowKey&) const = default;
};
// The masks kept at most, counted in their pixels: a whole display's worth at its backing scale
// a few times over.
constexpr std::size_t kKeptShadowPixels = 64u << 20;

// Owns the surfaces it holds. A pointer from find is borrowed and lasts only until a later keep
// empties the store or the thread ends.
class ShadowMasks {
public:
    ~ShadowMasks() { clear(); }
    cairo_surface_t* find(const ShadowKey& key) {
        auto it = masks_.find(key);
        return it == masks_.end() ? nullptr : it->second;
    }
    // Takes ownership of the mask. The key must not be held already, as the replaced surface would
    // not be destroyed; dropShadow calls this only after find has returned null.
    void keep(const ShadowKey& key, cairo_surface_t* mask) {
        // An A8 surface has one byte per pixel, so stride times height is its size with the row
        // padding included.
        std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(mask)) * cairo_image_surface_get_height(mask);
        // Over the limit everything is dropped, not just the oldest. This happens before the new
        // mask goes in, so the caller's pointer stays valid, and a mask larger than the limit is
        // still kept.
        if (pixels_ + size > kKeptShadowPixels) clear();
        masks_[key] = mask;
        pixels_ += size;
    }

private:
    void clear() {
        for (auto& [key, mask] : masks_) cairo_surface_destroy(mask);
        masks_.clear();
        pixels_ = 0;
    }
    std::map<ShadowKey, cairo_surface_t*> masks_;
    std::size_t pixels_ = 0;
};

// The shadow's mask at a quarter of the point resolution, blurred.
cairo_surface_t* blurredShadowMask(const base::Rect& shape, const base::Rect& region, double radius, double blur,
                                   double q) {
    double margin = 2 * blur;
    int w = std::max(1, static_cast<int>(std::ceil(region.width() * q)));
    int h = std::max(1, static_cast<int>(std::ceil(region.height() * q)));
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    cairo_scale(m, q, q);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    // The region starts one margin outside the shape, so the shape sits at (margin, margin),
    // leaving the blur room to spread.
    roundedRect(m, {margin, margin, shape.width(), shape.height()}, radius);
    cairo_fill(m);
    cairo_destroy(m);
    // Three box passes come close to a Gaussian. For blur 20 and q 0.5 the radius is 5, so the
    // passes reach 15 mask pixels, within the margin of 20. The minimum of 1 keeps a small blur
    // from disappearing.
    boxBlur(mask, std::max(1, static_cast<int>(blur * q / 2)), 3);
    return mask;
}

}  // namespace

namespace {

// The whole device pixels inside a user-space rectangle, in device space.
struct DeviceBox {
    double x0, y0, x1, y1;
};
DeviceBox innerPixels(cairo_t* cr, const base::Rect& r) {
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    DeviceBox box{std::ceil(std::min(x0, x1)), std::ceil(std::min(y0, y1)), std::floor(std::max(x0, x1)),
                  std::floor(std::max(y0, y1))};
    box.x1 = std::max(box.x1, box.x0);
    box.y1 = std::max(box.y1, box.y0);
    return box;
}

}  // namespace

void clipAround(cairo_t* cr, const base::Rect& covered) {
    if (covered.isEmpty()) return;
    DeviceBox in = innerPixels(cr, covered);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    x0 = std::floor(std::min(x0, in.x0)), y0 = std::floor(std::min(y0, in.y0));
    x1 = std::ceil(std::max(x1, in.x1)), y1 = std::ceil(std::max(y1, in.y1));
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, in.y0 - y0);            // above
    cairo_rectangle(cr, x0, in.y1, x1 - x0, y1 - in.y1);         // below
    cairo_rectangle(cr, x0, in.y0, in.x0 - x0, in.y1 - in.y0);   // left
    cairo_rectangle(cr, in.x1, in.y0, x1 - in.x1, in.y1 - in.y0);  // right
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
}

void clipInside(cairo_t* cr, const base::Rect& covered) {
    DeviceBox in = innerPixels(cr, covered);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, in.x0, in.y0, in.x1 - in.x0, in.y1 - in.y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
}

namespace {

// A rectangle of the target's pixels, [x0, x1) × [y0, y1).
struct TargetBox {
    int x0, y0, x1, y1;
};

// The target of `cr`, its pixels flushed for writing, and the clip as rectangles of them:
// nothing unless the target is an ARGB32 image and the clip is whole device pixels.
struct ClippedTarget {
    cairo_surface_t* surface;
    std::uint8_t* pixels;
    int stride;
    std::vector<TargetBox> boxes;  // inside the target, none empty
};

std::optional<ClippedTarget> clippedTarget(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return std::nullopt;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_set_matrix(cr, &m);
    bool whole = clip->status == CAIRO_STATUS_SUCCESS;
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    std::vector<TargetBox> boxes;
    for (int i = 0; whole && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                r.height == std::floor(r.height) && std::fabs(r.x) < 1 << 30 && std::fabs(r.y) < 1 << 30 &&
                r.width < 1 << 30 && r.height < 1 << 30;
        if (!whole) break;
        TargetBox box{std::max(0, static_cast<int>(r.x)), std::max(0, static_cast<int>(r.y)),
                      std::min(tw, static_cast<int>(r.x + r.width)), std::min(th, static_cast<int>(r.y + r.height))};
        if (box.x1 > box.x0 && box.y1 > box.y0) boxes.push_back(box);
    }
    cairo_rectangle_list_destroy(clip);
    if (!whole) return std::nullopt;
    cairo_surface_flush(target);
    return ClippedTarget{target, cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target),
                         std::move(boxes)};
}

// x × y / 255 rounded, as the compositing of 8-bit channels computes it.
inline unsigned multiplied(unsigned x, unsigned y) {
    unsigned t = x * y + 0x80;
    return ((t >> 8) + t) >> 8;
}

// One pixel of `shade` (bytes B, G, R, A, premultiplied) through mask value m over the pixel
// at `d`: the shade times m, plus what lies under it times what that leaves.
inline void shadePixel(std::uint8_t* d, const std::uint8_t shade[4], unsigned m) {
    unsigned a = multiplied(shade[3], m);
    for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::min(255u, multiplied(shade[c], m) + multiplied(d[c], 255 - a)));
}

#if defined(__x86_64__) && defined(__GNUC__)
// x × y / 255 rounded in sixteen 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i multipliedAvx2(__m256i x, __m256i y) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(0x80));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x101));
}

// The shade through four mask bytes over four pixels, in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i shadeFourAvx2(__m256i colour, __m128i masks, __m128i pixels) {
    // Each of the four mask bytes repeated over its pixel's four channels.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    __m256i m = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(masks, spread));
    __m256i s = multipliedAvx2(colour, m);
    __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    return _mm256_add_epi16(s, multipliedAvx2(_mm256_cvtepu8_epi16(pixels), _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
}

// The same over eight pixels at a time; returns how many it did (a multiple of eight).
__attribute__((target("avx2"))) int shadeRowAvx2(std::uint8_t* d, const std::uint8_t* mask, int n,
                                                 const std::uint8_t shade[4]) {
    const __m256i colour = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(
        static_cast<std::uint32_t>(shade[0] | shade[1] << 8 | shade[2] << 16 | static_cast<std::uint32_t>(shade[3]) << 24))));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        std::uint64_t m8;
        std::memcpy(&m8, mask + x, 8);
        if (!m8) continue;  // a zero mask leaves the pixels as they are
        __m128i masks = _mm_cvtsi64_si128(static_cast<long long>(m8));
        __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
        __m256i low = shadeFourAvx2(colour, masks, _mm256_castsi256_si128(pixels));
        __m256i high = shadeFourAvx2(colour, _mm_srli_si128(masks, 4), _mm256_extracti128_si256(pixels, 1));
        // Packing works within each half: pixels 0, 1, 4, 5 | 2, 3, 6, 7, put back in order.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), packed);
    }
    return x;
}
#endif

void shadeRow(std::uint8_t* d, const std::uint8_t* mask, int n, const std::uint8_t shade[4]) {
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = shadeRowAvx2(d, mask, n, shade);
#endif
    for (; x < n; ++x)
        if (mask[x]) shadePixel(d + 4 * x, shade, mask[x]);
}

// The premultiplied pixel cairo paints for a colour, as bytes B, G, R, A.
std::array<std::uint8_t, 4> paintedPixel(double r, double g, double b, double a) {
    std::array<std::uint8_t, 4> pixel{};
    cairo_surface_t* s = cairo_image_surface_create_for_data(pixel.data(), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return pixel;
}

}  // namespace

bool copyIntoClip(cairo_t* cr, const std::uint8_t* source, int width, int height, int stride, int dx, int dy) {
    auto target = clippedTarget(cr);
    if (!target) return false;
    auto clear = [](std::uint8_t* row, int from, int to) {
        if (to > from) std::memset(row + 4 * static_cast<std::size_t>(from), 0, 4 * static_cast<std::size_t>(to - from));
    };
    for (const TargetBox& box : target->boxes) {
        // The columns of the source's pixels in this rectangle; transparent beside them.
        int from = std::clamp(dx, box.x0, box.x1), to = std::clamp(dx + width, box.x0, box.x1);
        for (int y = box.y0; y < box.y1; ++y) {
            std::uint8_t* row = target->pixels + static_cast<std::size_t>(y) * target->stride;
            int sy = y - dy;
            if (sy < 0 || sy >= height || to <= from) {
                clear(row, box.x0, box.x1);
                continue;
            }
            clear(row, box.x0, from);
            std::memcpy(row + 4 * static_cast<std::size_t>(from),
                        source + static_cast<std::size_t>(sy) * stride + 4 * static_cast<std::size_t>(from - dx),
                        4 * static_cast<std::size_t>(to - from));
            clear(row, to, box.x1);
        }
        cairo_surface_mark_dirty_rectangle(target->surface, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    }
    return true;
}

bool shadeIntoClip(cairo_t* cr, cairo_surface_t* mask, int dx, int dy, RGBA colour) {
    if (cairo_surface_get_type(mask) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8)
        return false;
    auto target = clippedTarget(cr);
    if (!target) return false;
    const std::array<std::uint8_t, 4> shade = paintedPixel(colour.r, colour.g, colour.b, colour.a);
    cairo_surface_flush(mask);
    const std::uint8_t* bytes = cairo_image_surface_get_data(mask);
    const int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
    const int maskStride = cairo_image_surface_get_stride(mask);
    for (const TargetBox& box : target->boxes) {
        // Where the mask has no pixels it is zero, and leaves the target as it is.
        int x0 = std::max(box.x0, dx), x1 = std::min(box.x1, dx + mw);
        int y0 = std::max(box.y0, dy), y1 = std::min(box.y1, dy + mh);
        if (x1 <= x0 || y1 <= y0) continue;
        for (int y = y0; y < y1; ++y)
            shadeRow(target->pixels + static_cast<std::size_t>(y) * target->stride + 4 * static_cast<std::size_t>(x0),
                     bytes + static_cast<std::size_t>(y - dy) * maskStride + (x0 - dx), x1 - x0, shade.data());
        cairo_surface_mark_dirty_rectangle(target->surface, x0, y0, x1 - x0, y1 - y0);
    }
    return true;
}

base::Rect opaqueInterior(const base::Rect& shape, double radius) {
    double inset = std::max(0.0, radius) + 1;
    if (shape.width() <= 2 * inset || shape.height() <= 2 * inset) return {};
    return shape.insetBy(inset, inset);
}

void dropShadow(cairo_t* cr, const base::Rect& shape, double radius, double blur, double offsetY, double alpha,
                std::optional<base::Rect> covered) {
    // The shadow is drawn at a quarter of the point resolution, blurred, and scaled back up.
    constexpr double q = 0.5;
    double margin = 2 * blur;
    base::Rect region = shape.insetBy(-margin, -margin).offsetBy(0, offsetY);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || !(m.xx > 0)) {
        // Not a plain scale: the mask is scaled as it is painted.
        cairo_surface_t* mask = blurredShadowMask(shape, region, radius, blur, q);
        cairo_save(cr);
        cairo_translate(cr, region.x(), region.y());
        cairo_scale(cr, 1 / q, 1 / q);
        cairo_set_source_rgba(cr, 0, 0, 0, alpha);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_mask(cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
        cairo_surface_destroy(mask);
        return;
    }
    // Where the mask lands in device pixels: a whole pixel and the fraction beyond it.
    double dx = m.x0 + m.xx * region.x(), dy = m.y0 + m.yy * region.y();
    double px = std::floor(dx), py = std::floor(dy);
    int phaseX = static_cast<int>(std::lround((dx - px) * 256)), phaseY = static_cast<int>(std::lround((dy - py) * 256));
    if (phaseX == 256) phaseX = 0, px += 1;
    if (phaseY == 256) phaseY = 0, py += 1;
    thread_local ShadowMasks masks;
    ShadowKey key{shape.width(), shape.height(), radius, blur, m.xx, phaseX, phaseY};
    cairo_surface_t* device = masks.find(key);
    if (!device) {
        cairo_surface_t* mask = blurredShadowMask(shape, region, radius, blur, q);
        // Scaled up once with the filter it would be painted with, at the same fraction of a
        // pixel: painting the result unscaled gives the same pixels.
        double k = m.xx / q;
        int w = static_cast<int>(std::ceil(phaseX / 256.0 + cairo_image_surface_get_width(mask) * k)) + 1;
        int h = static_cast<int>(std::ceil(phaseY / 256.0 + cairo_image_surface_get_height(mask) * k)) + 1;
        device = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* d = cairo_create(device);
        cairo_translate(d, phaseX / 256.0, phaseY / 256.0);
        cairo_scale(d, k, k);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_set_source(d, pattern);
        cairo_set_operator(d, CAIRO_OPERATOR_SOURCE);
        cairo_paint(d);
        cairo_pattern_destroy(pattern);
        cairo_destroy(d);
        cairo_surface_destroy(mask);
        cairo_surface_flush(device);
        masks.keep(key, device);
    }

    cairo_save(cr);
    // Only the whole device pixels inside what will be painted over are left out, so the
    // pixels that show are the ones the whole mask would give.
    if (covered) clipAround(cr, *covered);
    cairo_identity_matrix(cr);
    if (!(std::fabs(px) < 1 << 30 && std::fabs(py) < 1 << 30 &&
          shadeIntoClip(cr, device, static_cast<int>(px), static_cast<int>(py), RGBA{0, 0, 0, alpha}))) {
        cairo_set_source_rgba(cr, 0, 0, 0, alpha);
        cairo_mask_surface(cr, device, px, py);
    }
    cairo_restore(cr);
}

// Returns a blurred copy of the source's region at about an eighth of its size. The caller scales
// it back up and destroys it.
cairo_surface_t* frostedCopy(cairo_surface_t* source, int x, int y, int w, int h) {
    constexpr int factor = 8;
    int sw = std::max(1, w / factor), sh = std::max(1, h / factor);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* cr = cairo_create(small);
    // Uses the real ratio rather than 1/8, so that the region fills the copy exactly: 100 pixels
    // become 12, a scale of 0.12.
    cairo_scale(cr, static_cast<double>(sw) / std::max(1, w), static_cast<double>(sh) / std::max(1, h));
    cairo_set_source_surface(cr, source, -x, -y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Where the region reaches past the source, edge pixels are repeated; otherwise transparency
    // would bleed into the blur.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    boxBlur(small, 2, 2);
    return small;
}

cairo_surface_t* surfaceFor(base::Bitmap& bitmap) {
    if (cairo_surface_t* surface = ui::surfaceOnBitmap(bitmap)) return surface;
    // Nothing cairo can draw into (an empty bitmap, or one in another layout): a surface without
    // pixels, so that drawing is a no-op and the caller need not look.
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
}

base::Bitmap toRGBA(const base::Bitmap& bitmap) {
    base::Bitmap out = base::Bitmap::rgba(bitmap.width, bitmap.height);
    // Other depths are not converted: the result has the right size, but no pixels are copied into
    // it.
    if (bitmap.bitsPerPixel != 32) return out;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.row(y);
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < bitmap.width; ++x) base::premultipliedRGBA(bitmap, src + 4 * x, dst + 4 * x);
    }
    return out;
}

namespace {

base::Rect aspectFit(base::Size content, const base::Rect& box) {
    if (!(content.width > 0) || !(content.height > 0)) return box;
    // The smaller ratio makes both sides fit. Content of 200 by 100 in a 50 by 50 box scales by
    // 0.25 to 50 by 25, centred with 12.5 above and below.
    double k = std::min(box.width() / content.width, box.height() / content.height);
    double w = content.width * k, h = content.height * k;
    return {box.midX() - w / 2, box.midY() - h / 2, w, h};
}

}  // namespace

void drawImage(cairo_t* cr, const base::Image& image, const base::Rect& box, RGBA tint) {
    if (image.drawing) {
        ui::drawDrawing(cr, *image.drawing, aspectFit(image.drawing->size, box), tint);
        return;
    }
    if (image.kind == base::ImageKind::appIcon && !image.bitmap) {
        // An icon that carries only its application's identity: drawn as that application's.
        ui::drawGeneratedAppIcon(cr, image.bundleIdentifier, image.accessibilityDescription, box);
        return;
    }
    if (image.bitmap && image.bitmap->width > 0 && image.bitmap->height > 0) {
        const base::Bitmap& b = *image.bitmap;
        base::Size pointSize = image.size.width > 0 ? image.size : base::Size{double(b.width), double(b.height)};
        bool tinted = image.isTemplate || image.kind == base::ImageKind::symbol;
        ui::drawBitmap(cr, b, aspectFit(pointSize, box), tinted ? std::optional<RGBA>(tint) : std::nullopt);
        return;
    }
    if (image.symbol) {
        double k = image.size.height > 0 ? box.height() / image.size.height : 1;
        drawSymbolGlyph(cr, image.symbol->name, box, tint, image.symbol->pointSize * k, image.symbol->weight);
    }
}

}  // namespace vmac::display
