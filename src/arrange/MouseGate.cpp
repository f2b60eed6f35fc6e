/*
 * Blocks the user's mouse events between engage() and release() with an event tap whose callback
 * is filter(). The tap sees only the types in heldBackMask(), and filter() lets through those that
 * carry the program's marker.
 */
#include "arrange/MouseGate.h"

#include "diag/Diag.h"
#include "platform/System.h"

namespace kestrune {

using platform::CGEventType;

platform::CGEventMask MouseGate::heldBackMask() {
    using platform::eventMaskBit;
    return eventMaskBit(CGEventType::mouseMoved) | eventMaskBit(CGEventType::leftMouseDown) |
           eventMaskBit(CGEventType::leftMouseUp) | eventMaskBit(CGEventType::leftMouseDragged) |
           eventMaskBit(CGEventType::rightMouseDown) | eventMaskBit(CGEventType::rightMouseUp) |
           eventMaskBit(CGEventType::rightMouseDragged) | eventMaskBit(CGEventType::otherMouseDown) |
           eventMaskBit(CGEventType::otherMouseUp) | eventMaskBit(CGEventType::otherMouseDragged) |
           eventMaskBit(CGEventType::scrollWheel);
}

std::optional<platform::CGEvent> MouseGate::filter(CGEventType type, const platform::CGEvent& event) {
    // The system's notices that it switched the tap off pass untouched; the gate does not
    // switch itself back on.
    if (type == CGEventType::tapDisabledByTimeout || type == CGEventType::tapDisabledByUserInput) return event;
    // Synthesised events pass through the same tap, so one posted without the marker would be
    // dropped like the user's own.
    if (event.sourceUserData == kSyntheticEventMarker) return event;
    return std::nullopt;
}

void MouseGate::engage() {
    if (tap_) return;
    auto& events = platform::current().events();
    // Read before the tap exists and kept even if its creation fails, so release() still puts the
    // pointer back after drags that ran without a gate.
    restoreTo_ = events.currentPointerLocation();
    auto tap = events.createTap(heldBackMask(), &MouseGate::filter);
    if (!tap) {
        Diag::log([] { return std::string("mousegate: tap creation failed"); });
        return;
    }
    tap_ = std::move(tap);
    events_ = &events;
    events.setTapEnabled(tap_, true);
}

void MouseGate::release() {
    // The tap is removed through the system it was made in. Clearing every field makes a second
    // release() do nothing and lets engage() start afresh.
    if (tap_) {
        events_->setTapEnabled(tap_, false);
        events_->removeTap(tap_);
    }
    tap_.reset();
    events_ = nullptr;
    if (restoreTo_) platform::current().events().warpCursor(*restoreTo_);
    restoreTo_.reset();
}

}  // namespace kestrune
