// The screen capture service of the virtual Mac, for one calling process: shareable windows and
// displays, and still images taken from the pixels the compositor drew. Every call is refused
// without the caller's Screen Recording permission.
#pragma once
#include <memory>
#include <vector>

#include "platform/ScreenCapture.h"
#include "platform/Workspace.h"
#include "vmac/display/Compositor.h"

namespace vmac::appkit {

// The one display of the virtual Mac.
inline constexpr std::uint32_t kMainDisplayID = 1;

// What the capture service needs from the machine.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual bool screenRecordingAllowed(platform::pid_t caller) = 0;
    // CGRequestScreenCaptureAccess: asks the user once; the answer comes later, through System
    // Settings. Returns whether access is granted now.
    virtual bool requestScreenRecording(platform::pid_t caller) = 0;
    // Every window of the window server, front to back, window-server coordinates.
    virtual std::vector<platform::SCWindow> windows() = 0;
    // The display as drawn now. Composes on the main loop; callable from any thread. None when
    // the asking process ended before the main loop drew it.
    virtual std::shared_ptr<const display::Frame> frame() = 0;
    // Enough of it to capture one window alone: its picture and the other windows' that are up
    // to date, perhaps without the display's pixels. The same otherwise.
    virtual std::shared_ptr<const display::Frame> windowFrame(std::uint32_t windowNumber) {
        (void)windowNumber;
        return frame();
    }
    virtual base::Size displaySize() = 0;
};

class KitScreenCapture : public platform::ScreenCapture {
public:
    KitScreenCapture(std::shared_ptr<CaptureSource> source, platform::pid_t caller);

    // Both answer on the main loop once the service's latency has passed on the clock.
    void shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, platform::ContentHandler done) override;
    void captureImage(const platform::ContentFilter& filter, const platform::StreamConfiguration& config,
                      platform::ImageHandler done) override;
    std::uint32_t mainDisplayID() override;
    bool preflightAccess() override;
    bool requestAccess() override;

private:
    // What the service answers at the moment its answer is due; main loop.
    static std::optional<platform::ShareableContent> contentNow(CaptureSource& source, platform::pid_t caller,
                                                                bool onScreenWindowsOnly, platform::CaptureError* error);
    static std::optional<base::Bitmap> imageNow(CaptureSource& source, platform::pid_t caller,
                                                const platform::ContentFilter& filter,
                                                const platform::StreamConfiguration& config,
                                                platform::CaptureError* error);
    static bool refuse(CaptureSource& source, platform::pid_t caller, platform::CaptureError* error);
    struct Screenshots;
    std::shared_ptr<CaptureSource> source_;
    platform::pid_t caller_;
    std::shared_ptr<Screenshots> screenshots_;
};

}  // namespace vmac::appkit
