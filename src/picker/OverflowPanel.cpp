#include "picker/OverflowPanel.h"

#include <algorithm>

#include "app/Permissions.h"
#include "overflow/OverflowModel.h"
#include "picker/Activator.h"
#include "picker/OverflowView.h"
#include "platform/System.h"
#include "runtime/Context.h"
#include "runtime/Runtime.h"

namespace kestrune {

namespace {

constexpr double kInitialHeight = 100;
constexpr int kPopUpMenuWindowLevel = 101;
constexpr std::uint64_t kCollectionBehavior = 73;  // all spaces, transient, ignores cycle
constexpr int kUtilityWindowAnimation = 4;
constexpr double kCornerRadius = 12;
constexpr double kBorderWidth = 0.5;
constexpr double kBorderAlpha = 0.6;
constexpr double kMargin = 6;  // from the screen's visible edges and below the menu bar
constexpr double kRefreshInterval = 1.5;   // seconds, while shown
constexpr double kActivationDelay = 0.05;  // seconds between closing and pressing
// Left, right and other mouse-down.
constexpr std::uint64_t kOutsideClickMask = platform::NSEventMaskLeftMouseDown |
                                            platform::NSEventMaskRightMouseDown |
                                            platform::NSEventMaskOtherMouseDown;
static_assert(kOutsideClickMask == 0x200000A);

struct CurrentPanel {
    std::shared_ptr<OverflowPanel> panel;
};
CurrentPanel& currentHolder() { return runtime::Context::current()->local<CurrentPanel>(); }

}  // namespace

std::shared_ptr<OverflowPanel> OverflowPanel::current() { return currentHolder().panel; }

std::shared_ptr<OverflowPanel> OverflowPanel::create(std::shared_ptr<OverflowModel> model, SettingsStore& store) {
    std::shared_ptr<OverflowPanel> panel(new OverflowPanel(std::move(model), store));
    currentHolder().panel = panel;
    return panel;
}

OverflowPanel::OverflowPanel(std::shared_ptr<OverflowModel> m, SettingsStore& store) : model(std::move(m)) {
    auto columns = std::vector<ui::GridItem>{ui::GridItem::adaptive(84, 120, 4)};
    auto onActivate = [](const MenuBarItem& item) {
        if (auto p = current()) p->activate(item);
    };
    auto onRequestScreenRecording = [] {
        if (auto p = current()) p->hide();
        Permissions::requestScreenRecordingAndRelaunch(kScreenRecordingGrantTimeout);
    };
    auto onOpenSettings = [] {
        auto p = current();
        if (!p) return;
        p->hide();
        if (p->openSettings) p->openSettings();
    };
    auto viewModel = model;
    host = std::make_shared<ui::HostingView>([viewModel, &store, onActivate, onRequestScreenRecording, onOpenSettings,
                                              columns] {
        return OverflowView{viewModel, store, onActivate, onRequestScreenRecording, onOpenSettings, columns}.body();
    });
    // The warm timer announces the model every few seconds; while the picker is closed that
    // only marks the view for a rebuild when it opens.
    host->rebuildsOnlyWhenShown = true;
    host->observe(model->objectWillChange);
    host->observe(model->screenRecordingGranted);
    host->observe(store.settings);

    auto& app = platform::current().application();
    window = app.makeWindow(base::Rect(0, 0, kPickerWidth, kInitialHeight),
                            platform::NSWindowStyleMaskNonactivatingPanel | platform::NSWindowStyleMaskFullSizeContentView,
                            /*isPanel=*/true);
    window->setDelegate(this);
    window->setFloatingPanel(true);
    window->setLevel(kPopUpMenuWindowLevel);
    window->setHidesOnDeactivate(false);
    window->setReleasedWhenClosed(false);
    window->setCollectionBehavior(kCollectionBehavior);
    window->setOpaque(false);
    window->setBackgroundClear(true);
    window->setHasShadow(true);
    window->setAnimationBehavior(kUtilityWindowAnimation);

    platform::VisualEffect effect;
    effect.material = 6;  // popover
    effect.behindWindow = true;
    effect.alwaysActive = true;
    effect.cornerRadius = kCornerRadius;
    effect.continuousCorners = true;
    effect.borderWidth = kBorderWidth;
    effect.borderSeparatorAlpha = kBorderAlpha;
    window->setContentView(host, effect);
}

OverflowPanel::~OverflowPanel() {
    if (window) window->setDelegate(nullptr);
}

void OverflowPanel::show(base::Rect below) {
    anchor = below;
    model->refresh();
    layoutToContent();
    window->orderFrontRegardless();
    window->makeKeyWindow();
    removeMonitors();
    installMonitors();

    std::weak_ptr<OverflowPanel> weak = weak_from_this();
    if (refreshTimer) refreshTimer->invalidate();
    refreshTimer = runtime::mainLoop().every(runtime::seconds(kRefreshInterval), [weak] {
        if (auto self = weak.lock()) self->model->refresh();
    });
    // The notification comes before the change, so the layout is posted to run after it.
    relayoutObserver = model->objectWillChange.connect([weak] {
        runtime::mainLoop().post([weak] {
            if (auto self = weak.lock()) self->layoutToContent();
        });
    });
}

void OverflowPanel::hide() {
    if (refreshTimer) {
        refreshTimer->invalidate();
        refreshTimer.reset();
    }
    relayoutObserver.reset();
    if (model->captureTask) {
        model->captureTask->cancel();
        model->captureTask.reset();
    }
    removeMonitors();
    window->orderOut();
}

void OverflowPanel::didResignKey() {
    // When the click that took key status was on the status item, its own action toggles.
    if (window->isVisible() && !anchor.contains(platform::current().events().mouseLocation())) hide();
}

void OverflowPanel::activate(const MenuBarItem& item) {
    hide();
    // A press that finds the item gone sweeps, so that the picker lists what is there now.
    runtime::mainLoop().after(runtime::seconds(kActivationDelay),
                              [item, missed = model->forcedSweeper()] { Activator::press(item, missed); });
}

void OverflowPanel::installMonitors() {
    auto& events = platform::current().events();
    std::weak_ptr<OverflowPanel> weak = weak_from_this();
    // Global monitors see only clicks sent to other applications; a click inside the anchor
    // is the status item's own, and its action does the toggling.
    clickMonitor = events.addGlobalMonitor(kOutsideClickMask, [weak](const platform::NSEvent&) {
        auto self = weak.lock();
        if (!self) return;
        if (!self->anchor.contains(platform::current().events().mouseLocation())) self->hide();
    });
    keyMonitor = events.addLocalMonitor(platform::NSEventMaskKeyDown,
                                        [weak](const platform::NSEvent& event) -> std::optional<platform::NSEvent> {
                                            auto self = weak.lock();
                                            if (self && event.keyCode == platform::kVK_Escape) {
                                                self->hide();
                                                return std::nullopt;
                                            }
                                            return event;
                                        });
}

void OverflowPanel::removeMonitors() {
    auto& events = platform::current().events();
    if (clickMonitor) {
        events.removeMonitor(clickMonitor);
        clickMonitor.reset();
    }
    if (keyMonitor) {
        events.removeMonitor(keyMonitor);
        keyMonitor.reset();
    }
}

void OverflowPanel::layoutToContent() {
    // Captured glyphs drawn for a dark menu bar read only on a dark panel, and the reverse.
    auto light = model->glyphsAreLight.get();
    if (light && model->usesLiveIcons())
        window->setAppearance(*light ? platform::Appearance::darkAqua : platform::Appearance::aqua);
    else
        window->setAppearance(std::nullopt);

    host->update();
    base::Size size = host->fittingSize();
    double w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return;

    auto& system = platform::current();
    auto& screens = system.screens();
    auto list = screens.screens();
    std::optional<platform::Screen> screen;
    for (const auto& s : list)
        if (s.frame.intersects(anchor)) {
            screen = s;
            break;
        }
    if (!screen) screen = screens.mainScreen();
    if (!screen && !list.empty()) screen = list.front();
    if (!screen) return;

    const base::Rect visible = screen->visibleFrame;
    double x = anchor.maxX() - w;
    if (auto area = screen->auxiliaryTopRightArea) {
        // An anchor under the notch or left of it: the panel goes to the right end instead.
        if (!area->contains(base::Point{anchor.midX(), area->midY()})) x = visible.maxX() - w - kMargin;
    }
    x = std::min(x, visible.maxX() - w - kMargin);
    x = std::max(x, visible.minX() + kMargin);

    double menuBarHeight =
        screen->safeAreaInsets.top > 0 ? screen->safeAreaInsets.top : system.application().statusBar().thickness();
    double menuBarBottom = screen->frame.maxY() - menuBarHeight;
    double top = std::min(menuBarBottom, anchor.minY()) - kMargin;
    window->setFrame(base::Rect(x, top - h, w, h), /*display=*/true);
}

}  // namespace kestrune
