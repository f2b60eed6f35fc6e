#include "ui/SymbolImages.h"

#include "ui/Symbols.h"

namespace ui {

// The system's default symbol configuration: the body text size, regular weight.
constexpr double kDefaultSymbolPointSize = 13;

std::optional<base::Image> SymbolImages::systemSymbol(const std::string& name,
                                                      const std::string& accessibilityDescription) {
    if (!ui::symbolExists(name)) return std::nullopt;
    base::Image image = ui::symbolImage(name, kDefaultSymbolPointSize, base::FontWeight::regular);
    if (image.isEmpty()) return std::nullopt;
    image.accessibilityDescription = accessibilityDescription;
    return image;
}

base::Image SymbolImages::withSymbolConfiguration(const base::Image& symbol, double pointSize, base::FontWeight weight) {
    // Only symbol images take a symbol configuration; anything else comes back unchanged.
    if (symbol.kind != base::ImageKind::symbol || !symbol.symbol) return symbol;
    base::Image image = ui::symbolImage(symbol.symbol->name, pointSize, weight);
    if (image.isEmpty()) return symbol;
    image.accessibilityDescription = symbol.accessibilityDescription;
    image.isTemplate = symbol.isTemplate;
    return image;
}

}  // namespace ui
