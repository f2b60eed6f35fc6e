#include "discovery/WindowMatch.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

WindowMatch::WindowMatch(const std::vector<MenuBarItem>& windows) : taken_(windows.size()) {
    frames_.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const base::Rect& frame = windows[i].frame;
        frames_.push_back(frame);
        // An empty window, or one without a left edge, holds no point.
        if (frame.isEmpty() || std::isnan(frame.minX())) continue;
        byLeftEdge_.emplace_back(frame.minX(), i);
        widest_ = std::max(widest_, frame.maxX() - frame.minX());
    }
    std::sort(byLeftEdge_.begin(), byLeftEdge_.end());
}

WindowMatch::Taken WindowMatch::add(std::uint64_t batch, const std::vector<OwnedElement>& elements) {
    Taken taken;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        base::Point centre = elements[e].frame.center();
        if (!std::isfinite(centre.x)) continue;  // inside no window
        auto first = std::lower_bound(byLeftEdge_.begin(), byLeftEdge_.end(), centre.x - widest_,
                                      [](const auto& entry, double x) { return entry.first < x; });
        for (auto it = first; it != byLeftEdge_.end() && it->first <= centre.x; ++it) {
            std::size_t w = it->second;
            if (!frames_[w].contains(centre)) continue;
            auto by = std::make_pair(batch, e);
            // Elements of one batch come in order, so no window is taken twice by one batch.
            if (taken_[w] && *taken_[w] <= by) continue;
            taken_[w] = by;
            taken.emplace_back(w, e);
        }
    }
    return taken;
}

void WindowMatch::clear() {
    for (auto& t : taken_) t.reset();
}

}  // namespace kestrune
