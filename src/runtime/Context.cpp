#include "runtime/Context.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/Runtime.h"
#include "runtime/Task.h"

namespace runtime {

namespace {
thread_local std::shared_ptr<Context> tlsCurrent;
}

Context::~Context() { clearLocals(); }

void Context::terminate() {
    terminated_ = true;
    runtime_.clock.cancelWaitsOf(*this);
}

std::shared_ptr<Context::Slot> Context::slotFor(std::type_index type) {
    std::lock_guard lock(localsMutex_);
    for (auto& slot : slots_)
        if (slot->type == type) return slot;
    return slots_.emplace_back(std::make_shared<Slot>(type));
}

void Context::keep(Slot& slot, std::shared_ptr<void> value, bool unlessEnded) {
    std::lock_guard lock(localsMutex_);
    // Ended before this lock: clearLocals may have run already, and would never drop it.
    if (unlessEnded && terminated_) return;
    slot.value = value.get();
    slot.owner = value;
    locals_.push_back(std::move(value));
}

void Context::clearLocals() {
    std::vector<std::shared_ptr<void>> locals;
    {
        std::lock_guard lock(localsMutex_);
        slots_.clear();
        locals.swap(locals_);
    }
    while (!locals.empty()) locals.pop_back();
    // Whoever a task would wake when it ends is let go; each task then goes with the last
    // of its other holders (its handle, a pending resumption).
    std::vector<std::weak_ptr<TaskRoot>> tasks;
    {
        std::lock_guard lock(tasksMutex_);
        tasks.swap(tasks_);
        tasksAfterPruning_ = 0;
    }
    for (auto& weak : tasks)
        if (auto task = weak.lock()) auto waiters = std::move(task->whenDone);
}

void Context::adoptTask(const std::shared_ptr<TaskRoot>& task) {
    std::lock_guard lock(tasksMutex_);
    tasks_.push_back(task);
    if (tasks_.size() > 2 * tasksAfterPruning_ + 64) {
        std::erase_if(tasks_, [](const std::weak_ptr<TaskRoot>& t) { return t.expired(); });
        tasksAfterPruning_ = tasks_.size();
    }
}

Context* Context::current() { return tlsCurrent.get(); }
std::shared_ptr<Context> Context::currentShared() { return tlsCurrent; }

// Scopes nest, so they must end in reverse order on the thread that made them.
Context::Scope::Scope(std::shared_ptr<Context> c) : previous_(std::move(tlsCurrent)) { tlsCurrent = std::move(c); }
Context::Scope::~Scope() { tlsCurrent = std::move(previous_); }

Runtime& current() {
    auto* c = Context::current();
    if (!c) {
        std::fprintf(stderr, "runtime::current() called outside any context\n");
        std::abort();
    }
    return c->runtime();
}

}  // namespace runtime
