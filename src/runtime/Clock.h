// The clocks: the system clock for real use, and the virtual clock for tests and scripted runs.
//
// In virtual time nothing sleeps for real: the clock moves on to the next due timer or sleeper
// only when the main loop is idle and no other thread is busy. A thread is busy while it runs
// code; it stops being busy while it waits through one of the runtime's primitives (a clock
// sleep, a semaphore, a park), and whoever wakes it hands the busy mark over before letting go.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "runtime/Time.h"

namespace runtime {

class Context;

// One thread's wait, woken exactly once: by unpark, or by the cancellation of every wait of
// the process it waits for (`owner`, the waiting thread's context) or of the whole machine.
struct Parker {
    bool unparked = false;
    bool parked = false;
    bool cancelled = false;
    const Context* owner = nullptr;
    std::condition_variable cv;
};

class Clock {
public:
    enum class Mode { real, simulated };
    explicit Clock(Mode mode);

    bool isVirtual() const { return mode_ == Mode::simulated; }
    TimePoint now() const;
    // Wall-clock time for stamps: the real time, or in virtual time a fixed boot moment plus
    // the virtual time elapsed, so that runs are the same every time.
    std::chrono::system_clock::time_point wallNow() const;

    // Blocks the calling (non-main) thread until the clock reaches `t`. Returns false when
    // the wait was cancelled instead: the process of the calling thread ended, or the machine.
    bool sleepUntil(TimePoint t);
    bool sleepFor(Duration d) { return sleepUntil(now() + d); }

    // The machine is going away: every sleeper wakes now, and later sleeps return at once, so
    // that threads asleep on the clock can be joined.
    void shutdown();
    // A process ended: every wait of a thread in its context wakes as cancelled, and later
    // waits in it return at once, so that the process's queues and work can be joined.
    void cancelWaitsOf(const Context& context);
    bool isShutDown() const { return shutdown_; }

    // Work that will run without waiting for time: counted busy from submission to its end.
    void beginWork();
    void endWork();

    // The waits of the runtime's primitives; both with the clock's mutex held by `lock`.
    // park returns false when the wait was cancelled rather than unparked.
    bool park(Parker& p, std::unique_lock<std::mutex>& lock);
    // park, woken by the clock at `deadline` too (in virtual time the clock may move on to it
    // as to a sleeper's).
    enum class WaitEnd { woken, timedOut, cancelled };
    WaitEnd parkUntil(Parker& p, std::unique_lock<std::mutex>& lock, TimePoint deadline);
    void unpark(Parker& p);  // takes the mutex itself
    void unparkLocked(Parker& p);

    std::mutex& mutex() { return mutex_; }
    // The thread that runs the main loop: when it sleeps in virtual time, nothing else can
    // move the clock, so it moves the clock itself (its own timers wait, as a blocked loop's do).
    void setMainThread(std::thread::id id) {
        std::lock_guard lock(mutex_);
        mainThread_ = id;
    }
    std::condition_variable& mainWake() { return mainWake_; }

    // For the main loop, with the mutex held: how many threads are busy, the earliest
    // sleeper, and moving virtual time on (which wakes the sleepers then due).
    int busyLocked() const { return busy_; }
    std::optional<TimePoint> earliestSleeperLocked() const;
    void advanceLocked(TimePoint to);

private:
    // Whether a wait of the calling thread must not start: the machine or its process ended.
    bool waitsCancelledLocked() const;
    void cancelLocked(Parker& p);
    Mode mode_;
    std::mutex mutex_;
    std::condition_variable mainWake_;
    std::atomic<std::int64_t> virtualNanos_{0};
    TimePoint realStart_;
    std::chrono::system_clock::time_point wallStart_;
    int busy_ = 0;
    bool shutdown_ = false;
    std::set<Parker*> parked_;
    std::set<Parker*> realSleepers_;  // real time: threads in sleepUntil
    std::optional<std::thread::id> mainThread_;
    std::uint64_t sleeperSeq_ = 0;
    // Threads asleep on the clock, and parked threads with a deadline, by when they wake.
    std::map<std::pair<TimePoint, std::uint64_t>, Parker*> sleepers_;
};

}  // namespace runtime
