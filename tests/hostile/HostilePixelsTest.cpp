// Captures whose description claims more than their data holds: found by fuzzing, where a
// bitmap said to be tens of thousands of pixels on a side made the keying allocate gigabytes.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "overflow/ItemCapturer.h"
#include "support/PngChunks.h"

using kestrune::ItemCapturer;

TEST(HostilePixels, DescriptionsLargerThanTheirDataAreRefusedWithoutTheirBuffer) {
    struct Case { const char* what; int bitsPerPixel; base::AlphaInfo alpha; bool littleEndian; };
    const Case cases[] = {
        {"24-bit",                         24, base::AlphaInfo::none,               false},
        {"32-bit alpha first",             32, base::AlphaInfo::premultipliedFirst, true},
        {"32-bit straight alpha",          32, base::AlphaInfo::last,               false},
        {"32-bit premultiplied RGBA",      32, base::AlphaInfo::premultipliedLast,  false},
    };
    for (const auto& c : cases) {
        base::Bitmap b;
        b.width = 1 << 20;  // a buffer of this size would be four terabytes
        b.height = 1 << 20;
        b.bitsPerPixel = c.bitsPerPixel;
        b.bytesPerRow = b.width * (c.bitsPerPixel / 8);
        b.alphaInfo = c.alpha;
        b.littleEndian32 = c.littleEndian;
        b.data.assign(4096, 0x80);
        EXPECT_FALSE(ItemCapturer::keyed(b)) << c.what;
        EXPECT_FALSE(ItemCapturer::isBlank(b)) << c.what;
        std::vector<base::Image> images{base::Image::fromBitmap(b, {14, 12})};
        EXPECT_FALSE(ItemCapturer::glyphsAreLight(images)) << c.what;
    }
}

namespace {

using testing_support::bigEndian;
using testing_support::pngChunk;

// A 16 × 16 RGBA PNG whose image data is one zlib stream of its rows and then `extra` zero bytes.
std::vector<std::uint8_t> pngWithExtraData(std::size_t extra) {
    const int side = 16;
    std::string ihdr;
    bigEndian(ihdr, side, 4);
    bigEndian(ihdr, side, 4);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string raw(side * (1 + 4 * side) + extra, '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    compressed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    pngChunk(png, "IHDR", ihdr);
    pngChunk(png, "IDAT", compressed);
    pngChunk(png, "IEND", "");
    return {png.begin(), png.end()};
}

// A w × h RGBA image written by libpng with Adam7 interlacing.
std::vector<std::uint8_t> interlacedPng(int w, int h) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0x80);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * w * 4;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep in, png_size_t n) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), in, in + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// An icon-cache file stands for no more work than its image: image data that inflates past
// what the header's rows need is refused, the inflation stopped there, and real images, also
// interlaced ones, still decode.
TEST(HostilePixels, ImageDataInflatingPastItsRowsIsRefused) {
    constexpr auto limits = kestrune::ItemCapturer::kCacheImageLimits;
    struct Case { const char* what; std::vector<std::uint8_t> png; bool decodes; };
    const Case cases[] = {
        {"an item image as the cache writes it", *base::encodePNG(base::Bitmap::rgba(56, 44)), true},
        {"an interlaced image, 9 × 7", interlacedPng(9, 7), true},
        {"an interlaced image, 57 × 22", interlacedPng(57, 22), true},
        {"its rows, exactly", pngWithExtraData(0), true},
        {"its rows, then 64 MB more", pngWithExtraData(64u << 20), false},
        {"its rows, then one byte more", pngWithExtraData(1), false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.png.empty()) << c.what;
        EXPECT_EQ(base::decodePNG(c.png, limits).has_value(), c.decodes) << c.what;
    }
}
