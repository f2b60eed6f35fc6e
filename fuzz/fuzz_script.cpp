// A script, as any text: it parses into commands or is refused with one line naming the line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "vmac/Driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = vmac::parseScript(text);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        if (error->rfind("line ", 0) != 0 || error->find('\n') != std::string::npos) std::abort();
    } else {
        for (const auto& command : std::get<std::vector<vmac::ScriptCommand>>(parsed))
            if (command.name.empty() || command.line < 1) std::abort();
    }
    vmac::parseKeyCombo(text);
    return 0;
}
