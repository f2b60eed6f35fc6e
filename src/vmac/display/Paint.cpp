#include "vmac/display/Paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "ui/Symbols.h"
#include "vmac/display/Glyphs.h"

namespace vmac::display {

namespace {

// One pass of a box blur over rows or columns of `channels` interleaved 8-bit channels.
void boxBlurPass(std::uint8_t* data, int w, int h, int stride, int channels, int radius, bool horizontal) {
    if (radius <= 0) return;
    int length = horizontal ? w : h, lines = horizontal ? h : w;
    std::vector<int> sums(static_cast<std::size_t>(channels));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(length) * channels);
    int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> std::uint8_t* {
            return horizontal ? data + l * stride + i * channels : data + i * stride + l * channels;
        };
        for (int i = 0; i < length; ++i) std::memcpy(&line[static_cast<std::size_t>(i) * channels], at(i), channels);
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
    auto operator<=>(const ShadowKey&) const = default;
};
// The masks kept at most, counted in their pixels: a whole display's worth at its backing scale
// a few times over.
constexpr std::size_t kKeptShadowPixels = 64u << 20;

class ShadowMasks {
public:
    ~ShadowMasks() { clear(); }
    cairo_surface_t* find(const ShadowKey& key) {
        auto it = masks_.find(key);
        return it == masks_.end() ? nullptr : it->second;
    }
    void keep(const ShadowKey& key, cairo_surface_t* mask) {
        std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(mask)) * cairo_image_surface_get_height(mask);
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
    roundedRect(m, {margin, margin, shape.width(), shape.height()}, radius);
    cairo_fill(m);
    cairo_destroy(m);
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

bool copyIntoClip(cairo_t* cr, const std::uint8_t* source, int width, int height, int stride, int dx, int dy) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_set_matrix(cr, &m);
    bool whole = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                r.height == std::floor(r.height);
    }
    if (!whole) {
        cairo_rectangle_list_destroy(clip);
        return false;
    }
    cairo_surface_flush(target);
    std::uint8_t* pixels = cairo_image_surface_get_data(target);
    const int targetStride = cairo_image_surface_get_stride(target);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    auto clear = [](std::uint8_t* row, int from, int to) {
        if (to > from) std::memset(row + 4 * static_cast<std::size_t>(from), 0, 4 * static_cast<std::size_t>(to - from));
    };
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        int x0 = std::max(0, static_cast<int>(r.x)), y0 = std::max(0, static_cast<int>(r.y));
        int x1 = std::min(tw, static_cast<int>(r.x + r.width)), y1 = std::min(th, static_cast<int>(r.y + r.height));
        if (x1 <= x0 || y1 <= y0) continue;
        // The columns of the source's pixels in this rectangle; transparent beside them.
        int from = std::clamp(dx, x0, x1), to = std::clamp(dx + width, x0, x1);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * targetStride;
            int sy = y - dy;
            if (sy < 0 || sy >= height || to <= from) {
                clear(row, x0, x1);
                continue;
            }
            clear(row, x0, from);
            std::memcpy(row + 4 * static_cast<std::size_t>(from),
                        source + static_cast<std::size_t>(sy) * stride + 4 * static_cast<std::size_t>(from - dx),
                        4 * static_cast<std::size_t>(to - from));
            clear(row, to, x1);
        }
        cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    }
    cairo_rectangle_list_destroy(clip);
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
    cairo_set_source_rgba(cr, 0, 0, 0, alpha);
    cairo_mask_surface(cr, device, px, py);
    cairo_restore(cr);
}

cairo_surface_t* frostedCopy(cairo_surface_t* source, int x, int y, int w, int h) {
    constexpr int factor = 8;
    int sw = std::max(1, w / factor), sh = std::max(1, h / factor);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* cr = cairo_create(small);
    cairo_scale(cr, static_cast<double>(sw) / std::max(1, w), static_cast<double>(sh) / std::max(1, h));
    cairo_set_source_surface(cr, source, -x, -y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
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
