// A scenario file, as any text: it parses or is refused with one line naming the place.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "vmac/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = vmac::parseScenario(text);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        if (error->empty() || error->find('\n') != std::string::npos) std::abort();
    }
    auto app = vmac::parseAppSpec(text);
    if (auto* error = std::get_if<std::string>(&app)) {
        if (error->empty() || error->find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
