#include "runtime/Threads.h"

namespace runtime {

ThreadPool::ThreadPool(Clock& clock, std::string name) : clock_(clock), name_(std::move(name)) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    for (std::size_t i = 0; i < queue_.size(); ++i) clock_.endWork();
}

void ThreadPool::submit(std::function<void()> fn) {
    Item item{std::move(fn), Context::currentShared()};
    std::lock_guard lock(mutex_);
    // The pool is being joined (its runtime ends): work handed in now by the threads still
    // finishing is dropped, as the queued work of an ended process is, and starts no thread.
    if (stopping_) return;
    clock_.beginWork();
    queue_.push_back(std::move(item));
    // Every queued item needs a waiting thread of its own: a thread that is running may block
    // for as long as it likes, and must not hold queued work back.
    if (queue_.size() > static_cast<std::size_t>(idle_))
        threads_.emplace_back([this] { work(); });
    else
        cv_.notify_one();
}

std::size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        {
            Context::Scope scope(item.context);
            if (!(item.context && item.context->isTerminated())) item.fn();
            item = {};
        }
        clock_.endWork();
        lock.lock();
    }
}

SerialQueue::SerialQueue(Clock& clock, std::string label) : clock_(clock), label_(std::move(label)) {
    thread_ = std::thread([this] { work(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> fn) {
    Item item{std::move(fn), Context::currentShared()};
    clock_.beginWork();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
    }
    cv_.notify_all();
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queue_.empty() && !running_; });
}

void SerialQueue::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, with nothing left to write
        Item item = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        {
            Context::Scope scope(item.context);
            item.fn();
            item = {};
        }
        clock_.endWork();
        lock.lock();
        running_ = false;
        cv_.notify_all();
    }
}

bool Semaphore::acquire() {
    std::unique_lock lock(clock_.mutex());
    if (count_ > 0) {
        --count_;
        return true;
    }
    Parker p;
    waiters_.push_back(&p);
    bool permitted = clock_.park(p, lock);
    // Cancelled rather than released to: the parker ends with this frame.
    std::erase(waiters_, &p);
    return permitted;
}

Clock::WaitEnd Semaphore::acquireUntil(TimePoint deadline) {
    std::unique_lock lock(clock_.mutex());
    if (count_ > 0) {
        --count_;
        return Clock::WaitEnd::woken;
    }
    Parker p;
    waiters_.push_back(&p);
    auto end = clock_.parkUntil(p, lock, deadline);
    // Timed out or cancelled rather than released to: the parker ends with this frame, and
    // release() passes over a parker that is no longer waiting.
    std::erase(waiters_, &p);
    return end;
}

std::size_t Semaphore::waiting() const {
    std::lock_guard lock(clock_.mutex());
    return waiters_.size();
}

void Semaphore::release() {
    std::lock_guard lock(clock_.mutex());
    while (!waiters_.empty()) {
        Parker* p = waiters_.front();
        waiters_.pop_front();
        if (p->unparked) continue;  // cancelled, and leaving without a permit
        clock_.unparkLocked(*p);  // the permit passes straight to the first waiter
        return;
    }
    ++count_;
}

void Group::enter(int n) {
    std::lock_guard lock(clock_.mutex());
    outstanding_ += n;
}

void Group::leave() {
    std::lock_guard lock(clock_.mutex());
    if (--outstanding_ > 0) return;
    for (Parker* p : waiters_) clock_.unparkLocked(*p);
    waiters_.clear();
}

bool Group::wait() {
    std::unique_lock lock(clock_.mutex());
    if (outstanding_ <= 0) return true;
    Parker p;
    waiters_.push_back(&p);
    bool finished = clock_.park(p, lock);
    // Cancelled while work is outstanding: the parker ends with this frame.
    std::erase(waiters_, &p);
    return finished;
}

Clock::WaitEnd Group::waitUntil(TimePoint deadline) {
    std::unique_lock lock(clock_.mutex());
    if (outstanding_ <= 0) return Clock::WaitEnd::woken;
    Parker p;
    waiters_.push_back(&p);
    auto end = clock_.parkUntil(p, lock, deadline);
    std::erase(waiters_, &p);
    // The last work may have left just as the deadline came.
    if (end == Clock::WaitEnd::timedOut && outstanding_ <= 0) return Clock::WaitEnd::woken;
    return end;
}

std::size_t Group::waiting() const {
    std::lock_guard lock(clock_.mutex());
    return waiters_.size();
}

}  // namespace runtime
