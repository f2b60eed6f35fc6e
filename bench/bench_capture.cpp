// The capturer's pixel work on the cut-outs of a full menu bar strip (3024 × 74 pixels, the
// strip of a 1512-point display at scale 2, cut into 24 items), each against a memcpy of the
// same bytes in the same run.
//
// And whole captures of 24 items in real time on the virtual Mac, with Screen Recording
// granted and its display drawing: the classic path (each item's window alone) on the default
// scenario, the modern path (one strip, cut and keyed) on the version-27 one. The items are
// those a scan finds, captured by one capturer on the main loop as the overflow model does.
// Beside each round's wall time, the CPU the whole process spent on it (every thread: the
// capturer's, the capture service's and the display's); `capture_classic_24_cpu_ms` is the
// worst round's of those after the start: the first two rounds (the first draws every window's
// picture and lists the windows, the second grows the heap once for its pictures beside the
// kept ones) and any in which the display drew one of its first two frames (it draws each of
// its two frame buffers whole once, and keeps them up to date after that).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include <time.h>

#include "BenchMachine.h"
#include "BenchTiming.h"
#include "CrowdedScenario.h"
#include "discovery/ItemScanner.h"
#include "discovery/MenuBarLayout.h"
#include "overflow/ItemCapturer.h"
#include "vmac/Guest.h"

using kestrune::ItemCapturer;
using kestrune::MenuBarItem;

namespace {

constexpr int stripWidth = 3024, stripHeight = 74, itemCount = 24;

// A light menu bar with a little noise, and a dark anti-aliased glyph in each item.
base::Bitmap strip() {
    std::mt19937 random(3024);
    std::uniform_int_distribution<int> noise(-2, 2);
    base::Bitmap b = base::Bitmap::rgba(stripWidth, stripHeight);
    const int itemWidth = stripWidth / itemCount;
    for (int y = 0; y < stripHeight; ++y)
        for (int x = 0; x < stripWidth; ++x) {
            std::uint8_t* p = b.row(y) + 4 * x;
            int grey = 226 + noise(random);
            int cx = x % itemWidth - itemWidth / 2, cy = y - stripHeight / 2;
            double r = std::sqrt(double(cx * cx + cy * cy));
            double ink = std::clamp(18.0 - r, 0.0, 1.0);  // a disc of radius 18 pixels
            int v = static_cast<int>(grey * (1 - ink) + 30 * ink);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v);
            p[3] = 255;
        }
    return b;
}

constexpr std::size_t kCapturedItems = 24;
constexpr int kCaptureRounds = 9;
constexpr int kStartRounds = 2;  // at least

int idle() { return 0; }

double processCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// A built-in scenario with Screen Recording granted and `items` items in the menu bar.
vmac::Scenario withItems(const std::string& name, std::size_t items) {
    vmac::Scenario s = testing_support::withItems(bench::builtinScenario(name), items);
    s.screenRecording = true;
    return s;
}

struct CaptureFigure {
    std::size_t items = 0, images = 0;
    std::vector<double> milliseconds;
    std::vector<double> cpuMilliseconds;  // CPU of every thread of the process, per round
    std::size_t startRounds = 0;          // the first rounds: the first, and those in which the display drew its first two frames
    double worstCpu() const {
        if (startRounds >= cpuMilliseconds.size()) return 0;
        return *std::max_element(cpuMilliseconds.begin() + static_cast<long>(startRounds), cpuMilliseconds.end());
    }
    double median() const {
        auto v = milliseconds;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

runtime::Task<> captureInto(ItemCapturer& capturer, std::vector<MenuBarItem> items, std::size_t& images) {
    auto captured = co_await capturer.capture(std::move(items));
    images = captured.size();
}

// Captures of the first 24 items a scan finds, by one capturer, one after another, timed by the
// wall clock. On the real clock the capture service's simulated latencies are spent for real;
// on the simulated one they cost no real time, so what is left is the work of the capturer and
// of the display that draws what the service reads.
CaptureFigure wholeCaptures(const std::string& scenario, runtime::Clock::Mode mode) {
    bench::TempHome home;
    vmac::Machine machine(withItems(scenario, kCapturedItems), home.string(), mode);
    vmac::Display display(machine);  // draws the screen the capture service reads
    machine.processTable().setGuestProgram(&idle);
    machine.boot();
    auto& rt = machine.runtime();
    rt.loop.runFor(runtime::seconds(0.05));
    const auto& process = machine.processTable().currentGuest()->context();
    runtime::Context::Scope guest(process);
    auto path = kestrune::MenuBarPath::ofSystem(process->sharedSystem());

    // Off the main thread, as every scan runs.
    std::vector<MenuBarItem> items;
    std::atomic<bool> scanned{false};
    rt.pool.submit([&] {
        kestrune::ItemScanner scanner(path);
        items = scanner.scan();
        rt.loop.post([&] { scanned = true; });
    });
    rt.loop.runUntil([&] { return scanned.load(); });
    if (items.size() > kCapturedItems) items.resize(kCapturedItems);

    CaptureFigure figure;
    figure.items = items.size();
    ItemCapturer capturer(path);
    for (int round = 0; round < kCaptureRounds; ++round) {
        int drawnBefore = display.framesDrawn();
        auto start = std::chrono::steady_clock::now();
        double cpuStart = processCpuMilliseconds();
        auto task = runtime::spawn(captureInto(capturer, items, figure.images));
        rt.loop.runUntil([&] { return task.isDone(); });
        figure.milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        figure.cpuMilliseconds.push_back(processCpuMilliseconds() - cpuStart);
        // The first round draws every window's picture and lists the windows; the second
        // grows the heap, once, for its pictures beside those the capturer keeps; a round in
        // which the display drew one of its first two frames drew a frame buffer whole.
        bool drewAStartFrame = drawnBefore < 2 && display.framesDrawn() > drawnBefore;
        if (round < kStartRounds || drewAStartFrame) figure.startRounds = static_cast<std::size_t>(round) + 1;
    }
    return figure;
}

}  // namespace

int main() {
    base::Bitmap full = strip();
    std::vector<base::Bitmap> cuts;
    const int itemWidth = stripWidth / itemCount;
    for (int i = 0; i < itemCount; ++i) cuts.push_back(*full.cropped(i * itemWidth, 0, itemWidth, stripHeight));
    std::vector<base::Bitmap> keyedCuts;
    std::vector<base::Image> images;
    for (const auto& c : cuts) {
        keyedCuts.push_back(*ItemCapturer::keyed(c));
        images.push_back(base::Image::fromBitmap(keyedCuts.back(), {itemWidth / 2.0, stripHeight / 2.0}));
    }
    std::vector<base::Bitmap> clear;  // nothing drawn: the blank test reads every pixel
    for (int i = 0; i < itemCount; ++i) clear.push_back(base::Bitmap::rgba(itemWidth, stripHeight));

    std::vector<std::uint8_t> target(cuts.front().data.size());
    // Each test and the memcpy it is held against in turn, round by round, so the load of the
    // moment falls on all of them alike.
    auto [copy, keyed, blank, blankClear, glyphs, listing] = bench::secondsPerCallInTurn(
        15, 0.05,
        [&] {
            for (const auto& c : cuts) {
                std::memcpy(target.data(), c.data.data(), c.data.size());
                bench::keep(target.data());
            }
        },
        [&] {
            for (const auto& c : cuts) bench::keep(ItemCapturer::keyed(c));
        },
        [&] {
            for (const auto& c : keyedCuts) bench::keep(ItemCapturer::isBlank(c));
        },
        [&] {
            for (const auto& c : clear) bench::keep(ItemCapturer::isBlank(c));
        },
        [&] {
            // All 24 cut-outs, eight at a time (the test looks at no more than eight).
            for (std::size_t i = 0; i < images.size(); i += 8)
                bench::keep(ItemCapturer::glyphsAreLight({images.begin() + i, images.begin() + i + 8}));
        },
        [&] {
            // The images are copied into each call's list above; this copy alone is taken out.
            for (std::size_t i = 0; i < images.size(); i += 8)
                bench::keep(std::vector<base::Image>(images.begin() + i, images.begin() + i + 8));
        });
    glyphs = std::max(0.0, glyphs - listing);

    auto bytes = cuts.size() * cuts.front().data.size();
    std::printf("%zu cut-outs of %d x %d pixels, %zu bytes\n", cuts.size(), itemWidth, stripHeight, bytes);
    std::printf("memcpy          %9.1f us\n", copy * 1e6);
    std::printf("keyed           %9.1f us\n", keyed * 1e6);
    std::printf("isBlank         %9.1f us (keyed cut-outs)\n", blank * 1e6);
    std::printf("isBlank, clear  %9.1f us (nothing drawn: every pixel read), %.2f x memcpy\n",
                blankClear * 1e6, blankClear / copy);
    std::printf("glyphsAreLight  %9.1f us\n", glyphs * 1e6);
    std::printf("figure keyed_vs_memcpy %.2f x\n", keyed / copy);
    std::printf("figure isblank_vs_memcpy %.2f x\n", blank / copy);
    std::printf("figure glyphs_vs_memcpy %.2f x\n", glyphs / copy);

    auto classic = wholeCaptures("default", runtime::Clock::Mode::real);
    auto modern = wholeCaptures("modern", runtime::Clock::Mode::real);
    auto classicWork = wholeCaptures("default", runtime::Clock::Mode::simulated);
    auto modernWork = wholeCaptures("modern", runtime::Clock::Mode::simulated);
    for (auto [name, f] : {std::pair{"classic", &classic}, std::pair{"modern", &modern},
                           std::pair{"classic, work only", &classicWork}, std::pair{"modern, work only", &modernWork}}) {
        std::printf("capture %s: %zu items, %zu images; rounds", name, f->items, f->images);
        for (double ms : f->milliseconds) std::printf(" %.1f", ms);
        std::printf(" ms; CPU");
        for (double ms : f->cpuMilliseconds) std::printf(" %.2f", ms);
        std::printf(" ms (the start in the first %zu)\n", f->startRounds);
    }
    std::printf("figure capture_classic_24 %.1f ms\n", classic.median());
    std::printf("figure capture_classic_24_cpu_ms %.3f ms\n", classic.worstCpu());
    std::printf("figure capture_modern_24 %.1f ms\n", modern.median());
    std::printf("figure capture_classic_24_work %.1f ms\n", classicWork.median());
    std::printf("figure capture_modern_24_work %.1f ms\n", modernWork.median());
}
