// The capturer's pixel work over any bitmap: sizes, row strides, bit depths, alpha layouts and
// byte orders as a capture may describe them, with data that may be shorter than it says.
// Keying, the blank test and the glyph test never read outside the data; a keyed image has the
// cut-out's size in premultiplied RGBA.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "overflow/ItemCapturer.h"

namespace {

using base::AlphaInfo;
using base::Bitmap;

// A bitmap whose fields are mostly consistent, so that the pixel loops run; sometimes not.
Bitmap bitmap(FuzzedDataProvider& in) {
    Bitmap b;
    b.width = in.ConsumeIntegralInRange(0, 70);
    b.height = in.ConsumeIntegralInRange(0, 40);
    b.bitsPerPixel = in.ConsumeBool() ? 32 : in.ConsumeBool() ? 24 : in.ConsumeIntegralInRange(0, 64);
    b.alphaInfo = static_cast<AlphaInfo>(in.ConsumeIntegralInRange<std::uint32_t>(0, 8));
    b.littleEndian32 = in.ConsumeBool();
    int bytesPerPixel = b.bitsPerPixel / 8;
    b.bytesPerRow = b.width * bytesPerPixel + in.ConsumeIntegralInRange(0, 8);
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: b.bytesPerRow = in.ConsumeIntegral<int>(); break;      // any stride at all
        case 1: b.width = in.ConsumeIntegral<int>(); break;            // a size the data cannot hold
        case 2: b.height = in.ConsumeIntegral<int>(); break;
        default: break;
    }
    std::size_t wanted = b.width > 0 && b.height > 0 && b.bytesPerRow > 0
                             ? std::min<std::size_t>(std::size_t(b.bytesPerRow) * std::size_t(b.height), 1 << 16)
                             : 0;
    if (in.ConsumeIntegralInRange(0, 7) == 0 && wanted > 0) wanted -= in.ConsumeIntegralInRange<std::size_t>(1, wanted);
    auto bytes = in.ConsumeBytes<std::uint8_t>(wanted);
    b.data.assign(bytes.begin(), bytes.end());
    b.data.resize(wanted, in.ConsumeIntegral<std::uint8_t>());
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrune::ItemCapturer;
    FuzzedDataProvider in(data, size);

    Bitmap first = bitmap(in);
    if (auto keyed = ItemCapturer::keyed(first)) {
        if (keyed->width != first.width || keyed->height != first.height) std::abort();
        if (keyed->bitsPerPixel != 32 || keyed->alphaInfo != AlphaInfo::premultipliedLast) std::abort();
        if (keyed->data.size() < std::size_t(keyed->bytesPerRow) * std::size_t(keyed->height)) std::abort();
        ItemCapturer::isBlank(*keyed);
    }
    ItemCapturer::isBlank(first);

    std::vector<base::Image> images;
    images.push_back(base::Image::fromBitmap(std::move(first), {14, 12}));
    while (in.remaining_bytes() > 0 && images.size() < 10)
        images.push_back(base::Image::fromBitmap(bitmap(in), {14, 12}));
    ItemCapturer::glyphsAreLight(images);
    return 0;
}
