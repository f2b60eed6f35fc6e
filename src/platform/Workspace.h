// Running applications and the shared workspace.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Image.h"
#include "platform/Accessibility.h"

namespace platform {

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

struct RunningApplication {
    pid_t pid = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundlePath;
};

enum class WorkspaceNotification { didLaunchApplication, didTerminateApplication };

class WorkspaceObserver {
public:
    virtual ~WorkspaceObserver() = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    // In launch order.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // The path of the application with this bundle identifier, or nothing.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) = 0;
    virtual base::Image iconForFile(const std::string& path) = 0;
    // The reason when no application opens the address.
    virtual base::Expected<void> openURL(const std::string& url) = 0;
    // Opens the application at a path; the completion runs on some thread with success or an
    // error text.
    virtual void openApplication(const std::string& path, bool createsNewApplicationInstance,
                                 std::function<void(base::Expected<void> opened)> completion) = 0;
    // Handlers run on the posting thread.
    virtual std::shared_ptr<WorkspaceObserver> addObserver(
        WorkspaceNotification name, std::function<void(const RunningApplication&)> handler) = 0;
    virtual void removeObserver(const std::shared_ptr<WorkspaceObserver>& observer) = 0;
    // NSRunningApplication.terminate: asks the application to quit; false when it cannot be
    // asked (no such application, or one of the system's own). It quits some time later.
    virtual bool terminate(pid_t pid) {
        (void)pid;
        return false;
    }
    // kill(pid, 0): 0 when the process exists, else an errno value (ESRCH, EPERM).
    virtual int signalZero(pid_t pid) = 0;
};

}  // namespace platform
