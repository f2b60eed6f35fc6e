/*
 * Crops an image to the smallest rectangle holding all its pixels that are not fully transparent,
 * and shrinks its size to match. Whenever there is nothing to crop or the bitmap cannot be
 * handled, the input comes back unchanged.
 */
#include "arrange/RowImage.h"

#include <algorithm>

namespace kestrune {

namespace {

constexpr int kAlphaChannel = 3;  // in premultiplied R, G, B, A

bool isDrawn(const base::Bitmap& bitmap, int x, int y) {
    std::uint8_t pixel[4];
    base::premultipliedRGBA(bitmap, bitmap.row(y) + static_cast<std::size_t>(x) * (bitmap.bitsPerPixel / 8), pixel);
    return pixel[kAlphaChannel] != 0;
}

}  // namespace

base::Image trimmedTransparentMargins(const base::Image& image) {
    const auto& bitmap = image.bitmap;
    if (!bitmap || bitmap->bitsPerPixel != 32 || bitmap->width <= 0 || bitmap->height <= 0) return image;
    // Rows or data shorter than the dimensions claim would make the scan read past the buffer.
    if (bitmap->bytesPerRow < bitmap->width * 4 ||
        bitmap->data.size() < static_cast<std::size_t>(bitmap->bytesPerRow) * bitmap->height)
        return image;
    // The bounds start inverted so that the first drawn pixel sets all four; `right` stays -1 when
    // the image is wholly transparent.
    int left = bitmap->width, right = -1, top = bitmap->height, bottom = -1;
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x)
            if (isDrawn(*bitmap, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return image;
    const int width = right - left + 1, height = bottom - top + 1;
    if (width == bitmap->width && height == bitmap->height) return image;
    auto cropped = bitmap->cropped(left, top, width, height);
    if (!cropped) return image;
    base::Image out = image;
    // Size and pixels can differ in scale, so the size shrinks in proportion: 40 pixels shown 20
    // wide and cropped to 30 become 15 wide.
    out.size = {image.size.width * width / bitmap->width, image.size.height * height / bitmap->height};
    out.bitmap = std::make_shared<const base::Bitmap>(std::move(*cropped));
    return out;
}

}  // namespace kestrune
