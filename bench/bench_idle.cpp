// What Kestrune costs while nobody uses it, on a built-in scenario (default: `default`) with
// the picker closed.
//
// Phase 1, real time: after the start-up has settled, the CPU time the process uses over
// DURATION seconds (default 60), as a share of one core. The process holds the whole virtual
// Mac as well (its window server, applications and display), so the figure is an upper bound
// of Kestrune's own share.
// Phase 2, virtual time: the resident memory before and after one hour of virtual time, after
// ten settled minutes; growth means something piles up per sweep or per warm tick. The hour
// after that is measured too, to tell caches that fill once from growth that goes on. Over the
// first hour the C++ heap allocations of the whole process are counted, per warm tick of the
// model (every 3 s): the virtual Mac's own answers are in that count as well.
// With `hidden`, the user's hidden sections are in use first: the two items right of the
// leftmost drawn one are ⌘-dragged left of Kestrune's hidden-section separator (revealed for the
// drags, collapsed again after), so that the figure is the cost of an idle hidden section (it
// needs a scenario with room, such as `no-notch`).
//   bench_idle [DURATION [SCENARIO [hidden]]]
//   figure idle_cpu PERCENT %
//   figure idle_rss_growth_1h KIB KiB
//   figure idle_rss_growth_2nd_hour KIB KiB
//   figure idle_heap_growth_1h KIB KiB        (bytes handed out by malloc and still in use)
//   figure idle_allocations_per_tick N count
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "BenchMachine.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

// Every C++ allocation of the process is counted (C libraries' own mallocs are not). A build
// with a sanitizer keeps the sanitizer's own operators, and counts nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRUNE_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRUNE_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef KESTRUNE_COUNTS_ALLOCATIONS
#define KESTRUNE_COUNTS_ALLOCATIONS 1
#endif

#if KESTRUNE_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

long heapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory in KiB, after handing freed heap back to the system so that only memory
// still in use counts.
long residentKiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr double kSettleSeconds = 10;           // real seconds for the start-up sweeps and captures
constexpr double kVirtualSettleSeconds = 600;   // virtual
constexpr double kVirtualHour = 3600;
constexpr double kWarmTick = 3;  // seconds between the model's warm refreshes

// Hides two items as a person would: the separator clicked, the items ⌘-dragged left of it, the
// separator clicked again. False when the separator is not drawn or the items did not move.
bool hideTwoItems(bench::KestruneMachine& mac) {
    auto reveal = mac.run("press \"Kestrune Hidden Section\"\nwait 1\n");
    if (!reveal) return false;
    for (int moved = 0; moved < 2; ++moved) {
        std::optional<vmac::StatusSlot> separator, item;
        for (const auto& s : mac.machine().windowServer().statusSlots()) {
            if (!s.onScreen || s.fixed) continue;
            if (s.setup.description == "Kestrune Hidden Section") separator = s;
            else if (separator && !item && s.frame.x() > separator->frame.x()) item = s;
        }
        if (!separator || !item) return false;
        std::string drag = "drag " + std::to_string(item->frame.midX()) + " 10 " + std::to_string(separator->frame.minX() + 1) +
                           " 10 cmd\nwait 1\n";
        if (!mac.run(drag)) return false;
    }
    return bool(mac.run("press \"Kestrune Hidden Section\"\nwait 1\nmove 700 500\nwait 1\n"));
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 60;
    std::string scenario = argc > 2 ? argv[2] : "default";
    bool hidden = argc > 3 && std::string(argv[3]) == "hidden";
    if (!(duration > 0) || argc > 4 || (argc > 3 && !hidden) || !vmac::builtinScenarioJSON(scenario)) {
        std::fprintf(stderr, "usage: bench_idle [DURATION-SECONDS [BUILT-IN-SCENARIO [hidden]]]\n");
        return 2;
    }

    double percent = 0;
    {
        bench::KestruneMachine mac(bench::builtinScenario(scenario), runtime::Clock::Mode::real);
        mac.boot();
        if (auto ran = mac.run("wait " + std::to_string(kSettleSeconds) + "\n"); !ran) {
            std::fprintf(stderr, "bench_idle: %s\n", ran.error().c_str());
            return 1;
        }
        if (hidden) {
            base::ignoreFailure(mac.run("press \"Not Now\"\nwait 1\n"), "the first-launch prompt, when it is up");
            if (!hideTwoItems(mac) || !mac.run("wait " + std::to_string(kSettleSeconds) + "\n")) {
                std::fprintf(stderr, "bench_idle: could not hide items on %s\n", scenario.c_str());
                return 1;
            }
        }
        double before = cpuSeconds();
        auto start = std::chrono::steady_clock::now();
        if (auto ran = mac.run("wait " + std::to_string(duration) + "\n"); !ran) {
            std::fprintf(stderr, "bench_idle: %s\n", ran.error().c_str());
            return 1;
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = 100 * (cpuSeconds() - before) / wall;
    }

    long growth = 0, secondHour = 0, heapGrowth = 0;
    double perTick = 0;
    {
        bench::KestruneMachine mac(bench::builtinScenario(scenario), runtime::Clock::Mode::simulated);
        mac.boot();
        if (auto ran = mac.run("wait " + std::to_string(kVirtualSettleSeconds) + "\n"); !ran) {
            std::fprintf(stderr, "bench_idle: %s\n", ran.error().c_str());
            return 1;
        }
        long before = residentKiB(), heapBefore = heapInUseKiB();
        long long allocationsBefore = allocations.load();
        if (auto ran = mac.run("wait " + std::to_string(kVirtualHour) + "\n"); !ran) {
            std::fprintf(stderr, "bench_idle: %s\n", ran.error().c_str());
            return 1;
        }
        perTick = double(allocations.load() - allocationsBefore) / (kVirtualHour / kWarmTick);
        long afterHour = residentKiB();
        growth = afterHour - before;
        heapGrowth = heapInUseKiB() - heapBefore;
        if (auto ran = mac.run("wait " + std::to_string(kVirtualHour) + "\n"); !ran) {
            std::fprintf(stderr, "bench_idle: %s\n", ran.error().c_str());
            return 1;
        }
        secondHour = residentKiB() - afterHour;
    }

    std::printf("figure idle_cpu %.3f %%\n", percent);
    std::printf("figure idle_rss_growth_1h %ld KiB\n", growth);
    std::printf("figure idle_rss_growth_2nd_hour %ld KiB\n", secondHour);
    std::printf("figure idle_heap_growth_1h %ld KiB\n", heapGrowth);
    if (KESTRUNE_COUNTS_ALLOCATIONS) std::printf("figure idle_allocations_per_tick %.0f count\n", perTick);
    return 0;
}
