/*
 * Drops the user's mouse events through an event tap for a limited time and puts the pointer back
 * afterwards. Engaging records the pointer's place, installs the tap and starts a timer; the timer
 * and an explicit release both end in the same teardown. Only the explicit release forgets the
 * recorded place, so it can move the pointer back again after the timer has already let go.
 */
#include "arrange/MouseGate.h"

#include <algorithm>

#include "diag/Diag.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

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
    if (event.sourceUserData == kSyntheticEventMarker) return event;
    return std::nullopt;
}

// The timer's callback holds a bare pointer to the gate, so it must be cancelled before the gate
// goes away.
MouseGate::~MouseGate() { bound_.invalidate(); }

void MouseGate::engage() {
    if (tap_) return;
    auto& events = systemEvents_;
    restoreTo_ = events.currentPointerLocation();
    reachedBound_ = false;
    // The pointer's place is recorded before this test, so release() puts the pointer back even
    // when no tap could be made.
    if (refused_) return;
    auto tap = events.createTap(heldBackMask(), &MouseGate::filter);
    if (!tap) {
        Diag::log([] { return std::string("mousegate: tap creation failed"); });
        refused_ = true;
        return;
    }
    tap_ = std::move(tap);
    events_ = &events;
    events.setTapEnabled(tap_, true);
    engagedAt_ = runtime::now();
    // The delay is fixed here; a later setMaxHold() does not move a timer already running.
    bound_ = runtime::mainLoop().after(runtime::seconds(maxHold_), [this] {
        if (!tap_) return;
        Diag::log([] { return std::string("mousegate: released at its bound"); });
        reachedBound_ = true;
        letGo();
    });
}

void MouseGate::letGo() {
    bound_.invalidate();
    if (tap_) {
        longest_ = std::max(longest_, runtime::toSeconds(runtime::now() - engagedAt_));
        events_->setTapEnabled(tap_, false);
        events_->removeTap(tap_);
    }
    tap_.reset();
    events_ = nullptr;
    // Runs without a tap as well, which lets a release after the bound repeat the move.
    if (restoreTo_) systemEvents_.warpCursor(*restoreTo_);
}

void MouseGate::release() {
    letGo();
    restoreTo_.reset();
}

double MouseGate::longestHold() const {
    if (!tap_) return longest_;
    return std::max(longest_, runtime::toSeconds(runtime::now() - engagedAt_));
}

void MouseGate::startRun() {
    longest_ = 0;
    refused_ = false;
}

// With no tap installed this is the full bound.
double MouseGate::secondsLeft() const {
    if (!tap_) return maxHold_;
    return maxHold_ - runtime::toSeconds(runtime::now() - engagedAt_);
}

}  // namespace kestrune
