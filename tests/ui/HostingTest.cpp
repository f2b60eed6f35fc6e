/*
 * Feeds pointer, key and scroll events to a HostingView and checks what it builds, draws and
 * reports. A test makes its virtual runtime first, then the values its views capture by reference,
 * then the host, so that these outlive the host. Events and observed changes only mark work as
 * pending; v.settle() lets the main loop do it, while frameOf and the inspection calls build what
 * is pending themselves. Rebuild counts are therefore read at chosen moments, before and after a
 * settle, and compared as differences.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "Support.h"
#include "runtime/Observable.h"
#include "ui/Bitmaps.h"
#include "ui/Scope.h"
#include "ui/Symbols.h"
#include "ui/View.h"

using namespace ui;
using platform::ViewMouseEvent;
using uitest::frameByID;

namespace {

void click(HostingView& host, base::Point p) {
    host.mouseEvent({ViewMouseEvent::Kind::down, p});
    host.mouseEvent({ViewMouseEvent::Kind::up, p});
}

void moveTo(HostingView& host, base::Point p) { host.mouseEvent({ViewMouseEvent::Kind::moved, p}); }

// A cell as the picker draws one: a plain button whose label has a gap between icon and text.
View cell(const std::string& name, std::function<void()> action, bool shaped) {
    // From the top: padding to 6, icon from 6 to 26, gap from 26 to 46, then the text. The label
    // fills the 100-point width, which leaves empty space on both sides of the icon.
    View label = VStack(Alignment::center, 20, {Rectangle().fill(Color::primary()).frame(20, 20), Text(name)})
                     .padding(6)
                     .fillWidth();
    // The shape makes the whole label answer, its empty parts included; without it only what is
    // drawn does.
    if (shaped) label = label.contentShape(RoundedRectangle(7));
    return Button(label, std::move(action)).buttonStyle(ButtonStyle::plain).frame(100);
}

}  // namespace

TEST(Hosting, PlainButtonsAnswerWhereTheyDrawUnlessGivenAContentShape) {
    uitest::VirtualRuntime v;
    for (bool shaped : {false, true}) {
        // The count runs on through the clicks of one pass: a shaped cell goes 1, 2, 3, while an
        // unshaped one stays at 1 after the icon.
        int clicks = 0;
        HostingView host([&] { return cell("Cloudy", [&] { ++clicks; }, shaped); });
        base::Rect frame = *host.frameOf("Cloudy");
        click(host, {frame.midX(), 6 + 10});    // on the icon
        EXPECT_EQ(clicks, 1) << shaped;
        click(host, {frame.midX(), 6 + 20 + 10});  // in the gap between icon and text
        EXPECT_EQ(clicks, shaped ? 2 : 1) << shaped;
        click(host, {frame.x() + 2, 6 + 10});   // beside the icon, inside the padding
        EXPECT_EQ(clicks, shaped ? 3 : 1) << shaped;
        // A press that leaves the button before it is released does nothing.
        host.mouseEvent({ViewMouseEvent::Kind::down, {frame.midX(), 16}});
        host.mouseEvent({ViewMouseEvent::Kind::up, {frame.midX(), frame.maxY() + 20}});
        EXPECT_EQ(clicks, shaped ? 3 : 1) << shaped;
    }
}

TEST(Hosting, HoverStateLivesInTheComponentAndFollowsThePointer) {
    uitest::VirtualRuntime v;
    std::vector<std::string> events;
    auto hoverCell = [&](const std::string& name) {
        return Component([&, name](Scope& s) {
            // The state is looked up by its key in this component's own scope, so cells A and B
            // each have a separate "hovering".
            auto hovering = s.state("hovering", false);
            return Text(name)
                .padding(10)
                .background(RoundedRectangle(7), hovering.get() ? Color::primary().opacity(0.12) : Color::clear())
                .onHover([&, hovering, name](bool inside) {
                    events.push_back(name + (inside ? " in" : " out"));
                    hovering.set(inside);
                });
        }).id(name);
    };
    // With no spacing the cells touch, and one move takes the pointer straight from A into B.
    HostingView host([&] { return HStack(Alignment::center, 0, {hoverCell("A"), hoverCell("B")}); });
    base::Rect a = *host.frameOf("A"), b = *host.frameOf("B");
    auto hovered = [&] {
        std::vector<std::string> out;
        for (const auto& n : host.inspect())
            if (n.kind == "text" && n.hovering) out.push_back(n.text);
        return out;
    };
    moveTo(host, a.center());
    moveTo(host, {a.center().x + 1, a.center().y});  // still inside: nothing new
    v.settle();
    EXPECT_EQ(hovered(), std::vector<std::string>{"A"});
    // Read after the settle, so the rebuild for entering A is already counted.
    int rebuilds = host.rebuildCount();
    moveTo(host, b.center());
    moveTo(host, {b.center().x, b.center().y + 1});
    v.settle();
    EXPECT_EQ(host.rebuildCount(), rebuilds + 1);  // two state changes, one rebuild
    EXPECT_EQ(hovered(), std::vector<std::string>{"B"});
    // An exit carries no useful position; it has to end the hover wherever the pointer was last.
    host.mouseEvent({ViewMouseEvent::Kind::exited, {}});
    v.settle();
    EXPECT_TRUE(hovered().empty());
    // The cell being left hears of it before the one being entered, and the second move within
    // each cell adds no event.
    EXPECT_EQ(events, (std::vector<std::string>{"A in", "A out", "B in", "B out"}));
}

// A component's own state change builds that component alone; the pixels are those of the
// whole tree built again. One whose size follows its state gets the whole tree laid out again.
TEST(Hosting, AComponentsStateChangeRebuildsItAloneWithTheSamePixels) {
    uitest::VirtualRuntime v;
    // Counts runs of the host's own builder, which a rebuild of a single component must not call.
    int bodies = 0;
    auto hoverCell = [](const std::string& name) {
        return Component([name](Scope& s) {
            auto hovering = s.state("hovering", false);
            return Text(name)
                .padding(10)
                .background(RoundedRectangle(7), hovering.get() ? Color::primary().opacity(0.5) : Color::clear())
                .onHover([hovering](bool inside) { hovering.set(inside); });
        }).id(name);
    };
    // The new label is wider than the old one, so the view after it has to move, and building this
    // component alone is not enough.
    auto growing = Component([](Scope& s) {
        auto wide = s.state("wide", false);
        return Button(wide.get() ? "Grown much wider" : "Grow", [wide] { wide.set(true); });
    }).id("growing");
    HostingView host([&] {
        ++bodies;
        return HStack(Alignment::center, 0, {hoverCell("A"), hoverCell("B"), growing, Text("after")});
    });
    base::Rect b = *host.frameOf("B");
    // frameOf has just built the tree, so both counts start from a finished state.
    int built = bodies, trees = host.treeRebuildCount();
    moveTo(host, b.center());
    v.settle();
    EXPECT_EQ(bodies, built);
    EXPECT_EQ(host.treeRebuildCount(), trees);
    // Taken while B's highlight comes from the partial rebuild. The pointer stays on B through the
    // full rebuild below, so both pictures should show the same hover.
    auto hovered = host.snapshot(2, platform::Appearance::aqua);
    host.setNeedsRebuild();
    v.settle();
    EXPECT_EQ(bodies, built + 1);
    auto whole = host.snapshot(2, platform::Appearance::aqua);
    EXPECT_TRUE(hovered.data == whole.data);
    moveTo(host, {b.maxX() + 400, b.midY()});  // off both cells: the hover has gone from B
    v.settle();
    // Shows that the comparison can fail: had the highlight never been drawn, the earlier equality
    // would have proved nothing.
    EXPECT_FALSE(host.snapshot(2, platform::Appearance::aqua).data == whole.data);

    double afterX = host.frameOf("after")->x();
    built = bodies;
    EXPECT_TRUE(host.press("Grow"));
    v.settle();
    // One run of the builder: the change of size led to a single layout of the whole tree.
    EXPECT_EQ(bodies, built + 1);
    EXPECT_GT(host.frameOf("after")->x(), afterX);
}

// Both a component and one inside it changed in one pass: the outer one builds the inner again.
TEST(Hosting, ANestedComponentChangedWithItsOuterOneIsBuiltOnce) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        return Component([](Scope& outer) {
            auto count = outer.state("count", 0);
            // Of fixed sizes: the outer one is placed again, not the whole tree built.
            return VStack({Text("outer " + std::to_string(count.get())).frame(80, 20),
                           Component([count](Scope& inner) {
                               auto presses = inner.state("presses", 0);
                               // One press changes both states, the inner first, so both
                               // components are pending when the loop runs. The inner count must
                               // survive its outer component being built again.
                               return Button("inner " + std::to_string(presses.get()), [count, presses] {
                                   presses.set(presses.get() + 1);
                                   count.set(count.get() + 1);
                               }).frame(80, 20);
                           })});
        });
    });
    // Builds the tree now, so that its first build is not counted against the presses.
    host.update();
    int trees = host.treeRebuildCount();
    // For n = 1 the button reads "inner 0" before the press, and afterwards both texts show 1; the
    // second round starts from there and ends at 2.
    for (int n : {1, 2}) {
        EXPECT_TRUE(host.press("inner " + std::to_string(n - 1)));
        v.settle();
        EXPECT_TRUE(host.frameOf("outer " + std::to_string(n))) << n;
        EXPECT_TRUE(host.frameOf("inner " + std::to_string(n))) << n;
    }
    EXPECT_EQ(host.treeRebuildCount(), trees);
}

TEST(Hosting, ViewLocalStateSurvivesRebuildsAndEndsWhenTheViewGoes) {
    uitest::VirtualRuntime v;
    runtime::Observable<bool> shown{true};
    // The same component value is used for each build, yet its count starts again once it has left
    // the tree. The state belongs to the view's place in the host and not to this variable.
    auto counter = Component([](Scope& s) {
        auto count = s.state("count", 0);
        return Button("Count " + std::to_string(count.get()), [count] { count.set(count.get() + 1); });
    });
    HostingView host([&] { return shown.get() ? counter : EmptyView(); });
    host.observe(shown);
    EXPECT_TRUE(host.press("Count 0"));
    v.settle();
    EXPECT_TRUE(host.press("Count 1"));
    v.settle();
    EXPECT_TRUE(host.frameOf("Count 2"));
    shown = false;
    // Needed between the two changes: without it they would fold into one rebuild that sees true
    // again, and the counter would never leave the tree.
    v.settle();
    shown = true;
    v.settle();
    EXPECT_TRUE(host.frameOf("Count 0"));
}

TEST(Hosting, RebuildsOnceOnTheMainLoopAfterObservedChanges) {
    uitest::VirtualRuntime v;
    runtime::Observable<int> count{0};
    // Carries no value, only the news that something changed; the builder reads the plain string
    // status for itself.
    runtime::ChangeSignal modelChanged;
    std::string status = "idle";
    HostingView host([&] { return VStack({Text("n=" + std::to_string(count.get())), Text(status)}); });
    host.observe(count);
    host.observe(modelChanged);
    int redraws = 0;
    host.setNeedsDisplay = [&] { ++redraws; };
    // Builds the first tree before counting, which leaves only the rebuilds caused by the changes
    // below.
    host.update();
    int rebuilds = host.rebuildCount();
    count = 1;
    count = 2;
    EXPECT_EQ(host.rebuildCount(), rebuilds);  // deferred: the change is announced before it is made
    v.settle();
    EXPECT_EQ(host.rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(host.frameOf("n=2"));
    // Two changes ask for one redraw, just as they cause one rebuild.
    EXPECT_EQ(redraws, 1);
    modelChanged.emit();
    // Set after the signal on purpose: the rebuild waits for the loop, so it still reads "busy".
    status = "busy";
    v.settle();
    EXPECT_TRUE(host.frameOf("busy"));
    EXPECT_EQ(host.rebuildCount(), rebuilds + 2);
}

TEST(Hosting, AHostThatRebuildsOnlyWhenShownWaitsWhileHiddenAndIsFreshWhenLookedAt) {
    uitest::VirtualRuntime v;
    runtime::Observable<int> count{0};
    HostingView host([&] { return Text("n=" + std::to_string(count.get())); });
    // Observed changes are then only noted while the host is hidden, and the work is put off until
    // someone looks or the host appears.
    host.rebuildsOnlyWhenShown = true;
    host.observe(count);
    int redraws = 0;
    host.setNeedsDisplay = [&] { ++redraws; };
    host.update();
    int rebuilds = host.rebuildCount();

    count = 1;
    count = 2;
    v.settle();
    EXPECT_EQ(host.rebuildCount(), rebuilds) << "hidden: no rebuild on the main loop";
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(host.frameOf("n=2")) << "inspection builds what is pending";
    EXPECT_EQ(host.rebuildCount(), rebuilds + 1);

    host.didAppear();
    // Counted afresh, so that anything appearing may have built stays out of the next comparison.
    rebuilds = host.rebuildCount();
    count = 3;
    v.settle();
    EXPECT_EQ(host.rebuildCount(), rebuilds + 1) << "shown: rebuilt on the main loop";
    EXPECT_EQ(redraws, 1);

    host.didDisappear();
    count = 4;
    v.settle();
    // Hidden again, the host keeps the change to 4 pending and the count stays where it was.
    EXPECT_EQ(host.rebuildCount(), rebuilds + 1);
    host.didAppear();
    EXPECT_TRUE(host.frameOf("n=4")) << "appearing again shows the latest state";
}

TEST(Hosting, DisabledControlsDoNothingAndReturnTriggersOnlyAnEnabledDefaultButton) {
    uitest::VirtualRuntime v;
    int applied = 0, reverted = 0;
    // A plain variable the host cannot observe, which is why changing it later has to be followed
    // by setNeedsRebuild().
    bool dirty = false;
    HostingView host([&] {
        return HStack({
            Button("Revert", [&] { ++reverted; }).disabled(!dirty),
            Button("Apply", [&] { ++applied; }).defaultAction().disabled(!dirty),
        });
    });
    base::Rect revert = *host.frameOf("Revert");
    EXPECT_FALSE(host.press("Revert"));
    click(host, revert.center());
    // False means the host did not use the key, so a disabled default button does not swallow
    // Return.
    EXPECT_FALSE(host.keyEvent({36, "\r", 0}));
    EXPECT_EQ(applied + reverted, 0);
    auto tree = host.inspectTree();
    const auto* apply = tree.find([](const InspectNode& n) { return n.kind == "button" && n.text == "Apply"; });
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->enabled);
    // Being disabled does not take away its role as the default button; it only stops it from
    // acting.
    EXPECT_TRUE(apply->isDefault);

    dirty = true;
    host.setNeedsRebuild();
    v.settle();
    EXPECT_TRUE(host.keyEvent({36, "\r", 0}));
    // The frame measured before the rebuild still fits, since enabling the buttons does not change
    // their layout.
    click(host, revert.center());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(reverted, 1);
    EXPECT_FALSE(host.keyEvent({53, "\x1b", 0}));  // no cancel button: Escape is left to others
}

TEST(Hosting, ListReorderReportsDisplayOffsetsAsARealDrag) {
    uitest::VirtualRuntime v;
    // The target counts gaps between rows with the dragged row still in place. A dropped after C
    // gives 0 to 3, the gap between C and D, and would lead to B, C, A, D, E.
    struct Move {
        std::vector<int> from;
        int to;
    };
    std::vector<Move> moves;
    auto rows = [](std::vector<std::string> names) {
        std::vector<View> out;
        for (auto& n : names) out.push_back(HStack({Image::system("line.3.horizontal"), Text(n), Spacer()}).id(n));
        return out;
    };
    HostingView host([&] {
        // Only the second section has a move handler, which is what makes its rows draggable. The
        // handler records the move without applying it, so each case starts from A to E in order.
        return List({Section("Fixed", rows({"Clock"})),
                      Section("Menu bar, right to left", rows({"A", "B", "C", "D", "E"}))
                          .withMove([&](const std::vector<int>& from, int to) { moves.push_back({from, to}); })});
    });
    host.setFrameSize({300, 400});
    struct Case {
        const char* from;
        const char* to;
        bool moved;
        int source, destination;
    };
    const Case cases[] = {
        {"A", "C", true, 0, 3},    // down: lands after C
        {"D", "B", true, 3, 1},    // up: lands before B
        {"A", "E", true, 0, 5},    // onto the last row: to the end
        {"E", "A", true, 4, 0},
        {"B", "B", false, 0, 0},   // onto itself
        {"Clock", "A", false, 0, 0},  // the fixed section cannot be dragged, nor across sections
        {"A", "Clock", false, 0, 0},
    };
    for (const auto& c : cases) {
        moves.clear();
        EXPECT_EQ(host.dragRow(c.from, c.to), c.moved) << c.from << " onto " << c.to;
        // A refused drag must not call the handler either; source and destination mean nothing in
        // these cases.
        if (!c.moved) {
            EXPECT_TRUE(moves.empty()) << c.from << " onto " << c.to;
            continue;
        }
        // Stops the test here if no move was reported, before moves[0] is read.
        ASSERT_EQ(moves.size(), 1u) << c.from << " onto " << c.to;
        EXPECT_EQ(moves[0].from, std::vector<int>{c.source}) << c.from << " onto " << c.to;
        EXPECT_EQ(moves[0].to, c.destination) << c.from << " onto " << c.to;
    }

    // The same through the pointer: press on A, drag below C's middle, release.
    moves.clear();
    // Positions are taken before the press, so the path of the drag does not depend on anything
    // the drag itself may shift.
    base::Rect a = *host.frameOf("A"), cRow = *host.frameOf("C");
    host.mouseEvent({ViewMouseEvent::Kind::down, a.center()});
    host.mouseEvent({ViewMouseEvent::Kind::dragged, {a.midX(), a.midY() + 10}});
    host.mouseEvent({ViewMouseEvent::Kind::dragged, {a.midX(), cRow.midY() + 4}});
    host.mouseEvent({ViewMouseEvent::Kind::up, {a.midX(), cRow.midY() + 4}});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].from, std::vector<int>{0});
    EXPECT_EQ(moves[0].to, 3);

    auto tree = host.inspectTree();
    auto sections = tree.findAll([](const InspectNode& n) { return n.kind == "listSection"; });
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_FALSE(sections[0]->draggable);
    EXPECT_TRUE(sections[1]->draggable);
    EXPECT_EQ(sections[1]->children.size(), 5u);
    // The third row is still C, because the recorded moves never changed the names the builder
    // uses.
    EXPECT_EQ(sections[1]->children[2].texts(), std::vector<std::string>{"C"});
}

TEST(Hosting, TogglesAndTabsAnswerToPressesAndShowTheirState) {
    uitest::VirtualRuntime v;
    runtime::Observable<int> tab{0};
    runtime::Observable<bool> labels{true};
    HostingView host([&] {
        // The binding reads from and writes to the observable, so a press changes the model first
        // and the view follows through the rebuild that change asks for.
        return TabView(Binding<int>{[&] { return tab.get(); }, [&](int t) { tab = t; }},
                       {Tab{"General", "gearshape", 0,
                            Form({Section("Picker", {Toggle("Show names under icons",
                                                            Binding<bool>{[&] { return labels.get(); }, [&](bool b) { labels = b; }})})})},
                        Tab{"Menu Bar Order", "arrow.left.arrow.right", 1, Text("order editor")}})
            .frame(520, 560);
    });
    host.observe(tab);
    host.observe(labels);
    // No value means that there is no toggle in the tree, as opposed to one that is off. The tree
    // is kept in a local because the node found points into it.
    auto toggle = [&] {
        auto tree = host.inspectTree();
        const auto* n = tree.find([](const InspectNode& x) { return x.kind == "toggle"; });
        return n ? n->isOn : std::nullopt;
    };
    EXPECT_EQ(toggle(), std::optional<bool>(true));
    EXPECT_TRUE(host.press("Show names under icons"));
    v.settle();
    EXPECT_EQ(toggle(), std::optional<bool>(false));
    EXPECT_FALSE(labels.get());

    // Only the selected tab's content is in the tree, so the text of the second tab cannot be
    // found yet.
    EXPECT_FALSE(host.frameOf("order editor"));
    EXPECT_TRUE(host.press("Menu Bar Order"));
    v.settle();
    EXPECT_EQ(tab.get(), 1);
    EXPECT_TRUE(host.frameOf("order editor"));
    // The first tab's form has left the tree, and its toggle with it.
    EXPECT_EQ(toggle(), std::nullopt);
    auto tree = host.inspectTree();
    auto tabs = tree.findAll([](const InspectNode& n) { return n.kind == "tab"; });
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_FALSE(tabs[0]->selected);
    EXPECT_TRUE(tabs[1]->selected);
    EXPECT_EQ(tabs[1]->symbol, "arrow.left.arrow.right");
    // The tab bar's segments are clickable where they are drawn.
    click(host, tabs[0]->frame.center());
    v.settle();
    EXPECT_EQ(tab.get(), 0);
}

TEST(Hosting, AppearActionsAndTimersRunOnlyWhileShown) {
    uitest::VirtualRuntime v;
    runtime::Observable<int> tab{0};
    int appeared = 0, ticks = 0, disappeared = 0;
    HostingView host([&] {
        View general = Text("General").onTimer(runtime::seconds(1.5), [&] { ++ticks; });
        View order = Text("Order").onAppear([&] { ++appeared; }).onDisappear([&] { ++disappeared; });
        return tab.get() == 0 ? general : order;
    });
    host.observe(tab);
    // Twice the timer's interval passes while the host is hidden, so a timer that ran early would
    // have ticked by now.
    v.rt.loop.runFor(runtime::seconds(3));
    EXPECT_EQ(ticks, 0);  // not shown yet
    host.didAppear();
    // Ticks fall at 1.5 and 3.0 seconds after appearing; the extra 0.1 keeps the end of the run
    // clear of the second one.
    v.rt.loop.runFor(runtime::seconds(3.1));
    EXPECT_EQ(ticks, 2);
    host.setNeedsRebuild();  // rebuilds keep the timer running on its schedule
    // The third tick is due at 4.5 and this run ends at 4.6.
    v.rt.loop.runFor(runtime::seconds(1.5));
    EXPECT_EQ(ticks, 3);
    tab = 1;
    v.rt.loop.runFor(runtime::seconds(3));
    // The timer's view was replaced when the tab changed, and the timer ended with it.
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(appeared, 1);
    host.setNeedsRebuild();
    v.settle();
    // The view was already there, so building it again does not count as appearing.
    EXPECT_EQ(appeared, 1);
    // Hiding and showing the host counts for the views in it, though the tree itself does not
    // change.
    host.didDisappear();
    EXPECT_EQ(disappeared, 1);
    host.didAppear();
    EXPECT_EQ(appeared, 2);
    tab = 0;
    v.settle();
    // The second way to disappear: the host stays shown while the view leaves the tree.
    EXPECT_EQ(disappeared, 2);
}

TEST(Hosting, InspectionReportsImagesTooltipsOpacityAndVisibility) {
    uitest::VirtualRuntime v;
    base::Bitmap pixels = base::Bitmap::rgba(20, 10);
    base::Image captured = base::Image::fromBitmap(pixels, {20, 10});
    // Holds no pixels, only a kind, a size and the identifier of the application whose icon it
    // stands for.
    base::Image icon;
    icon.kind = base::ImageKind::appIcon;
    icon.size = {32, 32};
    icon.bundleIdentifier = "com.example.cloudy";
    HostingView host([&] {
        return VStack({
            Image(captured).resizable().aspectFit().frame(110, 30).id("captured"),
            Image(symbolImage("wifi", 18, base::FontWeight::medium)).id("symbol"),
            Image::system("gearshape").font(Font::system(12, base::FontWeight::medium)).foregroundStyle(Color::secondary()).id("gear"),
            Image(icon).resizable().aspectFit().frame(22, 22).id("icon"),
            Text("Menu bar item").help("Menu bar item — can't be opened while hidden").opacity(0.5).id("dim"),
        });
    });
    auto tree = host.inspectTree();
    const InspectNode* capturedNode = uitest::byID(tree, "captured");
    ASSERT_NE(capturedNode, nullptr);
    EXPECT_EQ(capturedNode->imageKind, "bitmap");
    // The height sets the scale: 110 / 20 is 5.5 and 30 / 10 is 3, and the smaller factor turns 20
    // × 10 into 60 × 30.
    EXPECT_EQ(capturedNode->frame.size, (base::Size{60, 30}));  // aspect fit into 110 × 30
    EXPECT_EQ(uitest::byID(tree, "symbol")->imageKind, "symbol");
    EXPECT_EQ(uitest::byID(tree, "symbol")->symbol, "wifi");
    EXPECT_EQ(uitest::byID(tree, "symbol")->frame.size, symbolSize("wifi", 18));
    EXPECT_EQ(uitest::byID(tree, "gear")->foreground, "secondary");
    EXPECT_EQ(uitest::byID(tree, "gear")->frame.size, symbolSize("gearshape", 12));
    EXPECT_EQ(uitest::byID(tree, "icon")->imageKind, "appIcon");
    EXPECT_EQ(uitest::byID(tree, "icon")->frame.size, (base::Size{22, 22}));
    const InspectNode* dim = uitest::byID(tree, "dim");
    EXPECT_DOUBLE_EQ(dim->opacity, 0.5);
    EXPECT_EQ(dim->tooltip, "Menu bar item — can't be opened while hidden");
    EXPECT_EQ(host.tooltipAt(dim->frame.center()), std::optional<std::string>("Menu bar item — can't be opened while hidden"));
    // A point on a view without help text gives no value, even though another view in the same
    // stack has some.
    EXPECT_EQ(host.tooltipAt(uitest::byID(tree, "icon")->frame.center()), std::nullopt);
}

// What assistive technology reads lands on the view it was given to, and on nothing inside it:
// a cell's name is not the name of its picture or its label.
TEST(Hosting, AccessibilityDescribesTheViewItIsGivenToOnly) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        return VStack({
            VStack({Image::system("wifi").id("picture"), Text("Wi-Fi").id("label")})
                .accessibility("Wi-Fi", "notch")
                .id("cell"),
            Text("Plain").id("plain"),
        });
    });
    auto tree = host.inspectTree();
    struct Case { const char* id; const char* label; const char* value; };
    // The two children are listed with empty strings, so a description passed down from the cell
    // would fail on them; "plain" covers a view beside it.
    const Case cases[] = {
        {"cell", "Wi-Fi", "notch"},
        {"picture", "", ""},
        {"label", "", ""},
        {"plain", "", ""},
    };
    for (const auto& c : cases) {
        const InspectNode* n = uitest::byID(tree, c.id);
        ASSERT_NE(n, nullptr) << c.id;
        EXPECT_EQ(n->accessibilityLabel, c.label) << c.id;
        EXPECT_EQ(n->accessibilityValue, c.value) << c.id;
    }
}

TEST(Hosting, ListScrollsAndReportsRowsOutOfViewAsInvisible) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        std::vector<View> rows;
        for (int i = 0; i < 30; ++i) rows.push_back(Text("Row " + std::to_string(i)).id(std::to_string(i)));
        return List({Section("", rows)});
    });
    host.setFrameSize({200, 200});
    // False both for a row that is missing from the tree and for one that is there but scrolled
    // out of view.
    auto visible = [&](const std::string& text) {
        auto tree = host.inspectTree();
        const auto* n = tree.find([&](const InspectNode& x) { return x.text == text; });
        return n && n->visible;
    };
    EXPECT_TRUE(visible("Row 0"));
    EXPECT_FALSE(visible("Row 29"));
    EXPECT_FALSE(host.frameOf("Row 29"));
    // The negative amount scrolls towards the end of the list, far enough to bring the last row
    // in.
    host.mouseEvent({ViewMouseEvent::Kind::scroll, {100, 100}, false, 0, -1000});
    EXPECT_FALSE(visible("Row 0"));
    EXPECT_TRUE(visible("Row 29"));
    // The last row lies wholly within the 200-point height, not merely partly in view.
    EXPECT_LE(host.frameOf("Row 29")->maxY(), 200);
}

// A grid in a scroll view draws the cells in view, those its edges cut included, at the top
// and scrolled to the end.
TEST(Hosting, AScrolledGridDrawsTheCellsInViewAndThoseItsEdgesCut) {
    uitest::VirtualRuntime v;
    constexpr int kCells = 30;
    // Red rises by 255 / 29, about 8.8, from one cell to the next, so a single pixel tells which
    // cell was drawn there.
    auto colour = [](int i) { return RGBA{i / 29.0, 0, 1 - i / 29.0, 1}; };
    HostingView host([&] {
        std::vector<View> cells;
        for (int i = 0; i < kCells; ++i) cells.push_back(Rectangle().fill(colour(i)).frame(40, 10));
        // At 35 points high the view holds three and a half of the 10-point cells, so one of its
        // edges cuts a cell at either end of the scroll.
        return ScrollView(LazyVGrid({GridItem::fixed(40, 0)}, Alignment::center, 0, std::move(cells)), 35);
    });
    host.setFrameSize({40, 35});
    auto redAt = [&](int y) {
        // A new bitmap for each reading keeps pixels of an earlier scroll position from passing
        // for a drawn cell.
        base::Bitmap bitmap = cairoBitmap(40, 35);
        host.render(bitmap, {0, 0}, 1, platform::Appearance::aqua);
        return int(bitmap.row(y)[20 * 4 + 2]);  // bytes B, G, R, A
    };
    auto red = [&](int i) { return int(std::lround(colour(i).r * 255)); };
    struct Case { const char* what; int y; int cell; };
    // At the top: cells 0 to 2 whole, the fourth cut at 35 points.
    for (const auto& c : {Case{"first cell", 2, 0}, Case{"third", 25, 2}, Case{"fourth, cut by the bottom edge", 32, 3}})
        EXPECT_NEAR(redAt(c.y), red(c.cell), 1) << c.what;  // neighbours differ by 8
    // Scrolled to the end, 300 − 35 = 265 points down: cell 26 cut at its middle by the top edge.
    host.mouseEvent({ViewMouseEvent::Kind::scroll, {20, 20}, false, 0, -1000});
    // Adding the 265 points scrolled, y = 2 is 267 in the grid, in cell 26 (260 to 270), and y =
    // 33 is 298, in cell 29.
    for (const auto& c : {Case{"cell 26, cut by the top edge", 2, 26}, Case{"the last", 33, 29}})
        EXPECT_NEAR(redAt(c.y), red(c.cell), 1) << c.what;  // neighbours differ by 8
}

TEST(Hosting, RendersAtTheBackingScaleInCairosLayout) {
    uitest::VirtualRuntime v;
    HostingView host([] {
        return VStack(Alignment::leading, 4, {
            Rectangle().fill(RGBA{1, 0, 0, 1}).frame(20, 10),
            Rectangle().fill(RGBA{0, 0, 1, 1}).frame(10, 10).padding(Edge::leading, 10),
        }).padding(2);
    });
    // Width is 20 + 2 × 2 = 24; height is 10 + 4 + 10 for the bars and their spacing, plus 2 × 2
    // of padding, which makes 28.
    EXPECT_EQ(host.fittingSize(), (base::Size{24, 28}));
    // Larger than the 48 × 56 pixels the view covers at this scale, so there are pixels around it
    // that must stay untouched.
    base::Bitmap bitmap = cairoBitmap(60, 70);
    host.render(bitmap, {4, 6}, 2, platform::Appearance::aqua);
    // Bytes B, G, R, A; the view's origin at pixel (4, 6), two pixels per point.
    auto at = [&](int x, int y) {
        const std::uint8_t* p = bitmap.row(y) + 4 * x;
        // Puts the bytes in the order R, G, B, A for the comparisons below.
        return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    // The first 4 and the 6 are the origin, the second 4 is the 2-point padding at two pixels per
    // point, and the 1 steps just inside the edge.
    EXPECT_EQ(at(4 + 4 + 1, 6 + 4 + 1), (std::array<int, 4>{255, 0, 0, 255}));    // red's top left
    EXPECT_EQ(at(4 + 4 + 39, 6 + 4 + 19), (std::array<int, 4>{255, 0, 0, 255}));  // red's bottom right
    EXPECT_EQ(at(4 + 4 + 41, 6 + 4 + 10)[3], 0);                                    // right of red
    EXPECT_EQ(at(4 + 4 + 10, 6 + 4 + 30)[3], 0);                                    // left of blue
    // Blue starts 10 points in, which is 20 pixels, and 14 points below red's top, which is 28, so
    // 21 and 29 are one pixel inside its corner.
    EXPECT_EQ(at(4 + 4 + 21, 6 + 4 + 29), (std::array<int, 4>{0, 0, 255, 255}));   // blue's top left
    EXPECT_EQ(at(4 + 4 + 39, 6 + 4 + 47), (std::array<int, 4>{0, 0, 255, 255}));   // blue's bottom right
    EXPECT_EQ(at(2, 2)[3], 0);
}

TEST(Hosting, EnvironmentObjectsAndTheAppearanceReachComponents) {
    uitest::VirtualRuntime v;
    struct Store {
        std::string name = "settings";
    };
    auto store = std::make_shared<Store>();
    auto reader = Component([](Scope& s) {
        // Found by type alone, so the nearest Store set above the component is the one it gets, or
        // null when there is none.
        auto st = s.environmentObject<Store>();
        std::string mode = s.appearance() == platform::Appearance::darkAqua ? "dark" : "light";
        return Text((st ? st->name : "none") + " " + mode);
    });
    // The override is set on the second text only and must not reach the reader beside it.
    HostingView host([&] { return VStack({reader, Text("inner").environment(std::make_shared<Store>(Store{"override"}))}); });
    host.environment().set(store);
    EXPECT_TRUE(host.frameOf("settings light"));
    // The picture is not used; drawing in the dark appearance is what makes the host build its
    // components for it, and the next lookup still sees that.
    host.snapshot(1, platform::Appearance::darkAqua);
    EXPECT_TRUE(host.frameOf("settings dark"));

    // This host has no Store of its own, so the reader can only get the one given to the view
    // itself.
    HostingView nested([&] { return VStack({reader.environment(std::make_shared<Store>(Store{"override"}))}); });
    EXPECT_TRUE(nested.frameOf("override light"));
}

TEST(Hosting, ViewsMovingUnderARestingPointerGainAndLoseHover) {
    uitest::VirtualRuntime v;
    runtime::Observable<bool> swapped{false};
    std::vector<std::string> events;
    auto cellView = [&](const std::string& name) {
        // The identifier goes with the name, so after the swap each cell is the same view in a new
        // place.
        return Text(name).frame(50, 20).onHover([&events, name](bool in) { events.push_back(name + (in ? " in" : " out")); }).id(name);
    };
    HostingView host([&] {
        return swapped.get() ? HStack(Alignment::center, 0, {cellView("B"), cellView("A")})
                             : HStack(Alignment::center, 0, {cellView("A"), cellView("B")});
    });
    host.observe(swapped);
    // Inside the first cell, which covers 50 × 20 points from the origin. No further pointer event
    // follows, so the later changes come from the layout alone.
    moveTo(host, {10, 10});
    swapped = true;
    v.settle();
    host.update();
    // After the swap B lies under the pointer: A is told it lost the hover before B is told it
    // gained it.
    EXPECT_EQ(events, (std::vector<std::string>{"A in", "A out", "B in"}));
}
