// Declarative views: a view is a value built from model state, a tree of stacks, texts,
// images, controls and modifiers. Build it in a body function, hand it to a HostingView, and
// the hosting view lays it out, draws it and routes events back to the actions it holds.
//
//   VStack(Alignment::leading, 6, { grid, Divider().padding(Edge::vertical, 2), footer })
//       .padding(8).frame(460)
//
// Modifiers return a new view wrapping the old one, so their order matters as in the system's
// toolkit: `.padding(8).background(...)` puts the background behind the padding too.
// Coordinates are points, origin at the top left, y downward.
#pragma once
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/Image.h"
#include "runtime/Time.h"
#include "ui/Binding.h"
#include "ui/Color.h"
#include "ui/Environment.h"
#include "ui/Font.h"

namespace ui {

class Node;
class Scope;

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

// A two-dimensional alignment; stacks use the axis that applies to them (a vertical stack
// aligns its children horizontally, so VStack(Alignment::leading, …)).
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    bool operator==(const Alignment&) const = default;

    static const Alignment center, leading, trailing, top, bottom;
    static const Alignment topLeading, topTrailing, bottomLeading, bottomTrailing;
};
inline const Alignment Alignment::center{HorizontalAlignment::center, VerticalAlignment::center};
inline const Alignment Alignment::leading{HorizontalAlignment::leading, VerticalAlignment::center};
inline const Alignment Alignment::trailing{HorizontalAlignment::trailing, VerticalAlignment::center};
inline const Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline const Alignment Alignment::bottom{HorizontalAlignment::center, VerticalAlignment::bottom};
inline const Alignment Alignment::topLeading{HorizontalAlignment::leading, VerticalAlignment::top};
inline const Alignment Alignment::topTrailing{HorizontalAlignment::trailing, VerticalAlignment::top};
inline const Alignment Alignment::bottomLeading{HorizontalAlignment::leading, VerticalAlignment::bottom};
inline const Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing, VerticalAlignment::bottom};

// A set of edges.
enum class Edge : unsigned {
    top = 1, leading = 2, bottom = 4, trailing = 8,
    horizontal = 2 | 8, vertical = 1 | 4, all = 15,
};
inline Edge operator|(Edge a, Edge b) { return static_cast<Edge>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
inline bool contains(Edge set, Edge e) { return (static_cast<unsigned>(set) & static_cast<unsigned>(e)) == static_cast<unsigned>(e); }

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// A flexible frame: any of the bounds may be left open. `.frame({.maxWidth = infinity})`
// fills the width the parent offers.
struct FlexFrame {
    std::optional<double> minWidth, idealWidth, maxWidth;
    std::optional<double> minHeight, idealHeight, maxHeight;
    Alignment alignment = Alignment::center;
};

class View;

// A shape, drawn by filling or stroking it, or used as a hit-test shape.
class Shape {
public:
    enum class Kind { rectangle, roundedRectangle, capsule, circle };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0;
    bool continuousCorners = false;

    View fill(Color colour) const;
    View stroke(Color colour, double lineWidth = 1) const;
    bool operator==(const Shape&) const = default;
};
Shape Rectangle();
// Continuous corners follow the smoother curve of the system's rounded rectangles.
Shape RoundedRectangle(double cornerRadius, bool continuousCorners = true);
Shape Capsule();
Shape Circle();

enum class KeyboardShortcut { none, defaultAction, cancelAction };

class View {
public:
    View();  // an empty view: takes no room and draws nothing
    explicit View(std::shared_ptr<Node> node) : node_(std::move(node)) {}

    // Layout.
    View padding(double all = 16) const;
    View padding(Edge edges, double amount) const;
    View padding(EdgeInsets insets) const;
    // A fixed frame; an open dimension takes the child's size.
    View frame(std::optional<double> width, std::optional<double> height = std::nullopt,
               Alignment alignment = Alignment::center) const;
    View frame(FlexFrame frame) const;
    View fillWidth(Alignment alignment = Alignment::center) const;   // maxWidth: infinity
    View fillHeight(Alignment alignment = Alignment::center) const;  // maxHeight: infinity
    // Proposes the view its ideal size along the given axes, so it neither shrinks nor wraps.
    View fixedSize(bool horizontal = true, bool vertical = true) const;

    // Decoration.
    View background(View behind, Alignment alignment = Alignment::center) const;
    View background(Shape shape, Color colour) const { return background(shape.fill(colour)); }
    View overlay(View above, Alignment alignment = Alignment::center) const;
    View opacity(double opacity) const;

    // Interaction. Without a content shape, plain buttons and tap gestures answer only where
    // something is drawn (text, images, filled shapes); with one, everywhere in the shape.
    View contentShape(Shape shape) const;
    View disabled(bool disabled = true) const;
    View help(std::string tooltip) const;
    // What assistive technology reads for the view: its name, and what it holds or where it is.
    View accessibility(std::string label, std::string value = {}) const;
    View onHover(std::function<void(bool)> action) const;
    View onTapGesture(std::function<void()> action) const;
    View onAppear(std::function<void()> action) const;
    View onDisappear(std::function<void()> action) const;
    // Runs `action` every `interval` on the main run loop while the view is shown (a timer
    // publisher connected automatically); the timer keeps running across rebuilds.
    View onTimer(runtime::Duration interval, std::function<void()> action) const;
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    View defaultAction() const { return keyboardShortcut(KeyboardShortcut::defaultAction); }  // Return
    View cancelAction() const { return keyboardShortcut(KeyboardShortcut::cancelAction); }    // Escape

    // Environment for everything below.
    View font(Font font) const;
    View foregroundStyle(Color colour) const;
    View lineLimit(std::optional<int> lines) const;
    View buttonStyle(ButtonStyle style) const;
    View controlSize(ControlSize size) const;
    View toggleStyle(ToggleStyle style) const;
    template <class T>
    View environment(std::shared_ptr<T> object) const {
        return environmentModifier([object](Environment& e) { e.set<T>(object); });
    }
    View environmentModifier(std::function<void(Environment&)> modify) const;

    // Identity among siblings (state, hover and timers follow it across rebuilds), and the
    // name it is listed under in inspection.
    View id(std::string id) const;
    View id(std::uint64_t id) const { return this->id(std::to_string(id)); }

    const std::shared_ptr<Node>& node() const { return node_; }

protected:
    std::shared_ptr<Node> node_;
};

// Containers.
View VStack(Alignment alignment, double spacing, std::vector<View> children);
View VStack(std::vector<View> children);  // centred, 8 points apart
View HStack(Alignment alignment, double spacing, std::vector<View> children);
View HStack(std::vector<View> children);  // centred, 8 points apart
View ZStack(Alignment alignment, std::vector<View> children);
View Group(std::vector<View> children);   // children laid out by the parent as if they were its own

// One view per element; `build` may set ids itself, or give `idOf` to set them.
template <class C, class F>
std::vector<View> ForEach(const C& items, F build) {
    std::vector<View> out;
    for (const auto& item : items) out.push_back(build(item));
    return out;
}
template <class C, class I, class F>
std::vector<View> ForEach(const C& items, I idOf, F build) {
    std::vector<View> out;
    for (const auto& item : items) out.push_back(build(item).id(idOf(item)));
    return out;
}

// Flexible space along the axis of the stack it is in, at least `minLength` long.
View Spacer(double minLength = 8);
// A thin separator line across the stack it is in.
View Divider();
View EmptyView();
// A colour filling the space offered.
View ColorView(Color colour);

// Text with the environment's font and style; one line at most when a line limit of 1 applies,
// truncated at the tail.
View Text(std::string text);

// Images. `Image::system` draws a symbol at the environment font's size and weight; a
// base::Image draws as its kind says (a captured bitmap, a symbol at its own size, a drawing,
// an application icon).
class Image : public View {
public:
    explicit Image(base::Image image);
    static Image system(const std::string& symbolName);

    Image resizable() const;
    Image aspectFit() const;  // keeps the aspect ratio, fitting inside the frame
    Image aspectFill() const;
    Image templateRendering(bool on = true) const;  // drawn in the foreground style

private:
    explicit Image(std::shared_ptr<Node> node) { node_ = std::move(node); }
};

// Controls.
View Button(std::string title, std::function<void()> action);
View Button(View label, std::function<void()> action);
View Toggle(std::string label, Binding<bool> isOn);
View Toggle(std::string label, bool isOn, std::function<void(bool)> onChange);
View ProgressSpinner();  // indeterminate; .controlSize(ControlSize::small) for the small one

// A section of a form or a list: an optional header and rows. In a list, a reorder handler
// makes the rows draggable; it receives the dragged rows' offsets and the offset they are
// dropped before (the row count to drop at the end), as `move(from:to:)`.
struct Section {
    std::string header;
    std::vector<View> rows;
    std::function<void(const std::vector<int>& sources, int destination)> onMove;

    Section(std::string header, std::vector<View> rows) : header(std::move(header)), rows(std::move(rows)) {}
    Section withMove(std::function<void(const std::vector<int>&, int)> handler) const {
        Section s = *this;
        s.onMove = std::move(handler);
        return s;
    }
};

// A grouped form: each section a rounded box of rows under its header. Toggles in it are
// switches with the label on the leading side.
View Form(std::vector<Section> sections);

enum class ListStyle { inset, plain };
View List(std::vector<Section> sections, ListStyle style = ListStyle::inset, bool alternatesRowBackgrounds = true);

// A tab view with a segmented tab bar; shows the tab whose tag is selected.
struct Tab {
    std::string label;
    std::string symbol;  // symbol name, or empty
    int tag = 0;
    View content;
};
View TabView(Binding<int> selection, std::vector<Tab> tabs);

// Grid columns.
struct GridItem {
    enum class Kind { fixed, flexible, adaptive } kind = Kind::flexible;
    double minimum = 10, maximum = infinity;  // a fixed column's width is its minimum
    double spacing = 8;                       // before the next column
    static GridItem fixed(double width, double spacing = 8) { return {Kind::fixed, width, width, spacing}; }
    static GridItem flexible(double minimum = 10, double maximum = infinity, double spacing = 8) {
        return {Kind::flexible, minimum, maximum, spacing};
    }
    // As many columns of at least `minimum` as fit, sharing the width, each at most `maximum`.
    static GridItem adaptive(double minimum, double maximum = infinity, double spacing = 8) {
        return {Kind::adaptive, minimum, maximum, spacing};
    }
};
// Whether a grid's cells differ in height (each row as tall as its tallest cell), or are all as
// tall as the first: then only the rows that can be seen are built, measured and placed.
enum class GridCells { varied, uniform };
// Rows of cells, `spacing` points apart, each cell aligned in its column by `alignment`.
View LazyVGrid(std::vector<GridItem> columns, Alignment alignment, double spacing, std::vector<View> cells,
               GridCells sizes = GridCells::varied);

// How a grid with these columns splits a width: each column's x offset and width.
struct GridColumn { double x = 0, width = 0; };
std::vector<GridColumn> resolveGridColumns(const std::vector<GridItem>& columns, double width);

// A vertical scroll view at most `maxHeight` tall: the content scrolls by the wheel, and when
// `revealID` names a view in it that was not revealed before, it scrolls just far enough to
// show that view whole.
View ScrollView(View content, double maxHeight = infinity, std::string revealID = "");

// A view with view-local state: `body` runs when the tree is mounted, with a scope that keeps
// state for this place in the tree across rebuilds (see ui/Scope.h).
View Component(std::function<View(Scope&)> body);

}  // namespace ui
