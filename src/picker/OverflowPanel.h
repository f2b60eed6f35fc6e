// The picker: a non-activating, frosted, rounded panel that drops down below the program's
// status item and shows the picker view. It places and sizes itself for its content, keeps the
// model fresh while shown, and closes on an outside click, Escape, or when an item is picked
// (then opens that item's menu). One per process, reachable as `current()`. Main thread.
#pragma once
#include <functional>
#include <memory>

#include "base/Geometry.h"
#include "discovery/MenuBarItem.h"
#include "platform/AppKit.h"
#include "runtime/Observable.h"
#include "runtime/RunLoop.h"
#include "settings/SettingsStore.h"
#include "ui/HostingView.h"

namespace kestrune {

class OverflowModel;

class OverflowPanel : public platform::WindowDelegate, public std::enable_shared_from_this<OverflowPanel> {
public:
    // Builds the view and the window, and makes the new panel `current()`.
    static std::shared_ptr<OverflowPanel> create(std::shared_ptr<OverflowModel> model, SettingsStore& store);
    ~OverflowPanel() override;

    // The process's panel, if one was made; the picker view's callbacks reach it through this.
    static std::shared_ptr<OverflowPanel> current();

    // `anchor` in kit screen coordinates: normally the frame of the status item's window.
    void show(base::Rect below);
    // Closes the panel and stops its periodic work; safe when already hidden.
    void hide();
    void layoutToContent();
    // Closes the panel, then opens the item's menu a moment later.
    void activate(const MenuBarItem& item);
    bool isVisible() { return window->isVisible(); }

    // What the "Settings…" footer does once the panel has closed.
    std::function<void()> openSettings;

    // platform::WindowDelegate
    bool canBecomeKey() override { return true; }
    bool canBecomeMain() override { return false; }
    void didResignKey() override;

    std::shared_ptr<OverflowModel> model;
    std::shared_ptr<ui::HostingView> host;
    std::shared_ptr<platform::Window> window;
    base::Rect anchor;  // kit screen coordinates; zero until the first show

private:
    OverflowPanel(std::shared_ptr<OverflowModel> model, SettingsStore& store);
    void installMonitors();
    void removeMonitors();

    std::shared_ptr<platform::EventMonitor> clickMonitor;
    std::shared_ptr<platform::EventMonitor> keyMonitor;
    std::optional<runtime::Timer> refreshTimer;
    runtime::Subscription relayoutObserver;
};

}  // namespace kestrune
