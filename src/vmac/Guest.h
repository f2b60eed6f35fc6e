// A guest process of the virtual Mac (Kestrune): its process context and the System it sees.
#pragma once
#include <functional>
#include <memory>

#include "platform/System.h"
#include "vmac/GuestSystem.h"

namespace vmac {

class AppKit;

class Guest {
public:
    // The guest's System is made from what it is handed; its own context is the guest's.
    Guest(GuestSystem::Neighbours system, platform::pid_t pid);
    ~Guest();
    platform::pid_t pid() const { return pid_; }
    const std::shared_ptr<platform::Process>& context() const { return context_; }
    GuestSystem& system() { return *system_; }
    AppKit& appKit();
    bool isRunning() const { return running_; }
    // Runs the program's entry point in the guest's context on the main loop.
    void start(const std::function<int()>& program);
    // The process ended: its code never runs again; its values go on the loop's next turn.
    void ended();

private:
    runtime::Runtime& runtime_;
    std::shared_ptr<runtime::Context> systemContext_;
    platform::pid_t pid_;
    std::shared_ptr<GuestSystem> system_;
    std::shared_ptr<platform::Process> context_;
    bool running_ = true;
};

}  // namespace vmac
