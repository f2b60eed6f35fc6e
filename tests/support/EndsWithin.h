// A guard for code that must end: a stuck thread can be neither joined nor abandoned safely,
// so a hang ends the test program with a line saying what hung.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

// Runs `fn` on a thread of its own and waits for it for `limit` of real time.
inline void endsWithin(const std::string& what, const std::function<void()>& fn,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread t([&] {
        fn();
        std::lock_guard lock(m);
        finished = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, limit, [&] { return finished; })) {
        std::fprintf(stderr, "%s: still running after %lld s\n", what.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    t.join();
}

}  // namespace testing_support
