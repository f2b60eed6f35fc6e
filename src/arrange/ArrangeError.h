// The order editor's failures, with the text the user reads and the form the log records.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Expected.h"
#include "discovery/MenuBarPath.h"

namespace kestrune {

class ArrangeError {
public:
    enum class Case {
        dragFailed,     // payload: the dragged item's name, the anchor's name
        missing,        // payload: the vanished item's name
        cannotGrab,     // payload: the names of items the system does not let be dragged
        cannotPlace,    // payload: the names of drawn items wanted where only hidden ones can stand
        accessibility,  // no payload
        cancelled,      // no payload: the run's task was cancelled while a drag waited to settle
        stopped,        // payload: the moves made and planned; the user pressed Escape or Command-period
        tooSlow,        // payload: the moves made and planned; drags outlasted the mouse gate's bound
        passLimit,      // payload: the drags made; the run reached its limit before the order
    };

    static ArrangeError dragFailed(std::string item, std::string anchor) {
        return {Case::dragFailed, {std::move(item), std::move(anchor)}};
    }
    static ArrangeError missing(std::string item) { return {Case::missing, {std::move(item)}}; }
    static ArrangeError cannotGrab(std::vector<std::string> names) {
        return {Case::cannotGrab, std::move(names)};
    }
    static ArrangeError cannotPlace(std::vector<std::string> names) { return {Case::cannotPlace, std::move(names)}; }
    static ArrangeError accessibility() { return {Case::accessibility, {}}; }
    static ArrangeError cancelled() { return {Case::cancelled, {}}; }
    static ArrangeError stopped(int made, int planned) { return {Case::stopped, {}, made, planned}; }
    static ArrangeError tooSlow(int made, int planned) { return {Case::tooSlow, {}, made, planned}; }
    static ArrangeError passLimit(int drags) { return {Case::passLimit, {}, drags, 0}; }

    Case kind() const { return kind_; }
    const std::vector<std::string>& names() const { return names_; }

    // What the user reads; an item the system does not draw is where `hidden` says.
    std::string errorDescription(HiddenPlace hidden) const;
    // The case and its payload on one line, for the log: dragFailed("Battery", "Clock"); a
    // cancelled run is logged with the sentence the user reads.
    std::string text() const;

    bool operator==(const ArrangeError&) const = default;

private:
    ArrangeError(Case kind, std::vector<std::string> names, int made = 0, int planned = 0)
        : kind_(kind), names_(std::move(names)), made_(made), planned_(planned) {}
    Case kind_;
    std::vector<std::string> names_;
    int made_ = 0, planned_ = 0;
};

// A value, or the arranging failure that took its place.
template <class T>
using ArrangeResult = base::Expected<T, ArrangeError>;

}  // namespace kestrune
