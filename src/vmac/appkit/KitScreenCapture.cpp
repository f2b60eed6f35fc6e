#include "vmac/appkit/KitScreenCapture.h"

#include <deque>
#include <mutex>

#include "runtime/Runtime.h"

namespace vmac::appkit {

namespace {

// How long the service takes to answer.
constexpr double kContentLatencyMs = 8;
constexpr double kScreenshotLatencyMs = 16;

void fail(platform::CaptureError* error, const std::string& message) {
    if (error) error->message = message;
}

// The service answers on the main loop once its latency has passed on the machine's clock: a
// timer, so no thread of the caller's waits for it. The timer runs in the caller's process, so
// an answer due to a process that has ended is dropped with it.
void answerAfter(double ms, std::function<void()> answer) {
    runtime::mainLoop().after(runtime::milliseconds(ms), std::move(answer));  // a one-shot timer ends by itself
}

}  // namespace

// Screenshots waiting for their answers, in the order they were asked for. A round of captures
// asks for many windows at the same moment, and one timer answers all that are due when it
// fires: the caller's main loop wakes once for the round, not once a window. Each answer still
// comes when its own latency has passed.
struct KitScreenCapture::Screenshots : std::enable_shared_from_this<Screenshots> {
    struct Due {
        runtime::TimePoint at;
        std::function<void()> answer;
    };
    using Batch = std::deque<Due>;
    std::mutex mutex;
    // The answers not yet given, owned by the timer that gives them: when the caller's process
    // ends, its timer is dropped unrun and the answers with it.
    std::weak_ptr<Batch> waiting;

    void add(double ms, std::function<void()> answer) {
        runtime::TimePoint at = runtime::now() + runtime::milliseconds(ms);
        std::lock_guard lock(mutex);
        if (auto batch = waiting.lock()) {
            batch->push_back({at, std::move(answer)});
            return;
        }
        auto batch = std::make_shared<Batch>();
        batch->push_back({at, std::move(answer)});
        waiting = batch;
        arm(std::move(batch), at);
    }

    // Main loop, in the caller's process.
    void arm(std::shared_ptr<Batch> batch, runtime::TimePoint at) {
        runtime::mainLoop().after(at - runtime::now(), [self = shared_from_this(), batch = std::move(batch)] {
            self->answerDue(batch);
        });
    }

    void answerDue(const std::shared_ptr<Batch>& batch) {
        while (true) {
            std::function<void()> answer;
            {
                std::lock_guard lock(mutex);
                if (batch->empty()) {
                    waiting.reset();  // the next screenshot starts a batch of its own
                    return;
                }
                if (batch->front().at > runtime::now()) {
                    arm(batch, batch->front().at);
                    return;
                }
                answer = std::move(batch->front().answer);
                batch->pop_front();
            }
            answer();
        }
    }
};

KitScreenCapture::KitScreenCapture(std::shared_ptr<CaptureSource> source, platform::pid_t caller)
    : source_(std::move(source)), caller_(caller), screenshots_(std::make_shared<Screenshots>()) {}

bool KitScreenCapture::refuse(CaptureSource& source, platform::pid_t caller, platform::CaptureError* error) {
    if (source.screenRecordingAllowed(caller)) return false;
    fail(error, "The user declined TCCs for application, window, display capture");
    return true;
}

void KitScreenCapture::shareableContent(bool, bool onScreenWindowsOnly, platform::ContentHandler done) {
    answerAfter(kContentLatencyMs, [source = source_, caller = caller_, onScreenWindowsOnly, done = std::move(done)] {
        platform::CaptureError error;
        auto content = contentNow(*source, caller, onScreenWindowsOnly, &error);
        done(std::move(content), std::move(error));
    });
}

void KitScreenCapture::captureImage(const platform::ContentFilter& filter, const platform::StreamConfiguration& config,
                                    platform::ImageHandler done) {
    screenshots_->add(kScreenshotLatencyMs, [source = source_, caller = caller_, filter, config, done = std::move(done)] {
        platform::CaptureError error;
        auto image = imageNow(*source, caller, filter, config, &error);
        done(std::move(image), std::move(error));
    });
}

std::optional<platform::ShareableContent> KitScreenCapture::contentNow(CaptureSource& source, platform::pid_t caller,
                                                                       bool onScreenWindowsOnly,
                                                                       platform::CaptureError* error) {
    if (refuse(source, caller, error)) return std::nullopt;
    platform::ShareableContent content;
    // The virtual desktop has no desktop windows (icons, wallpaper windows): excluding them
    // changes nothing.
    for (const auto& w : source.windows())
        if (!onScreenWindowsOnly || w.isOnScreen) content.windows.push_back(w);
    base::Size size = source.displaySize();
    content.displays.push_back({kMainDisplayID, size.width, size.height});
    return content;
}

std::optional<base::Bitmap> KitScreenCapture::imageNow(CaptureSource& source, platform::pid_t caller,
                                                       const platform::ContentFilter& filter,
                                                       const platform::StreamConfiguration& config,
                                                       platform::CaptureError* error) {
    if (refuse(source, caller, error)) return std::nullopt;
    if (config.width <= 0 || config.height <= 0) {
        fail(error, "The output size is not valid");
        return std::nullopt;
    }
    bool oneWindow = filter.kind == platform::ContentFilter::Kind::desktopIndependentWindow;
    auto frame = oneWindow ? source.windowFrame(filter.windowID) : source.frame();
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
