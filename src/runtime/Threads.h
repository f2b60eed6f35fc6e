// Background work: the pool of detached tasks, serial queues, a counting semaphore and a
// group to wait for many tasks. Every wait goes through the clock, so that virtual time knows
// who is busy.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/Context.h"

namespace runtime {

// Runs submitted functions concurrently, in the submitter's context. It starts another thread
// whenever work waits and no thread is idle, so that work blocked on a semaphore never keeps
// queued work from starting.
class ThreadPool {
public:
    explicit ThreadPool(Clock& clock, std::string name = "pool");
    ~ThreadPool();
    void submit(std::function<void()> fn);
    std::size_t threadCount() const;

private:
    struct Item {
        std::function<void()> fn;
        std::shared_ptr<Context> context;
    };
    void work();
    Clock& clock_;
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

// Runs its items strictly in order, one at a time, on one thread of its own.
class SerialQueue {
public:
    SerialQueue(Clock& clock, std::string label);
    ~SerialQueue();
    void async(std::function<void()> fn);
    const std::string& label() const { return label_; }
    // Blocks until every item submitted so far has run (tests, shutdown).
    void drain();

private:
    struct Item {
        std::function<void()> fn;
        std::shared_ptr<Context> context;
    };
    void work();
    Clock& clock_;
    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

class Semaphore {
public:
    Semaphore(Clock& clock, int value) : clock_(clock), count_(value) {}
    // Returns whether it took a permit: false when the wait was cancelled (the machine, or the
    // process of the calling thread, ended), and then there is nothing to release.
    bool acquire();
    // acquire, waiting at most until `deadline`.
    Clock::WaitEnd acquireUntil(TimePoint deadline);
    void release();
    std::size_t waiting() const;  // threads parked in acquire()

private:
    Clock& clock_;
    int count_;
    std::deque<Parker*> waiters_;
};

// Counts outstanding work; wait() blocks until it reaches zero.
class Group {
public:
    explicit Group(Clock& clock) : clock_(clock) {}
    void enter(int n = 1);
    void leave();
    // Returns false when the wait was cancelled (the machine, or the process of the calling
    // thread, ended), whatever is still outstanding.
    bool wait();
    // wait, at most until `deadline`: woken when nothing is outstanding any more.
    Clock::WaitEnd waitUntil(TimePoint deadline);
    std::size_t waiting() const;  // threads parked in wait()

private:
    Clock& clock_;
    int outstanding_ = 0;
    std::vector<Parker*> waiters_;
};

}  // namespace runtime
