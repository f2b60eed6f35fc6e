// The picker's first frame and what an open picker holds in memory.
//
// `click_to_picker_ms_N`: on the simulated clock (the virtual Mac's latencies cost no real
// time), with N items in the menu bar and Screen Recording granted, the real milliseconds from
// the click on Kestrune's status item (the mouse coming up) to the end of the display's drawing of the
// first frame that shows the picker: Kestrune's handling of the click, the panel's view built,
// laid out and drawn, and the display composed. Median of 7 opens, each closed again by a
// second click.
//
// `hover_ms_400`: on the simulated clock, with 400 items and the picker open, the real
// milliseconds from the pointer moving from one cell onto the next to the end of the display's
// drawing of the frame that shows the new hover: the panel's view updated and drawn, and the
// display composed. Median of 15 moves.
//
// `peak_rss_sr96_mb`: the process's peak resident memory, in real time, after the picker has
// been open for 30 s with Screen Recording granted and 96 items (it captures every item every
// 1.5 s). Measured first, before anything larger runs in the process.
//   bench_picker_frame [clicks|hover]   (the click figures alone, or the hover figure alone)
//   figure peak_rss_sr96_mb MB MB
//   figure click_to_picker_ms_24 MS ms (and _96, _400)
//   figure hover_ms_400 MS ms
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "BenchMachine.h"
#include "CrowdedScenario.h"
#include "main/Wiring.h"
#include "ui/HostingView.h"
#include "vmac/Guest.h"
#include "vmac/appkit/AppKit.h"

namespace {

constexpr double kSettleSeconds = 10;
constexpr int kOpens = 7;

vmac::Scenario withItems(std::size_t items) {
    vmac::Scenario s = testing_support::withItems(bench::builtinScenario("default"), items);
    s.screenRecording = true;
    return s;
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

// The number of a visible panel of any guest, if one shows.
std::optional<std::uint32_t> shownPanel(vmac::Machine& machine) {
    for (auto& g : machine.processTable().guests()) {
        if (!g->isRunning()) continue;
        for (auto& w : g->appKit().windows())
            if (w->isVisible() && w->isPanel()) return w->windowNumber();
    }
    return std::nullopt;
}

std::optional<double> peakWithPickerOpen() {
    bench::KestruneMachine mac(withItems(96), runtime::Clock::Mode::real);
    kestrune::wiring::installKestruneDumps(mac.machine(), mac.driver());
    mac.boot();
    std::string script = "wait " + std::to_string(kSettleSeconds) + "\npress Kestrune\nwait 30\n";
    if (auto ran = mac.run(script); !ran) {
        std::fprintf(stderr, "bench_picker_frame: %s\n", ran.error().c_str());
        return std::nullopt;
    }
    if (!shownPanel(mac.machine())) {
        std::fprintf(stderr, "bench_picker_frame: the picker did not open\n");
        return std::nullopt;
    }
    return peakResidentMB();
}

// Milliseconds from the click to the first frame drawn with the picker in it, median of the opens.
std::optional<double> clickToPicker(std::size_t items) {
    bench::KestruneMachine mac(withItems(items), runtime::Clock::Mode::simulated);
    kestrune::wiring::installKestruneDumps(mac.machine(), mac.driver());
    mac.boot();
    if (auto ran = mac.run("wait " + std::to_string(kSettleSeconds) + "\n"); !ran) {
        std::fprintf(stderr, "bench_picker_frame: %s\n", ran.error().c_str());
        return std::nullopt;
    }
    auto target = mac.driver().findPress("Kestrune");
    if (!target) {
        std::fprintf(stderr, "bench_picker_frame: no status item of Kestrune to click\n");
        return std::nullopt;
    }
    auto& loop = mac.machine().runtime().loop;
    auto& clock = mac.machine().runtime().clock;
    auto event = [&](platform::CGEventType type) {
        platform::CGEvent e;
        e.type = type;
        e.location = target->at;
        e.button = platform::CGMouseButton::left;
        mac.driver().inject(e);
    };
    auto settle = [&](double seconds) { loop.runFor(runtime::seconds(seconds)); };
    event(platform::CGEventType::mouseMoved);
    settle(0.05);
    mac.display().composeNow();
    std::vector<double> ms, composing;  // the whole time, and the display's drawing in it
    std::vector<double> cpu;            // this thread's CPU time of the whole, which load changes less
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    for (int open = 0; open < kOpens; ++open) {
        event(platform::CGEventType::leftMouseDown);
        settle(0.06);
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuMs();
        event(platform::CGEventType::leftMouseUp);
        std::optional<std::uint32_t> panel;
        loop.runUntil([&] { return (panel = shownPanel(mac.machine())).has_value(); }, clock.now() + runtime::seconds(1));
        if (!panel) {
            std::fprintf(stderr, "bench_picker_frame: the picker did not open at %zu items\n", items);
            return std::nullopt;
        }
        auto shown = std::chrono::steady_clock::now();
        auto frame = mac.display().composeNow();
        auto drawn = std::chrono::steady_clock::now();
        cpu.push_back(threadCpuMs() - cpuStart);
        ms.push_back(std::chrono::duration<double, std::milli>(drawn - start).count());
        composing.push_back(std::chrono::duration<double, std::milli>(drawn - shown).count());
        if (!frame->windows.count(*panel)) {
            std::fprintf(stderr, "bench_picker_frame: the frame does not show the picker\n");
            return std::nullopt;
        }
        settle(2);
        // Closed again by a second click, drawn without it.
        event(platform::CGEventType::leftMouseDown);
        settle(0.06);
        event(platform::CGEventType::leftMouseUp);
        settle(2);
        if (shownPanel(mac.machine())) {
            std::fprintf(stderr, "bench_picker_frame: the picker did not close\n");
            return std::nullopt;
        }
        mac.display().composeNow();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(composing.begin(), composing.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%zu items: this thread's CPU time from the click to the frame %.1f ms (median)\n", items, cpu[cpu.size() / 2]);
    std::printf("%zu items: the display's drawing of the frame %.1f ms (median)\n", items, composing[composing.size() / 2]);
    return ms[ms.size() / 2];
}

// Milliseconds from a move onto another cell of the open picker to the frame drawn with it
// hovered, median of the moves.
std::optional<double> hoverChange(std::size_t items) {
    bench::KestruneMachine mac(withItems(items), runtime::Clock::Mode::simulated);
    kestrune::wiring::installKestruneDumps(mac.machine(), mac.driver());
    mac.boot();
    if (auto ran = mac.run("wait " + std::to_string(kSettleSeconds) + "\npress Kestrune\nwait 2\n"); !ran) {
        std::fprintf(stderr, "bench_picker_frame: %s\n", ran.error().c_str());
        return std::nullopt;
    }
    // The centres of the first two cells, on the screen.
    std::vector<base::Point> cells;
    for (auto& g : mac.machine().processTable().guests()) {
        if (!g->isRunning()) continue;
        for (auto& w : g->appKit().windows()) {
            auto hosting = std::dynamic_pointer_cast<ui::HostingView>(w->contentView());
            if (!w->isVisible() || !w->isPanel() || !hosting) continue;
            runtime::Context::Scope scope(g->context());
            base::Rect content = w->contentScreenFrame();
            for (const auto& frame : hosting->gridCellFrames("grid"))
                cells.push_back({content.x() + frame.midX(), content.y() + frame.midY()});
        }
    }
    if (cells.size() < 2) {
        std::fprintf(stderr, "bench_picker_frame: no open picker with cells to hover\n");
        return std::nullopt;
    }
    base::Point first = cells[0], second = cells[1];
    auto& loop = mac.machine().runtime().loop;
    auto moveTo = [&](base::Point at) {
        platform::CGEvent e;
        e.type = platform::CGEventType::mouseMoved;
        e.location = at;
        mac.driver().inject(e);
    };
    moveTo(first);
    loop.runFor(runtime::seconds(0.5));
    mac.display().composeNow();
    std::vector<double> ms, composing;  // the whole time, and the display's drawing in it
    constexpr int kMoves = 15;
    for (int move = 0; move < kMoves; ++move) {
        auto start = std::chrono::steady_clock::now();
        moveTo(move % 2 == 0 ? second : first);
        loop.runFor(runtime::milliseconds(50));
        auto handled = std::chrono::steady_clock::now();
        mac.display().composeNow();
        auto drawn = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(drawn - start).count());
        composing.push_back(std::chrono::duration<double, std::milli>(drawn - handled).count());
        loop.runFor(runtime::seconds(0.5));  // the tooltip's wait and the refreshes, drawn outside the figure
        mac.display().composeNow();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(composing.begin(), composing.end());
    std::printf("%zu items: the display's drawing of the hover's frame %.1f ms (median)\n", items, composing[composing.size() / 2]);
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty()) {
        auto peak = peakWithPickerOpen();
        if (!peak) return 1;
        std::printf("figure peak_rss_sr96_mb %.1f MB\n", *peak);
        std::fflush(stdout);
    }
    for (std::size_t items : {24u, 96u, 400u}) {
        if (only == "hover") break;
        auto ms = clickToPicker(items);
        if (!ms) return 1;
        std::printf("figure click_to_picker_ms_%zu %.1f ms\n", items, *ms);
        std::fflush(stdout);
    }
    if (only == "clicks") return 0;
    auto hover = hoverChange(400);
    if (!hover) return 1;
    std::printf("figure hover_ms_400 %.1f ms\n", *hover);
    return 0;
}
