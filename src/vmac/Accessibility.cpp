/*
 * Answers questions about simulated processes from handles that carry just a kind, a process and a
 * slot; frames and texts are read anew from the window server at the moment of asking. A caller
 * starts at createApplication and walks down through the children that copyAttributeValue makes.
 * Reading an attribute and performing an action take the same gates in the same order: a valid
 * handle, the accessibility permission, then the wait for the process, and only then the question
 * itself. A press is merely posted to the main loop.
 */
#include "vmac/Accessibility.h"

#include <atomic>


namespace vmac {

using namespace platform;

namespace {

// Seconds, for an element whose own setting is 0, which is also what each new element starts with.
constexpr float kDefaultTimeout = 6.0f;

// Two paths lead down from an application: extrasBar to item, for some items by way of a group,
// and agentWindow to agentHost to agentHostChild. The agentButton hangs in the agent's own
// extrasBar.
enum class Kind { application, extrasBar, group, item, agentWindow, agentHost, agentHostChild, agentButton };

// Holds no frame or title, so an element may outlive what it names; the slot is looked up at each
// question and a missing one answers kAXErrorInvalidUIElement.
struct SimElement : AXElementObject {
    Kind kind = Kind::application;
    pid_t pid = 0;            // the process whose tree holds the element
    std::uint32_t slot = 0;   // items and hosts: the status slot
    // Filled for a group alone, when the bar's children are read, and not brought up to date
    // afterwards.
    std::vector<std::uint32_t> groupSlots;
    // Atomic, so that setting it while another thread asks the element is no data race.
    std::atomic<float> timeout{0};
};

// Makes a new object on each call: reading the same children twice gives separate elements, and a
// timeout set on one reaches neither its twin nor its children.
AXUIElement make(Kind kind, pid_t pid, std::uint32_t slot = 0) {
    auto e = std::make_shared<SimElement>();
    e->kind = kind;
    e->pid = pid;
    e->slot = slot;
    return AXUIElement(e);
}

// Null for an element without an object or with one of another type; callers answer that with
// kAXErrorIllegalArgument.
SimElement* sim(const AXUIElement& e) { return dynamic_cast<SimElement*>(e.object()); }

AXValue point(base::Point p) { AXValue v; v.type = AXValueType::cgPoint; v.point = p; return v; }
AXValue size(base::Size s) { AXValue v; v.type = AXValueType::cgSize; v.size = s; return v; }

}  // namespace

AXUIElement SimAccessibility::createApplication(pid_t pid) { return make(Kind::application, pid); }

// Changes this one element and costs no virtual time. Setting 0 brings back the default of 6
// seconds.
AXError SimAccessibility::setMessagingTimeout(const AXUIElement& element, float seconds) {
    auto* e = sim(element);
    if (!e || seconds < 0) return kAXErrorIllegalArgument;
    e->timeout = seconds;
    return kAXErrorSuccess;
}

bool SimAccessibility::isProcessTrusted() { return neighbours_.services.accessibilityGranted(); }

bool SimAccessibility::isProcessTrustedWithOptions(bool prompt) {
    bool trusted = neighbours_.services.accessibilityGranted();
    // Asking grants nothing: the answer is the state read before, and the prompt is just counted.
    if (!trusted && prompt) ++prompts_;
    return trusted;
}

// Needs no permission and no wait. Apart from an agent host's child, the answer comes from the
// handle alone, so it is given even after the process has ended.
AXError SimAccessibility::getPid(const AXUIElement& element, pid_t& pid) {
    auto* e = sim(element);
    if (!e) return kAXErrorIllegalArgument;
    // The element sits in the agent's tree, but the process named is the owner of the item drawn
    // there. This is how a caller finds out whose item a host shows.
    if (e->kind == Kind::agentHostChild) {
        auto slot = neighbours_.windows.axItem(e->slot);
        if (!slot) return kAXErrorInvalidUIElement;
        pid = slot->pid;
        return kAXErrorSuccess;
    }
    pid = e->pid;
    return kAXErrorSuccess;
}

namespace {

// Spends what one question to the process costs, and says whether it answers at all.
AXError waitForAnswer(const SimAccessibility::Neighbours& system, pid_t pid, float timeoutSetting) {
    float timeout = timeoutSetting > 0 ? timeoutSetting : kDefaultTimeout;
    auto setup = system.processes.axProcess(pid);
    // A process that is not running fails at once, without using up the timeout.
    if (!setup || !setup->running) return kAXErrorInvalidUIElement;
    double now = system.secondsSinceBoot();
    // Judged once, at the start. With hangUntil at 10 s, a question asked at 9 s with the default
    // timeout sleeps until 15 s and still fails, although the hang ended on the way.
    bool hanging = setup->hang || (setup->hangUntil && now < *setup->hangUntil);
    auto& clock = system.runtime.clock;
    if (hanging) {
        clock.sleepFor(runtime::seconds(timeout));
        return kAXErrorCannotComplete;
    }
    double latency = setup->latencyMs / 1000.0;
    if (setup->answersAfterMs) {
        double needed = *setup->answersAfterMs / 1000.0;
        // Such a process answers only a caller patient enough. With answersAfterMs 500, a timeout
        // of 0.25 s fails after 0.25 s, while a timeout of 1 s gets its answer after 0.5 s, or
        // after the ordinary latency if that is longer.
        if (timeout < needed) {
            clock.sleepFor(runtime::seconds(timeout));
            return kAXErrorCannotComplete;
        }
        latency = std::max(latency, needed);
    }
    // The caller never pays more than its timeout: a latency of 8 s under the default costs 6 s
    // and fails. A latency equal to the timeout still succeeds.
    if (latency > timeout) {
        clock.sleepFor(runtime::seconds(timeout));
        return kAXErrorCannotComplete;
    }
    // The asking process ended meanwhile: it is told nothing came.
    if (latency > 0 && !clock.sleepFor(runtime::seconds(latency))) return kAXErrorCannotComplete;
    // The process may have ended during the sleep, so the state read before it no longer counts.
    auto after = system.processes.axProcess(pid);
    if (!after || !after->running) return kAXErrorInvalidUIElement;
    return kAXErrorSuccess;
}

// An item without goneAt is not gone by this test; at exactly goneAt it already is.
bool itemGone(const SimAccessibility::Neighbours& system, const AXItemState& s) {
    return s.goneAt && system.secondsSinceBoot() >= *s.goneAt;
}

// An item's element frame: where it is drawn or would be; on version 27 an item in the
// overflow is not in the bar at all and reports a place above the screen.
base::Rect elementFrame(const SimAccessibility::Neighbours& system, const AXItemState& s) {
    // With a menu bar 24 points high the reported y is -34; x and the size stay those of the slot.
    if (s.inOverflow) return base::Rect(s.frame.x(), -system.windows.menuBarHeight() - 10, s.frame.width(), s.frame.height());
    return s.frame;
}

}  // namespace

AXError SimAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                             AXAttributeValue& value) {
    // Cleared before the first check, so no failure leaves an earlier answer in the caller's
    // variable.
    value = std::monostate{};
    auto* e = sim(element);
    if (!e) return kAXErrorIllegalArgument;
    // Refused before the wait, so asking without the permission costs no virtual time.
    if (!neighbours_.services.accessibilityGranted()) return kAXErrorAPIDisabled;
    // The attribute is not looked at until the process has answered, so an unsupported one costs
    // the full latency too.
    AXError wait = waitForAnswer(neighbours_, e->pid, e->timeout);
    if (wait != kAXErrorSuccess) return wait;
    // Read after the wait, to describe the process as it is when it answers. It may be empty,
    // hence the checks of proc below.
    auto proc = neighbours_.processes.axProcess(e->pid);
    bool modern = neighbours_.windows.isModernLayout();
    bool isAgent = proc && proc->bundleId == "com.apple.MenuBarAgent";
    std::string attr(attribute);

    switch (e->kind) {
        case Kind::application: {
            if (attr == "AXRole") { value = std::string("AXApplication"); return kAXErrorSuccess; }
            if (attr == "AXTitle") { value = proc ? proc->name : std::string(); return kAXErrorSuccess; }
            if (attr == "AXExtrasMenuBar") {
                if (!proc || !proc->extras) return kAXErrorNoValue;
                value = make(Kind::extrasBar, e->pid);
                return kAXErrorSuccess;
            }
            if (attr == "AXChildren") {
                std::vector<AXUIElement> kids;
                // Any other application answers with an empty list and success, not with an error.
                if (isAgent && modern) kids.push_back(make(Kind::agentWindow, e->pid));
                value = kids;
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::extrasBar: {
            if (attr == "AXRole") { value = std::string("AXMenuBar"); return kAXErrorSuccess; }
            if (attr == "AXChildren") {
                std::vector<AXUIElement> kids;
                if (isAgent) {
                    // The agent's bar lists no items, just the button, and that only while the
                    // window server gives it a rectangle.
                    if (neighbours_.windows.overflowButtonRect()) kids.push_back(make(Kind::agentButton, e->pid));
                    value = kids;
                    return kAXErrorSuccess;
                }
                auto slots = neighbours_.windows.ownSlotIds(e->pid);
                // On version 27 a system agent groups its first two items.
                bool group = modern && proc && proc->bundleId == "com.apple.controlcenter" && slots.size() > 2;
                std::size_t i = 0;
                if (group) {
                    auto g = make(Kind::group, e->pid);
                    // With slots 5, 6 and 7 the bar's children are a group holding 5 and 6, then
                    // item 7. With just two slots there is no group.
                    sim(g)->groupSlots = {slots[0], slots[1]};
                    kids.push_back(g);
                    i = 2;
                }
                for (; i < slots.size(); ++i) kids.push_back(make(Kind::item, e->pid, slots[i]));
                value = kids;
                return kAXErrorSuccess;
            }
            if (attr == "AXPosition") { value = point({0, 0}); return kAXErrorSuccess; }
            if (attr == "AXSize") {
                value = size({neighbours_.scenario.display.width, neighbours_.windows.menuBarHeight()});
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::group: {
            if (attr == "AXRole") { value = std::string("AXGroup"); return kAXErrorSuccess; }
            if (attr == "AXChildren") {
                std::vector<AXUIElement> kids;
                // Members are not checked here; one that has gone says so when it is asked itself.
                for (auto id : e->groupSlots) kids.push_back(make(Kind::item, e->pid, id));
                value = kids;
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::item: {
            auto slot = neighbours_.windows.axItem(e->slot);
            // Checked before the attribute, so a gone item fails even for its role.
            if (!slot || itemGone(neighbours_, *slot)) return kAXErrorInvalidUIElement;
            base::Rect f = elementFrame(neighbours_, *slot);
            if (attr == "AXRole") { value = std::string("AXMenuBarItem"); return kAXErrorSuccess; }
            if (attr == "AXPosition") { value = point(f.origin); return kAXErrorSuccess; }
            if (attr == "AXSize") { value = size(f.size); return kAXErrorSuccess; }
            // An empty text is reported as having no value, so callers never receive an empty
            // string for these three attributes.
            auto text = [&](const std::string& s) -> AXError {
                if (s.empty()) return kAXErrorNoValue;
                value = s;
                return kAXErrorSuccess;
            };
            if (attr == "AXTitle") return text(slot->title);
            if (attr == "AXDescription") return text(slot->description);
            if (attr == "AXIdentifier") return text(slot->identifier);
            if (attr == "AXChildren") { value = std::vector<AXUIElement>{}; return kAXErrorSuccess; }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::agentWindow: {
            if (attr == "AXRole") { value = std::string("AXWindow"); return kAXErrorSuccess; }
            if (attr == "AXPosition") { value = point({0, 0}); return kAXErrorSuccess; }
            if (attr == "AXSize") {
                value = size({neighbours_.scenario.display.width, neighbours_.windows.menuBarHeight()});
                return kAXErrorSuccess;
            }
            if (attr == "AXChildren") {
                std::vector<AXUIElement> kids;
                // The element belongs to the agent's process while the slot is that of the drawn
                // item, whoever owns it.
                for (std::uint32_t id : neighbours_.windows.onScreenSlotIds()) kids.push_back(make(Kind::agentHost, e->pid, id));
                value = kids;
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::agentHost: {
            auto slot = neighbours_.windows.axItem(e->slot);
            // Stricter than an item, which goes on answering while it is in the overflow: a host
            // exists only as long as its item is drawn.
            if (!slot || !slot->onScreen) return kAXErrorInvalidUIElement;
            if (attr == "AXRole") { value = std::string("AXGroup"); return kAXErrorSuccess; }
            if (attr == "AXPosition") { value = point(slot->frame.origin); return kAXErrorSuccess; }
            if (attr == "AXSize") { value = size(slot->frame.size); return kAXErrorSuccess; }
            if (attr == "AXChildrenInNavigationOrder" || attr == "AXChildren") {
                // The child keeps the slot, which getPid needs to find the item's owner.
                value = std::vector<AXUIElement>{make(Kind::agentHostChild, e->pid, e->slot)};
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::agentHostChild: {
            if (attr == "AXRole") { value = std::string("AXImage"); return kAXErrorSuccess; }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::agentButton: {
            // Asked again each time, so a button element kept from earlier turns invalid once the
            // overflow button is gone.
            auto r = neighbours_.windows.overflowButtonRect();
            if (!r) return kAXErrorInvalidUIElement;
            if (attr == "AXRole") { value = std::string("AXButton"); return kAXErrorSuccess; }
            if (attr == "AXPosition") { value = point(r->origin); return kAXErrorSuccess; }
            if (attr == "AXSize") { value = size(r->size); return kAXErrorSuccess; }
            if (attr == "AXDescription") { value = std::string("Show hidden items"); return kAXErrorSuccess; }
            return kAXErrorAttributeUnsupported;
        }
    }
    return kAXErrorFailure;
}

// Success means that the opening of the menu was posted, not that the menu is open.
AXError SimAccessibility::performAction(const AXUIElement& element, std::string_view action) {
    auto* e = sim(element);
    if (!e) return kAXErrorIllegalArgument;
    if (!neighbours_.services.accessibilityGranted()) return kAXErrorAPIDisabled;
    // Spent before the action is examined, so an unsupported action costs the latency as well.
    AXError wait = waitForAnswer(neighbours_, e->pid, e->timeout);
    if (wait != kAXErrorSuccess) return wait;
    if (action != "AXPress") return kAXErrorActionUnsupported;
    // Only items can be pressed; the agent's button answers as unsupported here.
    if (e->kind != Kind::item) return kAXErrorActionUnsupported;
    auto slot = neighbours_.windows.axItem(e->slot);
    if (!slot || itemGone(neighbours_, *slot)) return kAXErrorInvalidUIElement;
    // Copied out so that the posted call does not depend on the element, which the caller may have
    // released by then.
    std::uint32_t id = e->slot;
    // The menu opens in the application, on the main loop, as a click's would.
    auto ctx = neighbours_.systemContext;
    runtime::Context::Scope scope(ctx);
    neighbours_.runtime.loop.post([&windows = neighbours_.windows, id] { windows.openMenuFor(id); });
    return kAXErrorSuccess;
}

}  // namespace vmac
