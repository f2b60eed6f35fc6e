// System symbol images: every name the symbol font can draw.
#pragma once
#include "platform/Services.h"

namespace ui {

class SymbolImages : public platform::Images {
public:
    std::optional<base::Image> systemSymbol(const std::string& name, const std::string& accessibilityDescription) override;
    base::Image withSymbolConfiguration(const base::Image& symbol, double pointSize, base::FontWeight weight) override;
};

}  // namespace ui
