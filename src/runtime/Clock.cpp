#include "runtime/Clock.h"

#include "runtime/Context.h"

#include <ctime>
#include <thread>

namespace runtime {

namespace {
// 09:41:00 local time on 2026-01-05: the moment every virtual Mac boots.
std::chrono::system_clock::time_point virtualBootMoment() {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 41;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}
}  // namespace

Clock::Clock(Mode mode)
    : mode_(mode),
      realStart_(std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now())),
      wallStart_(mode == Mode::simulated ? virtualBootMoment() : std::chrono::system_clock::now()) {}

TimePoint Clock::now() const {
    if (mode_ == Mode::simulated) return TimePoint(Duration(virtualNanos_.load()));
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

std::chrono::system_clock::time_point Clock::wallNow() const {
    if (mode_ == Mode::real) return std::chrono::system_clock::now();
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            now().time_since_epoch());
}

bool Clock::waitsCancelledLocked() const {
    const Context* context = Context::current();
    return shutdown_ || (context && context->isTerminated());
}

bool Clock::sleepUntil(TimePoint t) {
    std::unique_lock lock(mutex_);
    if (waitsCancelledLocked()) return false;
    if (t <= now()) return true;
    if (mode_ == Mode::real) {
        // A condition rather than a plain sleep, so that the end of the process wakes it.
        Parker p;
        p.owner = Context::current();
        realSleepers_.insert(&p);
        p.cv.wait_until(lock, t, [&] { return p.unparked; });
        realSleepers_.erase(&p);
        return !p.cancelled;
    }
    if (mainThread_ && *mainThread_ == std::this_thread::get_id()) {
        while (now() < t) {
            if (busy_ > 0) {
                mainWake_.wait(lock);
                continue;
            }
            auto next = earliestSleeperLocked();
            advanceLocked(next && *next < t ? *next : t);
        }
        return true;
    }
    Parker p;
    auto key = std::make_pair(t, sleeperSeq_++);
    sleepers_.emplace(key, &p);
    bool woken = park(p, lock);
    sleepers_.erase(key);  // still there when the wait was cancelled
    return woken;
}

void Clock::cancelLocked(Parker& p) {
    if (p.unparked) return;
    p.cancelled = true;
    if (p.parked) {
        unparkLocked(p);
    } else {
        p.unparked = true;
        p.cv.notify_one();
    }
}

void Clock::shutdown() {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    sleepers_.clear();
    // Every waiting thread goes on (a sleep, a semaphore, a wait for the main loop that will
    // never run again), so that the pool can join it.
    for (Parker* p : std::set<Parker*>(parked_)) cancelLocked(*p);
    for (Parker* p : realSleepers_) cancelLocked(*p);
    mainWake_.notify_all();
}

void Clock::cancelWaitsOf(const Context& context) {
    std::lock_guard lock(mutex_);
    for (auto it = sleepers_.begin(); it != sleepers_.end();)
        it = it->second->owner == &context ? sleepers_.erase(it) : std::next(it);
    for (Parker* p : std::set<Parker*>(parked_))
        if (p->owner == &context) cancelLocked(*p);
    for (Parker* p : realSleepers_)
        if (p->owner == &context) cancelLocked(*p);
    mainWake_.notify_all();
}

void Clock::beginWork() {
    std::lock_guard lock(mutex_);
    ++busy_;
}

void Clock::endWork() {
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) mainWake_.notify_all();
}

bool Clock::park(Parker& p, std::unique_lock<std::mutex>& lock) {
    if (p.unparked) return !p.cancelled;
    if (waitsCancelledLocked()) return false;
    p.owner = Context::current();
    p.parked = true;
    parked_.insert(&p);
    if (--busy_ == 0) mainWake_.notify_all();
    p.cv.wait(lock, [&] { return p.unparked; });
    parked_.erase(&p);
    return !p.cancelled;
}

Clock::WaitEnd Clock::parkUntil(Parker& p, std::unique_lock<std::mutex>& lock, TimePoint deadline) {
    if (p.unparked) return p.cancelled ? WaitEnd::cancelled : WaitEnd::woken;
    if (waitsCancelledLocked()) return WaitEnd::cancelled;
    if (deadline <= now()) return WaitEnd::timedOut;
    if (mode_ == Mode::real) {
        p.owner = Context::current();
        p.parked = true;
        parked_.insert(&p);
        if (--busy_ == 0) mainWake_.notify_all();
        bool woken = p.cv.wait_until(lock, deadline, [&] { return p.unparked; });
        parked_.erase(&p);
        if (woken) return p.cancelled ? WaitEnd::cancelled : WaitEnd::woken;
        // Woken by the time: nobody else may wake it now, and it is busy again.
        p.parked = false;
        p.unparked = true;
        ++busy_;
        return WaitEnd::timedOut;
    }
    // In virtual time the deadline is a sleeper's, which the clock wakes when it gets there.
    auto key = std::make_pair(deadline, sleeperSeq_++);
    sleepers_.emplace(key, &p);
    bool woken = park(p, lock);
    // Still listed unless the clock woke it (or the process ended).
    bool byTime = sleepers_.erase(key) == 0;
    if (!woken) return WaitEnd::cancelled;
    return byTime ? WaitEnd::timedOut : WaitEnd::woken;
}

void Clock::unpark(Parker& p) {
    std::lock_guard lock(mutex_);
    unparkLocked(p);
}

void Clock::unparkLocked(Parker& p) {
    p.unparked = true;
    if (p.parked) {
        p.parked = false;
        ++busy_;  // the woken thread is busy from this moment, before the waker lets go
        p.cv.notify_one();
    }
}

std::optional<TimePoint> Clock::earliestSleeperLocked() const {
    if (sleepers_.empty()) return std::nullopt;
    return sleepers_.begin()->first.first;
}

void Clock::advanceLocked(TimePoint to) {
    if (to > now()) virtualNanos_.store(to.time_since_epoch().count());
    // Sleepers due now wake in the order they went to sleep.
    while (!sleepers_.empty() && sleepers_.begin()->first.first <= now()) {
        Parker* p = sleepers_.begin()->second;
        sleepers_.erase(sleepers_.begin());
        unparkLocked(*p);
    }
}

}  // namespace runtime
