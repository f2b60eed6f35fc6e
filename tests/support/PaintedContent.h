// Windows of a scene for the display's tests: content that keeps the size it is given, takes no
// events, has no tooltip, counts how often it is drawn, and draws what `paint` draws (in points,
// from its top left) into the window's bitmap; and a titled window that shows it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <cairo.h>

#include "platform/AppKit.h"
#include "vmac/display/Layout.h"
#include "vmac/display/Paint.h"
#include "vmac/display/Scene.h"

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

// A titled window at `frame` (window-server coordinates), its content sized to the frame below
// the title bar.
inline vmac::SceneWindow titledWindow(std::uint32_t number, base::Rect frame, std::string title,
                                      std::shared_ptr<platform::ContentView> content) {
    vmac::SceneWindow w;
    w.windowNumber = number;
    w.frame = frame;
    w.titled = true;
    w.title = std::move(title);
    content->setFrameSize({frame.width(), frame.height() - vmac::display::kTitleBarHeight});
    w.content = std::move(content);
    return w;
}

}  // namespace testing_support
