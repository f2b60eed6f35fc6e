// A file in the icon cache, as any bytes: decoding never crashes, never allocates more than
// the cache's limits allow, and what decodes is within them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "overflow/ItemCapturer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr auto limits = kestrune::ItemCapturer::kCacheImageLimits;
    std::vector<std::uint8_t> bytes(data, data + size);
    auto bitmap = base::decodePNG(bytes, limits);
    if (!bitmap) return 0;
    if (bitmap->width <= 0 || bitmap->height <= 0 || static_cast<std::uint32_t>(bitmap->width) > limits.maxSide ||
        static_cast<std::uint32_t>(bitmap->height) > limits.maxSide || bitmap->data.size() > limits.maxPixelBytes ||
        bitmap->data.size() != static_cast<std::size_t>(bitmap->bytesPerRow) * bitmap->height)
        std::abort();
    return 0;
}
