#include "runtime/RunLoop.h"

namespace runtime {

// Shared by the loop's map and the `Timer` handles. While a timer is scheduled, `due` and `seq`
// must equal its key in `timers_`, since `invalidate` erases by them.
struct Timer::State {
    RunLoop* loop = nullptr;
    std::function<void()> fn;
    std::shared_ptr<Context> context;
    Duration interval{0};
    TimePoint due;
    std::uint64_t seq = 0;
    bool valid = true;
};

void Timer::invalidate() {
    if (!state_) return;
    auto& loop = *state_->loop;
    std::lock_guard lock(loop.clock().mutex());
    if (!state_->valid) return;
    state_->valid = false;
    loop.timers_.erase({state_->due, state_->seq});
}

bool Timer::isValid() const {
    if (!state_) return false;
    std::lock_guard lock(state_->loop->clock().mutex());
    // A one-shot timer is already invalid while its function runs; a repeating one stays valid
    // until it is invalidated.
    return state_->valid;
}

RunLoop::RunLoop(Clock& clock) : clock_(clock) {}

RunLoop::~RunLoop() {
    // Pending work may own objects whose destructors post again: take it out first.
    std::deque<Item> posts;
    std::map<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<Timer::State>> timers;
    {
        std::lock_guard lock(clock_.mutex());
        posts.swap(posts_);
        timers.swap(timers_);
        for (auto& [k, t] : timers) t->valid = false;
    }
    // A handle may still share the state, so dropping the map alone would not release what the
    // function captured.
    for (auto& [k, t] : timers) t->fn = nullptr;
}

void RunLoop::post(std::function<void()> fn, bool evenIfEnded) {
    // The context has to be taken here, on the posting thread; the loop's thread may be in another
    // one by the time it runs the item.
    Item item{std::move(fn), Context::currentShared(), evenIfEnded};
    std::lock_guard lock(clock_.mutex());
    posts_.push_back(std::move(item));
    wakeLocked();
}

Timer RunLoop::after(Duration delay, std::function<void()> fn) { return schedule(delay, Duration(0), std::move(fn)); }

Timer RunLoop::every(Duration interval, std::function<void()> fn) {
    return schedule(interval, interval, std::move(fn));
}

Timer RunLoop::schedule(Duration delay, Duration interval, std::function<void()> fn) {
    auto s = std::make_shared<Timer::State>();
    s->loop = this;
    s->fn = std::move(fn);
    s->context = Context::currentShared();
    s->interval = interval;
    std::lock_guard lock(clock_.mutex());
    s->due = clock_.now() + std::max(delay, Duration(0));
    // The sequence number keeps keys unique, so timers due at the same instant all fit in the map
    // and fire in the order they were scheduled.
    s->seq = timerSeq_++;
    timers_.emplace(std::make_pair(s->due, s->seq), s);
    wakeLocked();
    return Timer(s);
}

bool RunLoop::isMainThread() const { return mainThread_ && *mainThread_ == std::this_thread::get_id(); }

void RunLoop::stop() {
    stopped_ = true;
    std::lock_guard lock(clock_.mutex());
    wakeLocked();
}

void RunLoop::setWaiter(Waiter* waiter) {
    std::lock_guard lock(clock_.mutex());
    waiter_ = waiter;
}

void RunLoop::wakeLocked() {
    clock_.clearMainIdleLocked();
    clock_.mainWake().notify_all();
    if (waiter_) waiter_->wake();
}

void RunLoop::interruptRunsDeeperThan(int depth) {
    std::lock_guard lock(clock_.mutex());
    ++interruptEpoch_;
    interruptDepth_ = depth;
    wakeLocked();
}

void RunLoop::runItem(Item& item) {
    // Items made from timers leave `evenIfEnded` false, so a timer's function is skipped once its
    // context has ended.
    if (item.context && item.context->isTerminated() && !item.evenIfEnded) return;
    Context::Scope scope(item.context);
    item.fn();
}

// Runs one post, or else one due timer. Returns false when neither was there.
bool RunLoop::runOneLocked(std::unique_lock<std::mutex>& lock) {
    if (!posts_.empty()) {
        Item item = std::move(posts_.front());
        posts_.pop_front();
        ++workDone_;
        lock.unlock();
        runItem(item);
        item = {};  // captured objects die outside the lock
        lock.lock();
        return true;
    }
    if (!timers_.empty() && timers_.begin()->first.first <= clock_.now()) {
        auto s = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        // A repeating timer of a process that ended would fire, unrun, for ever.
        bool ended = s->context && s->context->isTerminated();
        bool repeats = s->interval.count() > 0 && !ended;
        // A one-shot timer hands its function over; a repeating one keeps it for the next time.
        Item item{repeats ? s->fn : std::move(s->fn), s->context};
        if (repeats) {
            s->due = std::max(s->due + s->interval, clock_.now());
            if (s->due <= clock_.now()) s->due = clock_.now() + s->interval;
            s->seq = timerSeq_++;
            timers_.emplace(std::make_pair(s->due, s->seq), s);
        } else {
            s->valid = false;
            s->fn = nullptr;
        }
        ++workDone_;
        lock.unlock();
        runItem(item);
        item = {};
        lock.lock();
        return true;
    }
    return false;
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::optional<TimePoint> end) {
    if (!mainThread_) {
        mainThread_ = std::this_thread::get_id();
        clock_.setMainThread(*mainThread_);
    }
    std::unique_lock lock(clock_.mutex());
    const std::uint64_t epoch = interruptEpoch_;
    const int myDepth = ++depth_;
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth_};
    while (true) {
        if (stopped_ || (interruptEpoch_ != epoch && myDepth > interruptDepth_)) return false;
        if (runOneLocked(lock)) {
            if (done) {
                lock.unlock();
                bool finished = done();
                lock.lock();
                if (finished) return true;
            }
            continue;
        }
        if (done) {
            lock.unlock();
            bool finished = done();
            lock.lock();
            if (finished) return true;
            if (!posts_.empty()) continue;
        }
        std::optional<TimePoint> nextTimer;
        if (!timers_.empty()) nextTimer = timers_.begin()->first.first;
        if (clock_.isVirtual()) {
            if (clock_.busyLocked() > 0) {
                // Idle, with the predicate asked since the last piece of work: a thread that
                // goes to sleep as the only busy one may move time on up to the next timer or
                // the end of this run without waking the loop.
                if (posts_.empty()) {
                    std::optional<TimePoint> horizon = nextTimer;
                    if (end && (!horizon || *end < *horizon)) horizon = end;
                    clock_.setMainIdleLocked(horizon);
                }
                clock_.mainWake().wait(lock);
                clock_.clearMainIdleLocked();
                continue;
            }
            // Every other thread is asleep now, so nothing can change under the predicate:
            // ask it once more before time moves on (threads may have finished while it ran).
            if (done) {
                lock.unlock();
                bool finished = done();
                lock.lock();
                if (finished) return true;
                if (!posts_.empty() || clock_.busyLocked() > 0) continue;
            }
            std::optional<TimePoint> next;
            if (!timers_.empty()) next = timers_.begin()->first.first;
            if (auto s = clock_.earliestSleeperLocked(); s && (!next || *s < *next)) next = s;
            if (end && clock_.now() >= *end) return false;
            if (end && (!next || *next > *end)) next = end;
            if (!next) return false;  // nothing could ever happen
            clock_.advanceLocked(*next);
        } else {
            if (end && clock_.now() >= *end) return false;
            std::optional<TimePoint> wakeAt = nextTimer;
            if (end && (!wakeAt || *end < *wakeAt)) wakeAt = end;
            if (Waiter* waiter = waiter_) {
                lock.unlock();
                waiter->wait(wakeAt);
                lock.lock();
            } else if (wakeAt) {
                clock_.mainWake().wait_until(lock, *wakeAt);
            } else {
                clock_.mainWake().wait(lock);
            }
        }
    }
}

}  // namespace runtime
