#include "ui/ScrollView.h"

#include <algorithm>

namespace ui {

base::Size ScrollNode::measure(Proposal p) {
    base::Size content = child().sizeFor({p.width, std::nullopt});
    double h = std::min(content.height, maxHeight);
    // Content 500 tall with maxHeight 300 and a proposal of 200 measures 200.
    if (p.height) h = std::min(h, *p.height);
    return {content.width, std::max(0.0, h)};
}

double ScrollNode::scrollOffset() const {
    double offset = 0;
    if (host)
        if (auto it = host->scrollOffsets.find(key()); it != host->scrollOffsets.end()) offset = it->second;
    // The content may have shrunk since the offset was stored, so it is clamped at each read.
    return std::clamp(offset, 0.0, maxScroll());
}

std::optional<base::Rect> ScrollNode::revealedFrame(base::Rect content) {
    if (revealID.empty()) return std::nullopt;
    // Placed only to find the view: a lazy grid builds no cells for it, and tells where a
    // cell it has not built goes.
    bool finding = host && host->placingToFind;
    if (host) host->placingToFind = true;
    child().place(content);
    if (host) host->placingToFind = finding;
    std::optional<base::Rect> found;
    visit(child(), [&](Node& n) {
        if (found) return;
        if (n.explicitID == revealID) found = n.frame;
        else if (auto* grid = dynamic_cast<GridNode*>(&n); grid && grid->isUniform()) found = grid->cellFrame(revealID);
    });
    return found;
}

void ScrollNode::place(base::Rect r) {
    frame = r;
    viewport = r;
    contentHeight = child().sizeFor({r.width(), std::nullopt}).height;
    base::Rect content{r.x(), r.y(), r.width(), contentHeight};
    double offset = scrollOffset();
    // Scroll to a newly revealed view once; the wheel may take it out of sight again.
    if (host && host->revealedIDs[key()] != revealID) {
        host->revealedIDs[key()] = revealID;
        if (auto target = revealedFrame(content)) {
            double top = target->minY() - r.y(), bottom = target->maxY() - r.y();
            if (top < offset) offset = top;
            else if (bottom > offset + r.height()) offset = bottom - r.height();
            offset = std::clamp(offset, 0.0, maxScroll());
            host->scrollOffsets[key()] = offset;
        }
    }
    // What of the content can be seen: the viewport, within what could be seen of this view.
    std::optional<base::Rect> outer = host ? host->visibleArea : std::nullopt;
    if (host) host->visibleArea = outer ? outer->intersection(viewport) : viewport;
    child().place(content.offsetBy(0, -offset));
    if (host) host->visibleArea = outer;
}

void ScrollNode::draw(DrawContext& dc) {
    cairo_save(dc.cr);
    cairo_rectangle(dc.cr, viewport.x(), viewport.y(), viewport.width(), viewport.height());
    cairo_clip(dc.cr);
    WrapperNode::draw(dc);
    cairo_restore(dc.cr);
}

void ScrollNode::describe(InspectNode& n) const {
    n.scrollOffset = scrollOffset();
    n.maxScroll = maxScroll();
}

}  // namespace ui
