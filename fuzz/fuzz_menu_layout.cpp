// A dbusmenu layout, as any bytes read as a `(ia{sv}av)` node: the menu comes out within its
// bounds (entries and levels) with valid UTF-8 labels, or as an error.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "sni/MenuLayout.h"

namespace {

// Entries below `e`, and the deepest level among them; aborts on a label that is not UTF-8.
void measure(const sni::MenuEntry& e, int depth, int& entries, int& deepest) {
    if (!g_utf8_validate(e.label.data(), static_cast<gssize>(e.label.size()), nullptr)) std::abort();
    if (e.mnemonicIndex >= static_cast<int>(e.label.size())) std::abort();
    deepest = std::max(deepest, depth);
    for (const auto& c : e.children) {
        ++entries;
        measure(c, depth + 1, entries, deepest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GBytes* bytes = g_bytes_new(data, size);
    GVariant* node = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(ia{sv}av)"), bytes, FALSE));
    auto layout = sni::decodeMenuLayout(node);
    if (!layout) std::abort();  // the type is right, so a tree always comes out
    int entries = 0, deepest = 0;
    measure(layout->root, 0, entries, deepest);
    if (entries > sni::kMaxMenuEntries || deepest > sni::kMaxMenuDepth) std::abort();
    g_variant_unref(node);
    g_bytes_unref(bytes);
    return 0;
}
