#include "vmac/appkit/KitScreenCapture.h"

#include "runtime/Runtime.h"

namespace vmac::appkit {

namespace {

// What one answer of the capture service costs the caller.
constexpr double kContentLatencyMs = 8;
constexpr double kScreenshotLatencyMs = 16;

// The service answers after a while; a caller on the main loop (which should not call it)
// is answered at once rather than stalling the loop.
void spend(double ms) {
    if (!runtime::mainLoop().isMainThread()) runtime::clock().sleepFor(runtime::milliseconds(ms));
}

void fail(platform::CaptureError* error, const std::string& message) {
    if (error) error->message = message;
}

}  // namespace

KitScreenCapture::KitScreenCapture(std::shared_ptr<CaptureSource> source, platform::pid_t caller)
    : source_(std::move(source)), caller_(caller) {}

bool KitScreenCapture::refuse(platform::CaptureError* error) {
    if (source_->screenRecordingAllowed(caller_)) return false;
    fail(error, "The user declined TCCs for application, window, display capture");
    return true;
}

std::optional<platform::ShareableContent> KitScreenCapture::shareableContent(bool, bool onScreenWindowsOnly,
                                                                             platform::CaptureError* error) {
    spend(kContentLatencyMs);
    if (refuse(error)) return std::nullopt;
    platform::ShareableContent content;
    // The virtual desktop has no desktop windows (icons, wallpaper windows): excluding them
    // changes nothing.
    for (const auto& w : source_->windows())
        if (!onScreenWindowsOnly || w.isOnScreen) content.windows.push_back(w);
    base::Size size = source_->displaySize();
    content.displays.push_back({kMainDisplayID, size.width, size.height});
    return content;
}

std::optional<base::Bitmap> KitScreenCapture::captureImage(const platform::ContentFilter& filter,
                                                           const platform::StreamConfiguration& config,
                                                           platform::CaptureError* error) {
    spend(kScreenshotLatencyMs);
    if (refuse(error)) return std::nullopt;
    if (config.width <= 0 || config.height <= 0) {
        fail(error, "The output size is not valid");
        return std::nullopt;
    }
    bool oneWindow = filter.kind == platform::ContentFilter::Kind::desktopIndependentWindow;
    auto frame = oneWindow ? source_->windowFrame(filter.windowID) : source_->frame();
    if (!frame) {  // the asking process ended before the display was drawn for it
        fail(error, "The capture was cancelled");
        return std::nullopt;
    }
    std::optional<base::Bitmap> image;
    if (oneWindow) {
        image = display::captureWindow(*frame, filter.windowID, config.width, config.height);
        if (!image) fail(error, "The window is not available for capture");
    } else {
        if (filter.displayID != kMainDisplayID) {
            fail(error, "The display is not available for capture");
            return std::nullopt;
        }
        image = display::captureDisplay(*frame, config.sourceRect, config.width, config.height, config.showsCursor);
        if (!image) fail(error, "The source rectangle is outside the display");
    }
    return image;
}

std::uint32_t KitScreenCapture::mainDisplayID() { return kMainDisplayID; }

bool KitScreenCapture::preflightAccess() { return source_->screenRecordingAllowed(caller_); }

bool KitScreenCapture::requestAccess() { return source_->requestScreenRecording(caller_); }

}  // namespace vmac::appkit
