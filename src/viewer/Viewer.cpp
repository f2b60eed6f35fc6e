#include "viewer/Viewer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/Image.h"
#include "runtime/Runtime.h"
#include "viewer/ControlFolder.h"
#include "viewer/Downscale.h"
#include "viewer/InputTranslator.h"
#include "viewer/VideoDriver.h"
#include "viewer/Viewport.h"
#include "vmac/Machine.h"
#include "vmac/display/Display.h"

namespace viewer {

namespace {

// The window sleeps until input arrives or the main loop runs something: only work on the
// loop (a post, a timer, an input) changes what the display shows. The display is then looked
// at, and drawn where it changed, at most once a frame.
constexpr runtime::Duration kFrameInterval{16'666'667};  // a 60th of a second
// How often the control folder is looked at for a script, while there is one.
constexpr runtime::Duration kControlInterval{83'333'333};
// A relaunch ends one Kestrune and starts the next; only this long without any counts as quit.
constexpr double kQuitGraceSeconds = 1.0;
// The part of the screen's usable area the window may take, leaving room for its frame.
constexpr double kScreenShare = 0.94;

// Video drivers whose wait for events sleeps until one comes (or another thread pushes one);
// with the others SDL would look every millisecond, and they bring no input of their own.
bool driverWaitsForEvents() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    for (const char* waits : {"x11", "wayland", "windows", "cocoa"})
        if (std::strcmp(driver, waits) == 0) return true;
    return false;
}

class ViewerWindow : public runtime::RunLoop::Waiter {
public:
    ViewerWindow(vmac::Machine& machine, vmac::Display& display, const ViewerOptions& options, ScriptRunner run)
        : machine_(machine), display_(display), options_(options), runScript_(std::move(run)) {}
    ~ViewerWindow() override;

    base::Expected<void> open();
    bool quit() const { return quit_; }

    // The main loop's wait while the window is open: the window's input, or a wake.
    void wait(std::optional<runtime::TimePoint> until) override;
    void wake() override;

private:
    // Input, then what it changed on the next look.
    void tick();
    // When the window has something to do of its own: look at the display, the control folder,
    // Kestrune gone. None: nothing until input or work on the loop.
    std::optional<runtime::TimePoint> dutyAt() const;
    void doDuties();
    // Sleeps until an event comes, a wake, or `until`. An input event is taken up by tick() on
    // the loop.
    void waitForEvent(std::optional<runtime::TimePoint> until);
    void postTick();
    // Whether any input arrived.
    bool takeInput();
    // Without a window manager nothing holds the window to its minimum size: the viewer does.
    void keepMinimumSize();
    void watchKestrune();
    void serveControl();
    // Whether the window was drawn: some part of the display changed, or the window needed it.
    bool draw();
    base::Expected<void> writeWindowShot(const std::string& path);
    // Makes the texture fit the window's output: the display's backing size, or an area-filtered
    // copy of the size it is shown at when that is smaller. Whether it was made anew.
    bool fitTexture(const base::Bitmap& px);
    // Copies the damaged part of the display into the texture.
    void upload(const base::Bitmap& px, const vmac::display::FrameDamage& damage);
    // Draws the texture scaled to fit, centred on black; the output's size in pixels.
    SDL_Point renderTexture();

    vmac::Machine& machine_;
    vmac::Display& display_;
    ViewerOptions options_;
    ScriptRunner runScript_;
    std::optional<ControlFolder> control_;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    std::optional<Downscaler> downscaler_;  // while the window shows the display smaller
    std::optional<std::uint64_t> shownSerial_;  // the frame the texture holds
    bool needsPresent_ = true;  // the window must be drawn again (exposed, resized)
    InputTranslator input_;
    base::Size points_;

    bool serving_ = false;
    bool quit_ = false;
    std::optional<runtime::TimePoint> noKestruneSince_;

    // Looking at the display: the loop's work when it was last looked at, and when.
    std::optional<std::uint64_t> lookedAtWork_;
    runtime::TimePoint lastLook_{};
    runtime::TimePoint lastControl_{};
    bool tickPosted_ = false;
    std::deque<SDL_Event> held_;  // taken while waiting, for tick() to handle first

    // Waking the wait from any thread: an event of the window's own type pushed into SDL's
    // queue, or, with a driver that does not wait, a condition.
    bool sdlWaits_ = false;
    std::uint32_t wakeEvent_ = 0;
    std::atomic<bool> wakeQueued_{false};
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool woken_ = false;
};

ViewerWindow::~ViewerWindow() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

base::Expected<void> ViewerWindow::open() {
    using Opened = base::Expected<void>;
    if (!options_.controlFolder.empty()) {
        auto folder = ControlFolder::open(options_.controlFolder);
        if (!folder) return Opened::failure(folder.error());
        control_ = *std::move(folder);
    }
    if (auto video = startVideo(); !video) return Opened::failure("cannot open the viewer window: " + video.error());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

    const auto& d = machine_.scenario().display;
    points_ = {d.width, d.height};
    SDL_Rect usable{0, 0, 0, 0};
    base::Size room{d.width * d.scale, d.height * d.scale};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        room = {usable.w * kScreenShare, usable.h * kScreenShare};
    base::Size size = windowSizeFor(points_, d.scale, room);

    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               int(size.width), int(size.height), SDL_WINDOW_RESIZABLE);
    if (!window_) return Opened::failure(std::string("cannot open the viewer window: ") + SDL_GetError());
    base::Size least = minimumWindowSize(points_, room);
    SDL_SetWindowMinimumSize(window_, int(least.width), int(least.height));
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return Opened::failure(std::string("cannot draw in the viewer window: ") + SDL_GetError());
    // Typed text comes as the keyboard layout makes it (dead keys, compose, input methods).
    SDL_StartTextInput();
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == std::uint32_t(-1))
        return Opened::failure(std::string("cannot open the viewer window: ") + SDL_GetError());
    sdlWaits_ = driverWaitsForEvents();
    return {};
}

void ViewerWindow::tick() {
    tickPosted_ = false;
    if (quit_) return;
    takeInput();
    if (quit_) return;
    watchKestrune();
}

void ViewerWindow::postTick() {
    if (tickPosted_) return;
    tickPosted_ = true;
    runtime::Context::Scope scope(machine_.systemContext());
    machine_.runtime().loop.post([this] { tick(); });
}

std::optional<runtime::TimePoint> ViewerWindow::dutyAt() const {
    std::optional<runtime::TimePoint> at;
    auto sooner = [&at](runtime::TimePoint t) {
        if (!at || t < *at) at = t;
    };
    if (needsPresent_ || lookedAtWork_ != machine_.runtime().loop.workDone()) sooner(lastLook_ + kFrameInterval);
    if (control_ && !serving_) sooner(lastControl_ + kControlInterval);
    if (noKestruneSince_) sooner(*noKestruneSince_ + runtime::seconds(kQuitGraceSeconds));
    return at;
}

void ViewerWindow::doDuties() {
    runtime::Context::Scope scope(machine_.systemContext());
    auto now = machine_.runtime().clock.now();
    watchKestrune();
    if (quit_) return;
    if (control_ && !serving_ && now >= lastControl_ + kControlInterval) {
        lastControl_ = now;
        serveControl();
        if (quit_) return;
    }
    auto& loop = machine_.runtime().loop;
    if ((needsPresent_ || lookedAtWork_ != loop.workDone()) && now >= lastLook_ + kFrameInterval) {
        lastLook_ = now;
        // Work the drawing itself makes (a view asking to be drawn again) is looked at next time.
        lookedAtWork_ = loop.workDone();
        draw();
    }
}

void ViewerWindow::wait(std::optional<runtime::TimePoint> until) {
    if (quit_) return;
    auto now = machine_.runtime().clock.now();
    if (auto duty = dutyAt()) {
        if (*duty <= now) {
            doDuties();
            return;  // the loop looks for what they posted before waiting again
        }
        if (!until || *duty < *until) until = duty;
    }
    waitForEvent(until);
}

void ViewerWindow::waitForEvent(std::optional<runtime::TimePoint> until) {
    auto left = [&]() -> int {
        if (!until) return -1;
        auto d = *until - machine_.runtime().clock.now();
        if (d <= runtime::Duration(0)) return 0;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
        return int(std::min<long long>(ms, INT_MAX));
    };
    if (sdlWaits_) {
        SDL_Event event;
        int timeout = left();
        if (!(timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout))) return;
        if (event.type == wakeEvent_) {
            wakeQueued_ = false;
            return;
        }
        held_.push_back(event);
        postTick();
        return;
    }
    // A driver without input of its own: what it queued (the window shown, exposed) is taken
    // up at once, and otherwise only a wake or the time ends the wait.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        postTick();
        return;
    }
    std::unique_lock lock(wakeMutex_);
    int timeout = left();
    auto woken = [this] { return woken_; };
    if (timeout < 0) wakeCondition_.wait(lock, woken);
    else wakeCondition_.wait_for(lock, std::chrono::milliseconds(timeout), woken);
    woken_ = false;
}

void ViewerWindow::wake() {
    if (!sdlWaits_) {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
        wakeCondition_.notify_one();
        return;
    }
    if (wakeQueued_.exchange(true)) return;
    SDL_Event event{};
    event.type = wakeEvent_;
    if (SDL_PushEvent(&event) != 1) wakeQueued_ = false;
}

// Input goes to the machine as a person's; an event may open a menu or an alert whose own
// run of the loop calls tick() again before it returns.
bool ViewerWindow::takeInput() {
    bool any = false;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    input_.setViewport(Viewport(points_, {double(w), double(h)}));
    SDL_Event event;
    auto next = [this, &event] {
        if (held_.empty()) return SDL_PollEvent(&event) == 1;
        event = held_.front();
        held_.pop_front();
        return true;
    };
    while (!quit_ && next()) {
        if (event.type == wakeEvent_) {
            wakeQueued_ = false;
            continue;
        }
        any = true;
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            quit_ = true;
            break;
        }
        if (event.type == SDL_WINDOWEVENT) needsPresent_ = true;  // exposed, resized, shown, …
        if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
            // The texture may be lost: it is made again and all of the display uploaded.
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = nullptr;
            needsPresent_ = true;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) keepMinimumSize();
        // A key event carries the modifiers held when it happened; the state SDL keeps is already
        // that of the last event polled, which for a fast chord has its modifiers released.
        bool isKey = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
        auto modifiers = isKey ? event.key.keysym.mod : static_cast<std::uint16_t>(SDL_GetModState());
        for (const auto& e : input_.translate(event, modifiers))
            machine_.eventRouter().userEvent(e);
    }
    for (const auto& e : input_.flush()) machine_.eventRouter().userEvent(e);
    if (quit_) machine_.runtime().loop.stop();
    return any;
}

void ViewerWindow::keepMinimumSize() {
    int w = 0, h = 0, least = 0, leastHeight = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowMinimumSize(window_, &least, &leastHeight);
    if (w < least || h < leastHeight) SDL_SetWindowSize(window_, std::max(w, least), std::max(h, leastHeight));
}

void ViewerWindow::watchKestrune() {
    auto now = machine_.runtime().clock.now();
    if (machine_.processTable().currentGuest()) {
        noKestruneSince_.reset();
        return;
    }
    if (!noKestruneSince_) noKestruneSince_ = now;
    if (now - *noKestruneSince_ < runtime::seconds(kQuitGraceSeconds)) return;
    std::cout << "Kestrune quit; the viewer closes\n";
    quit_ = true;
    machine_.runtime().loop.stop();
}

void ViewerWindow::serveControl() {
    auto request = control_->takeRequest();
    if (!request) return;
    serving_ = true;
    std::ostringstream reply;
    std::istringstream lines(*request);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string shot = "window-shot ";
        if (line.rfind(shot, 0) == 0) {
            std::string path = line.substr(shot.size());
            if (auto written = writeWindowShot(path); !written)
                reply << "error: window-shot: cannot write " << path << ": " << written.error() << "\n";
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        reply << runScript_(line);
    }
    control_->reply(reply.str());
    serving_ = false;
}

bool ViewerWindow::draw() {
    auto frame = display_.composeNow();
    const auto& px = frame->pixels;
    bool fresh = fitTexture(px);
    if (!texture_) return false;
    vmac::display::FrameDamage damage{true, {}};
    if (!fresh && shownSerial_) damage = display_.damageSince(*shownSerial_);
    shownSerial_ = frame->serial;
    if (!damage.everything && damage.rects.empty() && !needsPresent_) return false;
    upload(px, damage);
    renderTexture();
    SDL_RenderPresent(renderer_);
    needsPresent_ = false;
    return true;
}

bool ViewerWindow::fitTexture(const base::Bitmap& px) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    base::Rect dest = Viewport(points_, {double(w), double(h)}).destination();
    int shownWidth = int(dest.width() + 0.5), shownHeight = int(dest.height() + 0.5);
    bool smaller = shownWidth > 0 && shownHeight > 0 && (shownWidth < px.width || shownHeight < px.height);
    int tw = smaller ? shownWidth : px.width, th = smaller ? shownHeight : px.height;
    bool same = texture_ && tw == textureWidth_ && th == textureHeight_ && (!downscaler_ || downscaler_->scales(px));
    if (same) return false;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
    textureWidth_ = tw;
    textureHeight_ = th;
    if (smaller) downscaler_.emplace(px.width, px.height, tw, th);
    else downscaler_.reset();
    shownSerial_.reset();
    return true;
}

void ViewerWindow::upload(const base::Bitmap& px, const vmac::display::FrameDamage& damage) {
    std::vector<vmac::display::PixelRect> rects = damage.rects;
    if (damage.everything) rects = {{0, 0, px.width, px.height}};
    // The display in cairo's layout is SDL's ARGB8888: B, G, R, A bytes on a little-endian host.
    for (const auto& damaged : rects) {
        const base::Bitmap* source = &px;
        vmac::display::PixelRect r = damaged.clippedTo(px.width, px.height);
        if (downscaler_) {
            r = downscaler_->update(px, r);
            source = &downscaler_->pixels();
        }
        if (r.isEmpty()) continue;
        SDL_Rect area{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
        const std::uint8_t* first = source->row(r.y0) + std::size_t(r.x0) * 4;
        SDL_UpdateTexture(texture_, &area, first, source->bytesPerRow);
    }
}

SDL_Point ViewerWindow::renderTexture() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    base::Rect dest = Viewport(points_, {double(w), double(h)}).destination();
    SDL_Rect rect{int(dest.x()), int(dest.y()), int(dest.width() + 0.5), int(dest.height() + 0.5)};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &rect);
    return {w, h};
}

// What the window shows, read back from the renderer after drawing it once more.
base::Expected<void> ViewerWindow::writeWindowShot(const std::string& path) {
    if (!shownSerial_ || !texture_) draw();
    if (!texture_) return base::Expected<void>::failure("the window shows nothing yet");
    auto [w, h] = renderTexture();
    base::Bitmap shot;
    shot.width = w;
    shot.height = h;
    shot.bytesPerRow = w * 4;
    shot.alphaInfo = base::AlphaInfo::premultipliedFirst;
    shot.littleEndian32 = true;
    shot.data.resize(std::size_t(shot.bytesPerRow) * h);
    bool read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot.data.data(),
                                     shot.bytesPerRow) == 0;
    SDL_RenderPresent(renderer_);
    if (!read) return base::Expected<void>::failure(std::string("the window could not be read back: ") + SDL_GetError());
    return base::savePNG(path, shot);
}

}  // namespace

int runViewer(vmac::Machine& machine, vmac::Display& display, const ViewerOptions& options, ScriptRunner runScript) {
    ViewerWindow window(machine, display, options, std::move(runScript));
    if (auto opened = window.open(); !opened) {
        std::cerr << "kestrune: " << opened.error() << "\n";
        return 1;
    }
    auto& loop = machine.runtime().loop;
    loop.setWaiter(&window);
    loop.runUntil([&window] { return window.quit(); });
    loop.setWaiter(nullptr);
    return 0;
}

}  // namespace viewer
