// Captures whose description claims more than their data holds: found by fuzzing, where a
// bitmap said to be tens of thousands of pixels on a side made the keying allocate gigabytes.
#include <gtest/gtest.h>

#include "overflow/ItemCapturer.h"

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
