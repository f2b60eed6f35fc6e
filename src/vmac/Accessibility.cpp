#include "vmac/Accessibility.h"

#include <atomic>

#include "vmac/Machine.h"

namespace vmac {

using namespace platform;

namespace {

constexpr float kDefaultTimeout = 6.0f;

enum class Kind { application, extrasBar, group, item, agentWindow, agentHost, agentHostChild, agentButton };

struct SimElement : AXElementObject {
    Kind kind = Kind::application;
    pid_t pid = 0;            // the process whose tree holds the element
    std::uint32_t slot = 0;   // items and hosts: the status slot
    std::vector<std::uint32_t> groupSlots;
    std::atomic<float> timeout{0};
};

AXUIElement make(Kind kind, pid_t pid, std::uint32_t slot = 0) {
    auto e = std::make_shared<SimElement>();
    e->kind = kind;
    e->pid = pid;
    e->slot = slot;
    return AXUIElement(e);
}

SimElement* sim(const AXUIElement& e) { return dynamic_cast<SimElement*>(e.object()); }

AXValue point(base::Point p) { AXValue v; v.type = AXValueType::cgPoint; v.point = p; return v; }
AXValue size(base::Size s) { AXValue v; v.type = AXValueType::cgSize; v.size = s; return v; }

}  // namespace

AXUIElement SimAccessibility::createApplication(pid_t pid) { return make(Kind::application, pid); }

AXError SimAccessibility::setMessagingTimeout(const AXUIElement& element, float seconds) {
    auto* e = sim(element);
    if (!e || seconds < 0) return kAXErrorIllegalArgument;
    e->timeout = seconds;
    return kAXErrorSuccess;
}

bool SimAccessibility::isProcessTrusted() { return machine_.systemServices().accessibilityGranted(); }

bool SimAccessibility::isProcessTrustedWithOptions(bool prompt) {
    bool trusted = machine_.systemServices().accessibilityGranted();
    if (!trusted && prompt) ++prompts_;
    return trusted;
}

AXError SimAccessibility::getPid(const AXUIElement& element, pid_t& pid) {
    auto* e = sim(element);
    if (!e) return kAXErrorIllegalArgument;
    if (e->kind == Kind::agentHostChild) {
        auto slot = machine_.windowServer().axItem(e->slot);
        if (!slot) return kAXErrorInvalidUIElement;
        pid = slot->pid;
        return kAXErrorSuccess;
    }
    pid = e->pid;
    return kAXErrorSuccess;
}

namespace {

// Spends what one question to the process costs, and says whether it answers at all.
AXError waitForAnswer(Machine& machine, pid_t pid, float timeoutSetting) {
    float timeout = timeoutSetting > 0 ? timeoutSetting : kDefaultTimeout;
    auto setup = machine.processTable().axProcess(pid);
    if (!setup || !setup->running) return kAXErrorInvalidUIElement;
    double now = machine.secondsSinceBoot();
    bool hanging = setup->hang || (setup->hangUntil && now < *setup->hangUntil);
    auto& clock = machine.runtime().clock;
    if (hanging) {
        clock.sleepFor(runtime::seconds(timeout));
        return kAXErrorCannotComplete;
    }
    double latency = setup->latencyMs / 1000.0;
    if (setup->answersAfterMs) {
        double needed = *setup->answersAfterMs / 1000.0;
        if (timeout < needed) {
            clock.sleepFor(runtime::seconds(timeout));
            return kAXErrorCannotComplete;
        }
        latency = std::max(latency, needed);
    }
    if (latency > timeout) {
        clock.sleepFor(runtime::seconds(timeout));
        return kAXErrorCannotComplete;
    }
    // The asking process ended meanwhile: it is told nothing came.
    if (latency > 0 && !clock.sleepFor(runtime::seconds(latency))) return kAXErrorCannotComplete;
    auto after = machine.processTable().axProcess(pid);
    if (!after || !after->running) return kAXErrorInvalidUIElement;
    return kAXErrorSuccess;
}

bool itemGone(Machine& machine, const AXItemState& s) {
    return s.goneAt && machine.secondsSinceBoot() >= *s.goneAt;
}

// An item's element frame: where it is drawn or would be; on version 27 an item in the
// overflow is not in the bar at all and reports a place above the screen.
base::Rect elementFrame(Machine& machine, const AXItemState& s) {
    if (s.inOverflow) return base::Rect(s.frame.x(), -machine.windowServer().menuBarHeight() - 10, s.frame.width(), s.frame.height());
    return s.frame;
}

}  // namespace

AXError SimAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                             AXAttributeValue& value) {
    value = std::monostate{};
    auto* e = sim(element);
    if (!e) return kAXErrorIllegalArgument;
    if (!machine_.systemServices().accessibilityGranted()) return kAXErrorAPIDisabled;
    AXError wait = waitForAnswer(machine_, e->pid, e->timeout);
    if (wait != kAXErrorSuccess) return wait;
    auto proc = machine_.processTable().axProcess(e->pid);
    bool modern = machine_.windowServer().isModernLayout();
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
                    if (machine_.windowServer().overflowButtonRect()) kids.push_back(make(Kind::agentButton, e->pid));
                    value = kids;
                    return kAXErrorSuccess;
                }
                auto slots = machine_.windowServer().ownSlotIds(e->pid);
                // On version 27 a system agent groups its first two items.
                bool group = modern && proc && proc->bundleId == "com.apple.controlcenter" && slots.size() > 2;
                std::size_t i = 0;
                if (group) {
                    auto g = make(Kind::group, e->pid);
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
                value = size({machine_.scenario().display.width, machine_.windowServer().menuBarHeight()});
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::group: {
            if (attr == "AXRole") { value = std::string("AXGroup"); return kAXErrorSuccess; }
            if (attr == "AXChildren") {
                std::vector<AXUIElement> kids;
                for (auto id : e->groupSlots) kids.push_back(make(Kind::item, e->pid, id));
                value = kids;
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::item: {
            auto slot = machine_.windowServer().axItem(e->slot);
            if (!slot || itemGone(machine_, *slot)) return kAXErrorInvalidUIElement;
            base::Rect f = elementFrame(machine_, *slot);
            if (attr == "AXRole") { value = std::string("AXMenuBarItem"); return kAXErrorSuccess; }
            if (attr == "AXPosition") { value = point(f.origin); return kAXErrorSuccess; }
            if (attr == "AXSize") { value = size(f.size); return kAXErrorSuccess; }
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
                value = size({machine_.scenario().display.width, machine_.windowServer().menuBarHeight()});
                return kAXErrorSuccess;
            }
            if (attr == "AXChildren") {
                std::vector<AXUIElement> kids;
                for (std::uint32_t id : machine_.windowServer().onScreenSlotIds()) kids.push_back(make(Kind::agentHost, e->pid, id));
                value = kids;
                return kAXErrorSuccess;
            }
            return kAXErrorAttributeUnsupported;
        }
        case Kind::agentHost: {
            auto slot = machine_.windowServer().axItem(e->slot);
            if (!slot || !slot->onScreen) return kAXErrorInvalidUIElement;
            if (attr == "AXRole") { value = std::string("AXGroup"); return kAXErrorSuccess; }
            if (attr == "AXPosition") { value = point(slot->frame.origin); return kAXErrorSuccess; }
            if (attr == "AXSize") { value = size(slot->frame.size); return kAXErrorSuccess; }
            if (attr == "AXChildrenInNavigationOrder" || attr == "AXChildren") {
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
            auto r = machine_.windowServer().overflowButtonRect();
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

AXError SimAccessibility::performAction(const AXUIElement& element, std::string_view action) {
    auto* e = sim(element);
    if (!e) return kAXErrorIllegalArgument;
    if (!machine_.systemServices().accessibilityGranted()) return kAXErrorAPIDisabled;
    AXError wait = waitForAnswer(machine_, e->pid, e->timeout);
    if (wait != kAXErrorSuccess) return wait;
    if (action != "AXPress") return kAXErrorActionUnsupported;
    if (e->kind != Kind::item) return kAXErrorActionUnsupported;
    auto slot = machine_.windowServer().axItem(e->slot);
    if (!slot || itemGone(machine_, *slot)) return kAXErrorInvalidUIElement;
    std::uint32_t id = e->slot;
    // The menu opens in the application, on the main loop, as a click's would.
    auto ctx = machine_.systemContext();
    runtime::Context::Scope scope(ctx);
    machine_.runtime().loop.post([&m = machine_, id] { m.windowServer().openMenuFor(id); });
    return kAXErrorSuccess;
}

}  // namespace vmac
