/*
 * Checks where the layout puts views, to the point, by building small trees in a HostingView and
 * comparing frames found by id with sums worked out by hand. Tables of cases cover stacks,
 * padding, frames and adaptive grid columns; the column rule is called directly, without a host.
 * The other tests cover ideal size, text wrapping, grid rows and form sections. Frames are in the
 * hosting view's coordinates with y growing downwards, so a later child of a vertical stack has
 * the larger y.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support.h"
#include "ui/View.h"

using namespace ui;
using uitest::frameByID;

namespace {

// A fixed-size block that inspection finds by its id.
View block(const std::string& id, double w, double h) { return Rectangle().fill(Color::accent()).frame(w, h).id(id); }

// One expected frame. A case may list only some of its blocks, and those left out are not checked.
struct Expect {
    const char* id;
    base::Rect frame;
};

}  // namespace

TEST(Layout, StacksPaddingAndFramesPlaceChildrenToThePoint) {
    uitest::VirtualRuntime v;
    struct Case {
        const char* what;
        std::function<View()> body;
        // Set only when the host must differ in size from its content; otherwise the root starts
        // at the origin.
        std::optional<base::Size> frameSize;
        std::vector<Expect> expected;
    };
    // The first case in numbers: padding puts a at (8, 8), and b follows at 8 + 20 + 6 = 34. In
    // the bottom-aligned row b starts at 30 - 18 = 12. Two spacers share 200 - 40 = 160, so a
    // starts at 80. Paddings add up: 5 outside and 1 inside put a at y 6.
    const Case cases[] = {
        {"vertical stack, leading, 6 apart, padded 8",
         [] { return VStack(Alignment::leading, 6, {block("a", 60, 20), block("b", 100, 20)}).padding(8); },
         std::nullopt, {{"a", {8, 8, 60, 20}}, {"b", {8, 34, 100, 20}}}},
        {"vertical stack, trailing",
         [] { return VStack(Alignment::trailing, 0, {block("a", 60, 20), block("b", 100, 10)}); },
         std::nullopt, {{"a", {40, 0, 60, 20}}, {"b", {0, 20, 100, 10}}}},
        {"horizontal stack, centred vertically",
         [] { return HStack(Alignment::center, 4, {block("a", 40, 30), block("b", 40, 18)}); },
         std::nullopt, {{"a", {0, 0, 40, 30}}, {"b", {44, 6, 40, 18}}}},
        {"horizontal stack, bottom aligned",
         [] { return HStack(Alignment::bottom, 0, {block("a", 10, 30), block("b", 10, 18)}); },
         std::nullopt, {{"b", {10, 12, 10, 18}}}},
        {"spacer pushes the last child to the trailing edge",
         [] { return HStack(Alignment::center, 8, {block("a", 40, 20), Spacer(), block("b", 60, 20)}).frame(300); },
         std::nullopt, {{"a", {0, 0, 40, 20}}, {"b", {240, 0, 60, 20}}}},
        {"two spacers share the room equally",
         [] { return HStack(Alignment::center, 0, {Spacer(0), block("a", 40, 20), Spacer(0)}).frame(200); },
         std::nullopt, {{"a", {80, 0, 40, 20}}}},
        {"per-edge padding",
         [] { return block("a", 10, 10).padding(EdgeInsets{1, 2, 3, 4}).padding(Edge::vertical, 5).id("outer"); },
         std::nullopt, {{"a", {2, 6, 10, 10}}}},
        {"max-width frame fills the offered width, content aligned leading",
         [] { return VStack(Alignment::center, 0, {block("a", 30, 10).fillWidth(Alignment::leading), block("w", 200, 10)}); },
         std::nullopt, {{"a", {0, 0, 30, 10}}, {"w", {0, 10, 200, 10}}}},
        {"fixed frame centres its content",
         [] { return block("a", 20, 10).frame(100, 50); },
         std::nullopt, {{"a", {40, 20, 20, 10}}}},
        {"a root smaller than the hosting view is centred in it",
         [] { return block("a", 20, 10); },
         base::Size{100, 50}, {{"a", {40, 20, 20, 10}}}},
        {"background takes the padded size",
         [] { return block("a", 20, 10).padding(5).background(Rectangle().fill(Color::red()).id("bg")); },
         std::nullopt, {{"a", {5, 5, 20, 10}}, {"bg", {0, 0, 30, 20}}}},
        {"divider spans the vertical stack",
         [] { return VStack(Alignment::leading, 0, {block("a", 80, 10), Divider().id("d"), block("b", 30, 10)}); },
         std::nullopt, {{"d", {0, 10, 80, 1}}, {"b", {0, 11, 30, 10}}}},
    };
    for (const auto& c : cases) {
        // A new host for each case, so no size or state carries over from the one before.
        HostingView host(c.body);
        // Sized before any frame is read. The 20 by 10 root in 100 by 50 then starts at (40, 20),
        // half of the room left over.
        if (c.frameSize) host.setFrameSize(*c.frameSize);
        for (const auto& e : c.expected) EXPECT_EQ(frameByID(host, e.id), e.frame) << c.what << ": " << e.id;
    }
}

TEST(Layout, FittingSizeIsTheRootsIdealSize) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        return VStack(Alignment::leading, 6, {block("a", 100, 40), Divider().padding(Edge::vertical, 2), block("b", 20, 10)})
            .padding(8)
            .frame(460);
    });
    // The 5 is the divider, 1 thick with 2 above and below it. The width is exactly 460 because
    // the frame goes around the padding, not inside it.
    EXPECT_EQ(host.fittingSize(), (base::Size{460, 8 + 40 + 6 + 5 + 6 + 10 + 8}));
}

TEST(Layout, TextWrapsToTheOfferedWidthAndTruncatesToItsLineLimit) {
    uitest::VirtualRuntime v;
    const std::string text = "Drag rows to reorder, then Apply: the real icons are moved for you, one by one.";
    // Has no width to obey, so it shows the text's natural single line for comparison.
    HostingView ideal([&] { return Text(text).id("ideal"); });
    HostingView host([&] {
        return VStack(Alignment::leading, 0, {Text(text).id("wrapped"), Text(text).lineLimit(1).id("one")}).frame(200);
    });
    base::Rect single = frameByID(ideal, "ideal"), wrapped = frameByID(host, "wrapped"), one = frameByID(host, "one");
    // Guards the test itself: a text that fitted into 200 would neither wrap nor be truncated.
    EXPECT_GT(single.width(), 300);
    EXPECT_LE(wrapped.width(), 200);
    EXPECT_GE(wrapped.height(), 3 * one.height());
    EXPECT_LE(one.width(), 200);
    EXPECT_NEAR(one.height(), single.height(), 0.5);
    EXPECT_EQ(ideal.fittingSize().width, single.width());
}

TEST(Layout, AdaptiveGridColumnsFollowTheSystemRule) {
    struct Case {
        const char* what;
        GridItem item;
        double width;
        int columns;
        double columnWidth;
        double firstX;
    };
    // The count is (width + spacing) / (minimum + spacing), rounded down but at least one: 464 /
    // 88 gives 5, 174 / 88 gives 1, and 176 / 88 gives exactly 2. Columns share what the gaps
    // leave, (460 - 16) / 5 = 88.8, up to the maximum. Any rest is split at the sides, as in (250
    // - 220) / 2 = 15.
    const Case cases[] = {
        {"picker panel: 460 wide, 84 to 120, 4 apart", GridItem::adaptive(84, 120, 4), 460, 5, 88.8, 0},
        {"picker content inside 8 of padding", GridItem::adaptive(84, 120, 4), 444, 5, 85.6, 0},
        {"just one column fits", GridItem::adaptive(84, 120, 4), 170, 1, 120, 25},
        {"exactly two minimum columns", GridItem::adaptive(84, 120, 4), 172, 2, 84, 0},
        {"capped at the maximum, centred", GridItem::adaptive(100, 110, 0), 250, 2, 110, 15},
        {"narrower than the minimum still gives one column", GridItem::adaptive(84, 120, 4), 50, 1, 50, 0},
    };
    for (const auto& c : cases) {
        auto cols = resolveGridColumns({c.item}, c.width);
        ASSERT_EQ(static_cast<int>(cols.size()), c.columns) << c.what;
        EXPECT_NEAR(cols[0].width, c.columnWidth, 1e-9) << c.what;
        EXPECT_NEAR(cols[0].x, c.firstX, 1e-9) << c.what;
        // Neighbouring columns start one width plus one gap apart; with a single column there is
        // nothing to compare.
        if (cols.size() > 1) {
            EXPECT_NEAR(cols[1].x - cols[0].x, c.columnWidth + c.item.spacing, 1e-9) << c.what;
        }
    }
    // The flexible column takes what the fixed ones and the two gaps leave: 200 - 60 - 40 - 8 =
    // 92. It starts at 60 + 4 = 64, and the last column at 64 + 92 + 4 = 160.
    auto mixed = resolveGridColumns({GridItem::fixed(60, 4), GridItem::flexible(10, infinity, 4), GridItem::fixed(40, 0)}, 200);
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_DOUBLE_EQ(mixed[1].x, 64);
    EXPECT_DOUBLE_EQ(mixed[1].width, 92);
    EXPECT_DOUBLE_EQ(mixed[2].x, 160);
}

TEST(Layout, GridPlacesCellsInRowsWithRowHeightsOfTheTallestCell) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        std::vector<View> cells;
        for (int i = 0; i < 6; ++i)
            cells.push_back(Rectangle().fill(Color::accent()).frame(std::nullopt, i == 5 ? 40 : 20).id("cell" + std::to_string(i)));
        // The seventh cell has its own width, while the six above have none and take their
        // column's.
        cells.push_back(block("c6", 30, 20));
        return LazyVGrid({GridItem::adaptive(84, 120, 4)}, Alignment::center, 4, cells).frame(460);
    });
    EXPECT_EQ(frameByID(host, "cell0"), (base::Rect{0, 0, 88.8, 20}));
    // Five columns of 88.8 with gaps of 4 repeat every 92.8, so this is the last cell of the first
    // row.
    EXPECT_EQ(frameByID(host, "cell4"), (base::Rect{4 * 92.8, 0, 88.8, 20}));
    // Starts the second row at 20 + 4 = 24, and its height of 40 sets the height of that row.
    EXPECT_EQ(frameByID(host, "cell5"), (base::Rect{0, 24, 88.8, 40}));
    // A smaller cell is centred in its column and in its taller row.
    EXPECT_EQ(frameByID(host, "c6"), (base::Rect{92.8 + 29.4, 34, 30, 20}));
    // Two rows and one gap: 20 + 4 + 40 = 64.
    EXPECT_EQ(host.fittingSize(), (base::Size{460, 64}));
}

TEST(Layout, FormRowsSitInTheirSectionBoxesUnderTheirHeaders) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        return Form({
            Section("General", {Toggle("Launch at login", false, [](bool) {}).id("login")}),
            Section("Picker", {Toggle("Show names under icons", true, [](bool) {}).id("names"),
                               Toggle("Live icons", true, [](bool) {}).id("live")}),
            Section("", {HStack({Spacer(), Button("Reset to Defaults", [] {})}).id("reset")}),
        });
    });
    host.setFrameSize({520, 520});
    // The section pointers below lead into this tree, so it has to live as long as they are used.
    auto tree = host.inspectTree();
    auto sections = tree.findAll([](const InspectNode& n) { return n.kind == "formSection"; });
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0]->text, "General");
    // Starting from 0 also requires the first section to stand clear of the top edge.
    double previousBottom = 0;
    for (const auto* s : sections) {
        EXPECT_GT(s->frame.minY(), previousBottom) << s->text;  // sections stack downwards, apart
        // Half of the 520 set above: the section boxes are centred across the form.
        EXPECT_NEAR(s->frame.midX(), 260, 0.5) << s->text;
        for (const auto& row : s->children) {
            EXPECT_TRUE(s->frame.contains(row.frame)) << row.identity;
            // A form's switch spans its row: label at the leading edge, switch at the trailing one.
            if (row.kind == "toggle") {
                // The 30 leaves room for the row's padding on both sides, while a toggle only as
                // wide as its label and switch would fail.
                EXPECT_GT(row.frame.width(), s->frame.width() - 30) << row.identity;
            }
        }
        previousBottom = s->frame.maxY();
    }
    base::Rect names = uitest::frameByID(host, "names"), live = uitest::frameByID(host, "live");
    EXPECT_GT(live.minY(), names.maxY());
    auto reset = *host.frameOf("Reset to Defaults");
    // The spacer in that row pushes the button to the end, so its right edge shows where the row's
    // padding begins.
    EXPECT_NEAR(reset.maxX(), sections[2]->frame.maxX() - 10, 0.5);  // trailing, inside the row padding
}
