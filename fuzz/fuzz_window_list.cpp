// The classic scan's reading of the window list: any list of typed dictionaries (and any
// frames of this program's own status items) gives items sorted left to right, each a status
// window of another process, and asks nothing of the platform but the window list.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "FuzzSystem.h"
#include "FuzzValues.h"
#include "discovery/ItemScanner.h"

namespace {

class WindowListSystem final : public fuzzing::AbortingSystem, public platform::WindowServer {
public:
    using AbortingSystem::AbortingSystem;
    platform::WindowServer& windowServer() override { return *this; }
    std::optional<std::vector<base::Dict>> copyWindowInfo(platform::WindowListOption) override { return windows; }
    std::optional<std::vector<base::Dict>> windows;
};

base::Dict window(FuzzedDataProvider& in) {
    using namespace platform;
    return fuzzing::dict(in,
                         {kCGWindowLayer, kCGWindowOwnerPID, kCGWindowNumber, kCGWindowBounds, kCGWindowAlpha,
                          kCGWindowName, kCGWindowOwnerName, kCGWindowIsOnscreen},
                         0);
}

// Mostly well-formed status windows with one field disturbed, so that the checks after the
// first few are reached as often as the first.
base::Dict nearlyStatusWindow(FuzzedDataProvider& in) {
    using namespace platform;
    base::Dict bounds{{"X", fuzzing::number(in)}, {"Y", in.ConsumeBool() ? 0.0 : fuzzing::number(in)},
                      {"Width", fuzzing::number(in)}, {"Height", in.ConsumeBool() ? 24.0 : fuzzing::number(in)}};
    base::Dict w{{kCGWindowLayer, 25},
                 {kCGWindowOwnerPID, static_cast<std::int64_t>(in.ConsumeIntegralInRange(3990, 4010))},
                 {kCGWindowNumber, fuzzing::integer(in)},
                 {kCGWindowBounds, bounds},
                 {kCGWindowAlpha, in.ConsumeBool() ? 1.0 : fuzzing::number(in)},
                 {kCGWindowName, in.ConsumeRandomLengthString(fuzzing::kMaxString)},
                 {kCGWindowOwnerName, in.ConsumeRandomLengthString(fuzzing::kMaxString)},
                 {kCGWindowIsOnscreen, in.ConsumeBool()}};
    if (in.ConsumeBool()) w[fuzzing::pick(in, {kCGWindowLayer, kCGWindowOwnerPID, kCGWindowNumber, kCGWindowBounds,
                                               kCGWindowAlpha, kCGWindowName, kCGWindowIsOnscreen})] =
        fuzzing::value(in, 0);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One process for the whole run, never torn down: its scope must outlive every exit handler.
    static auto& process = *new fuzzing::FuzzProcess<WindowListSystem>(26);
    FuzzedDataProvider in(data, size);

    std::vector<base::Rect> own;
    for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i)
        own.emplace_back(fuzzing::number(in), 0, fuzzing::number(in), 24);
    kestrune::ItemScanner::setOwnFrames([own] { return own; });

    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        process.system->windows = std::nullopt;  // the list cannot be had
    } else {
        std::vector<base::Dict> windows;
        while (in.remaining_bytes() > 0 && windows.size() < 64)
            windows.push_back(in.ConsumeBool() ? nearlyStatusWindow(in) : window(in));
        process.system->windows = std::move(windows);
    }

    kestrune::ItemScanner scanner(kestrune::MenuBarPath::ofSystem(process.system));
    auto items = scanner.scanWindows();
    std::size_t listed = process.system->windows ? process.system->windows->size() : 0;
    if (items.size() > listed) std::abort();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& frame = items[i].frame;
        // Each item is a status window of some other process: of an item's width and height,
        // with its top edge at the top of the screen, left of the next one.
        if (!(frame.width() >= 8 && frame.width() <= 400 && frame.height() <= 48)) std::abort();
        if (!(std::abs(frame.y()) < 2)) std::abort();
        if (i > 0 && items[i - 1].frame.x() > frame.x()) std::abort();
    }
    return 0;
}
