/*
 * Shows the help text under a resting pointer in one small window that is made once and reused.
 * Each motion hides the tooltip and schedules a delayed check on the main loop. hide() raises
 * rest_, so a check that finds another number than it captured gives up, and only the latest wait
 * can show anything.
 */
#include "desktop/Tooltips.h"

#include <algorithm>

#include "desktop/Kit.h"
#include "runtime/Runtime.h"
#include "ui/HostingView.h"

namespace desktop {

namespace {

constexpr double kBelowPointer = 20;  // points from the pointer to the tooltip's top
constexpr double kScreenMargin = 4;
constexpr double kMaxTextWidth = 360;

}  // namespace

Tooltips::Tooltips(Kit& kit) : kit_(kit) {}

Tooltips::~Tooltips() = default;

void Tooltips::pointerMoved(KitWindow* window, base::Point local, base::Point kitPoint) {
    hide();
    over_ = window;
    if (!window || !window->contentView()) return;
    std::weak_ptr<KitWindow> weak = window->shared_from_this();
    std::weak_ptr<bool> alive = alive_;
    runtime::mainLoop().after(runtime::seconds(kDelaySeconds), [this, alive, rest = rest_, weak, local, kitPoint] {
        // The alive test must come first: once the Tooltips is gone, `this` dangles and even
        // reading rest_ would be invalid.
        if (!alive.lock() || rest != rest_) return;
        auto w = weak.lock();
        if (!w || w.get() != over_ || !w->isVisible() || !w->contentView()) return;
        // While a modal session runs, only panels get tooltips.
        if (kit_.isRunningModal() && !w->isPanel()) return;
        if (auto text = w->contentView()->tooltipAt(local); text && !text->empty()) show(*text, kitPoint);
    });
}

void Tooltips::show(const std::string& text, base::Point kitPoint) {
    text_ = text;
    if (!host_) {
        host_ = std::make_shared<ui::HostingView>([this] {
            using namespace ui;
            FlexFrame width;
            width.maxWidth = kMaxTextWidth;
            width.alignment = Alignment::leading;
            return Text(text_.value_or("")).font(Font::caption()).fixedSize(false, true).frame(width).padding(Edge::horizontal, 6).padding(Edge::vertical, 3);
        });
        window_ = std::static_pointer_cast<KitWindow>(
            kit_.makeWindow({0, 0, 10, 10}, platform::NSWindowStyleMaskNonactivatingPanel, /*isPanel=*/true));
        platform::VisualEffect effect;
        effect.borderWidth = 1;
        effect.cornerRadius = 4;
        window_->setContentView(host_, effect);
    }
    // The view's builder reads text_, so the text is set before the rebuild and the size taken
    // after it.
    host_->setNeedsRebuild();
    host_->update();
    base::Size size = host_->fittingSize();
    // Below the pointer, or above it where the screen ends; never past a side.
    base::Rect visible{kitPoint.x, kitPoint.y, 1, 1};
    for (const auto& s : kit_.screens())
        if (s.frame.contains(kitPoint)) visible = s.visibleFrame;
    // The left margin is applied last, so a tooltip wider than the screen keeps its beginning
    // visible.
    double x = std::max(visible.minX() + kScreenMargin,
                        std::min(kitPoint.x, visible.maxX() - kScreenMargin - size.width));
    double top = kitPoint.y - kBelowPointer;
    // y grows upward. With the pointer at 30, a height of 20 and the screen's bottom at 0, top is
    // 10 and the bottom would be -10, so the tooltip goes above, from 34 to 54.
    if (top - size.height < visible.minY() + kScreenMargin) top = kitPoint.y + kScreenMargin + size.height;
    window_->setFrame({x, top - size.height, size.width, size.height}, true);
    window_->orderFrontRegardless();
}

void Tooltips::hide() {
    ++rest_;
    text_.reset();
    if (window_ && window_->isVisible()) window_->orderOut();
}

void Tooltips::windowHidden(KitWindow& window) {
    if (&window == over_) {
        hide();
        over_ = nullptr;
    }
}

std::optional<std::string> Tooltips::shown() const {
    if (!window_ || !window_->isVisible()) return std::nullopt;
    return text_;
}

}  // namespace desktop
