// Small images for drawing tests: an opaque bitmap of one colour in straight RGBA, and a drawing
// of one filled disc.
#pragma once
#include <cstdint>
#include <memory>

#include "base/Image.h"

namespace testing_support {

inline base::Bitmap opaqueRGBA(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    base::Bitmap bitmap = base::Bitmap::rgba(width, height);
    bitmap.alphaInfo = base::AlphaInfo::last;
    for (std::size_t i = 0; i + 3 < bitmap.data.size(); i += 4) {
        bitmap.data[i] = r;
        bitmap.data[i + 1] = g;
        bitmap.data[i + 2] = b;
        bitmap.data[i + 3] = 255;
    }
    return bitmap;
}

// A drawn image `side` points square, filled edge to edge by a disc.
inline base::Image discDrawing(double side) {
    auto drawing = std::make_shared<base::Drawing>();
    drawing->size = {side, side};
    base::DrawingOp disc{};
    disc.kind = base::DrawingOp::Kind::fillEllipse;
    disc.rect = {0, 0, side, side};
    drawing->ops.push_back(disc);
    base::Image image;
    image.kind = base::ImageKind::drawn;
    image.drawing = drawing;
    return image;
}

}  // namespace testing_support
