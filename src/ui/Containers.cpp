/*
 * Lays out and draws grids, forms, lists and tab views. Each passes through the same stages:
 * mountChildren gives children their paths, measure answers a proposed size, place assigns frames,
 * and draw uses what place stored. A uniform grid builds the rows near the visible area and
 * adjusts that range during placement, leaving it in the host for the next mount. Forms and lists
 * share a base that runs one layoutContent both to measure and to place, shifted by a scroll
 * offset kept in the host. A tab view mounts the selected tab's content alone.
 */
#include <algorithm>
#include <cmath>
#include <tuple>

#include "ui/Nodes.h"
#include "ui/Symbols.h"

namespace ui {

namespace {
bool dark(const DrawContext& dc) { return dc.appearance == platform::Appearance::darkAqua; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Grid

std::vector<GridColumn> resolveGridColumns(const std::vector<GridItem>& items, double width) {
    std::vector<GridColumn> out;
    // Written as a negation so that a NaN width is turned away along with negative ones.
    if (items.empty() || !(width >= 0)) return out;
    // Fixed columns first; flexible and adaptive items share what is left equally.
    double fixedTotal = 0, spacingTotal = 0;
    int sharing = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == GridItem::Kind::fixed) fixedTotal += items[i].minimum;
        else ++sharing;
        // An item's spacing lies after it, so the last item's does not count.
        if (i + 1 < items.size()) spacingTotal += items[i].spacing;
    }
    // What one flexible or adaptive item may fill. With width 320, a fixed column of 100 and two
    // flexible items, all with spacing 10, each share is (320 - 100 - 20) / 2 = 100.
    double share = sharing ? std::max(0.0, (width - fixedTotal - spacingTotal) / sharing) : 0;
    std::vector<std::pair<double, double>> widths;  // width and spacing after it
    for (std::size_t i = 0; i < items.size(); ++i) {
        const GridItem& it = items[i];
        double after = i + 1 < items.size() ? it.spacing : 0;
        switch (it.kind) {
            case GridItem::Kind::fixed:
                widths.push_back({it.minimum, after});
                break;
            case GridItem::Kind::flexible:
                // The upper bound is raised to the minimum when it is lower, because std::clamp
                // needs ordered bounds.
                widths.push_back({std::clamp(share, it.minimum, std::max(it.minimum, it.maximum)), after});
                break;
            // One item can yield several columns, so the result may be longer than `items`.
            case GridItem::Kind::adaptive: {
                // As many columns of at least the minimum as fit with the spacing between them,
                // sharing the width equally, each at most the maximum.
                int n = std::max(1, static_cast<int>(std::floor((share + it.spacing) / (it.minimum + it.spacing))));
                // A share of 320 with minimum 100 and spacing 10 gives floor(330 / 110) = 3
                // columns of (320 - 20) / 3 = 100. When not even one minimum fits, the single
                // column takes the share and is narrower than its minimum.
                double w = (share - it.spacing * (n - 1)) / n;
                w = std::min(w, it.maximum);
                // The item's spacing separates its own columns too; after the last of them comes
                // the gap to the next item, or 0 at the end.
                for (int k = 0; k < n; ++k) widths.push_back({w, k + 1 < n ? it.spacing : after});
                break;
            }
        }
    }
    double total = 0;
    for (auto& [w, sp] : widths) total += w + sp;
    // Two fixed columns of 100 with spacing 20 in a width of 300 total 220, so they start at 40
    // and 160. Columns wider than the grid start at 0 and run over its right edge.
    double x = std::max(0.0, (width - total) / 2);  // columns narrower than the grid are centred
    for (auto& [w, sp] : widths) {
        out.push_back({x, w});
        x += w + sp;
    }
    return out;
}

// Without a finite width to fill, the grid asks for its columns' minimums and the spacing between
// them, counting an adaptive item as one column.
double GridNode::widthFor(Proposal p) const {
    if (p.width && std::isfinite(*p.width)) return *p.width;
    double w = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        w += columns[i].minimum + (i + 1 < columns.size() ? columns[i].spacing : 0);
    return w;
}

// A cell with an explicit ID keeps its path, and so its stored state, when it moves to another
// position; others are known by their index. Reads cellIDs_, which mountChildren fills first.
std::string GridNode::segmentOf(std::size_t cell) const {
    return cellIDs_[cell].empty() ? std::to_string(cell) : "#" + cellIDs_[cell];
}

void GridNode::mountChildren(Mounter& m) {
    if (!isUniform()) return Node::mountChildren(m);
    cellIDs_.clear();
    for (auto& cell : cells) {
        // Later steps dereference cells without a check, so an empty slot gets a node of its own
        // and still takes its place in the grid.
        if (!cell) cell = std::make_shared<EmptyNode>();
        cellIDs_.push_back(explicitIDOf(*cell));
    }
    // The cells built at the last layout are built again now, so that their hover and
    // shown-time work carry on through the rebuild; the others keep their state for when they
    // come into view.
    std::size_t first = 0, end = 0;
    if (host)
        if (auto it = host->builtCells.find(key()); it != host->builtCells.end()) std::tie(first, end) = it->second;
    // The range dates from the last layout and there may be fewer cells now: 20 to 40 becomes 20
    // to 30 with 30 cells, and an empty range at 10 with 10 cells.
    end = std::min(end, cells.size());
    first = std::min(first, end);
    if (m.store)
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (i < first || i >= end) m.store->keepUnder(path + "/" + segmentOf(i));
    // The first cell is mounted even when it is outside the built range, because the height of all
    // rows is measured on it.
    probe_.reset();
    if (!cells.empty()) {
        probe_ = cells.front();
        mount(probe_, path + "/" + segmentOf(0), 0, env, m);
    }
    // From here on children[k] is cell firstBuilt + k. The lookups by cell index rely on this, so
    // children and firstBuilt must change together.
    children.clear();
    firstBuilt = first;
    for (std::size_t i = first; i < end; ++i) {
        children.push_back(cells[i]);
        mountChild(children.size() - 1, segmentOf(i), m);
    }
}

// The first cell speaks for all of them. It is tried at every column width, since a narrow column
// can make the same content taller, and the greatest height counts.
double GridNode::uniformRowHeight(const std::vector<GridColumn>& cols) {
    double height = 0;
    if (probe_)
        for (const auto& c : cols) height = std::max(height, probe_->sizeFor({c.width, std::nullopt}).height);
    return height;
}

// Uniform grids count rows instead of measuring each cell: 10 cells in 3 columns make 4 rows, so
// with row height 50 and spacing 8 the height is 4 * 50 + 3 * 8 = 224. In other grids each row is
// as high as its tallest cell.
base::Size GridNode::measure(Proposal p) {
    double width = widthFor(p);
    auto cols = resolveGridColumns(columns, width);
    std::size_t count = isUniform() ? cells.size() : children.size();
    if (cols.empty() || count == 0) return {width, 0};
    double height = 0;
    std::size_t n = cols.size();
    if (isUniform()) {
        double rowHeight = uniformRowHeight(cols);
        for (std::size_t row = 0; row * n < count; ++row) height += rowHeight + (row > 0 ? spacing : 0);
        return {width, height};
    }
    for (std::size_t row = 0; row * n < children.size(); ++row) {
        double rowHeight = 0;
        for (std::size_t c = 0; c < n && row * n + c < children.size(); ++c)
            rowHeight = std::max(rowHeight, children[row * n + c]->sizeFor({cols[c].width, std::nullopt}).height);
        height += rowHeight + (row > 0 ? spacing : 0);
    }
    return {width, height};
}

// Valid only once place has stored columns and a row height; with no columns the division below
// would be by zero.
base::Rect GridNode::roomOf(std::size_t i) const {
    std::size_t n = placedColumns_.size(), row = i / n;
    const GridColumn& column = placedColumns_[i % n];
    // Added up row by row, as a grid of varied cells does, to land on the same points.
    double y = frame.y();
    for (std::size_t r = 0; r < row; ++r) y += placedRowHeight_ + spacing;
    return {frame.x() + column.x, y, column.width, placedRowHeight_};
}

// `cell` supplies the size and `i` the position, so the probe can be passed to work out the frame
// of a cell that is not built.
base::Rect GridNode::placedFrame(std::size_t i, Node& cell) const {
    base::Rect room = roomOf(i);
    // A cell wider than its column would reach under its neighbour, and clicks there would
    // land on whichever was collected last: it gets the column's width at most.
    base::Size size = cell.sizeFor({room.width(), std::nullopt});
    size.width = std::min(size.width, room.width());
    return aligned(room, size, alignment);
}

// Moves the window of built cells to [first, end). Going from 6..12 to 9..15, cells 9 to 11 are
// carried over with their nodes, 12 to 14 are mounted, and 6 to 8 stay behind in the old children.
// Needs a host.
void GridNode::buildCells(std::size_t first, std::size_t end) {
    std::size_t builtEnd = firstBuilt + children.size();
    if (first == firstBuilt && end == builtEnd) return;
    Mounter m{&host->store, host, host->generation};
    std::vector<std::shared_ptr<Node>> built;
    for (std::size_t i = first; i < end; ++i) {
        if (i >= firstBuilt && i < builtEnd) {
            built.push_back(std::move(children[i - firstBuilt]));
            continue;
        }
        built.push_back(cells[i]);
        mount(built.back(), path + "/" + segmentOf(i), 0, env, m);
        // Tells the host that nodes joined the tree after the regular mount.
        host->builtDuringLayout = true;
    }
    // A cell that is no longer built stops being hovered, or it would show its hover when it
    // comes back into view.
    for (auto& gone : children) {
        // Cells carried over were moved out and left null pointers here.
        if (!gone) continue;
        visit(*gone, [&](Node& n) {
            auto* hover = dynamic_cast<HoverNode*>(&n);
            // Only a node that was hovered reports the end of it. The call waits in afterLayout,
            // out of the running layout, and takes a copy of the action so that it does not depend
            // on the node still existing.
            if (hover && host->hovered.erase(n.key()) && hover->action)
                host->afterLayout.push_back([action = hover->action] { action(false); });
        });
    }
    children = std::move(built);
    firstBuilt = first;
}

void GridNode::place(base::Rect r) {
    frame = r;
    auto cols = resolveGridColumns(columns, r.width());
    if (isUniform()) {
        // Columns and row height are stored before any cell is built or placed, because
        // placedFrame reads them.
        placedColumns_ = cols;
        if (cols.empty() || !host) return;
        placedRowHeight_ = uniformRowHeight(cols);
        // Rounded up so that a last, partly filled row counts: 10 cells in 3 columns are 4 rows.
        std::size_t n = cols.size(), rows = (cells.size() + n - 1) / n;
        // The rows that reach into the visible area, and one more on each side; placed only to
        // find a cell, the grid keeps the rows it has.
        std::size_t first = firstBuilt, end = firstBuilt + children.size();
        if (!host->placingToFind) {
            constexpr std::size_t kMarginRows = 1;
            std::size_t firstRow = 0, endRow = rows;
            double pitch = placedRowHeight_ + spacing;
            // With no visible area known, or a pitch that cannot be divided by, every row is
            // built.
            if (host->visibleArea && pitch > 0) {
                base::Rect area = host->visibleArea->intersection(r);
                // Takes the row whose pitch contains y, counting the spacing below a row as part
                // of it. With pitch 60 and a visible part from 130 to 310 below the grid's top,
                // the rows are 2 and 5; with the margin, rows 1 to 6 are built, which in 3 columns
                // are cells 3 to 20.
                auto rowAt = [&](double y) { return static_cast<std::size_t>(std::max(0.0, std::floor((y - r.y()) / pitch))); };
                if (area.isEmpty()) {
                    // A grid scrolled fully out of view builds nothing.
                    endRow = 0;
                } else {
                    firstRow = rowAt(area.minY());
                    endRow = std::min(rows, rowAt(area.maxY()) + 1 + kMarginRows);
                    // Row numbers are unsigned, so the margin is subtracted only where it cannot
                    // wrap below zero.
                    firstRow = std::min(endRow, firstRow > kMarginRows ? firstRow - kMarginRows : 0);
                }
            }
            first = firstRow * n;
            end = std::min(cells.size(), endRow * n);
        }
        buildCells(first, end);
        for (std::size_t k = 0; k < children.size(); ++k) children[k]->place(placedFrame(firstBuilt + k, *children[k]));
        // The next mountChildren starts from this range, under the same key.
        host->builtCells[key()] = {firstBuilt, firstBuilt + children.size()};
        return;
    }
    if (cols.empty()) return;
    std::size_t n = cols.size();
    double y = r.y();
    for (std::size_t row = 0; row * n < children.size(); ++row) {
        double rowHeight = 0;
        for (std::size_t c = 0; c < n && row * n + c < children.size(); ++c)
            rowHeight = std::max(rowHeight, children[row * n + c]->sizeFor({cols[c].width, std::nullopt}).height);
        for (std::size_t c = 0; c < n && row * n + c < children.size(); ++c) {
            Node& cell = *children[row * n + c];
            // The room spans the full row height, so a short cell is aligned against its tallest
            // neighbour.
            base::Rect room{r.x() + cols[c].x, y, cols[c].width, rowHeight};
            // A cell wider than its column would reach under its neighbour, and clicks there
            // would land on whichever was collected last: it gets the column's width at most.
            base::Size size = cell.sizeFor({cols[c].width, std::nullopt});
            size.width = std::min(size.width, cols[c].width);
            cell.place(aligned(room, size, alignment));
        }
        y += rowHeight + spacing;
    }
}

// Covers every cell, built or not. Unbuilt ones get the frame they would have with the first
// cell's size; a uniform grid that was not placed yet gives an empty list.
std::vector<base::Rect> GridNode::cellFrames() const {
    std::vector<base::Rect> out;
    if (!isUniform()) {
        for (const auto& c : children) out.push_back(c->frame);
        return out;
    }
    if (placedColumns_.empty() || !probe_) return out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        bool built = i >= firstBuilt && i < firstBuilt + children.size();
        out.push_back(built ? children[i - firstBuilt]->frame : placedFrame(i, *probe_));
    }
    return out;
}

std::optional<base::Rect> GridNode::cellFrame(const std::string& id) const {
    if (!isUniform()) {
        for (const auto& c : children)
            if (explicitIDOf(*c) == id) return c->frame;
        return std::nullopt;
    }
    if (placedColumns_.empty() || !probe_) return std::nullopt;
    for (std::size_t i = 0; i < cellIDs_.size(); ++i) {
        // The first match decides if several cells carry the same ID.
        if (cellIDs_[i] != id) continue;
        bool built = i >= firstBuilt && i < firstBuilt + children.size();
        return built ? children[i - firstBuilt]->frame : placedFrame(i, *probe_);
    }
    return std::nullopt;
}

void GridNode::draw(DrawContext& dc) {
    // A cell draws within its frame, but for strokes on its edge (a focus ring).
    constexpr double kCellOverhang = 4;
    // The clip in the grid's own coordinates, so cells outside the part being redrawn are skipped.
    // A cell ending at y 100 is still drawn when the clip starts at 103, because of the overhang.
    double x0, y0, x1, y1;
    cairo_clip_extents(dc.cr, &x0, &y0, &x1, &y1);
    base::Rect drawn{x0, y0, x1 - x0, y1 - y0};
    for (auto& c : children)
        if (c->frame.insetBy(-kCellOverhang, -kCellOverhang).intersects(drawn)) c->draw(dc);
}

// ---------------------------------------------------------------------------------------------
// Forms and lists

void SectionedNode::mountChildren(Mounter& m) {
    // Section 0 yields paths such as "s0h" for its header, "s0/2" for a row by position and
    // "s0/#id" for one with an explicit ID. A header cannot clash with a row, whose segment has a
    // slash.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        auto& sec = sections[s];
        std::string prefix = "s";
        prefix += std::to_string(s);
        if (sec.headerChild >= 0) mountChild(sec.headerChild, prefix + "h", m);
        for (std::size_t r = 0; r < sec.rowChildren.size(); ++r) {
            std::size_t idx = sec.rowChildren[r];
            std::string id = explicitIDOf(*children[idx]);
            std::string segment = prefix;
            segment += '/';
            segment += id.empty() ? std::to_string(r) : "#" + id;
            mountChild(idx, segment, m);
        }
    }
}

// The widest child at its own preferred width, plus a fixed allowance of 60 for the surroundings.
double SectionedNode::idealWidth() {
    double w = 0;
    for (auto& c : children) w = std::max(w, c->sizeFor({}).width);
    return w + 60;
}

base::Size SectionedNode::measure(Proposal p) {
    double w = p.width ? *p.width : idealWidth();
    // An infinite width is passed back as the answer, but the rows are measured at the ideal
    // width.
    double contentWidth = std::isfinite(w) ? w : idealWidth();
    double h = p.height ? *p.height : layoutContent(contentWidth, false, {});
    return {w, h};
}

// The offset lives in the host under the node's key, so it outlasts this node. It is clamped on
// reading and not written back, so a stored value may exceed what the content allows now.
double SectionedNode::scrollOffset() const {
    double offset = 0;
    if (host) {
        auto it = host->scrollOffsets.find(key());
        if (it != host->scrollOffsets.end()) offset = it->second;
    }
    return std::clamp(offset, 0.0, maxScroll());
}

void SectionedNode::place(base::Rect r) {
    frame = r;
    viewport = r;
    // The first pass only finds the height, which must be known before the offset is limited; the
    // second assigns frames. With the top at 100 and an offset of 30, content starts at 70.
    contentHeight = layoutContent(r.width(), false, {});
    double offset = scrollOffset();
    layoutContent(r.width(), true, {r.x(), r.y() - offset});
}

namespace form {
constexpr double kMarginH = 20, kMarginTop = 16, kMarginBottom = 16;
constexpr double kSectionGap = 18, kHeaderGap = 7;
// Content counts as at least 22 high, so with 6 of padding above and below no form row is lower
// than 34.
constexpr double kRowPadH = 10, kRowPadV = 6, kRowMinContent = 22;
constexpr double kRadius = 7;
}  // namespace form

void FormNode::mountChildren(Mounter& m) {
    // The environment may be shared with nodes outside the form, so a copy is changed. This has to
    // happen before the children are mounted, or they would not see inForm.
    auto e = std::make_shared<Environment>(*env);
    e->inForm = true;
    env = e;
    SectionedNode::mountChildren(m);
}

// Returns the content's height; frames, boxes and separators are written only when `placing`. One
// section without a header and with rows of 16 and 30 takes 16 + 34 + 42 + 16 = 108.
double FormNode::layoutContent(double w, bool placing, base::Point origin) {
    using namespace form;
    double y = kMarginTop;
    double boxW = std::max(0.0, w - 2 * kMarginH);
    double rowW = std::max(0.0, boxW - 2 * kRowPadH);
    for (auto& sec : sections) {
        if (sec.headerChild >= 0) {
            Node& header = *children[sec.headerChild];
            base::Size hs = header.sizeFor({boxW, std::nullopt});
            if (placing) header.place({origin.x + kMarginH + 2, origin.y + y, hs.width, hs.height});
            y += hs.height + kHeaderGap;
        }
        double top = y;
        // Placement runs again and again on the same sections, so the lines of the last run must
        // go.
        if (placing) sec.separators.clear();
        for (std::size_t i = 0; i < sec.rowChildren.size(); ++i) {
            Node& row = *children[sec.rowChildren[i]];
            base::Size rs = row.sizeFor({rowW, std::nullopt});
            double rowH = std::max(rs.height, kRowMinContent) + 2 * kRowPadV;
            if (placing) {
                // Lines lie between rows, never above the first. They are kept in final
                // coordinates with scrolling included, so draw uses them as they are.
                if (i > 0) sec.separators.push_back(origin.y + y);
                row.place({origin.x + kMarginH + kRowPadH, origin.y + y + (rowH - rs.height) / 2,
                           std::min(rs.width, rowW), rs.height});
            }
            y += rowH;
        }
        if (placing) sec.box = {origin.x + kMarginH, origin.y + top, boxW, y - top};
        y += kSectionGap;
    }
    // The loop adds a gap after every section; the one after the last is taken back.
    return y - (sections.empty() ? 0 : kSectionGap) + kMarginBottom;
}

void FormNode::draw(DrawContext& dc) {
    using namespace form;
    cairo_t* cr = dc.cr;
    cairo_save(cr);
    // Scrolled content may reach beyond the viewport and must not paint over the neighbours.
    cairo_rectangle(cr, viewport.x(), viewport.y(), viewport.width(), viewport.height());
    cairo_clip(cr);
    for (auto& sec : sections) {
        // Without rows the box has no height; a header, if present, is still drawn with the
        // children below.
        if (sec.rowChildren.empty()) continue;
        paint::roundedRect(cr, sec.box, kRadius);
        paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.045} : RGBA{1, 1, 1, 0.55});
        cairo_fill(cr);
        // Half the line width inward, so the stroke stays within the filled box.
        paint::roundedRect(cr, sec.box.insetBy(0.25, 0.25), kRadius);
        paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.07} : RGBA{0, 0, 0, 0.07});
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
        paint::setColour(cr, Color::separator().resolve(dc.appearance));
        for (double y : sec.separators) {
            cairo_rectangle(cr, sec.box.x() + kRowPadH, y - 0.25, sec.box.width() - 2 * kRowPadH, 0.5);
            cairo_fill(cr);
        }
    }
    // The children come last to lie on top of the boxes, and still inside the clip.
    Node::draw(dc);
    cairo_restore(cr);
}

namespace list {
constexpr double kInsetH = 8, kMarginTop = 6, kMarginBottom = 6;
constexpr double kHeaderTop = 8, kHeaderBottom = 4, kHeaderInset = 8;
constexpr double kRowMinHeight = 24, kRowPadH = 8, kRowPadV = 3;
constexpr double kRowRadius = 5, kRadius = 6;
}  // namespace list

// Offered 200, the child is given 184. A child 16 high makes a row of 24, since 16 + 6 is below
// the minimum; one 30 high makes 36.
base::Size RowNode::measure(Proposal p) {
    using namespace list;
    Proposal inner{p.width ? std::optional<double>(std::max(0.0, *p.width - 2 * kRowPadH)) : std::nullopt, std::nullopt};
    base::Size c = child().sizeFor(inner);
    return {c.width + 2 * kRowPadH, std::max(kRowMinHeight, c.height + 2 * kRowPadV)};
}

void RowNode::place(base::Rect r) {
    using namespace list;
    frame = r;
    double w = std::max(0.0, r.width() - 2 * kRowPadH);
    base::Size c = child().sizeFor({w, std::nullopt});
    // Centred vertically, so the slack of a row at minimum height is split evenly above and below.
    child().place({r.x() + kRowPadH, r.midY() - c.height / 2, std::min(c.width, w), c.height});
}

void ListNode::mountChildren(Mounter& m) {
    SectionedNode::mountChildren(m);
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s].rowChildren.size(); ++r) {
            // The unchecked cast holds only while every row child of a list is a RowNode.
            auto* row = static_cast<RowNode*>(children[sections[s].rowChildren[r]].get());
            // draw finds the dragged row by this pair, so it is renewed at each mount as rows come
            // and go.
            row->section = static_cast<int>(s);
            row->index = static_cast<int>(r);
            row->draggable = static_cast<bool>(sections[s].onMove);
        }
}

// An index out of range throws std::out_of_range.
RowNode& ListNode::row(int section, int index) const {
    return static_cast<RowNode&>(*children.at(sections.at(section).rowChildren.at(index)));
}

// Unlike a form, a list adds no padding here, because RowNode::measure already includes it. Rows
// take the full inner width and touch each other, which leaves no gaps between the stripes.
double ListNode::layoutContent(double w, bool placing, base::Point origin) {
    using namespace list;
    double y = kMarginTop;
    double rowW = std::max(0.0, w - 2 * kInsetH);
    for (auto& sec : sections) {
        if (sec.headerChild >= 0) {
            Node& header = *children[sec.headerChild];
            base::Size hs = header.sizeFor({rowW - kHeaderInset, std::nullopt});
            y += kHeaderTop;
            if (placing) header.place({origin.x + kInsetH + kHeaderInset, origin.y + y, hs.width, hs.height});
            y += hs.height + kHeaderBottom;
        }
        double top = y;
        for (int idx : sec.rowChildren) {
            Node& row = *children[idx];
            double rowH = row.sizeFor({rowW, std::nullopt}).height;
            if (placing) row.place({origin.x + kInsetH, origin.y + y, rowW, rowH});
            y += rowH;
        }
        if (placing) sec.box = {origin.x + kInsetH, origin.y + top, rowW, y - top};
    }
    return y + kMarginBottom;
}

// The position among the rows as they stand, the dragged one included, where a drop at y would
// insert. With rows at 0, 24 and 48, each 24 high, y 30 is past the first middle (12) but not the
// second (36), so the answer is 1. Below all middles it is the number of rows. Reads frames, so
// the list must have been placed.
int ListNode::dropOffset(int section, double y) const {
    const auto& rows = sections.at(section).rowChildren;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (y < children[rows[i]]->frame.midY()) return static_cast<int>(i);
    return static_cast<int>(rows.size());
}

void ListNode::draw(DrawContext& dc) {
    using namespace list;
    cairo_t* cr = dc.cr;
    paint::roundedRect(cr, viewport, kRadius);
    paint::setColour(cr, Color::controlBackground().resolve(dc.appearance));
    cairo_fill(cr);
    paint::roundedRect(cr, viewport.insetBy(0.25, 0.25), kRadius);
    paint::setColour(cr, dark(dc) ? RGBA{1, 1, 1, 0.08} : RGBA{0, 0, 0, 0.1});
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);

    cairo_save(cr);
    // The rounded clip keeps rows and stripes out of the corners as well as inside the viewport.
    paint::roundedRect(cr, viewport, kRadius);
    cairo_clip(cr);
    RGBA stripe = dark(dc) ? RGBA{1, 1, 1, 0.045} : RGBA{0, 0, 0, 0.035};
    // Every second row is tinted, and the count starts afresh in each section.
    if (alternates)
        for (auto& sec : sections)
            for (std::size_t i = 1; i < sec.rowChildren.size(); i += 2)
                paint::fill(cr, RoundedRectangle(kRowRadius), children[sec.rowChildren[i]]->frame, stripe);

    const HostState::RowDrag* drag = nullptr;
    // The drag belongs to the host, which may hold one for another list; the key tells whether it
    // concerns this one.
    if (host && host->rowDrag && host->rowDrag->active && host->rowDrag->listKey == key()) drag = &*host->rowDrag;
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto* rowNode = dynamic_cast<RowNode*>(children[i].get());
        if (drag && rowNode && rowNode->section == drag->section && rowNode->index == drag->row) {
            // The row is drawn into a group and faded as a whole. Fading its parts one by one
            // would let overlapping ones show through each other.
            cairo_push_group(cr);
            children[i]->draw(dc);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, 0.35);
            continue;
        }
        children[i]->draw(dc);
    }
    if (drag) {
        // The row following the pointer, and the line where it would land.
        Node& dragged = row(drag->section, drag->row);
        // The row follows the pointer vertically only.
        double dy = drag->current.y - drag->start.y;
        cairo_save(cr);
        cairo_translate(cr, 0, dy);
        paint::fill(cr, RoundedRectangle(kRowRadius), dragged.frame.offsetBy(0, 1), {0, 0, 0, 0.15});
        paint::fill(cr, RoundedRectangle(kRowRadius), dragged.frame, Color::controlBackground().resolve(dc.appearance));
        cairo_push_group(cr);
        dragged.draw(dc);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.9);
        // Ends the shift, so the marker below is drawn at the real row positions.
        cairo_restore(cr);
        const auto& sec = sections[drag->section];
        int dest = dropOffset(drag->section, drag->current.y);
        // The marker sits on the top edge of the row it would push down, or at the section's
        // bottom when dropping after the last.
        double y = dest < static_cast<int>(sec.rowChildren.size()) ? children[sec.rowChildren[dest]]->frame.minY()
                                                                   : sec.box.maxY();
        RGBA accent = Color::accent().resolve(dc.appearance);
        paint::setColour(cr, accent);
        // Without a fresh path, cairo_arc would first draw a line from any current point to the
        // start of the circle.
        cairo_new_path(cr);
        cairo_arc(cr, sec.box.x() + 4, y, 3, 0, 2 * M_PI);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        // Starts at the circle's right edge (4 + 3 = 7) and stops 2 before the end of the
        // section's box.
        cairo_rectangle(cr, sec.box.x() + 7, y - 1, sec.box.width() - 9, 2);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------
// Tab views

namespace tabs {
constexpr double kBarTop = 10, kBarHeight = 24, kSegmentPadH = 12, kSymbolGap = 5;
constexpr double kBoxInset = 12, kContentGap = 4;
constexpr double kRadius = 6, kSymbolSize = 13;
}  // namespace tabs

void TabViewNode::mountChildren(Mounter& m) {
    // The binding is read once per mount, and the layout and drawing that follow use this copy.
    selected = selection.get();
    std::size_t index = 0;
    // A tag that no tab has leaves index 0, the first tab; the binding itself is not corrected. If
    // tabs share a tag, the last one wins.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].tag == selected) index = i;
    if (!tabs.empty()) selected = tabs[index].tag;
    children.clear();
    if (index < contents.size()) children.push_back(contents[index].node());
    // Guarantees one child, which measure, place and draw use unchecked.
    if (children.empty() || !children[0]) children = {std::make_shared<EmptyNode>()};
    // The tag is part of the path, so the state of one tab's content is not mistaken for
    // another's.
    std::string segment = "tab";
    segment += std::to_string(selected);
    mountChild(0, segment, m);
}

base::Size TabViewNode::measure(Proposal p) {
    using namespace tabs;
    // Everything around the content: 26 across (two insets and 1 on each side) and 10 + 24 + 4 +
    // 12 + 1 = 51 down. place leaves the same amounts, so content is measured for the room it will
    // have.
    double chromeW = 2 * kBoxInset + 2, chromeH = kBarTop + kBarHeight + kContentGap + kBoxInset + 1;
    Proposal inner{p.width ? std::optional<double>(std::max(0.0, *p.width - chromeW)) : std::nullopt,
                   p.height ? std::optional<double>(std::max(0.0, *p.height - chromeH)) : std::nullopt};
    base::Size c = children[0]->sizeFor(inner);
    double barW = 0;
    for (const auto& t : tabs) {
        barW += paint::measureText(t.label, Font::body(), std::nullopt, 1).width + 2 * kSegmentPadH;
        if (!t.symbol.empty()) barW += symbolSize(t.symbol, kSymbolSize).width + kSymbolGap;
    }
    // A proposed side is accepted as it is. Otherwise the width suits the wider of the content and
    // the bar, the latter with 40 to spare.
    return {p.width ? *p.width : std::max(c.width + chromeW, barW + 40), p.height ? *p.height : c.height + chromeH};
}

// Stores each tab's segment for draw. Text widths are rounded up and the bar's start is rounded to
// a whole coordinate.
void TabViewNode::layoutSegments(base::Rect r) {
    using namespace tabs;
    double total = 0;
    std::vector<double> widths;
    for (const auto& t : tabs) {
        double w = std::ceil(paint::measureText(t.label, Font::body(), std::nullopt, 1).width) + 2 * kSegmentPadH;
        if (!t.symbol.empty()) w += symbolSize(t.symbol, kSymbolSize).width + kSymbolGap;
        widths.push_back(w);
        total += w;
    }
    double x = std::round(r.midX() - total / 2);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        tabs[i].segment = {x, r.y() + kBarTop, widths[i], kBarHeight};
        x += widths[i];
    }
}

void TabViewNode::place(base::Rect r) {
    using namespace tabs;
    frame = r;
    layoutSegments(r);
    // The box begins at the middle of the bar: with the view's top at 0 the bar spans 10 to 34,
    // the box starts at 22 and the content at 38.
    double boxTop = r.y() + kBarTop + kBarHeight / 2;
    box = {r.x() + kBoxInset, boxTop, r.width() - 2 * kBoxInset, r.maxY() - kBoxInset - boxTop};
    base::Rect content{box.x() + 1, r.y() + kBarTop + kBarHeight + kContentGap, box.width() - 2,
                       box.maxY() - 1 - (r.y() + kBarTop + kBarHeight + kContentGap)};
    children[0]->place(aligned(content, children[0]->sizeFor({content.width(), content.height()}), Alignment::center));
}

void TabViewNode::draw(DrawContext& dc) {
    using namespace tabs;
    cairo_t* cr = dc.cr;
    bool isDark = dark(dc);
    paint::roundedRect(cr, box, kRadius);
    paint::setColour(cr, isDark ? RGBA{0, 0, 0, 0.12} : RGBA{0, 0, 0, 0.035});
    cairo_fill(cr);
    paint::roundedRect(cr, box.insetBy(0.25, 0.25), kRadius);
    paint::setColour(cr, isDark ? RGBA{1, 1, 1, 0.09} : RGBA{0, 0, 0, 0.1});
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    // The content is drawn before the bar, so the bar stays on top where they meet.
    children[0]->draw(dc);

    // The bar's extent comes from the first and last tab, which must exist.
    if (tabs.empty()) return;
    base::Rect bar{tabs.front().segment.x(), tabs.front().segment.y(),
                   tabs.back().segment.maxX() - tabs.front().segment.x(), kBarHeight};
    // The bar sits over the box's top edge: an opaque base hides the edge behind it.
    paint::fill(cr, RoundedRectangle(kRadius), bar, Color::windowBackground().resolve(dc.appearance));
    // A translucent tint over the opaque base; alone it would let the box's edge show through.
    paint::fill(cr, RoundedRectangle(kRadius), bar, isDark ? RGBA{1, 1, 1, 0.1} : RGBA{0, 0, 0, 0.06});
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto& t = tabs[i];
        bool isSelected = t.tag == selected;
        if (isSelected) {
            // The raised shape behind the selected label, inset from the bar, with its corner
            // radius reduced by the same 1.5.
            base::Rect knob = t.segment.insetBy(1.5, 1.5);
            paint::fill(cr, RoundedRectangle(kRadius - 1.5), knob.offsetBy(0, 0.5), {0, 0, 0, isDark ? 0.3 : 0.12});
            paint::fill(cr, RoundedRectangle(kRadius - 1.5), knob, isDark ? RGBA::rgb8(100, 100, 100) : RGBA{1, 1, 1, 1});
        } else if (i + 1 < tabs.size() && tabs[i + 1].tag != selected) {
            // A divider appears only between two unselected tabs; beside the raised one its edge
            // already separates them.
            paint::setColour(cr, Color::separator().resolve(dc.appearance));
            cairo_rectangle(cr, t.segment.maxX() - 0.25, t.segment.y() + 6, 0.5, kBarHeight - 12);
            cairo_fill(cr);
        }
        RGBA ink = Color::primary().resolve(dc.appearance);
        base::Size ts = paint::measureText(t.label, Font::body(), std::nullopt, 1);
        double symbolW = t.symbol.empty() ? 0 : symbolSize(t.symbol, kSymbolSize).width + kSymbolGap;
        // Symbol, gap and label are centred as one group, measured as in layoutSegments.
        double x = t.segment.midX() - (ts.width + symbolW) / 2;
        if (!t.symbol.empty()) {
            base::Size ss = symbolSize(t.symbol, kSymbolSize);
            drawSymbol(cr, t.symbol, {x, t.segment.midY() - ss.height / 2, ss.width, ss.height}, kSymbolSize,
                       base::FontWeight::regular, ink);
            x += symbolW;
        }
        paint::drawText(cr, t.label, Font::body(), {x, t.segment.midY() - ts.height / 2, std::ceil(ts.width), ts.height},
                        ink, 1);
    }
}

void TabViewNode::describe(InspectNode&) const {}

}  // namespace ui
