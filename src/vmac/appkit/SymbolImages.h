// System symbol images of the virtual Mac: every name the symbol font can draw.
#pragma once
#include "platform/Services.h"

namespace vmac::appkit {

class SymbolImages : public platform::Images {
public:
    std::optional<base::Image> systemSymbol(const std::string& name, const std::string& accessibilityDescription) override;
    base::Image withSymbolConfiguration(const base::Image& symbol, double pointSize, base::FontWeight weight) override;
};

}  // namespace vmac::appkit
