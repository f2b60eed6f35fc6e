#include "vmac/Guest.h"

#include "vmac/appkit/AppKit.h"

namespace vmac {

Guest::Guest(GuestSystem::Neighbours system, platform::pid_t pid)
    : runtime_(system.kit.runtime), systemContext_(system.kit.systemContext), pid_(pid) {
    // The kit asks for the process's context, which is made with the System; it holds it
    // weakly, so that a kit kept past its process posts nowhere.
    auto own = std::make_shared<std::weak_ptr<platform::Process>>();
    system.kit.processContext = [own]() -> std::shared_ptr<runtime::Context> { return own->lock(); };
    std::string name = system.kit.scenario.kestrune.name;
    system_ = std::make_shared<GuestSystem>(std::move(system), pid);
    context_ = std::make_shared<platform::Process>(runtime_, name + "[" + std::to_string(pid) + "]", system_);
    *own = context_;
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
    runtime_.loop.post([program] { program(); });
}

void Guest::ended() {
    running_ = false;
    context_->terminate();
    system_->appKit().processEnded();
    // Its values (queues, models, windows) go once whatever runs now has returned.
    auto ctx = context_;
    runtime::Context::Scope scope(systemContext_);
    runtime_.loop.post([ctx] { ctx->clearLocals(); }, true);
}

}  // namespace vmac
