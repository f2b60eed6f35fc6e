// The Accessibility interface (AXUIElement): counted element references, typed attribute
// reads, actions and messaging timeouts. Calls may block up to the element's timeout.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Geometry.h"

namespace platform {

using pid_t = std::int32_t;
using AXError = std::int32_t;

inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

// The implementation's element object. Copies of an AXUIElement share it, as CF references
// do, so a messaging timeout set through one copy holds for all.
class AXElementObject {
public:
    virtual ~AXElementObject() = default;
};

class AXUIElement {
public:
    AXUIElement() = default;
    explicit AXUIElement(std::shared_ptr<AXElementObject> o) : object_(std::move(o)) {}
    AXElementObject* object() const { return object_.get(); }
    const std::shared_ptr<AXElementObject>& shared() const { return object_; }
    explicit operator bool() const { return static_cast<bool>(object_); }
    bool operator==(const AXUIElement& o) const { return object_ == o.object_; }

private:
    std::shared_ptr<AXElementObject> object_;
};

// An AXValue: a point, size or rectangle boxed with its type.
enum class AXValueType : std::uint32_t { cgPoint = 1, cgSize = 2, cgRect = 3, cfRange = 4 };
struct AXValue {
    AXValueType type = AXValueType::cgPoint;
    base::Point point;
    base::Size size;
    base::Rect rect;
};

// What an attribute read hands back, of whatever type the application chose.
using AXAttributeValue =
    std::variant<std::monostate, AXUIElement, std::vector<AXUIElement>, std::string, AXValue, bool, double>;

class Accessibility {
public:
    virtual ~Accessibility() = default;
    virtual AXUIElement createApplication(pid_t pid) = 0;
    virtual AXError setMessagingTimeout(const AXUIElement& element, float seconds) = 0;
    virtual AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                       AXAttributeValue& value) = 0;
    virtual AXError getPid(const AXUIElement& element, pid_t& pid) = 0;
    virtual AXError performAction(const AXUIElement& element, std::string_view action) = 0;
    // AXIsProcessTrusted; and AXIsProcessTrustedWithOptions with kAXTrustedCheckOptionPrompt.
    virtual bool isProcessTrusted() = 0;
    virtual bool isProcessTrustedWithOptions(bool prompt) = 0;
};

}  // namespace platform
