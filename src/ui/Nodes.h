// The concrete nodes of the toolkit. Internal: views are written with View.h.
#pragma once
#include <pango/pangocairo.h>

#include "ui/Node.h"
#include "ui/Paint.h"

namespace ui {

// A rectangle of `size` placed in `room` by `a`.
base::Rect aligned(base::Rect room, base::Size size, Alignment a);

class EmptyNode : public NodeOf<EmptyNode> {
public:
    base::Size measure(Proposal) override { return {}; }
};

class StackNode : public NodeOf<StackNode> {
public:
    Axis axis = Axis::vertical;  // none: a z-stack
    Alignment alignment;
    double spacing = 8;
    const char* kind() const override {
        return axis == Axis::vertical ? "vstack" : axis == Axis::horizontal ? "hstack" : "zstack";
    }
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;

private:
    std::vector<double> distribute(Proposal p, std::vector<base::Size>* sizes);
    std::vector<Node*> laidOut() const;
};

class SpacerNode : public NodeOf<SpacerNode> {
public:
    double minLength = 8;
    Axis axis = Axis::none;  // set by the stack it is in
    const char* kind() const override { return "spacer"; }
    base::Size measure(Proposal p) override;
};

class DividerNode : public NodeOf<DividerNode> {
public:
    Axis axis = Axis::none;  // the axis of the stack it is in; a vertical stack draws a horizontal line
    const char* kind() const override { return "divider"; }
    base::Size measure(Proposal p) override;
    void draw(DrawContext& dc) override;
};

class TextNode : public NodeOf<TextNode> {
public:
    std::string text;
    const char* kind() const override { return "text"; }
    base::Size measure(Proposal p) override;
    void draw(DrawContext& dc) override;
    bool drawsAt(base::Point p) const override { return frame.contains(p); }
    void describe(InspectNode& n) const override;
};

class ImageNode : public NodeOf<ImageNode> {
public:
    base::Image image;
    std::string systemName;  // Image::system: the symbol is sized from the environment's font
    bool resizable = false;
    enum class Mode { stretch, fit, fill } mode = Mode::stretch;
    std::optional<bool> templated;
    const char* kind() const override { return "image"; }
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void draw(DrawContext& dc) override;
    bool drawsAt(base::Point p) const override { return frame.contains(p); }
    void describe(InspectNode& n) const override;
    bool isTemplate() const;
};

class ShapeNode : public NodeOf<ShapeNode> {
public:
    Shape shape;
    Color colour;
    std::optional<double> strokeWidth;  // none: filled
    bool isColour = false;              // a colour view rather than a shape
    const char* kind() const override { return isColour ? "color" : "shape"; }
    base::Size measure(Proposal p) override;
    void draw(DrawContext& dc) override;
    bool drawsAt(base::Point p) const override { return !colour.isClear() && frame.contains(p); }
};

// Single-child modifiers.
class WrapperNode : public Node {
public:
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override { return child().sizeFor(p); }
    Node& child() const { return *children.at(0); }
    // The environment the child sees; the wrapper's own by default.
    virtual void modifyEnvironment(Environment&) const {}
    virtual bool changesEnvironment() const { return false; }
};

template <class Derived>
class WrapperOf : public WrapperNode {
public:
    std::shared_ptr<Node> clone() const override { return std::make_shared<Derived>(static_cast<const Derived&>(*this)); }
};

class PaddingNode : public WrapperOf<PaddingNode> {
public:
    EdgeInsets insets;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
};

class FrameNode : public WrapperOf<FrameNode> {
public:
    bool flexible = false;
    std::optional<double> width, height;  // fixed frame
    FlexFrame flex;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
};

class FixedSizeNode : public WrapperOf<FixedSizeNode> {
public:
    bool horizontal = true, vertical = true;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
};

// children[0] the view, children[1] the decoration (behind, or above for an overlay).
class BackgroundNode : public NodeOf<BackgroundNode> {
public:
    bool overlay = false;
    Alignment alignment;
    base::Size measure(Proposal p) override { return children[0]->sizeFor(p); }
    void place(base::Rect r) override;
    void draw(DrawContext& dc) override;
};

class OpacityNode : public WrapperOf<OpacityNode> {
public:
    double opacity = 1;
    void draw(DrawContext& dc) override;
};

class ContentShapeNode : public WrapperOf<ContentShapeNode> {
public:
    Shape shape;
    bool drawsAt(base::Point p) const override { return frame.contains(p); }
};

class EnvironmentNode : public WrapperOf<EnvironmentNode> {
public:
    std::function<void(Environment&)> modify;
    void modifyEnvironment(Environment& e) const override { if (modify) modify(e); }
    bool changesEnvironment() const override { return true; }
};

class HelpNode : public WrapperOf<HelpNode> {
public:
    std::string tooltip;
};

class AccessibilityNode : public WrapperOf<AccessibilityNode> {
public:
    std::string label, value;
};

class HoverNode : public WrapperOf<HoverNode> {
public:
    std::function<void(bool)> action;
};

class TapNode : public WrapperOf<TapNode> {
public:
    std::function<void()> action;
};

class AppearNode : public WrapperOf<AppearNode> {
public:
    std::function<void()> action;
    bool onDisappear = false;
};

class TimerNode : public WrapperOf<TimerNode> {
public:
    runtime::Duration interval{};
    std::function<void()> action;
};

class ShortcutNode : public WrapperOf<ShortcutNode> {
public:
    KeyboardShortcut shortcut = KeyboardShortcut::none;
    void mountChildren(Mounter& m) override;
};

class IdNode : public WrapperOf<IdNode> {};

class ComponentNode : public NodeOf<ComponentNode> {
public:
    std::function<View(Scope&)> body;
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override { return children.empty() ? base::Size{} : children[0]->sizeFor(p); }
};

class ButtonNode : public NodeOf<ButtonNode> {
public:
    std::string title;  // when built from a title
    std::function<void()> action;
    KeyboardShortcut shortcut = KeyboardShortcut::none;
    const char* kind() const override { return "button"; }
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    void draw(DrawContext& dc) override;
    void describe(InspectNode& n) const override;
    bool drawsAt(base::Point p) const override;
    bool isPlain() const;
    bool enabled() const { return env && env->enabled; }
    EdgeInsets chrome() const;
};

class ToggleNode : public NodeOf<ToggleNode> {
public:
    std::string label;
    Binding<bool> isOn;
    const char* kind() const override { return "toggle"; }
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    void draw(DrawContext& dc) override;
    void describe(InspectNode& n) const override;
    bool drawsAt(base::Point p) const override { return frame.contains(p); }
    bool usesSwitch() const;
    bool enabled() const { return env && env->enabled; }
    base::Rect controlRect() const;

private:
    base::Size controlSize() const;
};

class SpinnerNode : public NodeOf<SpinnerNode> {
public:
    const char* kind() const override { return "spinner"; }
    base::Size measure(Proposal) override;
    void draw(DrawContext& dc) override;
};

class GridNode : public NodeOf<GridNode> {
public:
    std::vector<GridItem> columns;
    Alignment alignment;
    double spacing = 8;
    // Uniform cells are all as tall as the first: `cells` holds every cell's view as the body
    // gave it, and only the rows in the visible area (and one more on each side) are built
    // into `children`, cells [firstBuilt, firstBuilt + children.size()). The grid's height and
    // every cell's place are computed from the first cell's height.
    GridCells cellSizes = GridCells::varied;
    std::vector<std::shared_ptr<Node>> cells;
    std::size_t firstBuilt = 0;

    const char* kind() const override { return "grid"; }
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    // Draws only the cells that reach into the area being drawn (a scroll view's viewport).
    void draw(DrawContext& dc) override;

    bool isUniform() const { return cellSizes == GridCells::uniform; }
    // Every cell's frame as last placed, built or not, in order.
    std::vector<base::Rect> cellFrames() const;
    // The frame of the cell with id `id` as last placed, built or not.
    std::optional<base::Rect> cellFrame(const std::string& id) const;

private:
    double widthFor(Proposal p) const;
    std::string segmentOf(std::size_t cell) const;
    // A uniform grid's row height at these columns: the first cell's.
    double uniformRowHeight(const std::vector<GridColumn>& cols);
    // Builds cells [first, end), keeping those built already and ending the others.
    void buildCells(std::size_t first, std::size_t end);
    // Where cell `i` goes: its room in its row, and the size it takes there.
    base::Rect roomOf(std::size_t i) const;
    base::Rect placedFrame(std::size_t i, Node& cell) const;

    std::shared_ptr<Node> probe_;     // the first cell, built to measure the rows
    std::vector<std::string> cellIDs_;
    std::vector<GridColumn> placedColumns_;
    double placedRowHeight_ = 0;
};

// A form or a list: sections of rows under headers, scrolled when taller than its frame.
class SectionedNode : public Node {
public:
    struct SectionInfo {
        std::string header;
        int headerChild = -1;                // index into children, or -1
        std::vector<int> rowChildren;        // indices into children
        std::function<void(const std::vector<int>&, int)> onMove;
        base::Rect box;                      // the section's rows, laid out
        std::vector<double> separators;      // y of the lines between rows, laid out
    };
    std::vector<SectionInfo> sections;
    double contentHeight = 0;
    base::Rect viewport;

    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    std::optional<base::Rect> clipForChildren() const override { return viewport; }
    double scrollOffset() const;
    double maxScroll() const { return std::max(0.0, contentHeight - viewport.height()); }

protected:
    // Lays the content out at width `w` from y = 0, and returns its height; with `placing`,
    // also places the children, offset by `origin`.
    virtual double layoutContent(double w, bool placing, base::Point origin) = 0;
    virtual double idealWidth();
};

class FormNode : public SectionedNode {
public:
    const char* kind() const override { return "form"; }
    std::shared_ptr<Node> clone() const override { return std::make_shared<FormNode>(*this); }
    void mountChildren(Mounter& m) override;
    void draw(DrawContext& dc) override;

protected:
    double layoutContent(double w, bool placing, base::Point origin) override;
};

// One list row: children[0] the row's view.
class RowNode : public WrapperOf<RowNode> {
public:
    int section = 0, index = 0;
    bool draggable = false;
    const char* kind() const override { return "row"; }
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    void describe(InspectNode& n) const override { n.draggable = draggable; }
    bool drawsAt(base::Point p) const override { return frame.contains(p); }
};

class ListNode : public SectionedNode {
public:
    ListStyle style = ListStyle::inset;
    bool alternates = true;
    const char* kind() const override { return "list"; }
    std::shared_ptr<Node> clone() const override { return std::make_shared<ListNode>(*this); }
    void mountChildren(Mounter& m) override;
    void draw(DrawContext& dc) override;
    RowNode& row(int section, int index) const;
    // Where a dragged row would be dropped with the pointer at y: the display offset it is
    // inserted before, counted in the section's rows before the move.
    int dropOffset(int section, double y) const;

protected:
    double layoutContent(double w, bool placing, base::Point origin) override;
};

class TabViewNode : public NodeOf<TabViewNode> {
public:
    struct TabInfo {
        std::string label, symbol;
        int tag = 0;
        base::Rect segment;  // laid out
    };
    std::vector<TabInfo> tabs;
    std::vector<View> contents;  // one per tab; only the selected one is mounted
    Binding<int> selection;
    int selected = 0;            // read at mount
    base::Rect box;
    const char* kind() const override { return "tabView"; }
    void mountChildren(Mounter& m) override;
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    void draw(DrawContext& dc) override;
    void describe(InspectNode& n) const override;

private:
    void layoutSegments(base::Rect r);
};

}  // namespace ui
