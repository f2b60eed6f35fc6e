/*
 * Walks a finished tree depth first, a node before its children, to gather strings or look for
 * nodes; the pointers handed out lead into the tree itself and are valid only while it lives
 * unchanged.
 */
#include "ui/Inspect.h"

namespace ui {

std::vector<std::string> InspectNode::texts() const {
    std::vector<std::string> out;
    // Button titles and toggle labels use the same field, so the kind decides what counts.
    if (kind == "text") out.push_back(text);
    for (const auto& c : children) {
        auto more = c.texts();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

const InspectNode* InspectNode::find(const std::function<bool(const InspectNode&)>& match) const {
    if (match(*this)) return this;
    for (const auto& c : children)
        if (const InspectNode* f = c.find(match)) return f;
    return nullptr;
}

std::vector<const InspectNode*> InspectNode::findAll(const std::function<bool(const InspectNode&)>& match) const {
    std::vector<const InspectNode*> out;
    if (match(*this)) out.push_back(this);
    for (const auto& c : children) {
        auto more = c.findAll(match);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

}  // namespace ui
