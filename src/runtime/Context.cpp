#include "runtime/Context.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/Runtime.h"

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

void Context::keep(Slot& slot, std::shared_ptr<void> value) {
    std::lock_guard lock(localsMutex_);
    slot.value = value.get();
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
}

Context* Context::current() { return tlsCurrent.get(); }
std::shared_ptr<Context> Context::currentShared() { return tlsCurrent; }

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
