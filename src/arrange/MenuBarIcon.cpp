/*
 * Builds the status item images as lists of drawing operations, with no bitmap involved. Each
 * builder fills a Drawing in the image's own point size, where later operations paint over earlier
 * ones, and hands it to an Image marked as drawn and as a template. The two separator images share
 * one builder and differ only in how many chevrons it draws.
 */
#include "arrange/MenuBarIcon.h"

#include <memory>

namespace kestrune::MenuBarIcon {

namespace {
constexpr double kSide = 18;
constexpr double kDotDiameter = 2.2;

base::DrawingOp op(base::DrawingOp::Kind kind) {
    base::DrawingOp o{};
    o.kind = kind;
    return o;
}
}  // namespace

base::Image main() {
    auto drawing = std::make_shared<base::Drawing>();
    drawing->size = {kSide, kSide};

    // The strip.
    auto strip = op(base::DrawingOp::Kind::strokeRoundedRect);
    strip.rect = base::Rect(1.5, 2.0, 15.0, 7.5);
    strip.radiusX = 2.0;
    strip.radiusY = 2.0;
    strip.lineWidth = 1.5;
    drawing->ops.push_back(strip);

    // Three dots inside it, centred on it.
    for (double x : {4.4, 7.9, 11.4}) {
        auto dot = op(base::DrawingOp::Kind::fillEllipse);
        // The rectangle starts at the dot's top left corner, so centring takes off the radius of
        // 1.1: the middle dot's centre is 7.9 + 1.1 = 9.0 across and 4.65 + 1.1 = 5.75 down, the
        // middle of the strip.
        dot.rect = base::Rect(x, 4.65, kDotDiameter, kDotDiameter);
        drawing->ops.push_back(dot);
    }

    // The chevron pointing down below it.
    auto chevron = op(base::DrawingOp::Kind::strokePolyline);
    chevron.points = {{6.0, 12.5}, {9.0, 15.5}, {12.0, 12.5}};
    chevron.lineWidth = 1.6;
    chevron.roundCaps = true;
    chevron.roundJoins = true;
    drawing->ops.push_back(chevron);

    base::Image image;
    image.kind = base::ImageKind::drawn;
    image.size = {kSide, kSide};
    image.isTemplate = true;
    image.drawing = drawing;
    return image;
}

namespace {
base::Image chevrons(int count) {
    constexpr double kWidth = 8, kHeight = 18;
    auto drawing = std::make_shared<base::Drawing>();
    drawing->size = {kWidth, kHeight};
    for (int i = 0; i < count; ++i) {
        // Open ends of the first chevron stand at 8 - 1.5 = 6.5, those of the second 3 points
        // further left at 3.5.
        double right = kWidth - 1.5 - 3.0 * i;
        auto chevron = op(base::DrawingOp::Kind::strokePolyline);
        chevron.points = {{right, 5.0}, {right - 3.5, 9.0}, {right, 13.0}};
        chevron.lineWidth = 1.2;
        chevron.roundCaps = true;
        chevron.roundJoins = true;
        drawing->ops.push_back(chevron);
    }
    base::Image image;
    image.kind = base::ImageKind::drawn;
    image.size = {kWidth, kHeight};
    image.isTemplate = true;
    image.drawing = drawing;
    return image;
}
}  // namespace

base::Image separator() { return chevrons(1); }
base::Image alwaysHiddenSeparator() { return chevrons(2); }

}  // namespace kestrune::MenuBarIcon
