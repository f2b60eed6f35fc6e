/*
 * Builds the node tree behind the declarative views: a factory fills in a node and returns it in a
 * View, and a modifier usually puts a new node above the one it was called on. Children of stacks,
 * groups and grids pass through nodesOf, which splices groups into their container; settings for a
 * whole subtree are stored as functions through environmentWrap. Nothing is laid out or drawn
 * here, and actions, bindings and component bodies are kept in the nodes without being run. Views
 * share nodes by pointer, so a node must not be changed once its View has been handed out.
 */
#include "ui/View.h"

#include "ui/Nodes.h"
#include "ui/ScrollView.h"

namespace ui {

namespace {

// Makes a node of type N with exactly one child. A null child is replaced by an EmptyNode, so code
// that reads children[0] of a wrapper finds a node there.
template <class N>
std::shared_ptr<N> wrap(const std::shared_ptr<Node>& child) {
    auto n = std::make_shared<N>();
    n->children = {child ? child : std::make_shared<EmptyNode>()};
    return n;
}

// The change is stored with the node, not applied, so it can be run on whatever environment
// reaches this place in the tree.
View environmentWrap(const View& v, std::function<void(Environment&)> modify) {
    auto n = wrap<EnvironmentNode>(v.node());
    n->modify = std::move(modify);
    return View(n);
}

// Turns views into child nodes, in order. One level of splicing is enough, because Group has
// already passed its own children through here: Group({a, Group({b, c})}) holds a, b, c. A group
// inside a modifier, such as Group({a, b}).padding(4), is hidden behind the wrapper and stays a
// single child.
std::vector<std::shared_ptr<Node>> nodesOf(std::vector<View> views) {
    std::vector<std::shared_ptr<Node>> out;
    for (auto& v : views) {
        // A group's children join the container it is in.
        if (auto* s = dynamic_cast<StackNode*>(v.node().get()); s && s->axis == Axis::none && s->spacing < 0) {
            for (auto& c : s->children) out.push_back(c);
            continue;
        }
        // A view without a node still takes a place in the list, as an empty one.
        out.push_back(v.node() ? v.node() : std::make_shared<EmptyNode>());
    }
    return out;
}

// Shared by the vertical, horizontal and z-stacks. With Axis::none the spacing must not be
// negative, or nodesOf would take the stack for a group and dissolve it.
View stack(Axis axis, Alignment alignment, double spacing, std::vector<View> children) {
    auto n = std::make_shared<StackNode>();
    n->axis = axis;
    n->alignment = alignment;
    n->spacing = spacing;
    n->children = nodesOf(std::move(children));
    return View(n);
}

}  // namespace

View::View() : node_(std::make_shared<EmptyNode>()) {}

View View::padding(double all) const { return padding(EdgeInsets{all, all, all, all}); }

// Edges outside the set keep an inset of 0: padding(Edge::vertical, 2) gives top 2 and bottom 2,
// with leading and trailing 0.
View View::padding(Edge edges, double amount) const {
    EdgeInsets e;
    if (contains(edges, Edge::top)) e.top = amount;
    if (contains(edges, Edge::leading)) e.leading = amount;
    if (contains(edges, Edge::bottom)) e.bottom = amount;
    if (contains(edges, Edge::trailing)) e.trailing = amount;
    return padding(e);
}

View View::padding(EdgeInsets insets) const {
    auto n = wrap<PaddingNode>(node_);
    n->insets = insets;
    return View(n);
}

// The alignment is kept in `flex` even for a fixed frame, so both kinds of frame store it in the
// same place; `flexible` is left at its default.
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    auto n = wrap<FrameNode>(node_);
    n->width = width;
    n->height = height;
    n->flex.alignment = alignment;
    return View(n);
}

View View::frame(FlexFrame frame) const {
    auto n = wrap<FrameNode>(node_);
    n->flexible = true;
    n->flex = frame;
    return View(n);
}

// Sets the upper bound alone; the minimum, the ideal width and the whole height stay open.
View View::fillWidth(Alignment alignment) const {
    FlexFrame f;
    f.maxWidth = infinity;
    f.alignment = alignment;
    return frame(f);
}

View View::fillHeight(Alignment alignment) const {
    FlexFrame f;
    f.maxHeight = infinity;
    f.alignment = alignment;
    return frame(f);
}

View View::fixedSize(bool horizontal, bool vertical) const {
    auto n = wrap<FixedSizeNode>(node_);
    n->horizontal = horizontal;
    n->vertical = vertical;
    return View(n);
}

// The view itself is child 0 and the decoration child 1, here and in overlay; the `overlay` flag
// is what tells the two apart. Keep this order when changing either.
View View::background(View behind, Alignment alignment) const {
    auto n = std::make_shared<BackgroundNode>();
    n->children = {node_, behind.node()};
    n->alignment = alignment;
    return View(n);
}

View View::overlay(View above, Alignment alignment) const {
    auto n = std::make_shared<BackgroundNode>();
    n->children = {node_, above.node()};
    n->alignment = alignment;
    n->overlay = true;
    return View(n);
}

View View::opacity(double opacity) const {
    auto n = wrap<OpacityNode>(node_);
    n->opacity = opacity;
    return View(n);
}

View View::contentShape(Shape shape) const {
    auto n = wrap<ContentShapeNode>(node_);
    n->shape = shape;
    return View(n);
}

// Passing false adds no node and changes nothing, so it does not enable a view again that sits
// inside a disabled one.
View View::disabled(bool disabled) const {
    if (!disabled) return *this;
    return environmentWrap(*this, [](Environment& e) { e.enabled = false; });
}

View View::help(std::string tooltip) const {
    auto n = wrap<HelpNode>(node_);
    n->tooltip = std::move(tooltip);
    return View(n);
}

View View::accessibility(std::string label, std::string value) const {
    auto n = wrap<AccessibilityNode>(node_);
    n->label = std::move(label);
    n->value = std::move(value);
    return View(n);
}

View View::onHover(std::function<void(bool)> action) const {
    auto n = wrap<HoverNode>(node_);
    n->action = std::move(action);
    return View(n);
}

View View::onTapGesture(std::function<void()> action) const {
    auto n = wrap<TapNode>(node_);
    n->action = std::move(action);
    return View(n);
}

View View::onAppear(std::function<void()> action) const {
    auto n = wrap<AppearNode>(node_);
    n->action = std::move(action);
    return View(n);
}

// Uses the same node type as onAppear, told apart by the flag. A view with both actions gets two
// nested AppearNodes.
View View::onDisappear(std::function<void()> action) const {
    auto n = wrap<AppearNode>(node_);
    n->action = std::move(action);
    n->onDisappear = true;
    return View(n);
}

View View::onTimer(runtime::Duration interval, std::function<void()> action) const {
    auto n = wrap<TimerNode>(node_);
    n->interval = interval;
    n->action = std::move(action);
    return View(n);
}

View View::keyboardShortcut(KeyboardShortcut shortcut) const {
    auto n = wrap<ShortcutNode>(node_);
    n->shortcut = shortcut;
    return View(n);
}

// The lambda holds its own copy of the font, as the modifiers below do with their values, because
// it runs after this call has returned.
View View::font(Font font) const {
    return environmentWrap(*this, [font](Environment& e) { e.font = font; });
}
View View::foregroundStyle(Color colour) const {
    return environmentWrap(*this, [colour](Environment& e) { e.foreground = colour; });
}
View View::lineLimit(std::optional<int> lines) const {
    return environmentWrap(*this, [lines](Environment& e) { e.lineLimit = lines; });
}
View View::buttonStyle(ButtonStyle style) const {
    return environmentWrap(*this, [style](Environment& e) { e.buttonStyle = style; });
}
View View::controlSize(ControlSize size) const {
    return environmentWrap(*this, [size](Environment& e) { e.controlSize = size; });
}
View View::toggleStyle(ToggleStyle style) const {
    return environmentWrap(*this, [style](Environment& e) { e.toggleStyle = style; });
}
View View::environmentModifier(std::function<void(Environment&)> modify) const {
    return environmentWrap(*this, std::move(modify));
}

View View::id(std::string id) const {
    auto n = wrap<IdNode>(node_);
    n->explicitID = std::move(id);
    return View(n);
}

// Shapes

View Shape::fill(Color colour) const {
    auto n = std::make_shared<ShapeNode>();
    n->shape = *this;
    n->colour = colour;
    return View(n);
}

// Differs from fill in setting strokeWidth, which fill leaves at the node's default.
View Shape::stroke(Color colour, double lineWidth) const {
    auto n = std::make_shared<ShapeNode>();
    n->shape = *this;
    n->colour = colour;
    n->strokeWidth = lineWidth;
    return View(n);
}

Shape Rectangle() { return {}; }
Shape RoundedRectangle(double cornerRadius, bool continuousCorners) {
    return {Shape::Kind::roundedRectangle, cornerRadius, continuousCorners};
}
Shape Capsule() { return {Shape::Kind::capsule, 0, false}; }
Shape Circle() { return {Shape::Kind::circle, 0, false}; }

// Containers and leaves

View VStack(Alignment alignment, double spacing, std::vector<View> children) {
    return stack(Axis::vertical, alignment, spacing, std::move(children));
}
View VStack(std::vector<View> children) { return VStack(Alignment::center, 8, std::move(children)); }
View HStack(Alignment alignment, double spacing, std::vector<View> children) {
    return stack(Axis::horizontal, alignment, spacing, std::move(children));
}
View HStack(std::vector<View> children) { return HStack(Alignment::center, 8, std::move(children)); }
// The spacing of 0 has no gap to describe, but it keeps a z-stack from being taken for a group,
// which has the same axis and a negative spacing.
View ZStack(Alignment alignment, std::vector<View> children) {
    return stack(Axis::none, alignment, 0, std::move(children));
}
View Group(std::vector<View> children) {
    // Marked by a negative spacing; laid out on its own it is a z-stack.
    auto n = std::make_shared<StackNode>();
    n->axis = Axis::none;
    // nodesOf tests for this negative value; the two have to change together.
    n->spacing = -1;
    n->children = nodesOf(std::move(children));
    return View(n);
}

View Spacer(double minLength) {
    auto n = std::make_shared<SpacerNode>();
    n->minLength = minLength;
    return View(n);
}
View Divider() { return View(std::make_shared<DividerNode>()); }
View EmptyView() { return View(std::make_shared<EmptyNode>()); }
// A ShapeNode with its default shape, marked by isColour to set it apart from a filled rectangle.
View ColorView(Color colour) {
    auto n = std::make_shared<ShapeNode>();
    n->colour = colour;
    n->isColour = true;
    return View(n);
}

View Text(std::string text) {
    auto n = std::make_shared<TextNode>();
    n->text = std::move(text);
    return View(n);
}

// The View base starts with an empty node, which is replaced here. The constructors of Image put
// in an ImageNode, and the modifiers below rely on that.
Image::Image(base::Image image) {
    auto n = std::make_shared<ImageNode>();
    n->image = std::move(image);
    node_ = n;
}

Image Image::system(const std::string& symbolName) {
    auto n = std::make_shared<ImageNode>();
    n->systemName = symbolName;
    return Image(std::static_pointer_cast<Node>(n));
}

// Copies the node and changes the copy, since other views may share the original. The cast holds
// because an Image carries an ImageNode. View's modifiers return a plain View, so resizable and
// its siblings have to be called before padding, frame and the like.
Image Image::resizable() const {
    auto n = std::make_shared<ImageNode>(static_cast<const ImageNode&>(*node_));
    n->resizable = true;
    return Image(std::static_pointer_cast<Node>(n));
}

Image Image::aspectFit() const {
    auto n = std::make_shared<ImageNode>(static_cast<const ImageNode&>(*node_));
    n->mode = ImageNode::Mode::fit;
    return Image(std::static_pointer_cast<Node>(n));
}

Image Image::aspectFill() const {
    auto n = std::make_shared<ImageNode>(static_cast<const ImageNode&>(*node_));
    n->mode = ImageNode::Mode::fill;
    return Image(std::static_pointer_cast<Node>(n));
}

Image Image::templateRendering(bool on) const {
    auto n = std::make_shared<ImageNode>(static_cast<const ImageNode&>(*node_));
    n->templated = on;
    return Image(std::static_pointer_cast<Node>(n));
}

// Controls

View Button(std::string title, std::function<void()> action) {
    auto n = std::make_shared<ButtonNode>();
    // Copied here, because the same string is moved into the label two lines down.
    n->title = title;
    n->action = std::move(action);
    n->children = {Text(std::move(title)).node()};
    return View(n);
}

View Button(View label, std::function<void()> action) {
    auto n = std::make_shared<ButtonNode>();
    n->action = std::move(action);
    n->children = {label.node()};
    return View(n);
}

View Toggle(std::string label, Binding<bool> isOn) {
    auto n = std::make_shared<ToggleNode>();
    n->label = std::move(label);
    n->isOn = std::move(isOn);
    return View(n);
}

// The getter returns the value captured now, whatever onChange does; the toggle reads a new state
// once the view is built again with it.
View Toggle(std::string label, bool isOn, std::function<void(bool)> onChange) {
    return Toggle(std::move(label), Binding<bool>{[isOn] { return isOn; }, std::move(onChange)});
}

View ProgressSpinner() { return View(std::make_shared<SpinnerNode>()); }

namespace {
// Flattens sections into one child list and records in each SectionInfo which indices are its own.
// A first section with a header and two rows gets headerChild 0 and rowChildren 1, 2; a second one
// without a header and with one row gets rowChildren 3, its headerChild left at the default.
void addSections(SectionedNode& n, std::vector<Section> sections, const std::function<View(const std::string&)>& header,
                 bool rowsAsListRows) {
    for (auto& s : sections) {
        SectionedNode::SectionInfo info;
        info.header = s.header;
        info.onMove = s.onMove;
        if (!s.header.empty()) {
            // The index is taken before the push, while the size still equals the position the new
            // child will get.
            info.headerChild = static_cast<int>(n.children.size());
            n.children.push_back(header(s.header).node());
        }
        for (auto& row : s.rows) {
            info.rowChildren.push_back(static_cast<int>(n.children.size()));
            if (rowsAsListRows) {
                auto r = std::make_shared<RowNode>();
                r->children = {row.node()};
                // The row takes its view's id, so state and drags follow the row.
                r->explicitID = explicitIDOf(*row.node());
                n.children.push_back(r);
            } else {
                n.children.push_back(row.node());
            }
        }
        n.sections.push_back(std::move(info));
    }
}
}  // namespace

// Rows go in as they are, without the RowNode that a list puts around them.
View Form(std::vector<Section> sections) {
    auto n = std::make_shared<FormNode>();
    addSections(*n, std::move(sections),
                [](const std::string& h) { return Text(h).font(Font::headline()).foregroundStyle(Color::primary()); },
                false);
    return View(n);
}

View List(std::vector<Section> sections, ListStyle style, bool alternatesRowBackgrounds) {
    auto n = std::make_shared<ListNode>();
    n->style = style;
    n->alternates = alternatesRowBackgrounds;
    addSections(*n, std::move(sections),
                [](const std::string& h) {
                    return Text(h).font(Font::system(11, base::FontWeight::semibold)).foregroundStyle(Color::secondary());
                },
                true);
    return View(n);
}

View TabView(Binding<int> selection, std::vector<Tab> tabs) {
    auto n = std::make_shared<TabViewNode>();
    n->selection = std::move(selection);
    for (auto& t : tabs) {
        // tabs[i] and contents[i] belong to the same tab, so both lists are filled in step. The
        // contents stay views here and are not added as children.
        n->tabs.push_back({t.label, t.symbol, t.tag, {}});
        n->contents.push_back(t.content);
    }
    return View(n);
}

View LazyVGrid(std::vector<GridItem> columns, Alignment alignment, double spacing, std::vector<View> cells,
               GridCells sizes) {
    auto n = std::make_shared<GridNode>();
    n->columns = std::move(columns);
    n->alignment = alignment;
    n->spacing = spacing;
    n->cellSizes = sizes;
    // Fills one of the two lists, never both: uniform cells are kept out of `children`, so code
    // walking the children does not meet them. Either way a group among the cells counts as
    // several cells.
    if (sizes == GridCells::uniform) n->cells = nodesOf(std::move(cells));
    else n->children = nodesOf(std::move(cells));
    return View(n);
}

View ScrollView(View content, double maxHeight, std::string revealID) {
    auto n = std::make_shared<ScrollNode>();
    n->maxHeight = maxHeight;
    n->revealID = std::move(revealID);
    n->children = {content.node()};
    return View(n);
}

// The body is stored, not called, so whatever it captures must stay valid for as long as the node
// may run it.
View Component(std::function<View(Scope&)> body) {
    auto n = std::make_shared<ComponentNode>();
    n->body = std::move(body);
    return View(n);
}

}  // namespace ui
