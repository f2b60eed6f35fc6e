/*
 * Shows one privacy pane at a time in a window with a single switch, and keeps that switch tied to
 * the machine's grants. An address goes through `open`, which queues `show` on the main loop;
 * `show` starts the process if needed, builds the view host once and fills `shown_`. While
 * `shown_` has a value the window exists: the window list, the display and the mouse handling each
 * begin with a copy of it. `hide` empties it but keeps the host for the next opening. Code that
 * can run the view builder must not hold `mutex_`, because the builder locks it again through
 * `shown`.
 */
#include "vmac/SystemSettings.h"

#include <cmath>

#include "ui/HostingView.h"
#include "ui/View.h"
#include "vmac/AppIcons.h"
#include "vmac/display/Layout.h"

namespace vmac {

using platform::CGEvent;
using platform::CGEventType;

namespace {

constexpr const char* kScheme = "x-apple.systempreferences:";
constexpr const char* kSecurityPane = "com.apple.preference.security";
constexpr const char* kSwitchSuffix = " switch";
constexpr double kContentWidth = 580;
constexpr double kContentHeight = 132;
// A form's switch sits at the trailing edge of its row: its centre is this far in.
constexpr double kSwitchCentreInset = 16;

std::string paneExplanation(PrivacyPane pane) {
    switch (pane) {
        case PrivacyPane::accessibility: return "Allow the applications below to control your computer.";
        case PrivacyPane::screenRecording:
            return "Allow the applications below to record the contents of your screen and audio.";
    }
    return {};
}

std::string paneSymbol(PrivacyPane pane) {
    return pane == PrivacyPane::accessibility ? "accessibility_new" : "screen_share";
}

// The content view drawn in the machine's own context, wherever the display draws from.
class InContext : public platform::ContentView {
public:
    InContext(std::shared_ptr<ui::HostingView> inner, std::shared_ptr<runtime::Context> context)
        : inner_(std::move(inner)), context_(std::move(context)) {}
    // The scope is a local, so the machine's context stays current until `f` has returned. The
    // plain `auto` return type hands the result back by value.
    template <class F>
    auto in(F&& f) {
        runtime::Context::Scope scope(context_);
        return f();
    }
    base::Size fittingSize() override { return in([&] { return inner_->fittingSize(); }); }
    void setFrameSize(base::Size size) override {
        in([&] { inner_->setFrameSize(size); return 0; });
    }
    void render(base::Bitmap& target, base::Point origin, double scale, platform::Appearance a) override {
        in([&] { inner_->render(target, origin, scale, a); return 0; });
    }
    bool mouseEvent(const platform::ViewMouseEvent& e) override { return in([&] { return inner_->mouseEvent(e); }); }
    bool keyEvent(const platform::ViewKeyEvent& e) override { return in([&] { return inner_->keyEvent(e); }); }
    std::optional<std::string> tooltipAt(base::Point p) override { return in([&] { return inner_->tooltipAt(p); }); }

private:
    // Shared, so a scene still holding this content keeps the host alive for its drawing.
    std::shared_ptr<ui::HostingView> inner_;
    std::shared_ptr<runtime::Context> context_;
};

}  // namespace

// Each part must match exactly, so a further parameter after the anchor, or another letter case,
// gives no pane.
std::optional<PrivacyPane> privacyPaneFor(const std::string& address) {
    const std::string scheme = kScheme;
    // Searching backwards from index 0 can match only at the very start, which makes this a prefix
    // test.
    if (address.rfind(scheme, 0) != 0) return std::nullopt;
    auto query = address.find('?');
    // The scheme is 26 characters long and has no question mark, so `query` is at least 26 and the
    // subtraction cannot wrap. With the security pane's 29 characters the mark is at 55, and
    // `substr(26, 29)` yields the pane.
    if (query == std::string::npos || address.substr(scheme.size(), query - scheme.size()) != kSecurityPane)
        return std::nullopt;
    std::string anchor = address.substr(query + 1);
    if (anchor == "Privacy_Accessibility") return PrivacyPane::accessibility;
    if (anchor == "Privacy_ScreenCapture") return PrivacyPane::screenRecording;
    return std::nullopt;
}

std::string paneTitle(PrivacyPane pane) {
    return pane == PrivacyPane::accessibility ? "Accessibility" : "Screen Recording";
}

// The same words serve as the argument of `setPermission` and in the switch's own comparison in
// `makeHost`, so a change here has to be made there too.
std::string panePermission(PrivacyPane pane) {
    return pane == PrivacyPane::accessibility ? "accessibility" : "screen-recording";
}

SystemSettings::SystemSettings(Neighbours neighbours) : neighbours_(std::move(neighbours)) {
    // The window server keeps this bare pointer and puts it ahead of the layers already
    // registered, so this window is asked about an event before them. The destructor has to take
    // it out again.
    neighbours_.windows.addWindowLayer(this);
    // However the process ends (its window closed, or a script's `quit`), its window goes.
    observer_ = neighbours_.processes.addWorkspaceObserver([this](platform::WorkspaceNotification name,
                                                      const platform::RunningApplication& app) {
        if (name == platform::WorkspaceNotification::didTerminateApplication && app.pid == kPid) hide();
    });
}

SystemSettings::~SystemSettings() {
    // Both callbacks hold `this`, so they are removed before anything they use goes away. Removing
    // the layer also waits for a window list that is still reading the layers' records. The host
    // is then released by hand, inside the machine's context, rather than later with the other
    // members.
    neighbours_.processes.removeWorkspaceObserver(observer_);
    neighbours_.windows.removeWindowLayer(this);
    runtime::Context::Scope scope(neighbours_.systemContext);
    host_.reset();
}

bool SystemSettings::open(const std::string& address) {
    auto pane = privacyPaneFor(address);
    if (!pane) return false;
    // Another process comes forward: after the caller's own event, on the machine's side.
    runtime::Context::Scope scope(neighbours_.systemContext);
    // The pane is captured by value, since the local is gone when the loop runs the task. The
    // `true` that follows means the showing is queued, not that the window is up.
    neighbours_.runtime.loop.post([this, pane = *pane] { show(pane); });
    return true;
}

void SystemSettings::makeHost() {
    host_ = std::make_shared<ui::HostingView>([this] {
        using namespace ui;
        // Read afresh whenever the builder runs, so one host serves both panes. The fallback
        // covers a build while the window is hidden.
        PrivacyPane pane = shown() ? shown()->pane : PrivacyPane::accessibility;
        std::string permission = panePermission(pane);
        SystemServices* services = &neighbours_.services;
        const std::string& guest = neighbours_.scenario.kestrune.name;
        // The binding stores no state of its own: reading asks the services and writing goes
        // straight to them. The closures hold a copy of the permission's name, as they outlive
        // this run of the builder.
        Binding<bool> granted{
            [services, permission] {
                return permission == "accessibility" ? services->accessibilityGranted() : services->screenRecordingGranted();
            },
            [services, permission](bool on) { services->setPermission(permission, on); }};
        View header = HStack(Alignment::center, 12, {
            Image::system(paneSymbol(pane)).font(Font::system(22)).foregroundStyle(Color::accent()),
            VStack(Alignment::leading, 3, {
                Text(paneTitle(pane)).font(Font::title3()),
                Text(paneExplanation(pane)).font(Font::callout()).foregroundStyle(Color::secondary()),
            }),
            Spacer(),
        });
        View row = HStack(Alignment::center, 8, {
            Image(appIconFor(neighbours_.scenario.kestrune.bundleId, guest)).resizable().frame(22, 22),
            Toggle(guest, granted),
        });
        FlexFrame fill;
        fill.maxWidth = fill.maxHeight = infinity;
        fill.alignment = Alignment::topLeading;
        // The form keeps its own margin, which lines its box up with the header.
        return VStack(Alignment::leading, 0, {
                   header.padding(EdgeInsets{18, 20, 0, 20}),
                   Form({Section("", {row})}),
               })
            .frame(fill);
    });
    host_->setFrameSize({kContentWidth, kContentHeight});
    // The display compares no pixels here; the raised number, passed on by `sceneWindow`, is what
    // marks the content as changed.
    host_->setNeedsDisplay = [this] { ++contentVersion_; };
}

void SystemSettings::show(PrivacyPane pane) {
    // After a minimise the process still runs, so only its window is made again; after a close it
    // is launched anew.
    if (auto p = neighbours_.processes.process(kPid); !p || !p->running) {
        AppSpec setup;
        setup.pid = kPid;
        setup.name = kName;
        setup.bundleId = kBundleId;
        setup.policy = platform::ActivationPolicy::regular;
        setup.latencyMs = 0;
        setup.extras = false;
        setup.systemProcess = true;
        neighbours_.processes.launchApp(setup);
    }
    if (!host_) makeHost();
    bool appeared = false;
    {
        // The window server's own locks are taken inside this one. `sharedWindowList` calls
        // `windowRecords` before it locks its main mutex, so it does not take the two in the
        // opposite order.
        std::lock_guard lock(mutex_);
        if (!shown_) {
            const DisplaySpec d = neighbours_.windows.display();
            double height = kContentHeight + display::kTitleBarHeight;
            double width = kContentWidth;
            // A quarter of the free height goes above the window. On a 1440 by 900 display with a
            // 24-point menu bar and a 28-point title bar, the height is 160 and the room 716, so
            // the window stands at x 430, y 24 + 179 = 203.
            double room = d.height - d.menuBarHeight - height;
            Shown s;
            s.frame = base::Rect(std::round((d.width - width) / 2), std::round(d.menuBarHeight + room / 4), width, height);
            s.windowNumber = neighbours_.windows.allocateWindowNumber();
            shown_ = s;
            appeared = true;
        }
        // A window already on screen keeps its frame and number; it only changes pane and comes to
        // the front.
        shown_->pane = pane;
        shown_->orderStamp = neighbours_.windows.nextOrderStamp();
    }
    // Done after the lock is released, because a rebuild may call `shown`. `didAppear` is sent
    // only when the window was absent, to pair with the `didDisappear` in `hide`.
    host_->setNeedsRebuild();
    if (appeared) host_->didAppear();
    neighbours_.windows.frontMayHaveChanged();
}

// May be called repeatedly: `close` hides the window first, and the notice of the process's end
// then finds nothing shown and does no more.
void SystemSettings::hide() {
    bool wasShown = false;
    {
        std::lock_guard lock(mutex_);
        wasShown = shown_.has_value();
        shown_.reset();
        // A press or hover left over here would otherwise carry into the next window and capture
        // its drags.
        pressed_ = hovering_ = false;
    }
    if (wasShown && host_) {
        runtime::Context::Scope scope(neighbours_.systemContext);
        host_->didDisappear();
    }
    if (wasShown) neighbours_.windows.frontMayHaveChanged();
}

void SystemSettings::close() {
    hide();
    neighbours_.processes.terminate(kPid);
}

std::optional<SystemSettings::Shown> SystemSettings::shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

base::Rect SystemSettings::contentFrame(const base::Rect& frame) const {
    return {frame.x(), frame.y() + display::kTitleBarHeight, frame.width(), frame.height() - display::kTitleBarHeight};
}

// Level decides first, and the stamp only between equals: a window at level 3 is not covered
// whatever its stamp, one at level -1 is, and one at level 0 is covered only if its stamp is
// smaller.
bool SystemSettings::coversAbove(base::Point p, int level, std::uint64_t stamp) {
    auto s = shown();
    if (!s || !s->frame.contains(p)) return false;
    constexpr int kNormalLevel = 0;
    return kNormalLevel > level || (kNormalLevel == level && s->orderStamp > stamp);
}

std::optional<SceneWindow> SystemSettings::sceneWindow() {
    auto s = shown();
    if (!s || !host_) return std::nullopt;
    SceneWindow w;
    w.windowNumber = s->windowNumber;
    w.frame = s->frame;
    w.title = kName;
    w.titled = true;
    w.miniaturizable = true;
    w.isKey = neighbours_.frontApplication().pid == kPid;
    w.appearance = neighbours_.scenario.appearance;
    w.content = std::make_shared<InContext>(host_, neighbours_.systemContext);
    w.contentVersion = contentVersion_;
    return w;
}

std::optional<base::Point> SystemSettings::switchLocation(const std::string& application) {
    auto s = shown();
    if (!s || !host_) return std::nullopt;
    runtime::Context::Scope scope(neighbours_.systemContext);
    // Brings the view tree up to date before its frames are read, so a pane change still pending
    // is counted.
    host_->update();
    for (const auto& node : host_->inspect()) {
        if (node.kind != "toggle" || node.text != application || !node.visible) continue;
        base::Rect content = contentFrame(s->frame);
        // Node frames are relative to the content. With the content at x 430 and a row ending at
        // 560, the switch's centre is at 430 + 560 - 16 = 974.
        return base::Point{content.x() + node.frame.maxX() - kSwitchCentreInset, content.y() + node.frame.midY()};
    }
    return std::nullopt;
}

std::optional<base::Point> SystemSettings::pressTarget(const std::string& text) {
    const std::string suffix = kSwitchSuffix;
    // The length test comes first so that the subtraction cannot wrap, and it also refuses a
    // suffix with no name before it. "Foo switch" has 10 characters, 7 of them the suffix, which
    // leaves "Foo".
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    auto at = switchLocation(text.substr(0, text.size() - suffix.size()));
    auto s = shown();
    if (!at || !s || neighbours_.guestWindowAbove(*at, s->orderStamp)) return std::nullopt;
    return at;
}

nlohmann::json SystemSettings::dump() {
    auto s = shown();
    if (!s) return {{"system-settings", nullptr}};
    bool on = s->pane == PrivacyPane::accessibility ? neighbours_.services.accessibilityGranted() : neighbours_.services.screenRecordingGranted();
    return {{"system-settings",
             {{"pane", paneTitle(s->pane)},
              {"frame", {s->frame.x(), s->frame.y(), s->frame.width(), s->frame.height()}},
              {"rows", nlohmann::json::array({{{"app", neighbours_.scenario.kestrune.name}, {"on", on}}})}}}};
}

// Works from the locked copy alone and touches no view, since the list may be asked for off the
// main thread.
std::vector<WindowRecord> SystemSettings::windowRecords() {
    auto s = shown();
    if (!s) return {};
    WindowRecord r;
    r.number = s->windowNumber;
    r.ownerPid = kPid;
    r.ownerName = kName;
    r.layer = 0;
    r.bounds = s->frame;
    r.name = kName;
    r.onScreen = true;
    return {r};
}

// Returning true ends the event's way through the window server's layers; false offers it to the
// next one.
bool SystemSettings::handleMouse(const CGEvent& e) {
    auto s = shown();
    if (!s || !host_) return false;
    bool down = e.type == CGEventType::leftMouseDown || e.type == CGEventType::rightMouseDown;
    bool up = e.type == CGEventType::leftMouseUp || e.type == CGEventType::rightMouseUp;
    bool dragged = e.type == CGEventType::leftMouseDragged || e.type == CGEventType::rightMouseDragged;
    bool moved = e.type == CGEventType::mouseMoved;
    bool inside = s->frame.contains(e.location);
    // A press that began here keeps its drags and release even outside the frame, so a control
    // being pressed gets to see the end of it.
    bool captured = pressed_ && (up || dragged);
    base::Rect content = contentFrame(s->frame);
    runtime::Context::Scope scope(neighbours_.systemContext);
    if (!inside && !captured) {
        // The exit is sent once, on the first move outside, and the event still goes on to what
        // lies there.
        if ((moved || dragged) && hovering_) {
            hovering_ = false;
            platform::ViewMouseEvent v;
            v.kind = platform::ViewMouseEvent::Kind::exited;
            host_->mouseEvent(v);
        }
        return false;
    }
    if (down) {
        {
            std::lock_guard lock(mutex_);
            // `s` is a copy, so the new stamp must be written to `shown_` itself.
            if (shown_) shown_->orderStamp = neighbours_.windows.nextOrderStamp();
        }
        // Its window closes (and the process quits) or is minimised; it cannot zoom.
        auto button = display::titleButtonAt(s->frame, e.location);
        // The title buttons act on the press and return before `pressed_` is set, so no capture
        // outlasts the window.
        if (button == display::TitleButton::close) {
            close();
            return true;
        }
        if (button == display::TitleButton::minimise) {
            hide();
            return true;
        }
        pressed_ = true;
    }
    // Cleared only after `captured` was worked out, so the release itself still reaches the
    // content.
    if (up) pressed_ = false;
    // Moves and scrolls over the title bar stop here. Presses, drags and releases go on, and their
    // location may lie outside the content: 10 points above it gives y -10.
    if ((moved || e.type == CGEventType::scrollWheel) && !content.contains(e.location)) return true;
    platform::ViewMouseEvent v;
    v.location = {e.location.x - content.x(), e.location.y - content.y()};
    v.rightButton = e.type == CGEventType::rightMouseDown || e.type == CGEventType::rightMouseUp ||
                    e.type == CGEventType::rightMouseDragged;
    v.scrollDeltaY = e.scrollDeltaY;
    if (down) v.kind = platform::ViewMouseEvent::Kind::down;
    else if (up) v.kind = platform::ViewMouseEvent::Kind::up;
    else if (dragged) v.kind = platform::ViewMouseEvent::Kind::dragged;
    else if (e.type == CGEventType::scrollWheel) v.kind = platform::ViewMouseEvent::Kind::scroll;
    else v.kind = platform::ViewMouseEvent::Kind::moved;
    if (moved) hovering_ = true;
    host_->mouseEvent(v);
    return true;
}

// Keys are left to the layers after this one; the pane is worked by mouse alone.
bool SystemSettings::handleKey(const CGEvent&) { return false; }

}  // namespace vmac
