// The virtual display: what one frame of a full notched laptop menu bar with a frosted panel
// and a titled window costs to draw whole (`compose_frame_ms`: every pixel of the frame drawn
// again, the windows' and items' pictures kept as they have not changed; against a memcpy of
// the same frame in the same run, `compose_frame_vs_memcpy`), the same with nothing kept, as
// the first frame is drawn (`compose_cold_frame_ms`), what a frame costs when one
// status item's glyph changed (`compose_damage_ms`, the compositor drawing only that part
// again), what the strip and window captures cost once drawn, and what laying out long
// wrapped text costs.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "BenchTiming.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Text.h"

int main() {
    vmac::Scene scene;
    scene.notch = base::Size{200, 32};
    scene.frontApp = "Finder";
    scene.appMenus = {"File", "Edit", "View", "Go", "Window", "Help"};
    const char* symbols[] = {"wifi", "battery.100percent", "magnifyingglass", "switch.2", "cloud", "music_note"};
    double x = scene.display.width - 8;
    for (std::uint32_t i = 0; i < 24; ++i) {
        x -= 28;
        vmac::SceneStatusItem item;
        item.windowNumber = 100 + i;
        item.frame = {x, 0, 28, scene.menuBarHeight};
        item.glyph.symbol = symbols[i % 6];
        item.drawn = x >= (scene.display.width + 200) / 2;
        scene.statusItems.push_back(item);
    }
    vmac::SceneWindow panel;
    panel.windowNumber = 50;
    panel.frame = {1040, 43, 460, 300};
    panel.level = 101;
    panel.effect = platform::VisualEffect{6, true, true, 12, true, 0.5, 0.6};
    vmac::SceneWindow settings;
    settings.windowNumber = 51;
    settings.frame = {260, 160, 520, 588};
    settings.titled = true;
    settings.title = "Kestrune Settings";
    scene.windows = {settings, panel};
    scene.pointer = base::Point{1200, 20};

    vmac::display::Compositor compositor;
    std::shared_ptr<const vmac::display::Frame> frame = compositor.compose(scene);  // the wallpaper, once
    // The same bytes as the frame, copied from one buffer into another that is not in the cache
    // either (23.8 MB at 1512 × 982 points and scale 2).
    const auto& pixels = frame->pixels.data;
    std::vector<std::uint8_t> from(pixels.begin(), pixels.end()), to(pixels.size(), 1);
    // The frame and its memcpy in turn, round by round, so the load of the moment falls on both.
    auto [compose, copy] = bench::secondsPerCallInTurn(
        10, 0.15,
        [&] {
            compositor.forget();
            frame = compositor.compose(scene);
        },
        [&] {
            std::memcpy(to.data(), from.data(), from.size());
            bench::keep(to.data());
        });
    double cold = bench::secondsPerCall(
        [&] {
            compositor.forgetAll();
            frame = compositor.compose(scene);
        },
        5, 0.3);
    // The clock's text changes; nothing else does.
    auto& clock = scene.statusItems.front();
    clock.glyph = {};
    int minute = 0;
    double damage = bench::secondsPerCall(
        [&] {
            clock.glyph.text = "Fri 9:" + std::to_string(10 + minute++ % 50);
            frame = compositor.compose(scene);
        },
        5, 0.3);
    double strip = bench::secondsPerCall([&] {
        bench::keep(vmac::display::captureDisplay(*frame, base::Rect{0, 0, 1512, 37}, 3024, 74, false));
    });
    double item = bench::secondsPerCall([&] { bench::keep(vmac::display::captureWindow(*frame, 110, 56, 74)); });
    std::printf("frame of %zu bytes: memcpy %.2f ms\n", from.size(), copy * 1e3);
    std::printf("figure compose_frame_ms %.2f ms\n", compose * 1e3);
    std::printf("figure compose_frame_vs_memcpy %.2f x\n", compose / copy);
    std::printf("figure compose_cold_frame_ms %.2f ms\n", cold * 1e3);
    std::printf("figure compose_damage_ms %.3f ms\n", damage * 1e3);
    std::printf("figure capture_menu_bar_strip_ms %.3f ms\n", strip * 1e3);
    std::printf("figure capture_status_item_window_us %.1f us\n", item * 1e6);

    // Release notes as an alert lays them out, wrapped, in paragraphs of five sentences, at two
    // lengths: a cost that grows with the length gives a ratio near 4 between them.
    auto notes = [](std::size_t bytes) {
        std::string text;
        for (int sentence = 1; text.size() < bytes; ++sentence)
            text += sentence % 5 ? "Fixes a crash when the menu bar changes while the picker is open. "
                                 : "Fixes a crash when the menu bar changes while the picker is open.\n";
        text.resize(bytes);
        return text;
    };
    for (std::size_t kilobytes : {128u, 512u}) {
        std::string text = notes(kilobytes * 1024);
        double layout = bench::secondsPerCall([&] { bench::keep(vmac::display::measureText(text, ui::Font::system(11), 260)); }, 3, 0);
        std::printf("figure wrapped_text_%zuk_ms %.0f ms\n", kilobytes, layout * 1e3);
    }
}
