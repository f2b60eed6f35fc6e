/*
 * Shrinks an image of four-byte pixels by averaging blocks of source pixels, and can redo just the
 * part that changed. The constructor works out which source columns and rows each output pixel
 * covers; reach() searches those spans to turn a source rectangle into an output one, and update()
 * averages the blocks inside it. The output bitmap lives between calls, so pixels outside the
 * updated rectangle keep their earlier values.
 */
#include "viewer/Downscale.h"

#include <algorithm>
#include <cstdint>

namespace viewer {

using vmac::display::PixelRect;

// The sizes are clamped to 1 or more before spans() divides by them, which relies on the header
// declaring the members in this order.
Downscaler::Downscaler(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(std::max(1, sourceWidth)),
      sourceHeight_(std::max(1, sourceHeight)),
      width_(std::clamp(width, 1, sourceWidth_)),
      height_(std::clamp(height, 1, sourceHeight_)),
      columns_(spans(sourceWidth_, width_)),
      rows_(spans(sourceHeight_, height_)) {
    out_.width = width_;
    out_.height = height_;
    out_.bytesPerRow = width_ * 4;
    out_.alphaInfo = base::AlphaInfo::premultipliedFirst;
    out_.littleEndian32 = true;
    out_.data.assign(std::size_t(out_.bytesPerRow) * height_, 0);
}

// Output pixel i covers source pixels [i·s/o, (i+1)·s/o), widened to whole pixels.
std::vector<Downscaler::Span> Downscaler::spans(int source, int out) {
    std::vector<Span> result(out);
    for (int i = 0; i < out; ++i) {
        long long from = (long long)i * source / out;
        // Rounded up where `from` is rounded down, so neighbours may share a pixel: 5 source
        // pixels into 3 give [0,2), [1,4) and [3,5).
        long long to = ((long long)(i + 1) * source + out - 1) / out;
        result[i] = {int(from), int(std::max(from + 1, std::min<long long>(to, source)))};
    }
    return result;
}

// Both searches need span starts and ends that never decrease. With 5 pixels into 3, source
// columns [1,2) reach output columns [0,2).
PixelRect Downscaler::reach(const PixelRect& s) const {
    auto first = [](const std::vector<Span>& spans, int from) {
        // The first output pixel whose span ends after `from`.
        auto it = std::partition_point(spans.begin(), spans.end(), [&](const Span& x) { return x.to <= from; });
        return int(it - spans.begin());
    };
    auto last = [](const std::vector<Span>& spans, int to) {
        // One past the last output pixel whose span starts before `to`.
        auto it = std::partition_point(spans.begin(), spans.end(), [&](const Span& x) { return x.from < to; });
        return int(it - spans.begin());
    };
    PixelRect c = s.clippedTo(sourceWidth_, sourceHeight_);
    if (c.isEmpty()) return {};
    return PixelRect{first(columns_, c.x0), first(rows_, c.y0), last(columns_, c.x1), last(rows_, c.y1)}.clippedTo(
        width_, height_);
}

PixelRect Downscaler::update(const base::Bitmap& source, const PixelRect& sourceRect) {
    PixelRect r = reach(sourceRect);
    // The spans index rows and columns of one source size, so another size is turned away with the
    // output untouched.
    if (r.isEmpty() || source.width != sourceWidth_ || source.height != sourceHeight_) return {};
    // Sums of each column's span, one output row at a time.
    std::vector<std::uint32_t> sums(std::size_t(r.x1 - r.x0) * 4);
    for (int y = r.y0; y < r.y1; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const Span& rowSpan = rows_[y];
        for (int sy = rowSpan.from; sy < rowSpan.to; ++sy) {
            const std::uint8_t* line = source.row(sy);
            for (int x = r.x0; x < r.x1; ++x) {
                std::uint32_t* sum = &sums[std::size_t(x - r.x0) * 4];
                const Span& col = columns_[x];
                for (int sx = col.from; sx < col.to; ++sx) {
                    const std::uint8_t* p = line + std::size_t(sx) * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
        }
        std::uint8_t* outLine = out_.row(y);
        for (int x = r.x0; x < r.x1; ++x) {
            std::uint32_t count = std::uint32_t(columns_[x].to - columns_[x].from) * (rowSpan.to - rowSpan.from);
            const std::uint32_t* sum = &sums[std::size_t(x - r.x0) * 4];
            std::uint8_t* q = outLine + std::size_t(x) * 4;
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            for (int c = 0; c < 4; ++c) q[c] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    return r;
}

}  // namespace viewer
