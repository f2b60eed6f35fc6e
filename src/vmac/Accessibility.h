// The accessibility trees of the virtual Mac: every process's extras menu bar with its items
// (on version 27 some inside groups), and on version 27 the menu bar agent's layout (a bar
// window whose children host the drawn items, and the "»" button in its extras bar). Each
// answer costs the application's latency in virtual time; a hanging application costs the
// element's whole messaging timeout and answers -25204; a gone element answers -25202.
#pragma once
#include "platform/Accessibility.h"

namespace vmac {

class Machine;

class SimAccessibility : public platform::Accessibility {
public:
    SimAccessibility(Machine& machine, platform::pid_t caller) : machine_(machine), caller_(caller) {}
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
    Machine& machine_;
    platform::pid_t caller_;
    int prompts_ = 0;
};

}  // namespace vmac
