// The window server's window list (CGWindowListCopyWindowInfo): a list of dictionaries of
// typed values; a missing key or a value of another type reads as absent.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "base/Value.h"

namespace platform {

inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";            // integer
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";      // integer (pid)
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";          // integer (32-bit unsigned)
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";          // dictionary X, Y, Width, Height
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";            // double
inline constexpr const char* kCGWindowName = "kCGWindowName";              // string
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";    // string
inline constexpr const char* kCGWindowIsOnscreen = "kCGWindowIsOnscreen";  // boolean

enum class WindowListOption { all, onScreenOnly };

class WindowServer {
public:
    virtual ~WindowServer() = default;
    // Nothing when the list cannot be had. Front to back, as the window server orders it.
    virtual std::optional<std::vector<base::Dict>> copyWindowInfo(WindowListOption option) = 0;
    // The same list with its entries shared and unchangeable, as the system hands out its
    // dictionaries by reference: a reader that only looks at them copies none. By default the
    // copied list, each entry moved into its own share.
    using WindowInfo = std::shared_ptr<const base::Dict>;
    virtual std::optional<std::vector<WindowInfo>> windowInfo(WindowListOption option) {
        auto list = copyWindowInfo(option);
        if (!list) return std::nullopt;
        std::vector<WindowInfo> out;
        out.reserve(list->size());
        for (auto& entry : *list) out.push_back(std::make_shared<const base::Dict>(std::move(entry)));
        return out;
    }
};

}  // namespace platform
