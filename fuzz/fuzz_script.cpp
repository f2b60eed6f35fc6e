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
        for (const auto& command : std::get<std::vector<vmac::ScriptCommand>>(parsed)) {
            if (command.name.empty() || command.line < 1) std::abort();
            // A wait the virtual clock can count: finite, not negative, at most a year.
            if (command.name == "wait") {
                double seconds = std::strtod(command.args.at(0).c_str(), nullptr);
                if (!(seconds >= 0 && seconds <= 366.0 * 24 * 3600)) std::abort();
            }
        }
    }
    vmac::parseKeyCombo(text);
    return 0;
}
