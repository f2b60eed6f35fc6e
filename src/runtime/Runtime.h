// One machine's runtime: its clock, its main run loop and its background pool. The virtual
// Mac (or a test) makes one; every process in it shares them.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "runtime/Clock.h"
#include "runtime/Context.h"
#include "runtime/RunLoop.h"
#include "runtime/Threads.h"

namespace runtime {

class Runtime {
public:
    explicit Runtime(Clock::Mode mode) : clock(mode), loop(clock), pool(clock) {}
    // Threads asleep on the clock wake before the pool joins them.
    ~Runtime() { clock.shutdown(); }
    Clock clock;
    RunLoop loop;
    ThreadPool pool;
};

// The runtime of the code running on this thread.
Runtime& current();
inline RunLoop& mainLoop() { return current().loop; }
inline Clock& clock() { return current().clock; }
inline TimePoint now() { return current().clock.now(); }

// Runs `fn` on the main loop and waits for its result; directly when already there. When the
// wait is cancelled (the machine, or the caller's process, ended) it returns a default value
// at once, and `fn`, owned by the post, runs no more if it has not started.
template <class F>
auto runOnMain(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto& rt = current();
    if (rt.loop.isMainThread()) return fn();
    struct Call {
        explicit Call(F f) : fn(std::move(f)) {}
        F fn;
        Parker parker;
        bool abandoned = false;  // under the clock's mutex
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    };
    auto call = std::make_shared<Call>(std::move(fn));
    rt.loop.post([call, &clock = rt.clock] {
        {
            std::lock_guard lock(clock.mutex());
            if (call->abandoned) return;
        }
        if constexpr (std::is_void_v<R>) {
            call->fn();
            call->result = true;
        } else {
            call->result.emplace(call->fn());
        }
        clock.unpark(call->parker);
    }, true);
    std::unique_lock lock(rt.clock.mutex());
    if (!rt.clock.park(call->parker, lock)) {
        call->abandoned = true;
        if constexpr (!std::is_void_v<R>) return R{};
        else return;
    }
    if constexpr (!std::is_void_v<R>) return std::move(*call->result);
}

}  // namespace runtime
