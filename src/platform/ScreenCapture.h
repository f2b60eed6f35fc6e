// Screen capture and the Screen Recording permission. The service answers later, through a
// completion handler, as ScreenCaptureKit does: no thread of the caller waits meanwhile.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Image.h"

namespace platform {

struct SCWindow {
    std::uint32_t windowID = 0;
    base::Rect frame;  // window-server coordinates
    bool isOnScreen = false;
};

struct SCDisplay {
    std::uint32_t displayID = 0;
    double width = 0, height = 0;  // points
};

struct ShareableContent {
    std::vector<SCWindow> windows;
    std::vector<SCDisplay> displays;
};

// What to capture: one window alone on a transparent background, or a display.
struct ContentFilter {
    enum class Kind { desktopIndependentWindow, display } kind = Kind::display;
    std::uint32_t windowID = 0;
    std::uint32_t displayID = 0;
};

struct StreamConfiguration {
    int width = 0, height = 0;           // output pixels
    std::optional<base::Rect> sourceRect;  // display points
    bool showsCursor = true;
    bool ignoreShadowsSingleWindow = false;
    bool ignoreShadowsDisplay = false;
    int captureResolution = 0;  // 1: best
};

struct CaptureError {
    std::string message;
};

// Each handler is called once, on a thread of the service's choosing, with the answer or with
// nothing and why. A handler whose process ended meanwhile may never be called, and is dropped.
using ContentHandler = std::function<void(std::optional<ShareableContent>, CaptureError)>;
using ImageHandler = std::function<void(std::optional<base::Bitmap>, CaptureError)>;

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:.
    // Fails without the Screen Recording permission.
    virtual void shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ContentHandler done) = 0;
    // SCScreenshotManager's captureImageWithFilter:configuration:completionHandler:.
    virtual void captureImage(const ContentFilter& filter, const StreamConfiguration& config, ImageHandler done) = 0;
    virtual std::uint32_t mainDisplayID() = 0;
    // CGPreflightScreenCaptureAccess and CGRequestScreenCaptureAccess.
    virtual bool preflightAccess() = 0;
    virtual bool requestAccess() = 0;
};

}  // namespace platform
