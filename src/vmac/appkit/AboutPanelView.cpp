/*
 * Measures and draws the stacked content of the About panel. fittingSize adds up the same heights
 * that render later steps through, so the two must keep the same gaps, fonts and text width, or
 * the last lines would no longer fit the window. A size passed to setFrameSize replaces the
 * default width when render centres the icon and wraps the text.
 */
#include "vmac/appkit/AboutPanelView.h"

#include <cairo.h>

#include <cmath>

#include "vmac/display/Paint.h"
#include "vmac/display/Text.h"

namespace vmac::appkit {

namespace {

using display::Font;

constexpr double kWidth = 280, kIconSize = 64, kTop = 16, kGap = 8, kMargin = 20;
const Font kNameFont = Font::system(14, base::FontWeight::bold);
const Font kVersionFont = Font::system(11);

}  // namespace

AboutPanelView::AboutPanelView(base::Image icon, platform::AboutPanelOptions options)
    : icon_(std::move(icon)), options_(std::move(options)) {}

std::string AboutPanelView::versionLine() const {
    std::string line = "Version " + options_.applicationVersion;
    if (!options_.version.empty() && options_.version != options_.applicationVersion) line += " (" + options_.version + ")";
    return line;
}

base::Size AboutPanelView::fittingSize() {
    double textWidth = kWidth - 2 * kMargin;
    // The room above the name is 16 + 64 + 8 = 88 points, counted whether or not there is an icon.
    double h = kTop + kIconSize + kGap;
    h += display::measureText(options_.applicationName, kNameFont, textWidth).height + 4;
    h += display::measureText(versionLine(), kVersionFont, textWidth).height + kGap * 2;
    if (!options_.credits.empty())
        h += display::measureText(options_.credits, Font::system(options_.creditsFontSize), textWidth).height;
    return {kWidth, std::ceil(h + kMargin)};
}

void AboutPanelView::render(base::Bitmap& target, base::Point origin, double scale, platform::Appearance appearance) {
    cairo_surface_t* surface = display::surfaceFor(target);
    cairo_t* cr = cairo_create(surface);
    // Moving before scaling keeps origin in the bitmap's own pixels; after cairo_scale the
    // coordinates below are in points.
    cairo_translate(cr, origin.x, origin.y);
    cairo_scale(cr, scale, scale);
    double width = size_.width > 0 ? size_.width : kWidth, textWidth = width - 2 * kMargin;
    bool dark = appearance == platform::Appearance::darkAqua;
    ui::RGBA primary = dark ? ui::RGBA::hex(0xF2F2F2) : ui::RGBA::hex(0x1A1A1A);
    ui::RGBA secondary = primary.withAlpha(0.6);

    double y = kTop;
    // At the default width of 280 the icon starts at (280 - 64) / 2 = 108. Without an icon y still
    // moves on, to agree with fittingSize.
    if (!icon_.isEmpty()) display::drawImage(cr, icon_, {(width - kIconSize) / 2, y, kIconSize, kIconSize}, primary);
    y += kIconSize + kGap;
    display::drawText(cr, options_.applicationName, {kMargin, y}, kNameFont, primary, textWidth, display::Align::center);
    y += display::measureText(options_.applicationName, kNameFont, textWidth).height + 4;
    display::drawText(cr, versionLine(), {kMargin, y}, kVersionFont, secondary, textWidth, display::Align::center);
    y += display::measureText(versionLine(), kVersionFont, textWidth).height + kGap * 2;
    if (!options_.credits.empty())
        display::drawText(cr, options_.credits, {kMargin, y}, Font::system(options_.creditsFontSize), primary,
                          textWidth, display::Align::center);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

}  // namespace vmac::appkit
