// The capturer's pixel work, the hot loops of a capture: keying the menu bar's background out
// of a cut-out, the blank test and the glyph test. Pure functions of their bitmaps, declared
// in ItemCapturer.h; any thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "overflow/ItemCapturer.h"

namespace kestrune {

using base::AlphaInfo;
using base::Bitmap;
using base::Image;

namespace {

constexpr int kVisibleAlpha = 50;              // a pixel with more alpha than this shows something
constexpr int kVisiblePixelsNeeded = 4;        // that many of them and an image is not blank
constexpr int kOpaqueAlpha = 201;              // sampled pixels need at least this alpha
constexpr int kGlyphSamplesNeeded = 21;
constexpr double kLightGlyphLuminance = 0.55;
constexpr double kKeyNear = 20;                // within this of the background: transparent
constexpr double kKeyRamp = 60;                // from there to fully opaque

// Where the channels of a 32-bit pixel sit in memory. The platform's alpha layout says where
// alpha sits in the pixel word; 32-bit little-endian words reverse the bytes.
struct Channels {
    int r, g, b, a;
};

bool isAlphaFirst(AlphaInfo a) { return a == AlphaInfo::premultipliedFirst || a == AlphaInfo::first; }
bool isAlphaLast(AlphaInfo a) { return a == AlphaInfo::premultipliedLast || a == AlphaInfo::last; }

// The true byte positions of a 32-bit layout; pixels without alpha have their skipped byte as
// the alpha position.
Channels channelsOf(const Bitmap& b) {
    bool first = isAlphaFirst(b.alphaInfo) || b.alphaInfo == AlphaInfo::noneSkipFirst;
    if (!b.littleEndian32) return first ? Channels{1, 2, 3, 0} : Channels{0, 1, 2, 3};
    return first ? Channels{2, 1, 0, 3} : Channels{3, 2, 1, 0};
}

// The blank test's alpha byte: where layouts with alpha keep it, and the last byte otherwise.
int blankTestAlphaByte(const Bitmap& b) {
    if (isAlphaFirst(b.alphaInfo) || isAlphaLast(b.alphaInfo)) return channelsOf(b).a;
    return 3;
}

// The glyph test's bytes: where layouts with alpha keep them; otherwise blue, green, red,
// alpha (the capture service's usual word order).
Channels glyphTestChannels(const Bitmap& b) {
    if (isAlphaFirst(b.alphaInfo) || isAlphaLast(b.alphaInfo)) return channelsOf(b);
    return Channels{2, 1, 0, 3};
}

// Whether every row of the bitmap lies inside its data.
bool isReadable(const Bitmap& b, int bytesPerPixel) {
    if (b.width <= 0 || b.height <= 0) return false;
    auto rowBytes = static_cast<std::size_t>(b.width) * bytesPerPixel;
    if (b.bytesPerRow < 0 || static_cast<std::size_t>(b.bytesPerRow) < rowBytes) return false;
    return b.data.size() >= static_cast<std::size_t>(b.bytesPerRow) * (b.height - 1) + rowBytes;
}

// Draws the bitmap into a zero-filled RGBA buffer with premultiplied alpha, as a bitmap
// context of that layout would; nothing for layouts it cannot read.
std::optional<Bitmap> renderPremultipliedRGBA(const Bitmap& src) {
    // The buffer is made only once the data is known to hold the rows it claims, so that a
    // description larger than its data never costs a buffer of the claimed size.
    if (src.bitsPerPixel == 24) {
        if (!isReadable(src, 3)) return std::nullopt;
        Bitmap out = Bitmap::rgba(src.width, src.height);
        for (int y = 0; y < src.height; ++y) {
            const std::uint8_t* s = src.row(y);
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < src.width; ++x, s += 3, d += 4) {
                d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255;
            }
        }
        return out;
    }
    if (src.bitsPerPixel != 32 || !isReadable(src, 4) || src.alphaInfo == AlphaInfo::only)
        return std::nullopt;
    Bitmap out = Bitmap::rgba(src.width, src.height);
    if (src.alphaInfo == AlphaInfo::premultipliedLast && !src.littleEndian32) {
        for (int y = 0; y < src.height; ++y) std::memcpy(out.row(y), src.row(y), out.bytesPerRow);
        return out;
    }
    Channels c = channelsOf(src);
    bool premultiplied = src.alphaInfo == AlphaInfo::premultipliedFirst ||
                         src.alphaInfo == AlphaInfo::premultipliedLast;
    bool hasAlpha = isAlphaFirst(src.alphaInfo) || isAlphaLast(src.alphaInfo);
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < src.width; ++x, s += 4, d += 4) {
            unsigned a = hasAlpha ? s[c.a] : 255;
            auto scale = [&](unsigned v) {
                return premultiplied ? v : (v * a + 127) / 255;  // rounded, as drawing does
            };
            d[0] = static_cast<std::uint8_t>(scale(s[c.r]));
            d[1] = static_cast<std::uint8_t>(scale(s[c.g]));
            d[2] = static_cast<std::uint8_t>(scale(s[c.b]));
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// The upper median (element count / 2 of the sorted values) of a histogram of byte values.
int upperMedian(const std::array<std::uint32_t, 256>& histogram, std::uint32_t count) {
    std::uint32_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > count / 2) return v;
    }
    return 255;
}

struct KeyBackground {
    int r, g, b;
};

constexpr int kTransparentUpTo = static_cast<int>(kKeyNear);
constexpr int kOpaqueFrom = static_cast<int>(kKeyNear + kKeyRamp);

// One pixel keyed against the background; `o` is left as it is (transparent) up to the near
// distance.
inline void keyPixel(const std::uint8_t* p, std::uint8_t* o, const KeyBackground& b) {
    int d = std::max(std::max(std::abs(p[0] - b.r), std::abs(p[1] - b.g)), std::abs(p[2] - b.b));
    if (d >= kOpaqueFrom) {
        o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
    } else if (d > kTransparentUpTo) {
        double a = std::clamp((d - kKeyNear) / kKeyRamp, 0.0, 1.0);
        double top = a * 255;
        o[0] = static_cast<std::uint8_t>(std::clamp(p[0] - b.r * (1 - a), 0.0, top));
        o[1] = static_cast<std::uint8_t>(std::clamp(p[1] - b.g * (1 - a), 0.0, top));
        o[2] = static_cast<std::uint8_t>(std::clamp(p[2] - b.b * (1 - a), 0.0, top));
        o[3] = static_cast<std::uint8_t>(top);
    }
}

#if defined(__SSE2__)
// Four pixels at a time: a pixel is opaque when some colour byte of |pixel − background| is at
// least kOpaqueFrom, and in the ramp when some byte is above kTransparentUpTo but none that
// high. Opaque pixels are copied with alpha 255 and the rest written transparent; the ramp's
// pixels are then keyed one by one. Returns how many pixels were done (a multiple of four).
int keyedRowSse2(const std::uint8_t* s, std::uint8_t* o, int w, const KeyBackground& b) {
    const __m128i background = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(b.r | b.g << 8 | b.b << 16)));
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i belowOpaque = _mm_set1_epi8(static_cast<char>(kOpaqueFrom - 1));
    const __m128i near = _mm_set1_epi8(static_cast<char>(kTransparentUpTo));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        __m128i diff =
            _mm_and_si128(_mm_or_si128(_mm_subs_epu8(v, background), _mm_subs_epu8(background, v)), colourBytes);
        __m128i notOpaque = _mm_cmpeq_epi32(_mm_subs_epu8(diff, belowOpaque), zero);
        __m128i transparent = _mm_cmpeq_epi32(_mm_subs_epu8(diff, near), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_andnot_si128(notOpaque, _mm_or_si128(v, alphaByte)));
        if (int lanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(transparent, notOpaque))))
            for (int k = 0; k < 4; ++k)
                if (lanes & (1 << k)) keyPixel(s + 4 * (x + k), o + 4 * (x + k), b);
    }
    return x;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same, eight pixels at a time, on processors that have AVX2.
__attribute__((target("avx2"))) int keyedRowAvx2(const std::uint8_t* s, std::uint8_t* o, int w,
                                                 const KeyBackground& b) {
    const __m256i background =
        _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(b.r | b.g << 8 | b.b << 16)));
    const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i belowOpaque = _mm256_set1_epi8(static_cast<char>(kOpaqueFrom - 1));
    const __m256i near = _mm256_set1_epi8(static_cast<char>(kTransparentUpTo));
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        __m256i diff = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(v, background), _mm256_subs_epu8(background, v)), colourBytes);
        __m256i notOpaque = _mm256_cmpeq_epi32(_mm256_subs_epu8(diff, belowOpaque), zero);
        __m256i transparent = _mm256_cmpeq_epi32(_mm256_subs_epu8(diff, near), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x),
                            _mm256_andnot_si256(notOpaque, _mm256_or_si256(v, alphaByte)));
        if (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(transparent, notOpaque))))
            for (int k = 0; k < 8; ++k)
                if (lanes & (1 << k)) keyPixel(s + 4 * (x + k), o + 4 * (x + k), b);
    }
    return x;
}
#endif

// The widest of the above the processor has, for a row; returns how many pixels it did. The
// last pixels of a row are done as the last whole group, overlapping the one before: keying a
// pixel again writes what it wrote the first time.
int keyedRowSimd(const std::uint8_t* s, std::uint8_t* o, int w, const KeyBackground& b) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && w >= 8) {
        int done = keyedRowAvx2(s, o, w, b);
        if (done < w) keyedRowAvx2(s + 4 * (w - 8), o + 4 * (w - 8), 8, b);
        return w;
    }
#endif
#if defined(__SSE2__)
    if (w < 4) return 0;
    int done = keyedRowSse2(s, o, w, b);
    if (done < w) keyedRowSse2(s + 4 * (w - 4), o + 4 * (w - 4), 4, b);
    return w;
#else
    (void)s, (void)o, (void)w, (void)b;
    return 0;
#endif
}

}  // namespace

std::optional<Bitmap> ItemCapturer::keyed(const Bitmap& image) {
    if (image.width < 3 || image.height < 3) return std::nullopt;
    // A premultiplied RGBA bitmap is already what drawing it into the key's buffer gives;
    // anything else is drawn into one first.
    std::optional<Bitmap> rendered;
    const bool alreadyRGBA = image.bitsPerPixel == 32 && image.alphaInfo == AlphaInfo::premultipliedLast &&
                             !image.littleEndian32 && isReadable(image, 4);
    if (!alreadyRGBA) {
        rendered = renderPremultipliedRGBA(image);
        if (!rendered) return std::nullopt;
    }
    const Bitmap& src = alreadyRGBA ? image : *rendered;
    const int w = src.width, h = src.height;

    // The background: the per-channel upper median of the outer border.
    std::array<std::array<std::uint32_t, 256>, 3> histogram{};
    auto count = [&](const std::uint8_t* p) {
        ++histogram[0][p[0]];
        ++histogram[1][p[1]];
        ++histogram[2][p[2]];
    };
    for (int x = 0; x < w; ++x) {
        count(src.row(0) + 4 * x);
        count(src.row(h - 1) + 4 * x);
    }
    for (int y = 1; y < h - 1; ++y) {
        count(src.row(y));
        count(src.row(y) + 4 * (w - 1));
    }
    auto borderPixels = static_cast<std::uint32_t>(2 * w + 2 * (h - 2));
    const int bR = upperMedian(histogram[0], borderPixels);
    const int bG = upperMedian(histogram[1], borderPixels);
    const int bB = upperMedian(histogram[2], borderPixels);

    // With d the largest channel distance from the background, a = clamp((d − 20) / 60, 0, 1)
    // and A = a × 255; each channel c becomes clamp(c − b × (1 − a), 0, A) and alpha A, both
    // truncated. Up to d = 20 that is all zero, from d = 80 on it is the colour itself with
    // alpha 255: only the few pixels of the ramp between (a glyph's antialiased edge) need the
    // arithmetic.
    const KeyBackground background{bR, bG, bB};
    Bitmap out = Bitmap::rgba(w, h);  // transparent wherever nothing is written below
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.row(y);
        std::uint8_t* o = out.row(y);
        int x = keyedRowSimd(s, o, w, background);
        for (; x < w; ++x) keyPixel(s + 4 * x, o + 4 * x, background);
    }
    return out;
}

bool ItemCapturer::isBlank(const Bitmap& image) {
    if (image.bitsPerPixel != 32 || !isReadable(image, 4)) return false;
    const int alpha = blankTestAlphaByte(image);
    int visible = 0;
    auto sees = [&](const std::uint8_t* pixel) {
        return pixel[alpha] > kVisibleAlpha && ++visible >= kVisiblePixelsNeeded;
    };
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time are checked for any visible one, and only then counted:
        // the answer is the same as stopping at the fourth visible pixel.
        const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFFu << (8 * alpha)));
        const __m128i threshold = _mm_set1_epi8(static_cast<char>(kVisibleAlpha));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= image.width; x += 16) {
            __m128i any = zero;
            for (int k = 0; k < 4; ++k) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (x + 4 * k)));
                any = _mm_or_si128(any, _mm_and_si128(_mm_subs_epu8(v, threshold), alphaBytes));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) continue;
            for (int k = 0; k < 16; ++k)
                if (sees(row + 4 * (x + k))) return false;
        }
#endif
        for (; x < image.width; ++x)
            if (sees(row + 4 * x)) return false;
    }
    return true;
}

std::optional<bool> ItemCapturer::glyphsAreLight(const std::vector<Image>& images) {
    if (images.empty()) return std::nullopt;
    int samples = 0;
    double luminance = 0;
    std::size_t considered = std::min(images.size(), ItemCapturer::kGlyphImagesConsidered);
    for (std::size_t i = 0; i < considered; ++i) {
        const auto& bitmap = images[i].bitmap;
        if (!bitmap || bitmap->bitsPerPixel != 32 || !isReadable(*bitmap, 4)) continue;
        const Channels c = glyphTestChannels(*bitmap);
        auto sample = [&](const std::uint8_t* p) {
            int a = p[c.a];
            if (a < kOpaqueAlpha) return;
            ++samples;
            // Luminance of the colour without its premultiplied alpha, 0 to 1.
            luminance += (0.299 * p[c.r] + 0.587 * p[c.g] + 0.114 * p[c.b]) / a;
        };
        // One pixel in four: every second pixel of every second row, in order.
        for (int y = 0; y < bitmap->height; y += 2) {
            const std::uint8_t* row = bitmap->row(y);
            int x = 0;
#if defined(__SSE2__)
            // Runs of pixels are skipped while none of their samples is opaque.
            const std::uint32_t alphaOfSample = 0xFFu << (8 * c.a);
            const __m128i sampleAlpha = _mm_setr_epi32(static_cast<int>(alphaOfSample), 0,
                                                       static_cast<int>(alphaOfSample), 0);
            const __m128i belowOpaque = _mm_set1_epi8(static_cast<char>(kOpaqueAlpha - 1));
            const __m128i zero = _mm_setzero_si128();
            auto opaqueSamples = [&](int at) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * at));
                return _mm_and_si128(_mm_subs_epu8(v, belowOpaque), sampleAlpha);
            };
            auto none = [&](__m128i opaque) {
                return _mm_movemask_epi8(_mm_cmpeq_epi8(opaque, zero)) == 0xFFFF;
            };
            for (; x + 16 <= bitmap->width; x += 16) {
                __m128i any = _mm_or_si128(_mm_or_si128(opaqueSamples(x), opaqueSamples(x + 4)),
                                           _mm_or_si128(opaqueSamples(x + 8), opaqueSamples(x + 12)));
                if (none(any)) continue;
                for (int k = 0; k < 16; k += 2) sample(row + 4 * (x + k));
            }
            for (; x + 4 <= bitmap->width; x += 4) {
                if (none(opaqueSamples(x))) continue;
                sample(row + 4 * x);
                sample(row + 4 * (x + 2));
            }
#endif
            for (; x < bitmap->width; x += 2) sample(row + 4 * x);
        }
    }
    if (samples < kGlyphSamplesNeeded) return std::nullopt;
    return luminance / samples > kLightGlyphLuminance;
}

}  // namespace kestrune
