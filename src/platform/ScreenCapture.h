// Screen capture and the Screen Recording permission. The calls block the caller until the
// capture service answers; callers run them off the main thread.
#pragma once
#include <cstdint>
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

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Fails without the Screen Recording permission.
    virtual std::optional<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                                             bool onScreenWindowsOnly,
                                                             CaptureError* error = nullptr) = 0;
    virtual std::optional<base::Bitmap> captureImage(const ContentFilter& filter,
                                                     const StreamConfiguration& config,
                                                     CaptureError* error = nullptr) = 0;
    virtual std::uint32_t mainDisplayID() = 0;
    // CGPreflightScreenCaptureAccess and CGRequestScreenCaptureAccess.
    virtual bool preflightAccess() = 0;
    virtual bool requestAccess() = 0;
};

}  // namespace platform
