#include "app/Permissions.h"

#include <memory>
#include <optional>
#include <string>

#include "app/AppBundle.h"
#include "diag/Diag.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune::Permissions {

namespace {

constexpr double kGrantPollInterval = 1.0;  // seconds

// One request's polling. The timer's action holds the poll, and the poll the timer, until
// polling stops; dropping the handle then lets both go.
struct GrantPoll {
    runtime::Timer timer;
    runtime::TimePoint deadline;
    void stop() {
        timer.invalidate();
        timer = {};
    }
};

// A process relaunches at most once: two requests polling at the same time (the settings
// window and the picker's hint) would otherwise each start a new instance.
struct RelaunchState {
    bool requested = false;
};

// The pane shows the person where to grant; when it cannot open, the log says why and the
// request stands as the system made it.
void openPane(platform::System& system, const char* address) {
    if (auto opened = system.workspace().openURL(address); !opened)
        Diag::log([why = opened.error(), address] { return std::string("permissions: could not open ") + address + ": " + why; });
}

}  // namespace

void requestAccessibility(platform::System& system) {
    system.accessibility().isProcessTrustedWithOptions(/*prompt=*/true);
    openPane(system, kAccessibilityPaneURL);
}

void requestScreenRecordingAndRelaunch(platform::System& system, double timeout) {
    if (system.screenCapture().requestAccess()) return;
    openPane(system, kScreenRecordingPaneURL);

    auto poll = std::make_shared<GrantPoll>();
    poll->deadline = runtime::now() + runtime::seconds(timeout);
    // The timer runs in this process's context, which holds its system.
    poll->timer = runtime::mainLoop().every(runtime::seconds(kGrantPollInterval), [poll, &system] {
        if (system.screenCapture().preflightAccess()) {
            poll->stop();
            relaunch(system);
        } else if (runtime::now() > poll->deadline) {
            poll->stop();
        }
    });
}

void relaunch(platform::System& system) {
    std::string bundlePath = system.mainBundle().bundlePath();
    if (!hasApplicationExtension(bundlePath)) return;
    auto& state = runtime::Context::current()->local<RelaunchState>();
    if (state.requested) return;
    state.requested = true;

    // The completion may come on any thread: it posts the termination back to this process's
    // main loop.
    auto process = runtime::Context::currentShared();
    auto* loop = &runtime::mainLoop();
    system.workspace().openApplication(bundlePath, /*createsNewApplicationInstance=*/true,
                                       [process, loop, &system](const base::Expected<void>&) {
                                           runtime::Context::Scope scope(process);
                                           loop->post([&system] { system.application().terminate(); });
                                       });
}

}  // namespace kestrune::Permissions
