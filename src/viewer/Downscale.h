// The display's pixels made smaller for a window that shows them below their backing size,
// with an area filter: each output pixel is the mean of the source pixels it covers, so thin
// strokes of text fade instead of dropping out as they do when only a few are sampled.
#pragma once
#include <vector>

#include "base/Image.h"
#include "vmac/display/Damage.h"

namespace viewer {

class Downscaler {
public:
    // The output's size; smaller than the source's in both directions, or equal.
    Downscaler(int sourceWidth, int sourceHeight, int width, int height);

    int width() const { return width_; }
    bool scales(const base::Bitmap& source) const { return source.width == sourceWidth_ && source.height == sourceHeight_; }
    int height() const { return height_; }
    const base::Bitmap& pixels() const { return out_; }
    // The output pixels a rectangle of source pixels reaches, clipped to the output.
    vmac::display::PixelRect reach(const vmac::display::PixelRect& source) const;
    // Makes those output pixels again from `source` (cairo layout, the size given above);
    // returns them.
    vmac::display::PixelRect update(const base::Bitmap& source, const vmac::display::PixelRect& sourceRect);

private:
    struct Span {
        int from, to;  // source pixels [from, to)
    };
    static std::vector<Span> spans(int source, int out);

    int sourceWidth_, sourceHeight_, width_, height_;
    std::vector<Span> columns_, rows_;
    base::Bitmap out_;
};

}  // namespace viewer
