// The main run loop: the main thread's queue of posts and its timers. All model and view
// state is touched only from it. Runs nest (a modal alert runs the loop until it is answered).
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "runtime/Clock.h"
#include "runtime/Context.h"

namespace runtime {

class RunLoop;

// A scheduled timer. Invalidating it (or dropping every handle of a repeating one does not)
// stops it; a one-shot timer ends by itself after firing.
class Timer {
public:
    Timer() = default;
    void invalidate();
    bool isValid() const;

private:
    friend class RunLoop;
    struct State;
    explicit Timer(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

class RunLoop {
public:
    // What the loop waits on in real time when nothing is due, in place of the clock's own
    // condition: a window that must also wait for its input.
    class Waiter {
    public:
        virtual ~Waiter() = default;
        // Main thread, without the loop's lock: returns by `until` (none: whenever), soon
        // after wake() (also when that came just before), or earlier.
        virtual void wait(std::optional<TimePoint> until) = 0;
        // Any thread, under the loop's lock: work came, or the loop must look again.
        virtual void wake() = 0;
    };

    explicit RunLoop(Clock& clock);
    ~RunLoop();

    // Main thread; none puts the clock's condition back. The waiter must outlive its use.
    void setWaiter(Waiter* waiter);
    // How many posts and timers have run so far. Main thread.
    std::uint64_t workDone() const { return workDone_; }

    // From any thread. The function runs on the main loop in the poster's context; it is
    // dropped if that context has ended, unless `evenIfEnded`.
    void post(std::function<void()> fn, bool evenIfEnded = false);
    Timer after(Duration delay, std::function<void()> fn);
    Timer every(Duration interval, std::function<void()> fn);

    // Runs until `done` holds (checked after each piece of work) or, with an end, until the
    // clock reaches it. Returns whether `done` held. `done` reads what the loop's own work
    // changes: in virtual time a thread may move the clock on while the loop waits idle, so a
    // change another thread makes reaches it through a post. In virtual time, with nothing left that
    // could ever happen and no end, it returns false at once instead of waiting forever.
    bool runUntil(const std::function<bool()>& done, std::optional<TimePoint> end = std::nullopt);
    void runFor(Duration d) { runUntil(nullptr, clock_.now() + d); }

    bool isMainThread() const;
    Clock& clock() { return clock_; }
    // Stops every run of the loop as soon as it looks (the viewer's window closed).
    void stop();
    bool isStopped() const { return stopped_; }
    // Ends every run of the loop under way now that is nested deeper than `depth` (1 is the
    // outermost run); later runs are not affected. A script that ends while a modal alert it
    // left open waits ends that alert's run, and nothing outside the script's own run.
    void interruptRunsDeeperThan(int depth);
    int depth() const { return depth_; }

private:
    struct Item {
        std::function<void()> fn;
        std::shared_ptr<Context> context;
        bool evenIfEnded = false;
    };
    friend class Timer;
    Timer schedule(Duration delay, Duration interval, std::function<void()> fn);
    bool runOneLocked(std::unique_lock<std::mutex>& lock);
    static void runItem(Item& item);

    Clock& clock_;
    std::deque<Item> posts_;
    std::map<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<Timer::State>> timers_;
    std::uint64_t timerSeq_ = 0;
    std::optional<std::thread::id> mainThread_;
    std::atomic<bool> stopped_{false};
    std::uint64_t interruptEpoch_ = 0;
    int interruptDepth_ = 0;
    int depth_ = 0;  // runs under way, main thread only
    Waiter* waiter_ = nullptr;  // under the clock's mutex
    std::uint64_t workDone_ = 0;  // main thread only
    void wakeLocked();
};

}  // namespace runtime
