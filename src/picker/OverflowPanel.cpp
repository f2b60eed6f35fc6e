#include "picker/OverflowPanel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Unicode.h"

#include "overflow/OverflowModel.h"
#include "picker/Activator.h"
#include "picker/OverflowView.h"
#include "platform/System.h"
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
constexpr double kMinimumPickerWidth = 120;  // points: the panel narrows to fit the screen, not below this
constexpr double kMinimumGridHeight = 60;    // points: about one row of cells stays when the grid scrolls

// Virtual key codes the picker answers.
constexpr std::uint16_t kKeyTab = 48;
constexpr std::uint16_t kKeySpace = 49;
constexpr std::uint16_t kKeyBackspace = 51;
constexpr std::uint16_t kKeyEnter = 76;
constexpr std::uint16_t kKeyLeft = 123;
constexpr std::uint16_t kKeyRight = 124;
constexpr std::uint16_t kKeyDown = 125;
constexpr std::uint16_t kKeyUp = 126;
// Left, right and other mouse-down.
constexpr std::uint64_t kOutsideClickMask = platform::NSEventMaskLeftMouseDown |
                                            platform::NSEventMaskRightMouseDown |
                                            platform::NSEventMaskOtherMouseDown;
static_assert(kOutsideClickMask == 0x200000A);

}  // namespace

std::shared_ptr<OverflowPanel> OverflowPanel::create(platform::System& system, std::shared_ptr<OverflowModel> model,
                                                     SettingsStore& store, AppServices& services,
                                                     std::weak_ptr<SettingsWindows> settingsWindows) {
    std::shared_ptr<OverflowPanel> panel(
        new OverflowPanel(system, std::move(model), store, services, std::move(settingsWindows)));
    panel->build();
    return panel;
}

OverflowPanel::OverflowPanel(platform::System& system, std::shared_ptr<OverflowModel> m, SettingsStore& store,
                             AppServices& services, std::weak_ptr<SettingsWindows> settingsWindows)
    : model(std::move(m)),
      system_(system),
      store_(store),
      services_(services),
      settingsWindows_(std::move(settingsWindows)),
      columns_{ui::GridItem::adaptive(84, 120, 4)} {}

// Once a shared pointer holds the panel: the view's callbacks reach it weakly through it.
void OverflowPanel::build() {
    auto& store = store_;
    std::weak_ptr<OverflowPanel> weak = weak_from_this();
    auto columns = columns_;
    auto onActivate = [weak](const MenuBarItem& item) {
        if (auto p = weak.lock()) p->activate(item);
    };
    auto onRequestScreenRecording = [weak] {
        auto p = weak.lock();
        if (!p) return;
        p->hide();
        p->services_.requestScreenRecording();
    };
    auto onOpenSettings = [weak] {
        auto p = weak.lock();
        if (!p) return;
        p->hide();
        if (auto windows = p->settingsWindows_.lock()) windows->showSettings(SettingsTab::general);
    };
    auto onRequestAccessibility = [weak] {
        auto p = weak.lock();
        if (!p) return;
        p->hide();
        p->services_.requestAccessibility();
    };
    auto viewModel = model;
    auto state = state_;
    host = std::make_shared<ui::HostingView>([viewModel, &store, onActivate, onRequestScreenRecording, onOpenSettings,
                                              columns, state, onRequestAccessibility, weak] {
        auto p = weak.lock();
        SeparatorFrames separators;
        if (p && p->sectionFrames) separators = p->sectionFrames();
        OverflowView view{viewModel, store,   onActivate,          onRequestScreenRecording, onOpenSettings,
                          columns,   *state, onRequestAccessibility, separators};
        auto cells = std::make_shared<const std::vector<ItemCell>>(view.cells());
        if (p) p->cells_ = cells;
        return view.body(*cells);
    });
    // The warm timer announces the model every few seconds; while the picker is closed that
    // only marks the view for a rebuild when it opens.
    host->rebuildsOnlyWhenShown = true;
    modelObserver_ = model->objectWillChange.connect([this] { modelWillChange(); });
    host->observe(model->screenRecordingGranted);
    host->observe(store.settings);

    auto& app = system_.application();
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
    // Nothing typed last time is left over.
    PickerState fresh;
    fresh.accessibilityGranted = system_.accessibility().isProcessTrusted();
    fresh.keyFocus = true;  // it becomes the key window below
    applyState(fresh);  // laid out below
    model->refresh();
    shown_ = modelShown();
    layoutToContent();
    window->orderFrontRegardless();
    window->makeKeyWindow();
    removeMonitors();
    installMonitors();
    if (onShownChange) onShownChange(true);

    std::weak_ptr<OverflowPanel> weak = weak_from_this();
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_ = runtime::mainLoop().every(runtime::seconds(kRefreshInterval), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->model->refresh();
        // Granted or taken away in System Settings while the picker is open.
        PickerState next = *self->state_;
        next.accessibilityGranted = self->system_.accessibility().isProcessTrusted();
        self->setState(next);
    });
}

OverflowPanel::ModelShown OverflowPanel::modelShown() const {
    ModelShown now{model->items.get(), model->images.get(), model->hasScanned.get(),
                   model->screenRecordingGranted.get(), model->glyphsAreLight.get()};
    for (auto& item : now.items)
        if (item.owner) item.owner->element = {};
    return now;
}

bool OverflowPanel::modelStillShown() {
    const auto& items = model->items.get();
    if (items.size() != shown_.items.size() || model->hasScanned.get() != shown_.hasScanned ||
        model->screenRecordingGranted.get() != shown_.screenRecordingGranted ||
        model->glyphsAreLight.get() != shown_.glyphsAreLight || !(model->images.get() == shown_.images))
        return false;
    // Each item compared as if the shown one held the element the model holds now: nothing is
    // copied while nothing changed.
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& was = shown_.items[i];
        if (was.owner && items[i].owner) was.owner->element = items[i].owner->element;
        bool same = was == items[i];
        if (was.owner) was.owner->element = {};
        if (!same) return false;
    }
    return true;
}

void OverflowPanel::modelWillChange() {
    // A closed panel only notes it: the view is built again when the panel shows.
    if (!isVisible()) {
        host->setNeedsRebuild();
        return;
    }
    // The notification comes before the change: the posted layout looks at it once made.
    modelChanged_ = true;
    postLayout();
}

void OverflowPanel::setNeedsLayout() {
    layoutWanted_ = true;
    postLayout();
}

void OverflowPanel::postLayout() {
    if (layoutPosted_) return;
    layoutPosted_ = true;
    std::weak_ptr<OverflowPanel> weak = weak_from_this();
    runtime::mainLoop().post([weak] {
        if (auto self = weak.lock()) self->layoutIfNeeded();
    });
}

void OverflowPanel::layoutIfNeeded() {
    layoutPosted_ = false;
    bool wanted = std::exchange(layoutWanted_, false);
    if (std::exchange(modelChanged_, false) && !modelStillShown()) {
        shown_ = modelShown();
        host->setNeedsRebuild();
        wanted = true;
    }
    if (wanted && isVisible()) layoutToContent();
}

void OverflowPanel::setState(PickerState next) {
    if (applyState(std::move(next))) setNeedsLayout();
}

bool OverflowPanel::applyState(PickerState next) {
    next.selected = keptSelection(next);
    if (next == *state_) return false;
    *state_ = std::move(next);
    host->setNeedsRebuild();
    return true;
}

std::vector<MenuBarItem> OverflowPanel::shownItems() const {
    return matchingItems(model->listedItems(), state_->query);
}

std::size_t OverflowPanel::columnCount() const {
    return ui::resolveGridColumns(columns_, state_->width - 2 * kPickerPadding).size();
}

std::optional<WindowID> OverflowPanel::keptSelection(const PickerState& next) const {
    auto items = matchingItems(model->listedItems(), next.query);
    auto has = [&](WindowID id) {
        return std::any_of(items.begin(), items.end(), [&](const MenuBarItem& i) { return i.windowID == id; });
    };
    if (next.selected && has(*next.selected)) return next.selected;
    if (!next.query.empty() && !items.empty()) return items.front().windowID;
    return std::nullopt;
}

void OverflowPanel::setQuery(std::string query) {
    PickerState next = *state_;
    next.query = std::move(query);
    // A new query starts at its first match.
    next.selected.reset();
    setState(next);
}

void OverflowPanel::moveSelection(SelectionMove move) {
    auto items = shownItems();
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].windowID == state_->selected) at = i;
    auto to = movedSelection(at, move, items.size(), columnCount());
    if (!to) return;
    PickerState next = *state_;
    next.selected = items[*to].windowID;
    setState(next);
}

// As a click on the selected cell would: nothing for a cell that can't be opened.
void OverflowPanel::openSelected() {
    for (const auto& item : shownItems())
        if (item.windowID == state_->selected) {
            if (item.owner) activate(item);
            return;
        }
}

bool OverflowPanel::handleKey(const platform::NSEvent& event) {
    switch (event.keyCode) {
        case platform::kVK_Escape:
            // The first Escape clears what was typed; the next one closes.
            if (!state_->query.empty()) setQuery("");
            else hide();
            return true;
        case platform::kVK_Return:
        case kKeyEnter: openSelected(); return true;
        case kKeyBackspace: setQuery(withoutLastCharacter(state_->query)); return true;
        case kKeyLeft: moveSelection(SelectionMove::left); return true;
        case kKeyRight: moveSelection(SelectionMove::right); return true;
        case kKeyUp: moveSelection(SelectionMove::up); return true;
        case kKeyDown: moveSelection(SelectionMove::down); return true;
        case kKeyTab:
            moveSelection(event.modifierFlags & platform::NSEventModifierFlagShift ? SelectionMove::previous
                                                                                    : SelectionMove::next);
            return true;
        default: break;
    }
    // Shortcuts with Command or Control are not text.
    if (event.modifierFlags & (platform::NSEventModifierFlagCommand | platform::NSEventModifierFlagControl)) return false;
    auto typed = base::codePoints(event.characters);
    if (typed.empty() || std::any_of(typed.begin(), typed.end(), [](char32_t c) { return c < 0x20 || c == 0x7f; }))
        return false;
    // A query does not start with a space.
    if (event.keyCode == kKeySpace && state_->query.empty()) return true;
    setQuery(state_->query + event.characters);
    return true;
}

void OverflowPanel::hide() {
    if (refreshTimer_) {
        refreshTimer_->invalidate();
        refreshTimer_.reset();
    }
    if (model->captureTask) {
        model->captureTask->cancel();
        model->captureTask.reset();
    }
    removeMonitors();
    bool wasShown = window->isVisible();
    window->orderOut();
    setState(PickerState{});
    if (wasShown && onShownChange) onShownChange(false);
}

void OverflowPanel::didResignKey() {
    // When the click that took key status was on the status item, its own action toggles.
    if (window->isVisible() && !anchor.contains(system_.events().mouseLocation())) return hide();
    if (window->isVisible() && state_->keyFocus) {
        PickerState next = *state_;
        next.keyFocus = false;
        setState(next);
    }
}

void OverflowPanel::activate(const MenuBarItem& item) {
    // The view is not built again for element references that a sweep renewed: the press takes
    // the item as the model holds it now.
    MenuBarItem picked = item;
    for (const auto& current : model->items.get())
        if (current.windowID == item.windowID) picked = current;
    auto cell = cellFrame(item.windowID);
    hide();
    // A press that finds the item gone sweeps, so that the picker lists what is there now.
    // The wait holds the path: the press goes through it whatever has gone meanwhile.
    auto path = model->path().shared_from_this();
    runtime::mainLoop().after(runtime::seconds(path->pressDelay()),
                              [path, picked, missed = model->forcedSweeper(), cell] {
                                  Activator::press(*path, picked, missed, cell);
                              });
}

std::vector<OverflowPanel::ShownCell> OverflowPanel::shownCells() const {
    // The frames first: they bring the view up to date, and the cells with it.
    auto frames = host->gridCellFrames("grid");
    std::vector<ShownCell> out;
    if (!cells_) return out;
    for (std::size_t i = 0; i < cells_->size() && i < frames.size(); ++i) out.push_back({(*cells_)[i], frames[i]});
    return out;
}

std::optional<base::Rect> OverflowPanel::cellFrame(WindowID id) const {
    if (!window->isVisible()) return std::nullopt;
    for (const auto& shown : shownCells()) {
        if (shown.cell.item.windowID != id) continue;
        // The view's frames count from its top left, the screen's from its bottom left.
        base::Rect panel = window->frame();
        const base::Rect& f = shown.frame;
        return base::Rect(panel.minX() + f.x(), panel.maxY() - f.maxY(), f.width(), f.height());
    }
    return std::nullopt;
}

void OverflowPanel::installMonitors() {
    auto& events = system_.events();
    std::weak_ptr<OverflowPanel> weak = weak_from_this();
    // Global monitors see only clicks sent to other applications; a click inside the anchor
    // is the status item's own, and its action does the toggling.
    clickMonitor_ = events.addGlobalMonitor(kOutsideClickMask, [weak](const platform::NSEvent&) {
        auto self = weak.lock();
        if (!self) return;
        if (!self->anchor.contains(self->system_.events().mouseLocation())) self->hide();
    });
    keyMonitor_ = events.addLocalMonitor(platform::NSEventMaskKeyDown,
                                        [weak](const platform::NSEvent& event) -> std::optional<platform::NSEvent> {
                                            auto self = weak.lock();
                                            if (self && self->handleKey(event)) return std::nullopt;
                                            return event;
                                        });
}

void OverflowPanel::removeMonitors() {
    auto& events = system_.events();
    if (clickMonitor_) {
        events.removeMonitor(clickMonitor_);
        clickMonitor_.reset();
    }
    if (keyMonitor_) {
        events.removeMonitor(keyMonitor_);
        keyMonitor_.reset();
    }
}

void OverflowPanel::layoutToContent() {
    ++layouts_;
    // Captured glyphs drawn for a dark menu bar read only on a dark panel, and the reverse.
    auto light = model->glyphsAreLight.get();
    if (light && model->usesLiveIcons())
        window->setAppearance(*light ? platform::Appearance::darkAqua : platform::Appearance::aqua);
    else
        window->setAppearance(std::nullopt);

    auto& screens = system_.screens();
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

    double menuBarHeight =
        screen->safeAreaInsets.top > 0 ? screen->safeAreaInsets.top : system_.application().statusBar().thickness();
    double menuBarBottom = screen->frame.maxY() - menuBarHeight;
    double top = std::min(menuBarBottom, anchor.minY()) - kMargin;
    // Measured only: the view is laid out once the window has its new size.
    fitToScreen(screen->visibleFrame, top);
    base::Size size = host->fittingSize();
    double w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return;

    const base::Rect visible = screen->visibleFrame;
    double x = anchor.maxX() - w;
    if (auto area = screen->auxiliaryTopRightArea) {
        // An anchor under the notch or left of it: the panel goes to the right end instead.
        if (!area->contains(base::Point{anchor.midX(), area->midY()})) x = visible.maxX() - w - kMargin;
    }
    x = std::min(x, visible.maxX() - w - kMargin);
    x = std::max(x, visible.minX() + kMargin);
    window->setFrame(base::Rect(x, top - h, w, h), /*display=*/true);
}

// Kit screen coordinates (y upward): the panel hangs from `top` and keeps a margin above the
// visible frame's bottom and at its sides. A grid taller than that scrolls; the query field,
// the hints and the footer stay in view.
void OverflowPanel::fitToScreen(const base::Rect& visible, double top) {
    PickerState next = *state_;
    next.width = std::max(kMinimumPickerWidth, std::min(kPickerWidth, visible.width() - 2 * kMargin));
    applyState(next);
    // The view is built once: each grid height is only tried on the grid's scroll view and
    // measured again, and the state takes the last one, which the next rebuild gives the
    // scroll view as well.
    auto fit = [&](double gridHeight) {
        host->setScrollMaxHeight("grid", gridHeight);
        state_->gridMaxHeight = gridHeight;
        return host->fittingSize().height;
    };
    double room = top - (visible.minY() + kMargin);
    if (fit(ui::infinity) <= room) return;
    // The panel without any grid, then the grid gets what is left.
    double rest = fit(0);
    double gridHeight = std::max(kMinimumGridHeight, std::floor(room - rest));
    host->setScrollMaxHeight("grid", gridHeight);
    state_->gridMaxHeight = gridHeight;
}

}  // namespace kestrune
