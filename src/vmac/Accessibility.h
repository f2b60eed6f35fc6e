// The accessibility trees of the virtual Mac: every process's extras menu bar with its items
// (on version 27 some inside groups), and on version 27 the menu bar agent's layout (a bar
// window whose children host the drawn items, and the "»" button in its extras bar). Each
// answer costs the application's latency in virtual time; a hanging application costs the
// element's whole messaging timeout and answers -25204; a gone element answers -25202.
#pragma once
#include <functional>
#include <memory>

#include "platform/Accessibility.h"
#include "runtime/Runtime.h"
#include "vmac/ProcessTable.h"
#include "vmac/Scenario.h"
#include "vmac/SystemServices.h"
#include "vmac/WindowServer.h"

namespace vmac {

class SimAccessibility : public platform::Accessibility {
public:
    // What the trees are read from: the scenario (the display), the runtime whose clock the
    // answers' latencies are spent on and whose main loop a press opens its menu on (in the
    // machine's context), the time since boot, the processes (how each answers), the window
    // server (the items and the layout) and the system services (the trust).
    struct Neighbours {
        const Scenario& scenario;
        runtime::Runtime& runtime;
        std::shared_ptr<runtime::Context> systemContext;
        std::function<double()> secondsSinceBoot;
        ProcessTable& processes;
        WindowServer& windows;
        SystemServices& services;
    };
    SimAccessibility(Neighbours neighbours, platform::pid_t caller) : neighbours_(std::move(neighbours)), caller_(caller) {}
    platform::AXUIElement createApplication(platform::pid_t pid) override;
    platform::AXError setMessagingTimeout(const platform::AXUIElement& element, float seconds) override;
    platform::AXError copyAttributeValue(const platform::AXUIElement& element, std::string_view attribute,
                                         platform::AXAttributeValue& value) override;
    platform::AXError getPid(const platform::AXUIElement& element, platform::pid_t& pid) override;
    platform::AXError performAction(const platform::AXUIElement& element, std::string_view action) override;
    bool isProcessTrusted() override;
    bool isProcessTrustedWithOptions(bool prompt) override;
    int promptsShown() const { return prompts_; }

private:
    Neighbours neighbours_;
    platform::pid_t caller_;
    int prompts_ = 0;
};

}  // namespace vmac
