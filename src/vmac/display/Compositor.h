// The compositor: draws a scene into the display's pixels at its backing scale, keeping each
// window's own pixels beside them, so that screen capture can read the display, a region of
// it, or one window alone. It keeps what it drew: a new scene is compared with the previous
// one (see Damage.h) and only the rectangles that changed are drawn again.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Image.h"
#include "vmac/display/Damage.h"
#include "vmac/display/Paint.h"
#include "vmac/display/Scene.h"

namespace vmac::display {

// One window as it draws itself, without shadow, transparent outside its shape.
struct Layer {
    base::Rect frame;     // window-server points
    base::Bitmap pixels;  // cairo layout, frame size times the scale
};

// Where a frame's pixels differ from an earlier frame's; everything when the earlier one is
// too old or of another size.
struct FrameDamage {
    bool everything = false;
    std::vector<PixelRect> rects;
};

// What the display showed at one moment. Immutable once made: capture reads it from any thread.
struct Frame {
    base::Size display;
    double scale = 2;
    base::Bitmap pixels;  // the whole display in cairo's layout, without the pointer; empty from composeWindows()
    // Windows and status item windows, by number; a layer that did not change is shared
    // with the frames before.
    std::map<std::uint32_t, std::shared_ptr<const Layer>> windows;
    std::uint64_t serial = 0;  // counts the compositor's frames
    std::optional<base::Point> pointer;
    std::optional<base::Rect> notch;
};

class Compositor {
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Draws the scene. Calls the windows' content views, so it runs where they live (the main
    // thread).
    // Only what changed since the previous scene is drawn again.
    std::shared_ptr<const Frame> compose(const Scene& scene);
    // Brings the pictures of status items and windows up to date without drawing the display,
    // for captures of one window alone: the frame has no pixels, and leaves out frosted windows
    // whose frost must be made first (it reads the display). None when that is the window asked
    // for, or when the display's size, scale or appearance changed: compose() then. Main thread.
    std::shared_ptr<const Frame> composeWindows(const Scene& scene, std::uint32_t windowNumber);
    // Forgets the frames it drew: the next frame is drawn whole, every pixel, from the pictures
    // of windows, items and frosts it keeps while they have not changed.
    void forget();
    // Forgets everything, pictures included: the next frame is drawn as the first one is.
    void forgetAll();
    // Where the last frame differs from the frame of `serial`.
    FrameDamage damageSince(std::uint64_t serial) const;
    // The pixels drawn again for the last frame, for measuring.
    long long pixelsDrawn() const { return pixelsDrawn_; }

    struct Kept;  // what it keeps from the previous frame

private:
    struct Pool;
    cairo_surface_t* wallpaper(const Scene& scene);
    cairo_surface_t* wallpaper_ = nullptr;
    int wallpaperWidth_ = 0, wallpaperHeight_ = 0;
    platform::Appearance wallpaperAppearance_ = platform::Appearance::darkAqua;
    std::unique_ptr<Kept> kept_;
    std::shared_ptr<Pool> pool_;
    long long pixelsDrawn_ = 0;
};

// The whole display in cairo's layout, optionally with the pointer drawn on it.
base::Bitmap screenImage(const Frame& frame, bool withPointer);
// A region of the display (points; all of it when absent), scaled to the output size, as
// premultipliedLast RGBA. Nothing for an empty output or a region off the display.
std::optional<base::Bitmap> captureDisplay(const Frame& frame, std::optional<base::Rect> sourceRect, int width,
                                           int height, bool showsCursor);
// One window alone on a transparent background, scaled to the output size, as RGBA.
std::optional<base::Bitmap> captureWindow(const Frame& frame, std::uint32_t windowNumber, int width, int height);

// The text colour of the menu bar: light on a dark bar, dark on a light one.
RGBA menuBarTextColour(platform::Appearance appearance);

}  // namespace vmac::display
