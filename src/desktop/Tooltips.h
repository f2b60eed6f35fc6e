// The tooltips of the program's windows on the desktop: once the pointer has rested over a view
// that has one (ContentView::tooltipAt: a picker cell's name and where it is, a control's help),
// its text in a small pop-up window just below the pointer, kept on the screen. It goes at the
// next motion, press or key, and when the window under it hides. Main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Geometry.h"

namespace ui {
class HostingView;
}

namespace desktop {

class Kit;
class KitWindow;

class Tooltips {
public:
    explicit Tooltips(Kit& kit);
    ~Tooltips();

    // The pointer moved to `local` in `window`'s content (its top left the origin), `kitPoint`
    // on the screen; or off every window of the program.
    void pointerMoved(KitWindow* window, base::Point local, base::Point kitPoint);
    void hide();
    // `window` hid: a tooltip over it goes with it.
    void windowHidden(KitWindow& window);
    // The text shown now, if any.
    std::optional<std::string> shown() const;

    static constexpr double kDelaySeconds = 1.0;

private:
    void show(const std::string& text, base::Point kitPoint);

    Kit& kit_;
    // The wait for the pointer to rest is the one scheduled with the latest number; no handle
    // of it is kept (a kept timer would hold the process that scheduled it, which holds the kit).
    std::uint64_t rest_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    KitWindow* over_ = nullptr;  // the window the tooltip is about
    std::optional<std::string> text_;
    std::shared_ptr<ui::HostingView> host_;
    std::shared_ptr<KitWindow> window_;  // made at the first tooltip, then reused
};

}  // namespace desktop
