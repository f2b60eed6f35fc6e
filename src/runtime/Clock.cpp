#include "runtime/Clock.h"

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

void Clock::sleepUntil(TimePoint t) {
    if (mode_ == Mode::real) {
        std::this_thread::sleep_until(t);
        return;
    }
    std::unique_lock lock(mutex_);
    if (t <= now() || shutdown_) return;
    if (mainThread_ && *mainThread_ == std::this_thread::get_id()) {
        while (now() < t) {
            if (busy_ > 0) {
                mainWake_.wait(lock);
                continue;
            }
            auto next = earliestSleeperLocked();
            advanceLocked(next && *next < t ? *next : t);
        }
        return;
    }
    Sleeper s;
    auto key = std::make_pair(t, sleeperSeq_++);
    sleepers_.emplace(key, &s);
    park(s.parker, lock);
}

void Clock::shutdown() {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    sleepers_.clear();
    // Every waiting thread goes on (a sleep, a semaphore, a wait for the main loop that will
    // never run again), so that the pool can join it.
    for (Parker* p : std::set<Parker*>(parked_)) unparkLocked(*p);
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

void Clock::park(Parker& p, std::unique_lock<std::mutex>& lock) {
    if (p.unparked || shutdown_) return;
    p.parked = true;
    parked_.insert(&p);
    if (--busy_ == 0) mainWake_.notify_all();
    p.cv.wait(lock, [&] { return p.unparked; });
    parked_.erase(&p);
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
        Sleeper* s = sleepers_.begin()->second;
        sleepers_.erase(sleepers_.begin());
        unparkLocked(s->parker);
    }
}

}  // namespace runtime
