// The stored settings record, as any bytes in the user defaults: decoding never crashes, and
// whatever decodes survives an encode and decode unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "settings/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    auto settings = kestrune::decodeSettings(bytes);
    if (settings && kestrune::decodeSettings(kestrune::encodeSettings(*settings)) != settings) std::abort();
    return 0;
}
