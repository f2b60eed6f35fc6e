// An update feed, as any text: the check ends in an outcome, and the alert built from it shows
// a bounded text whatever the feed holds, and is written out as `dump alert` writes it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Json.h"
#include "vmac/updater/SoftwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto check = vmac::parseFeed(text, "1.0");
    if (check.outcome == vmac::UpdateCheck::Outcome::failed && check.error.empty()) std::abort();
    auto alert = vmac::updateAlert(check, "Kestrune");
    // The notes' excerpt is 2,000 characters of at most four bytes, with the version lines.
    constexpr std::size_t kMostShownBytes = 2000 * 4 + 512;
    if (alert.informativeText.size() > kMostShownBytes || alert.messageText.size() > 512) std::abort();
    // Texts that are not UTF-8 are repaired on the way out: writing never throws.
    nlohmann::json shown = {{"alert", {{"message", alert.messageText}, {"informative", alert.informativeText},
                                       {"buttons", alert.buttons}}}};
    if (base::jsonText(shown).empty()) std::abort();
    return 0;
}
