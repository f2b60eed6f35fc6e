// The capturer's pixel work, the hot loops of a capture: keying the menu bar's background out
// of a cut-out, the blank test and the glyph test. Pure functions of their bitmaps, declared
// in ItemCapturer.h; any thread.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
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

struct KeyBackground {
    int r, g, b;
};

constexpr int kTransparentUpTo = static_cast<int>(kKeyNear);
constexpr int kOpaqueFrom = static_cast<int>(kKeyNear + kKeyRamp);

// The ramp's alpha at each distance from the background, as keyPixel computes it: the same
// doubles, without a division per pixel.
struct RampAlpha {
    double a[kOpaqueFrom];
    constexpr RampAlpha() : a{} {
        for (int d = 0; d < kOpaqueFrom; ++d) a[d] = (d - kKeyNear) / kKeyRamp;
    }
};
constexpr RampAlpha kRampAlpha;

// One pixel keyed against the background; transparent (all zero) up to the near distance.
// Never inlined into the wider kernels, whose instruction sets could fuse its multiplications
// and subtractions and so round them differently.
[[gnu::noinline]] void keyPixel(const std::uint8_t* p, std::uint8_t* o, const KeyBackground& b) {
    int d = std::max(std::max(std::abs(p[0] - b.r), std::abs(p[1] - b.g)), std::abs(p[2] - b.b));
    if (d >= kOpaqueFrom) {
        o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
    } else if (d > kTransparentUpTo) {
        double a = std::clamp(kRampAlpha.a[d], 0.0, 1.0);
        double top = a * 255;
        o[0] = static_cast<std::uint8_t>(std::clamp(p[0] - b.r * (1 - a), 0.0, top));
        o[1] = static_cast<std::uint8_t>(std::clamp(p[1] - b.g * (1 - a), 0.0, top));
        o[2] = static_cast<std::uint8_t>(std::clamp(p[2] - b.b * (1 - a), 0.0, top));
        o[3] = static_cast<std::uint8_t>(top);
    } else {
        o[0] = o[1] = o[2] = o[3] = 0;
    }
}

// The pixels of a group whose bit is set in `lanes`, keyed one by one.
inline void keyLanes(unsigned lanes, const std::uint8_t* s, std::uint8_t* o, const KeyBackground& b) {
    for (; lanes; lanes &= lanes - 1) {
        int k = std::countr_zero(lanes);
        keyPixel(s + 4 * k, o + 4 * k, b);
    }
}

// The background as a pixel word, and each threshold in the three colour bytes; the alpha
// byte's threshold is 255, so that the alpha of |pixel − background| never counts.
constexpr std::uint32_t kColourThresholds(int t) {
    auto v = static_cast<std::uint32_t>(t);
    return v | v << 8 | v << 16 | 0xFF000000u;
}
std::uint32_t backgroundWord(const KeyBackground& b) { return static_cast<std::uint32_t>(b.r | b.g << 8 | b.b << 16); }

#if defined(__SSE2__)
// Four pixels at a time: a pixel is opaque when some colour byte of |pixel − background| is at
// least kOpaqueFrom, and in the ramp when some byte is above kTransparentUpTo but none that
// high. Opaque pixels are copied with alpha 255 and the rest written transparent; the ramp's
// pixels are then keyed one by one. Returns how many pixels were done (a multiple of four).
int keyedRowSse2(const std::uint8_t* s, std::uint8_t* o, int w, const KeyBackground& b) {
    const __m128i background = _mm_set1_epi32(static_cast<int>(backgroundWord(b)));
    const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i belowOpaque = _mm_set1_epi32(static_cast<int>(kColourThresholds(kOpaqueFrom - 1)));
    const __m128i near = _mm_set1_epi32(static_cast<int>(kColourThresholds(kTransparentUpTo)));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        __m128i diff = _mm_or_si128(_mm_subs_epu8(v, background), _mm_subs_epu8(background, v));
        __m128i notOpaque = _mm_cmpeq_epi32(_mm_subs_epu8(diff, belowOpaque), zero);
        __m128i transparent = _mm_cmpeq_epi32(_mm_subs_epu8(diff, near), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_andnot_si128(notOpaque, _mm_or_si128(v, alphaByte)));
        if (int lanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(transparent, notOpaque))))
            keyLanes(static_cast<unsigned>(lanes), s + 4 * x, o + 4 * x, b);
    }
    return x;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight pixels at a time, on processors that have AVX2.
struct KeyAvx2 {
    __m256i background, alphaByte, near, rampWidth, zero;
};

// Stores the opaque and transparent pixels of the eight at `s`. Returns the bytes by which
// |pixel − background| exceeds the near distance in the ramp's lanes, zero in the others.
__attribute__((target("avx2"))) inline __m256i keyEightAvx2(const KeyAvx2& k, const std::uint8_t* s, std::uint8_t* o) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    __m256i diff = _mm256_or_si256(_mm256_subs_epu8(v, k.background), _mm256_subs_epu8(k.background, v));
    __m256i beyondNear = _mm256_subs_epu8(diff, k.near);
    __m256i notOpaque = _mm256_cmpeq_epi32(_mm256_subs_epu8(beyondNear, k.rampWidth), k.zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_andnot_si256(notOpaque, _mm256_or_si256(v, k.alphaByte)));
    return _mm256_and_si256(beyondNear, notOpaque);
}

__attribute__((target("avx2"))) inline unsigned rampLanesAvx2(const KeyAvx2& k, __m256i ramp) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(ramp, k.zero))));
}

// Sixteen at a time, with one branch for both groups of eight: most have no ramp pixel.
__attribute__((target("avx2"))) int keyedRowAvx2(const std::uint8_t* s, std::uint8_t* o, int w,
                                                 const KeyBackground& b) {
    const KeyAvx2 k{_mm256_set1_epi32(static_cast<int>(backgroundWord(b))),
                    _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
                    _mm256_set1_epi32(static_cast<int>(kColourThresholds(kTransparentUpTo))),
                    _mm256_set1_epi32(static_cast<int>(kColourThresholds(kOpaqueFrom - 1 - kTransparentUpTo))),
                    _mm256_setzero_si256()};
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256i first = keyEightAvx2(k, s + 4 * x, o + 4 * x);
        __m256i second = keyEightAvx2(k, s + 4 * (x + 8), o + 4 * (x + 8));
        __m256i either = _mm256_or_si256(first, second);
        if (_mm256_testz_si256(either, either)) continue;
        keyLanes(rampLanesAvx2(k, first) | rampLanesAvx2(k, second) << 8, s + 4 * x, o + 4 * x, b);
    }
    for (; x + 8 <= w; x += 8) keyLanes(rampLanesAvx2(k, keyEightAvx2(k, s + 4 * x, o + 4 * x)), s + 4 * x, o + 4 * x, b);
    return x;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels at a time on processors that have AVX-512 (F and BW): the tests give lane
// masks directly.
struct KeyAvx512 {
    __m512i background, alphaByte, near, rampWidth;
};

// Stores the opaque and transparent pixels of the sixteen at `s`; returns the ramp's lanes.
__attribute__((target("avx512f,avx512bw"))) inline unsigned keySixteenAvx512(const KeyAvx512& k, const std::uint8_t* s,
                                                                            std::uint8_t* o) {
    __m512i v = _mm512_loadu_si512(s);
    __m512i diff = _mm512_or_si512(_mm512_subs_epu8(v, k.background), _mm512_subs_epu8(k.background, v));
    __m512i beyondNear = _mm512_subs_epu8(diff, k.near);
    __m512i beyondRamp = _mm512_subs_epu8(beyondNear, k.rampWidth);
    __mmask16 opaque = _mm512_test_epi32_mask(beyondRamp, beyondRamp);
    _mm512_storeu_si512(o, _mm512_maskz_or_epi32(opaque, v, k.alphaByte));
    return _mm512_mask_test_epi32_mask(static_cast<__mmask16>(~opaque), beyondNear, beyondNear);
}

__attribute__((target("avx512f,avx512bw"))) int keyedRowAvx512(const std::uint8_t* s, std::uint8_t* o, int w,
                                                              const KeyBackground& b) {
    const KeyAvx512 k{_mm512_set1_epi32(static_cast<int>(backgroundWord(b))),
                      _mm512_set1_epi32(static_cast<int>(0xFF000000u)),
                      _mm512_set1_epi32(static_cast<int>(kColourThresholds(kTransparentUpTo))),
                      _mm512_set1_epi32(static_cast<int>(kColourThresholds(kOpaqueFrom - 1 - kTransparentUpTo)))};
    int x = 0;
    for (; x + 16 <= w; x += 16)
        if (unsigned lanes = keySixteenAvx512(k, s + 4 * x, o + 4 * x)) keyLanes(lanes, s + 4 * x, o + 4 * x, b);
    return x;
}
#endif

// The widest of the above the processor has, for a row; returns how many pixels it did. The
// last pixels of a row are done as the last whole group, overlapping the one before: keying a
// pixel again writes what it wrote the first time.
int keyedRowSimd(const std::uint8_t* s, std::uint8_t* o, int w, const KeyBackground& b) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (avx512 && w >= 16) {
        int done = keyedRowAvx512(s, o, w, b);
        if (done < w) keyedRowAvx512(s + 4 * (w - 16), o + 4 * (w - 16), 16, b);
        return w;
    }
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

// The pixels of the outer border, one after another, into `to` (room for 2 × (w + h − 2)).
void gatherBorder(const Bitmap& src, std::uint32_t* to) {
    const int w = src.width, h = src.height;
    std::memcpy(to, src.row(0), 4 * static_cast<std::size_t>(w));
    std::memcpy(to + w, src.row(h - 1), 4 * static_cast<std::size_t>(w));
    to += 2 * w;
    for (int y = 1; y < h - 1; ++y) {
        std::memcpy(to++, src.row(y), 4);
        std::memcpy(to++, src.row(y) + 4 * (w - 1), 4);
    }
}

// Per colour channel, how many of the first `n` pixels have that byte at most the
// threshold's byte for it. The pixels after the n-th up to a multiple of four must have all
// their bytes 255 (counted only for a threshold of 255).
std::array<std::uint32_t, 3> countAtMost(const std::uint32_t* pixels, std::size_t n, const std::array<int, 3>& at) {
    std::array<std::uint32_t, 3> counts{};
    std::size_t i = 0;
#if defined(__SSE2__)
    const auto word = static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | 0xFF000000u;
    const __m128i threshold = _mm_set1_epi32(static_cast<int>(word));
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i total[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    while (i < n) {
        // Byte counters, emptied into the totals before they can overflow.
        __m128i ticks = _mm_setzero_si128();
        for (int k = 0; k < 255 && i < n; ++k, i += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
            ticks = _mm_sub_epi8(ticks, _mm_cmpeq_epi8(_mm_max_epu8(v, threshold), threshold));
        }
        for (int c = 0; c < 3; ++c)
            total[c] = _mm_add_epi32(total[c], _mm_and_si128(_mm_srli_epi32(ticks, 8 * c), lowByte));
    }
    for (int c = 0; c < 3; ++c) {
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total[c]);
        counts[c] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        // The padding's bytes are 255: at most a threshold of 255 only.
        if (at[c] == 255) counts[c] = static_cast<std::uint32_t>(n);
    }
#endif
    for (; i < n; ++i)
        for (int c = 0; c < 3; ++c) counts[c] += ((pixels[i] >> (8 * c)) & 0xFF) <= static_cast<std::uint32_t>(at[c]);
    return counts;
}

// The background behind a cut-out: the per-channel upper median (element count / 2 of the
// sorted values) of its outer border. Found by halving, per channel, the range between the
// border's least and greatest value: the median is the least value that more than half the
// border is at most.
KeyBackground borderMedian(const Bitmap& src) {
    // The border's pixels with room after them for a whole last group of four; on the stack
    // for the cut-outs of a menu bar.
    const std::size_t n = 2 * (static_cast<std::size_t>(src.width) + src.height - 2);
    std::array<std::uint32_t, 1024> nearby;
    std::vector<std::uint32_t> far;
    if (n + 3 > nearby.size()) far.resize(n + 3);
    const std::span<std::uint32_t> border(far.empty() ? nearby.data() : far.data(), n + 3);
    gatherBorder(src, border.data());
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    std::size_t i = 0;
#if defined(__SSE2__)
    // The least and greatest byte of each position over four pixels at a time; the padding
    // holds the first pixel again meanwhile.
    std::fill(border.begin() + static_cast<std::ptrdiff_t>(n), border.end(), border[0]);
    __m128i least = _mm_set1_epi8(static_cast<char>(0xFF)), greatest = _mm_setzero_si128();
    for (; i < n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(border.data() + i));
        least = _mm_min_epu8(least, v);
        greatest = _mm_max_epu8(greatest, v);
    }
    alignas(16) std::uint8_t lows[16], highs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), least);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), greatest);
    for (int k = 0; k < 16; ++k) {
        if (k % 4 == 3) continue;
        lo[k % 4] = std::min<int>(lo[k % 4], lows[k]);
        hi[k % 4] = std::max<int>(hi[k % 4], highs[k]);
    }
#endif
    for (; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            int v = static_cast<int>((border[i] >> (8 * c)) & 0xFF);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    std::fill(border.begin() + static_cast<std::ptrdiff_t>(n), border.end(), 0xFFFFFFFFu);
    while (lo != hi) {
        std::array<int, 3> mid;
        for (int c = 0; c < 3; ++c) mid[c] = (lo[c] + hi[c]) / 2;
        auto counts = countAtMost(border.data(), n, mid);
        for (int c = 0; c < 3; ++c) {
            if (lo[c] == hi[c]) continue;
            if (counts[c] > n / 2) hi[c] = mid[c];
            else lo[c] = mid[c] + 1;
        }
    }
    return {lo[0], lo[1], lo[2]};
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

    // With d the largest channel distance from the background, a = clamp((d − 20) / 60, 0, 1)
    // and A = a × 255; each channel c becomes clamp(c − b × (1 − a), 0, A) and alpha A, both
    // truncated. Up to d = 20 that is all zero, from d = 80 on it is the colour itself with
    // alpha 255: only the few pixels of the ramp between (a glyph's antialiased edge) need the
    // arithmetic.
    const KeyBackground background = borderMedian(src);
    Bitmap out = Bitmap::unsetRGBA(w, h);  // every pixel of every row is written below
    // Where rows follow one another without a gap (a cut-out's copy, a converted bitmap), many
    // rows are keyed as one: a row's start and end cost as much as its pixels.
    constexpr int kRunPixels = 1 << 20;
    const int rowsPerRun = src.bytesPerRow == out.bytesPerRow ? std::max(1, kRunPixels / w) : 1;
    for (int y = 0; y < h; y += rowsPerRun) {
        const int n = std::min(rowsPerRun, h - y) * w;
        const std::uint8_t* s = src.row(y);
        std::uint8_t* o = out.row(y);
        int x = keyedRowSimd(s, o, n, background);
        for (; x < n; ++x) keyPixel(s + 4 * x, o + 4 * x, background);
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
