// A scenario file, as any text: it parses or is refused with one line naming the place.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vmac/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = vmac::parseScenario(text, {});
    if (!parsed) {
        if (parsed.error().empty() || parsed.error().find('\n') != std::string::npos) std::abort();
    }
    auto app = vmac::parseAppSpec(text);
    if (!app) {
        if (app.error().empty() || app.error().find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
