// A grid of uniform cells builds only the rows that can be seen, and otherwise behaves as a grid
// that builds them all: the same places, the same pixels, state kept out of view, a keyboard
// selection scrolled to, and hover that ends when its cell is let go.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Support.h"
#include "runtime/Observable.h"
#include "ui/Bitmaps.h"
#include "ui/Scope.h"
#include "ui/View.h"

using namespace ui;
using platform::ViewMouseEvent;

namespace {

// One column of cells 40 by 20 points, no spacing, behind a viewport 35 points tall: rows
// 0 and 1 can be seen at the top.
constexpr int kCells = 30;
constexpr double kCellHeight = 20, kViewport = 35;

// "c" and 7 gives "c7" (appended, which keeps a false warning of the compiler about
// concatenated temporaries away).
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

void scroll(HostingView& host, double lines) { host.mouseEvent({ViewMouseEvent::Kind::scroll, {20, 20}, false, 0, lines}); }

// The numbered cells that hold a built view in the inspected tree.
std::set<int> builtCells(HostingView& host) {
    std::set<int> out;
    for (const auto& n : host.inspect())
        if (n.kind == "text" && n.text.rfind("cell ", 0) == 0) out.insert(std::stoi(n.text.substr(5)));
    return out;
}

View textCell(int i) {
    return Text(numbered("cell ", i))
        .frame(40, kCellHeight)
        .background(Rectangle(), RGBA{i / 29.0, 0.5, 1 - i / 29.0, 1})
        .id(numbered("c", i));
}

View column(std::vector<View> cells, GridCells sizes, std::string reveal = "") {
    return ScrollView(LazyVGrid({GridItem::fixed(40, 0)}, Alignment::center, 0, std::move(cells), sizes), kViewport,
                      std::move(reveal));
}

}  // namespace

// At the top, part way and at the end, a uniform grid puts every cell where a varied grid
// does and draws the same pixels.
TEST(LazyGrid, PlacesAndDrawsEveryCellAsAGridThatBuildsThemAll) {
    uitest::VirtualRuntime v;
    auto hostFor = [](GridCells sizes) {
        auto host = std::make_unique<HostingView>([sizes] {
            std::vector<View> cells;
            for (int i = 0; i < kCells; ++i) cells.push_back(textCell(i));
            return column(std::move(cells), sizes).id("grid");
        });
        host->setFrameSize({40, kViewport});
        return host;
    };
    auto varied = hostFor(GridCells::varied), uniform = hostFor(GridCells::uniform);
    struct Case { const char* what; double lines; };
    for (const auto& c : {Case{"at the top", 0}, Case{"12.5 cells down", -25}, Case{"at the end", -1000}}) {
        scroll(*varied, c.lines);
        scroll(*uniform, c.lines);
        auto frames = uniform->gridCellFrames("grid");
        EXPECT_EQ(frames.size(), std::size_t{kCells}) << c.what;
        EXPECT_EQ(frames, varied->gridCellFrames("grid")) << c.what;
        for (int i : builtCells(*uniform)) {
            std::string id = numbered("c", i);
            EXPECT_EQ(uitest::frameByID(*uniform, id), uitest::frameByID(*varied, id)) << c.what << " " << i;
        }
        base::Bitmap a = cairoBitmap(80, 70), b = cairoBitmap(80, 70);
        varied->render(a, {0, 0}, 2, platform::Appearance::aqua);
        uniform->render(b, {0, 0}, 2, platform::Appearance::aqua);
        EXPECT_TRUE(a.data == b.data) << c.what;
    }
}

// The viewport shows rows 0 and 1 at the top: rows 0 to 2 are built (one more below). Scrolled
// to the end (600 − 35 = 565 points down: rows 28 and 29), rows 27 to 29; every cell's frame is
// known all the same.
TEST(LazyGrid, BuildsOnlyTheRowsInViewAndOneMoreOnEachSide) {
    uitest::VirtualRuntime v;
    std::set<int> bodies;
    HostingView host([&] {
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i)
            cells.push_back(Component([&bodies, i](Scope&) {
                bodies.insert(i);
                return textCell(i);
            }));
        return VStack(Alignment::center, 0, {column(std::move(cells), GridCells::uniform)});
    });
    host.setFrameSize({40, kViewport});
    EXPECT_EQ(host.fittingSize(), (base::Size{40, kViewport}));
    EXPECT_EQ(builtCells(host), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(bodies, (std::set<int>{0, 1, 2}));
    bodies.clear();
    scroll(host, -1000);
    EXPECT_EQ(builtCells(host), (std::set<int>{27, 28, 29}));
    EXPECT_EQ(bodies, (std::set<int>{27, 28, 29}));
}

// Every cell's frame, built or not, read from the grid the scroll view shows.
TEST(LazyGrid, TellsTheFrameOfEveryCellBuiltOrNot) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i) cells.push_back(textCell(i));
        return column(std::move(cells), GridCells::uniform).id("grid");
    });
    host.setFrameSize({40, kViewport});
    scroll(host, -25);  // 250 points down
    auto frames = host.gridCellFrames("grid");
    ASSERT_EQ(frames.size(), std::size_t{kCells});
    for (int i = 0; i < kCells; ++i) EXPECT_EQ(frames[i], (base::Rect{0, i * kCellHeight - 250, 40, kCellHeight})) << i;
}

// A cell's view-local state outlives the rebuilds made while it is out of view (cell 1: the
// first cell is built at every rebuild, to measure the rows).
TEST(LazyGrid, ACellKeepsItsStateWhileOutOfView) {
    uitest::VirtualRuntime v;
    runtime::Observable<int> generation{0};
    HostingView host([&] {
        generation.get();
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i)
            cells.push_back(Component([i](Scope& s) {
                auto count = s.state("count", 0);
                return Button(numbered((numbered("cell ", i) + " pressed ").c_str(), count.get()),
                              [count] { count.set(count.get() + 1); })
                    .frame(40, kCellHeight);
            }).id(numbered("c", i)));
        return column(std::move(cells), GridCells::uniform);
    });
    host.observe(generation);
    host.setFrameSize({40, kViewport});
    ASSERT_TRUE(host.press("cell 1 pressed 0"));
    v.settle();
    scroll(host, -1000);
    host.update();
    generation = 1;
    v.settle();
    host.update();
    ASSERT_FALSE(host.frameOf("cell 1 pressed 1")) << "out of view";
    scroll(host, 1000);
    EXPECT_TRUE(host.frameOf("cell 1 pressed 1"));
}

// A selection on a cell that is not built scrolls just far enough to show it, and builds it.
TEST(LazyGrid, RevealingACellOutOfViewScrollsToItAndBuildsIt) {
    uitest::VirtualRuntime v;
    runtime::Observable<std::string> selected{""};
    HostingView host([&] {
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i) cells.push_back(textCell(i));
        return column(std::move(cells), GridCells::uniform, selected.get()).id("grid");
    });
    host.observe(selected);
    host.setFrameSize({40, kViewport});
    host.update();
    selected = "c25";
    v.settle();
    host.update();
    // Cell 25 spans 500 to 520: its bottom at the viewport's, 520 − 35 = 485 points down.
    EXPECT_EQ(host.gridCellFrames("grid")[25], (base::Rect{0, 15, 40, kCellHeight}));
    EXPECT_TRUE(builtCells(host).count(25));
    EXPECT_TRUE(host.frameOf("cell 25"));
}

// The pointer rests on cell 0, and the wheel takes the grid to its end: cell 0 is let go and
// hears that the pointer left it.
TEST(LazyGrid, ACellLetGoUnderThePointerLosesItsHover) {
    uitest::VirtualRuntime v;
    std::vector<std::string> events;
    HostingView host([&] {
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i)
            cells.push_back(textCell(i).onHover([&events, i](bool in) {
                events.push_back(numbered("c", i).append(in ? " in" : " out"));
            }));
        return column(std::move(cells), GridCells::uniform);
    });
    host.setFrameSize({40, kViewport});
    host.mouseEvent({ViewMouseEvent::Kind::moved, {20, 5}});
    ASSERT_EQ(events, std::vector<std::string>{"c0 in"});
    scroll(host, -1000);
    host.update();
    // 565 points down, the pointer is on cell 28 (560 to 580).
    EXPECT_EQ(events, (std::vector<std::string>{"c0 in", "c0 out", "c28 in"}));
}
