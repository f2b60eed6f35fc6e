// A script, as any text: it parses into commands or is refused with one line naming the line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vmac/Driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = vmac::parseScript(text, vmac::Driver::machineDumps());
    if (!parsed) {
        if (parsed.error().rfind("line ", 0) != 0 || parsed.error().find('\n') != std::string::npos) std::abort();
    } else {
        for (const auto& command : *parsed) {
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
