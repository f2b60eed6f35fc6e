// The virtual Mac's display: what the screen shows, built from the machine (desktop, menu bar,
// status items, item menus) and every guest's application kit (windows, panels, menus, alerts,
// tooltips), drawn by the compositor. It gives each guest the screen capture service and the
// symbol images, and the script driver its `screenshot` command and presses of the controls
// that windows of declarative views show.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/Expected.h"
#include "runtime/Time.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Scene.h"

namespace vmac {

class Machine;
class Driver;
class Guest;

class Display {
public:
    // Serves every guest running now and every one launched later.
    explicit Display(Machine& machine);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // What the screen shows now. Main thread.
    Scene scene();
    // Draws the scene now (only what changed since the last frame). Main thread.
    std::shared_ptr<const display::Frame> composeNow();
    // Draws the scene now whole, by a compositor that kept nothing, leaving the kept frames as
    // they are: what composeNow() must equal. Main thread.
    std::shared_ptr<const display::Frame> composeWhole();
    // The latest frame, drawn at most once per display refresh; from any thread (drawing
    // happens on the main loop). None when the asking process ended before it was drawn.
    std::shared_ptr<const display::Frame> frame();
    // For a capture of one window: the pictures of the windows up to date, without the
    // display's pixels unless that window's picture needs them (a frosted window whose frost
    // must be made) or a frame with them is fresh anyway. Any thread, as frame().
    std::shared_ptr<const display::Frame> windowsFrame(std::uint32_t windowNumber);
    // Where the latest frame differs from the frame of that serial. Main thread.
    display::FrameDamage damageSince(std::uint64_t serial) const { return compositor_.damageSince(serial); }
    // How many frames have been drawn, for measuring.
    int framesDrawn() const { return framesDrawn_; }
    // The whole display with the pointer, as a PNG at the backing scale, or why it could not be
    // written ("cannot write PATH: No such file or directory"). Main thread.
    base::Expected<void> screenshot(const std::string& path);
    // `screenshot FILE`, and `press TEXT` for controls of declarative views in windows.
    void install(Driver& driver);

private:
    struct Source;
    void adopt(Guest& guest);
    // The scene with each window's content drawn inside its own process.
    Scene drawableScene();

    Machine& machine_;
    display::Compositor compositor_;
    std::shared_ptr<Source> source_;
    std::uint64_t observer_ = 0;
    std::mutex frameMutex_;
    std::shared_ptr<const display::Frame> lastFrame_;
    runtime::TimePoint lastFrameTime_{};
    std::shared_ptr<const display::Frame> lastWindows_;  // from composeWindows(), no pixels
    runtime::TimePoint lastWindowsTime_{};
    std::atomic<int> framesDrawn_{0};
};

}  // namespace vmac
