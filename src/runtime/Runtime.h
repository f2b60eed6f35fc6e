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

// Runs `fn` on the main loop and waits for its result; directly when already there.
template <class F>
auto runOnMain(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto& rt = current();
    if (rt.loop.isMainThread()) return fn();
    Parker parker;
    if constexpr (std::is_void_v<R>) {
        rt.loop.post([&] { fn(); rt.clock.unpark(parker); }, true);
        std::unique_lock lock(rt.clock.mutex());
        rt.clock.park(parker, lock);
    } else {
        std::optional<R> result;
        rt.loop.post([&] { result.emplace(fn()); rt.clock.unpark(parker); }, true);
        std::unique_lock lock(rt.clock.mutex());
        rt.clock.park(parker, lock);
        if (!result) return R{};  // the machine shut down before the main loop ran it
        return std::move(*result);
    }
}

}  // namespace runtime
