#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Observable.h"
#include "runtime/Runtime.h"
#include "runtime/Task.h"
#include "support/EndsWithin.h"

using namespace runtime;

namespace {

// A virtual-time runtime with a context made current for the test's thread.
struct VirtualRuntime {
    // The order of these members matters: the context is built on the runtime and the scope on the
    // context. Destruction runs backwards, so the scope ends before the context reference is
    // dropped, and the runtime goes last.
    Runtime rt{Clock::Mode::simulated};
    std::shared_ptr<Context> context = std::make_shared<Context>(rt, "test");
    Context::Scope scope{context};
    double t() { return toSeconds(rt.clock.now().time_since_epoch()); }
};

}  // namespace

TEST(RunLoop, PostsRunInOrderBeforeTimersAndTimersByDueTime) {
    VirtualRuntime v;
    std::vector<std::string> order;
    // The later timer is queued first and the posts last, so the order of the calls alone could
    // not give the expected list. The two timers due at 1 s tie, and the one queued first runs
    // first.
    v.rt.loop.after(seconds(2), [&] { order.push_back("timer 2s"); });
    v.rt.loop.after(seconds(1), [&] { order.push_back("timer 1s a"); });
    v.rt.loop.after(seconds(1), [&] { order.push_back("timer 1s b"); });
    v.rt.loop.post([&] { order.push_back("post 1"); });
    v.rt.loop.post([&] { order.push_back("post 2"); });
    v.rt.loop.runFor(seconds(3));
    EXPECT_EQ(order, (std::vector<std::string>{"post 1", "post 2", "timer 1s a", "timer 1s b", "timer 2s"}));
    // The last timer is due at 2 s, yet the clock reads 3: runFor carries time to the end of its
    // span even when nothing is left to run.
    EXPECT_DOUBLE_EQ(v.t(), 3.0);
}

TEST(RunLoop, RepeatingTimerFiresEachIntervalUntilInvalidated) {
    VirtualRuntime v;
    std::vector<double> fired;
    Timer timer = v.rt.loop.every(seconds(3), [&] { fired.push_back(v.t()); });
    // Ten seconds hold the firings at 3, 6 and 9; the next would come at 12. Without the
    // invalidation, the second run, up to 20, would add 12, 15 and 18.
    v.rt.loop.runFor(seconds(10));
    timer.invalidate();
    v.rt.loop.runFor(seconds(10));
    EXPECT_EQ(fired, (std::vector<double>{3, 6, 9}));
}

TEST(VirtualClock, BackgroundSleeperAndMainTimerInterleaveAsInRealTime) {
    VirtualRuntime v;
    std::vector<std::string> order;
    std::mutex m;
    // Called from the pool's thread and from the loop's, hence the lock. The time is noted in
    // tenths of a second, so 0.4 s becomes "@4".
    auto note = [&](std::string s) { std::lock_guard l(m); order.push_back(s + "@" + std::to_string(int(v.t() * 10))); };
    // The sleeps end at 0.4 and 0.8, between and after the timers at 0.3 and 0.5. The clock has to
    // stand still while the woken thread is running: if it moved on to 0.5 too early, the first
    // note would read "bg@5".
    v.rt.pool.submit([&] {
        v.rt.clock.sleepFor(seconds(0.4));
        note("bg");
        v.rt.clock.sleepFor(seconds(0.4));
        note("bg");
    });
    v.rt.loop.after(seconds(0.3), [&] { note("main"); });
    v.rt.loop.after(seconds(0.5), [&] { note("main"); });
    v.rt.loop.runFor(seconds(1));
    EXPECT_EQ(order, (std::vector<std::string>{"main@3", "bg@4", "main@5", "bg@8"}));
}

// A wait with a deadline ends when the work is done or the permit comes, or at the deadline,
// in virtual time as a sleeper's; a permit that comes after a wait timed out is not lost.
TEST(VirtualClock, TimedWaitsEndAtTheDeadlineOrWhenTheirWorkIsDone) {
    struct Case {
        const char* what;
        bool semaphore;     // else a group
        double doneAt;      // the work leaves, or the permit is released
        Clock::WaitEnd end;
        double endedAt;
    };
    const Case cases[] = {
        {"group, done before the deadline", false, 1, Clock::WaitEnd::woken, 1},
        {"group, done after it", false, 3, Clock::WaitEnd::timedOut, 2},
        {"semaphore, released before the deadline", true, 1, Clock::WaitEnd::woken, 1},
        {"semaphore, released after it", true, 3, Clock::WaitEnd::timedOut, 2},
    };
    for (const auto& c : cases) {
        VirtualRuntime v;
        Semaphore permits(v.rt.clock, 0);
        Group work(v.rt.clock);
        work.enter();
        v.rt.pool.submit([&] {
            v.rt.clock.sleepFor(seconds(c.doneAt));
            if (c.semaphore)
                permits.release();
            else
                work.leave();
        });
        std::optional<Clock::WaitEnd> end;
        double endedAt = 0;
        bool laterPermit = false;
        v.rt.pool.submit([&] {
            auto deadline = v.rt.clock.now() + seconds(2);
            auto e = c.semaphore ? permits.acquireUntil(deadline) : work.waitUntil(deadline);
            endedAt = v.t();
            // What came after the deadline is still there for the next wait.
            if (e == Clock::WaitEnd::timedOut) laterPermit = c.semaphore ? permits.acquire() : work.wait();
            v.rt.loop.post([&, e] { end = e; });
        });
        v.rt.loop.runUntil([&] { return end.has_value(); });
        EXPECT_EQ(end, c.end) << c.what;
        EXPECT_DOUBLE_EQ(endedAt, c.endedAt) << c.what;
        EXPECT_EQ(laterPermit, c.end == Clock::WaitEnd::timedOut) << c.what;
        EXPECT_DOUBLE_EQ(v.t(), std::max(c.doneAt, c.endedAt)) << c.what;
    }
}

TEST(VirtualClock, SemaphoreBoundsConcurrencyAndCostsVirtualTimeOnly) {
    VirtualRuntime v;
    Semaphore slots(v.rt.clock, 3);
    Group group(v.rt.clock);
    std::atomic<int> inside{0}, most{0};
    // All ten are entered before any job is submitted. Entering inside the jobs could let
    // group.wait() find a count of zero and return before the work had begun.
    group.enter(10);
    for (int i = 0; i < 10; ++i)
        v.rt.pool.submit([&] {
            slots.acquire();
            int now = ++inside;
            int prev = most.load();
            // Keeps the highest count seen by any thread. A failed exchange reloads `prev`, so the
            // loop ends once this thread has stored its count or another has stored one at least
            // as high.
            while (now > prev && !most.compare_exchange_weak(prev, now)) {}
            v.rt.clock.sleepFor(seconds(1));
            // Counts itself out before giving the slot back. In the other order the next holder
            // could count itself in first, and `most` could reach 4 with three slots.
            --inside;
            slots.release();
            group.leave();
        });
    bool finished = false;
    // The wait blocks, so it takes a pool thread and leaves the loop free to run. The result is
    // posted back, which keeps the plain bool `finished` on the loop's thread.
    v.rt.pool.submit([&] { group.wait(); v.rt.loop.post([&] { finished = true; }); });
    auto start = std::chrono::steady_clock::now();
    v.rt.loop.runUntil([&] { return finished; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(most.load(), 3);
    EXPECT_DOUBLE_EQ(v.t(), 4.0);  // ten one-second jobs, three at a time
    // Four seconds really slept would break this bound, so it shows that the sleeps cost simulated
    // time and not real time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(VirtualClock, WaitersWokenByTheShutdownLeaveNoParkerBehind) {
    // A scan's semaphore and group live on its stack: once its waits returned at the shutdown,
    // a member's later release() or leave() must find no parker of that ended frame.
    VirtualRuntime v;
    // Neither wait below can end by itself: the semaphore starts with no slot and nobody leaves
    // the group before the shutdown. The jobs can therefore count up `returned` only because of
    // the shutdown.
    Semaphore slots(v.rt.clock, 0);
    Group group(v.rt.clock);
    group.enter(1);
    std::atomic<int> returned{0};
    v.rt.pool.submit([&] { slots.acquire(); ++returned; });
    v.rt.pool.submit([&] { group.wait(); ++returned; });
    v.rt.loop.runFor(seconds(1));
    EXPECT_EQ(slots.waiting(), 1u);
    EXPECT_EQ(group.waiting(), 1u);
    v.rt.clock.shutdown();
    while (returned < 2) std::this_thread::yield();
    EXPECT_EQ(slots.waiting(), 0u);
    EXPECT_EQ(group.waiting(), 0u);
    slots.release();
    group.leave();
}

namespace {
// With 4 and 2, the background step gives 40, the task sleeps a second, and the result is 40 + 2 =
// 42.
Task<int> addLater(int a, int b) {
    int x = co_await background([a] { return a * 10; });
    co_await sleepFor(seconds(1));
    co_return x + b;
}

// The log is held by reference across the sleep, so it must outlive the task. The awaited sleep
// gives true when it ran its full length and false when cancellation cut it short.
Task<> sleeper(std::vector<std::string>& log) {
    bool slept = co_await sleepFor(seconds(60));
    log.push_back(slept ? "slept" : "woken early");
    if (co_await cancelled()) log.push_back("saw cancel");
}
}  // namespace

TEST(Tasks, AwaitBackgroundWorkAndSleepThenDeliverResult) {
    VirtualRuntime v;
    auto h = spawn(addLater(4, 2));
    int result = 0;
    bool done = false;
    // The coroutine takes its data as parameters instead of captures. The lambda object is a
    // temporary that is gone after this statement, while the coroutine is resumed later;
    // parameters live in the coroutine's own frame, captures would dangle.
    spawn([](TaskHandle<int> h, int& result, bool& done) -> Task<> {
        result = co_await h;
        done = true;
    }(h, result, done));
    v.rt.loop.runUntil([&] { return done; });
    EXPECT_EQ(result, 42);
    EXPECT_DOUBLE_EQ(v.t(), 1.0);
}

TEST(Tasks, CancellationEndsASleepEarly) {
    VirtualRuntime v;
    std::vector<std::string> log;
    auto h = spawn(sleeper(log));
    v.rt.loop.after(seconds(5), [&] { h.cancel(); });
    v.rt.loop.runUntil([&] { return h.isDone(); });
    EXPECT_EQ(log, (std::vector<std::string>{"woken early", "saw cancel"}));
    EXPECT_DOUBLE_EQ(v.t(), 5.0);
}

TEST(Tasks, TerminatedContextNeverResumesItsTasks) {
    VirtualRuntime v;
    auto guest = std::make_shared<Context>(v.rt, "guest");
    std::vector<std::string> log;
    {
        // spawn takes the context from the current scope, so this task belongs to the guest and
        // not to the fixture's context, although the same loop runs both.
        Context::Scope s(guest);
        spawn(sleeper(log));
    }
    v.rt.loop.runFor(seconds(1));
    guest->terminate();
    // Runs well past the 60 s sleep. An empty log means the task was neither resumed by its timer
    // nor woken early by the termination, as a cancelled one would be.
    v.rt.loop.runFor(seconds(120));
    EXPECT_TRUE(log.empty());
}

TEST(Observable, StreamDeliversCurrentValueThenChangesAndDropsRepeats) {
    struct Settings { bool a = true; int b = 0; };
    Observable<Settings> settings;
    std::vector<bool> seen;
    int willChange = 0;
    auto w = settings.onWillChange([&] { ++willChange; });
    auto sub = settings.stream().map([](const Settings& s) { return s.a; }).removeDuplicates().sink([&](bool a) {
        seen.push_back(a);
    });
    // The mapped values are true, true, false, false, true, counting the initial one, and dropping
    // repeats leaves true, false, true. The will-change hook sits before the mapping, so it counts
    // all four assignments, even those that leave `a` as it was.
    settings.set({true, 1});
    settings.set({false, 2});
    settings.set({false, 3});
    settings.set({true, 4});
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(willChange, 4);
    sub.reset();
    settings.set({false, 5});
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Context, LocalsAreMadeOncePerContext) {
    VirtualRuntime v;
    struct Counter { int n = 0; };
    v.context->local<Counter>().n++;
    v.context->local<Counter>().n++;
    auto other = std::make_shared<Context>(v.rt, "other");
    EXPECT_EQ(v.context->local<Counter>().n, 2);
    EXPECT_EQ(other->local<Counter>().n, 0);
}

namespace {

std::atomic<int> slowValuesMade{0};

// A value whose constructor stays until a second one is being made, or a bound passes: long enough
// for another thread's first ask to arrive while the first is still making it.
struct SlowToMake {
    static constexpr auto kWaitForRival = std::chrono::milliseconds(300);
    SlowToMake() {
        // Counted on entry, before the wait, so that a constructor already running can see a
        // second one start. When just one value is made, the loop ends by the time bound.
        slowValuesMade++;
        auto until = std::chrono::steady_clock::now() + kWaitForRival;
        while (slowValuesMade < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

std::vector<std::string> destroyed;
// Set this before making an Outer: local() passes no arguments to the constructor, so Outer finds
// its context here.
Context* askedContext = nullptr;

struct Inner {
    ~Inner() { destroyed.push_back("inner"); }
};
// Asks for another value while being made, as the log asks for the platform.
struct Outer {
    Inner& inner = askedContext->local<Inner>();
    ~Outer() { destroyed.push_back("outer"); }
};
struct Later {
    ~Later() { destroyed.push_back("later"); }
};

}  // namespace

TEST(Context, ALocalFirstAskedByTwoThreadsAtOnceIsMadeOnce) {
    VirtualRuntime v;
    slowValuesMade = 0;
    std::latch start(2);
    SlowToMake* got[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // Both threads leave the latch together, so their first asks overlap. A second
            // construction would raise the counter to 2 and hand out a different address.
            start.arrive_and_wait();
            got[i] = &v.context->local<SlowToMake>();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(slowValuesMade, 1);
    EXPECT_EQ(got[0], got[1]);
}

TEST(Context, AValueMadeWhileMakingAnotherOutlivesIt) {
    VirtualRuntime v;
    askedContext = v.context.get();
    destroyed.clear();
    Outer& outer = v.context->local<Outer>();
    v.context->local<Later>();
    EXPECT_EQ(&outer.inner, &v.context->local<Inner>());
    v.context->clearLocals();
    // Values go in the reverse order of their completion: inner was finished first, then outer,
    // then later. Going by the order of asking would put outer before inner and destroy inner
    // while outer still refers to it.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"later", "outer", "inner"}));
}

// Work on another thread holds a shared value while the process ends: the value outlives the
// context's dropping of its values, goes with its last owner, and an ended context makes none.
TEST(Context, ASharedValueLivesWhileHeldAndAnEndedContextMakesNone) {
    VirtualRuntime v;
    destroyed.clear();
    std::shared_ptr<Later> held = v.context->shared<Later>();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held.get(), &v.context->local<Later>()) << "one value, however it is asked for";
    v.context->terminate();
    v.context->clearLocals();
    EXPECT_TRUE(destroyed.empty()) << "still held";
    held.reset();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"later"}));
    EXPECT_EQ(v.context->shared<Later>(), nullptr);
    EXPECT_EQ(v.context->shared<Inner>(), nullptr);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"later"})) << "nothing was made";
}

TEST(RealClock, TimersFireInRealTime) {
    Runtime rt(Clock::Mode::real);
    auto ctx = std::make_shared<Context>(rt, "real");
    Context::Scope scope(ctx);
    bool fired = false;
    auto start = std::chrono::steady_clock::now();
    rt.loop.after(milliseconds(30), [&] { fired = true; });
    rt.loop.runUntil([&] { return fired; }, rt.clock.now() + seconds(2));
    EXPECT_TRUE(fired);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

// A waiter in place of the loop's own wait: told when the next timer is due, woken by work
// posted from another thread, and nothing run is missed.
TEST(RealClock, AWaiterWaitsUntilTheNextTimerAndWakesForPostedWork) {
    struct Waiter : RunLoop::Waiter {
        std::mutex mutex;
        std::condition_variable woke;
        // Remembers a wake that arrives before the wait begins, which the condition variable alone
        // would lose. It is cleared under the lock once the wait ends, so one wake does not end
        // the next wait too.
        bool woken = false;
        std::vector<std::optional<TimePoint>> untils;
        void wait(std::optional<TimePoint> until) override {
            std::unique_lock lock(mutex);
            untils.push_back(until);
            auto ready = [this] { return woken; };
            if (until) woke.wait_until(lock, *until, ready);
            else woke.wait(lock, ready);
            woken = false;
        }
        void wake() override {
            std::lock_guard lock(mutex);
            woken = true;
            woke.notify_all();
        }
    } waiter;
    Runtime rt(Clock::Mode::real);
    auto ctx = std::make_shared<Context>(rt, "real");
    Context::Scope scope(ctx);
    rt.loop.setWaiter(&waiter);
    // Taken just before the timer is queued, so the timer falls due at this moment or slightly
    // after. The checks at the end therefore accept anything from here up to a second later.
    auto due = rt.clock.now() + seconds(30);
    rt.loop.after(seconds(30), [] {});
    std::atomic<bool> posted{false};
    std::uint64_t before = rt.loop.workDone();
    auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rt.loop.post([&] { posted = true; });
    });
    EXPECT_TRUE(rt.loop.runUntil([&] { return posted.load(); }, rt.clock.now() + seconds(60)));
    other.join();
    rt.loop.setWaiter(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the post woke the wait";
    // Just the posted function has been counted: the timer still had most of its 30 s to go.
    EXPECT_EQ(rt.loop.workDone(), before + 1);
    std::lock_guard lock(waiter.mutex);
    ASSERT_FALSE(waiter.untils.empty());
    ASSERT_TRUE(waiter.untils.front());
    EXPECT_GE(*waiter.untils.front(), due) << "the timer, before the run's end";
    EXPECT_LT(*waiter.untils.front(), due + seconds(1));
}

TEST(ThreadPool, WorkSubmittedBackToBackNeverWaitsBehindABlockedThread) {
    // Each job blocks (asleep on the clock); none may be held back by another's sleep.
    for (int round = 0; round < 20; ++round) {
        VirtualRuntime v;
        std::atomic<int> done{0};
        for (int i = 0; i < 12; ++i)
            v.rt.pool.submit([&] {
                v.rt.clock.sleepFor(seconds(1));
                ++done;
            });
        // Twelve one-second sleeps end together at 1.0 only if each job has its own thread. A job
        // queued behind a sleeper would finish at 2.0 or later. The rounds repeat because the
        // outcome hangs on how the threads are scheduled.
        v.rt.loop.runUntil([&] { return done == 12; }, v.rt.clock.now() + seconds(5));
        ASSERT_EQ(done.load(), 12) << "round " << round;
        EXPECT_DOUBLE_EQ(v.t(), 1.0);
    }
}

TEST(VirtualClock, WorkSubmittedInQuickSuccessionAlwaysFindsAThread) {
    // Sleepers submitted back to back while only a few threads are idle: each must get a
    // thread, or virtual time stalls with work queued behind threads asleep on the clock.
    for (int round = 0; round < 100; ++round) {
        VirtualRuntime v;
        v.rt.loop.runFor(seconds(0));  // the loop knows its thread before any work starts
        Group warm(v.rt.clock);
        warm.enter(2);
        bool warmed = false;
        for (int i = 0; i < 2; ++i)
            v.rt.pool.submit([&] {
                v.rt.clock.sleepFor(seconds(0.1));
                warm.leave();
            });
        v.rt.pool.submit([&] { warm.wait(); v.rt.loop.post([&] { warmed = true; }); });
        v.rt.loop.runUntil([&] { return warmed; });

        Group group(v.rt.clock);
        group.enter(8);
        bool finished = false;
        v.rt.pool.submit([&] {
            for (int i = 0; i < 8; ++i)
                v.rt.pool.submit([&] {
                    v.rt.clock.sleepFor(seconds(1));
                    group.leave();
                });
            group.wait();
            v.rt.loop.post([&] { finished = true; });
        });
        // The warm-up has already used 0.1 s of simulated time, so the second round of sleeps is
        // measured from here.
        double start = v.t();
        v.rt.loop.runUntil([&] { return finished; });
        ASSERT_DOUBLE_EQ(v.t() - start, 1.0) << "round " << round;
    }
}

namespace {
std::atomic<int> lateMainCalls{0};

}  // namespace

// The end of a process wakes every wait its threads are in, as cancelled, and every later one
// returns at once: its serial queue can then be joined by the main thread, which in virtual
// time is the only one that could move the clock the waits are for.
TEST(ProcessEnd, CancelsEveryWaitOfItsThreadsSoItsQueuesCanBeJoined) {
    struct Case {
        const char* what;
        std::function<bool(Runtime&)> wait;  // true: the wait ended as a wait should
    };
    const Case cases[] = {
        {"a sleep on the clock", [](Runtime& rt) { return rt.clock.sleepFor(seconds(60)); }},
        {"a semaphore without permits", [](Runtime& rt) { return Semaphore(rt.clock, 0).acquire(); }},
        {"a group with work outstanding", [](Runtime& rt) {
             Group g(rt.clock);
             g.enter();
             return g.wait();
         }},
        {"a wait for the main loop", [](Runtime&) {
             return runOnMain([] { return ++lateMainCalls; }) == 1;
         }},
    };
    for (auto mode : {Clock::Mode::simulated, Clock::Mode::real})
        for (const auto& c : cases) {
            std::string what = std::string(c.what) + (mode == Clock::Mode::real ? " (real time)" : " (virtual time)");
            Runtime rt(mode);
            auto guest = std::make_shared<Context>(rt, "guest");
            std::atomic<int> waits{0};
            std::vector<bool> ended;
            auto queue = std::make_unique<SerialQueue>(rt.clock, "guest.queue");
            {
                Context::Scope s(guest);
                queue->async([&] {
                    ++waits;
                    ended.push_back(c.wait(rt));  // cancelled by the end
                    ended.push_back(c.wait(rt));  // begun after the end
                });
            }
            while (waits == 0) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // in its wait by now
            guest->terminate();
            testing_support::endsWithin(what, [&] { queue.reset(); });
            EXPECT_EQ(ended, (std::vector<bool>{false, false})) << what;
            rt.loop.runFor(milliseconds(1));
            EXPECT_EQ(lateMainCalls, 0) << what << ": an abandoned call on the main loop never runs";
        }
}

TEST(ProcessEnd, LeavesTheWaitsOfOtherProcessesAlone) {
    VirtualRuntime v;
    auto guest = std::make_shared<Context>(v.rt, "guest");
    auto other = std::make_shared<Context>(v.rt, "other");
    std::atomic<bool> otherSlept{false};
    {
        Context::Scope s(other);
        v.rt.pool.submit([&] { otherSlept = v.rt.clock.sleepFor(seconds(2)); });
    }
    v.rt.loop.runFor(seconds(1));
    guest->terminate();
    v.rt.loop.runFor(seconds(2));
    EXPECT_TRUE(otherSlept);
    EXPECT_DOUBLE_EQ(v.t(), 3.0);
}
