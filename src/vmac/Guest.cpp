#include "vmac/Guest.h"

#include "vmac/GuestSystem.h"
#include "vmac/Machine.h"
#include "vmac/appkit/AppKit.h"

namespace vmac {

Guest::Guest(Machine& machine, platform::pid_t pid) : machine_(machine), pid_(pid) {
    system_ = std::make_shared<GuestSystem>(machine, pid);
    context_ = std::make_shared<platform::Process>(machine.runtime(), machine.scenario().kestrune.name + "[" + std::to_string(pid) + "]", system_);
}

Guest::~Guest() {
    context_->terminate();
    // Its kit may outlive it in work still queued for the process; it leaves the machine now.
    system_->appKit().processEnded();
    context_->clearLocals();
}

AppKit& Guest::appKit() { return system_->appKit(); }

void Guest::start(const std::function<int()>& program) {
    if (!program) return;
    runtime::Context::Scope scope(context_);
    machine_.runtime().loop.post([program] { program(); });
}

void Guest::ended() {
    running_ = false;
    context_->terminate();
    system_->appKit().processEnded();
    // Its values (queues, models, windows) go once whatever runs now has returned.
    auto ctx = context_;
    runtime::Context::Scope scope(machine_.systemContext());
    machine_.runtime().loop.post([ctx] { ctx->clearLocals(); }, true);
}

}  // namespace vmac
