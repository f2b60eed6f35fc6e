// System Settings of the virtual Mac, as far as Kestrune meets it: the privacy panes for
// Accessibility and Screen Recording. Opening a pane's address with the workspace starts the
// System Settings process and shows its window on that pane: the pane's name and what it
// allows, and a row for the guest with a switch. Turning the switch on (a click on it, or the
// script's `press "NAME switch"`, NAME the guest's) grants the guest that permission; off
// revokes it. The switch always shows the machine's current grant, so `grant` and `revoke`
// show on it too.
// Closing the window (its close button) quits the process, as the real one does; its minimise
// button takes the window off the screen until a pane is opened again; it cannot zoom.
//
// Main thread, except the window list entry, which the window server gives from any thread.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Geometry.h"
#include "runtime/Runtime.h"
#include "vmac/ProcessTable.h"
#include "vmac/Scenario.h"
#include "vmac/SystemServices.h"
#include "vmac/WindowServer.h"
#include "vmac/display/Scene.h"

namespace ui {
class HostingView;
}

namespace vmac {

enum class PrivacyPane { accessibility, screenRecording };

// The pane a System Settings address opens, if it names one of these two.
std::optional<PrivacyPane> privacyPaneFor(const std::string& address);
// "Accessibility" or "Screen Recording".
std::string paneTitle(PrivacyPane pane);
// The machine's name of the permission a pane grants ("accessibility", "screen-recording").
std::string panePermission(PrivacyPane pane);

class SystemSettings : public WindowLayer {
public:
    static constexpr pid_t kPid = 380;
    static constexpr const char* kBundleId = "com.apple.systempreferences";
    static constexpr const char* kName = "System Settings";

    // What System Settings is handed: the scenario, the runtime and the machine's context it
    // draws and comes forward in, the process table it runs in, the window server it shows
    // its window through, and the system services whose permissions its switches show and
    // change. Then what lies above it: which application is in front (its window is key while
    // it is), and whether a guest's window stands in front of one ordered at `stamp`: at `p`
    // (any window there, panels above included), or anywhere (a window that came forward
    // after it).
    struct Neighbours {
        const Scenario& scenario;
        runtime::Runtime& runtime;
        std::shared_ptr<runtime::Context> systemContext;
        ProcessTable& processes;
        WindowServer& windows;
        SystemServices& services;
        std::function<FrontApplication()> frontApplication;
        std::function<bool(std::optional<base::Point> p, std::uint64_t stamp)> guestWindowAbove;
    };
    explicit SystemSettings(Neighbours neighbours);
    ~SystemSettings() override;
    SystemSettings(const SystemSettings&) = delete;
    SystemSettings& operator=(const SystemSettings&) = delete;

    // An address opened with the workspace, from any process. A pane's address brings the
    // window forward on that pane (on the main loop, as the launch of another process is);
    // false for any other address.
    bool open(const std::string& address);
    // The window closes and the process quits.
    void close();

    struct Shown {
        PrivacyPane pane = PrivacyPane::accessibility;
        base::Rect frame;  // window-server coordinates
        std::uint32_t windowNumber = 0;
        std::uint64_t orderStamp = 0;  // the kits' stacking order: larger is in front
    };
    std::optional<Shown> shown();
    // Whether the window is on screen at `p` in front of a window at `level` ordered at `stamp`.
    bool coversAbove(base::Point p, int level, std::uint64_t stamp);
    // The window as the display draws it.
    std::optional<SceneWindow> sceneWindow();
    // Where the switch of an application's row is, in window-server coordinates.
    std::optional<base::Point> switchLocation(const std::string& application);

    // Where `press "NAME switch"` (NAME the guest's) clicks: the switch, when it can be seen
    // (not under a window in front of System Settings).
    std::optional<base::Point> pressTarget(const std::string& text);
    // `dump system-settings`.
    nlohmann::json dump();

    // WindowLayer
    std::vector<WindowRecord> windowRecords() override;
    bool handleMouse(const platform::CGEvent& event) override;
    bool handleKey(const platform::CGEvent& event) override;

private:
    void show(PrivacyPane pane);
    void hide();
    void makeHost();
    base::Rect contentFrame(const base::Rect& frame) const;

    Neighbours neighbours_;
    std::uint64_t observer_ = 0;
    std::shared_ptr<ui::HostingView> host_;
    std::atomic<std::uint64_t> contentVersion_{1};  // counts the host's redraws, for the display's damage
    std::mutex mutex_;  // guards shown_ for the window list
    std::optional<Shown> shown_;
    bool pressed_ = false;   // a press in the window, until its release
    bool hovering_ = false;  // the pointer is over the content
};

}  // namespace vmac
