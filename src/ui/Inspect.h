// The built view tree as tests and the script driver see it: what each view shows, where it
// is, and whether it can be used. Frames are in the hosting view's coordinates (points, origin
// at the top left, y downward). Layout wrappers (padding, frames, backgrounds) do not appear;
// their effects do (frames, opacity, tooltips, enabled state).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"

namespace ui {

struct InspectNode {
    // "vstack", "hstack", "zstack", "text", "image", "shape", "spacer", "divider", "button",
    // "toggle", "spinner", "grid", "form", "formSection", "list", "listSection", "row",
    // "tabView", "tab", "component", "color", "scroll"
    std::string kind;
    std::string identity;  // the identity path in the tree
    std::string id;        // the explicit id, if one was given
    // What assistive technology reads (`accessibility(…)`), on the node it was given to.
    std::string accessibilityLabel, accessibilityValue;
    std::string text;      // a text's string; a button's title; a toggle's, tab's or section's label
    std::string imageKind; // for images: "symbol", "bitmap", "appIcon", "drawn", "empty"
    std::string symbol;    // for symbol images: the symbol name
    std::string font;      // for texts: the text style's name ("caption", "system 12")
    std::string foreground;  // for texts and template images: the style ("secondary", "red")
    base::Rect frame;
    bool visible = true;   // inside the hosting view and not scrolled out of its container
    bool enabled = true;
    double opacity = 1;    // including every ancestor's opacity
    std::string tooltip;   // the nearest tooltip of the view or an ancestor
    bool isDefault = false;          // a button that Return triggers
    std::optional<bool> isOn;        // toggles
    bool selected = false;           // tabs: the selected one
    bool hovering = false;           // the pointer is over it (views with a hover action)
    bool draggable = false;          // rows of a reorderable list section
    double scrollOffset = 0;         // scroll views: how far the content is scrolled, in points
    double maxScroll = 0;            // scroll views: how far it can be scrolled
    std::vector<InspectNode> children;

    // Every text below this node (itself included), in order.
    std::vector<std::string> texts() const;
    // The first node below (itself included) for which `match` holds.
    const InspectNode* find(const std::function<bool(const InspectNode&)>& match) const;
    std::vector<const InspectNode*> findAll(const std::function<bool(const InspectNode&)>& match) const;
};

}  // namespace ui
