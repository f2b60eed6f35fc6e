// A window's content for the display's tests: it keeps the size it is given, takes no events,
// has no tooltip, counts how often it is drawn, and draws what `paint` draws (in points, from its
// top left) into the window's bitmap.
#pragma once
#include <optional>
#include <string>

#include <cairo.h>

#include "platform/AppKit.h"
#include "vmac/display/Paint.h"

namespace testing_support {

class PaintedContent : public platform::ContentView {
public:
    base::Size fittingSize() override { return size_; }
    void setFrameSize(base::Size size) override { size_ = size; }
    void render(base::Bitmap& target, base::Point origin, double scale, platform::Appearance) override {
        ++renders;
        cairo_surface_t* s = vmac::display::surfaceFor(target);
        cairo_t* cr = cairo_create(s);
        cairo_translate(cr, origin.x, origin.y);
        cairo_scale(cr, scale, scale);
        paint(cr, size_);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    bool mouseEvent(const platform::ViewMouseEvent&) override { return false; }
    bool keyEvent(const platform::ViewKeyEvent&) override { return false; }
    std::optional<std::string> tooltipAt(base::Point) override { return std::nullopt; }
    int renders = 0;

protected:
    virtual void paint(cairo_t* cr, base::Size size) = 0;

private:
    base::Size size_{100, 100};
};

}  // namespace testing_support
