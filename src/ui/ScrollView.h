// A vertical scroll view: its content at full height behind a viewport at most `maxHeight`
// tall, scrolled by the wheel and, when the content's view with id `revealID` changes, far
// enough to show that view whole (a keyboard selection). Internal node; views use ScrollView()
// from View.h.
#pragma once
#include "ui/Nodes.h"

namespace ui {

class ScrollNode : public WrapperOf<ScrollNode> {
public:
    double maxHeight = infinity;
    std::string revealID;
    base::Rect viewport;
    double contentHeight = 0;

    const char* kind() const override { return "scroll"; }
    base::Size measure(Proposal p) override;
    void place(base::Rect r) override;
    void draw(DrawContext& dc) override;
    bool drawsAt(base::Point p) const override { return viewport.contains(p) && WrapperNode::drawsAt(p); }
    std::optional<base::Rect> clipForChildren() const override { return viewport; }
    void describe(InspectNode& n) const override;

    double scrollOffset() const;
    double maxScroll() const { return std::max(0.0, contentHeight - viewport.height()); }

private:
    // The frame the view with `id` has with the content placed at offset 0, if it is there.
    std::optional<base::Rect> revealedFrame(base::Rect content);
};

}  // namespace ui
