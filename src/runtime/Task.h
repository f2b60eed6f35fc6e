// Asynchronous steps as C++20 coroutines on the main loop.
//
//   Task<int> f() { auto v = co_await background([] { return slowRead(); });
//                   if (co_await cancelled()) co_return 0; co_return v; }
//   TaskHandle<int> h = spawn(f());   // starts on the main loop's next turn
//
// A task awaited by another shares its cancellation; a spawned task has its own, which its
// handle cancels. A cancelled sleep ends early. Frames are owned by the spawned task's state,
// kept alive by its handle and by whatever will resume it; a task of a process that ended is
// never resumed again and is freed with the last of those.
#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Runtime.h"

namespace runtime {

struct CancelState {
    bool cancelled = false;
    std::function<void()> onCancel;  // ends the sleep in progress, if any
};

// The root of a spawned task: owns the frame and keeps it alive while resumptions are pending.
struct TaskRoot {
    virtual ~TaskRoot() = default;
    std::shared_ptr<CancelState> cancel = std::make_shared<CancelState>();
    bool done = false;
    std::vector<std::function<void()>> whenDone;
};

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::shared_ptr<CancelState> cancel;
    std::weak_ptr<TaskRoot> root;
    std::exception_ptr error;
    std::function<void()> onRootDone;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto& p = h.promise();
            if (p.continuation) return p.continuation;
            if (p.onRootDone) p.onRootDone();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    template <class U>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template <>
struct Promise<void> : PromiseBase {
    void return_void() {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) { if (h_) h_.destroy(); h_ = std::exchange(o.h_, {}); }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() { if (h_) h_.destroy(); }

    // Awaiting a task runs it as part of the awaiting one.
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        auto& pp = parent.promise();
        h_.promise().continuation = parent;
        h_.promise().cancel = pp.cancel;
        h_.promise().root = pp.root;
        return h_;
    }
    T await_resume() {
        auto& p = h_.promise();
        if (p.error) std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }

    Handle handle() const { return h_; }

private:
    Handle h_;
};

template <class T>
struct TaskState : TaskRoot {
    Task<T> task;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
};

// A spawned task: cancel it, ask whether it ended, or await its result from another task.
template <class T = void>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskState<T>> s) : state_(std::move(s)) {}
    void cancel() const {
        if (!state_ || state_->done) return;
        state_->cancel->cancelled = true;
        if (auto c = std::exchange(state_->cancel->onCancel, nullptr)) c();
    }
    bool isDone() const { return !state_ || state_->done; }
    bool isCancelled() const { return state_ && state_->cancel->cancelled; }

    bool await_ready() const noexcept { return isDone(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto keep = h.promise().root.lock();
        state_->whenDone.push_back([h, keep] { mainLoop().post([h, keep] { h.resume(); }); });
    }
    auto await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(*state_->result);
    }

private:
    std::shared_ptr<TaskState<T>> state_;
};

// Starts a task on the main loop's next turn, in the current context.
template <class T>
TaskHandle<T> spawn(Task<T> task) {
    auto state = std::make_shared<TaskState<T>>();
    state->task = std::move(task);
    auto& p = state->task.handle().promise();
    p.cancel = state->cancel;
    p.root = state;
    std::weak_ptr<TaskState<T>> weak = state;
    p.onRootDone = [weak] {
        auto s = weak.lock();
        if (!s) return;
        auto& pr = s->task.handle().promise();
        if constexpr (std::is_void_v<T>) {
            s->result = true;
        } else {
            if (pr.value) s->result.emplace(std::move(*pr.value));
        }
        s->done = true;
        auto waiters = std::move(s->whenDone);
        for (auto& w : waiters) w();
        if (pr.error) {
            try { std::rethrow_exception(pr.error); } catch (...) { std::terminate(); }
        }
    };
    if (auto* context = Context::current()) context->adoptTask(state);
    mainLoop().post([state] { state->task.handle().resume(); });
    return TaskHandle<T>(state);
}

// co_await cancelled(): whether the running task was cancelled. Does not suspend.
struct CancelledAwaiter {
    bool value = false;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        value = h.promise().cancel && h.promise().cancel->cancelled;
        return false;
    }
    bool await_resume() const noexcept { return value; }
};
inline CancelledAwaiter cancelled() { return {}; }

// co_await sleepFor(d): true when the full time passed, false when the task was cancelled.
struct SleepAwaiter {
    Duration duration;
    bool completed = true;
    Timer timer;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        auto cancel = h.promise().cancel;
        if (cancel && cancel->cancelled) {
            completed = false;
            return false;
        }
        auto keep = h.promise().root.lock();
        auto fired = std::make_shared<bool>(false);
        timer = mainLoop().after(duration, [h, keep, fired, cancel] {
            if (*fired) return;
            *fired = true;
            if (cancel) cancel->onCancel = nullptr;
            h.resume();
        });
        if (cancel) {
            // Holds the task weakly: the task owns its cancel state, which holds this.
            std::weak_ptr<TaskRoot> weak = keep;
            cancel->onCancel = [this, h, weak, fired] {
                if (*fired) return;
                *fired = true;
                completed = false;
                timer.invalidate();
                if (auto keep = weak.lock()) mainLoop().post([h, keep] { h.resume(); });
            };
        }
        return true;
    }
    bool await_resume() const noexcept { return completed; }
};
inline SleepAwaiter sleepFor(Duration d) { return SleepAwaiter{d, true, {}}; }

// co_await background(fn): runs fn on the pool, resumes on the main loop with its result.
template <class F>
struct BackgroundAwaiter {
    using R = std::invoke_result_t<F>;
    F fn;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto keep = h.promise().root.lock();
        current().pool.submit([this, h, keep] {
            if constexpr (std::is_void_v<R>) {
                fn();
                result = true;
            } else {
                result.emplace(fn());
            }
            mainLoop().post([h, keep] { h.resume(); });
        });
    }
    auto await_resume() {
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
};
template <class F>
BackgroundAwaiter<std::decay_t<F>> background(F&& fn) {
    return BackgroundAwaiter<std::decay_t<F>>{std::forward<F>(fn), {}};
}

// co_await answer<T>(start): `start(done)` begins a call that answers later through `done`, once,
// on any thread (a service's completion handler); the task resumes on the main loop with the
// answer. No thread waits meanwhile. An answer that never comes (the service dropped the call
// when the process ended) leaves the task unresumed, and it is freed with the handler.
template <class T, class Start>
struct AnswerAwaiter {
    Start start;
    std::optional<T> result;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto keep = h.promise().root.lock();
        // The task's process is held weakly: a handler the service keeps must not keep it alive.
        auto current = Context::currentShared();
        std::weak_ptr<Context> process = current;
        std::function<void(T)> done = [this, h, keep, &loop = mainLoop(), process, inProcess = current != nullptr](T value) {
            auto context = process.lock();
            if (inProcess && !context) return;  // the process is gone, and its tasks with it
            result.emplace(std::move(value));
            Context::Scope scope(context);
            loop.post([h, keep] { h.resume(); });
        };
        start(std::move(done));
    }
    T await_resume() { return std::move(*result); }
};
template <class T, class Start>
AnswerAwaiter<T, std::decay_t<Start>> answer(Start&& start) {
    return AnswerAwaiter<T, std::decay_t<Start>>{std::forward<Start>(start), {}};
}

}  // namespace runtime
