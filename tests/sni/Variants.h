// GVariants for the decoders' tests: written in GVariant's text format, owned by a smart pointer.
#pragma once
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

inline VariantPtr owned(GVariant* v) { return VariantPtr(g_variant_ref_sink(v)); }

// The value `text` of type `type` ("s", "a(iiay)", …); fails the test on a typo.
inline VariantPtr parsed(const char* type, const std::string& text) {
    GError* error = nullptr;
    GVariant* v = g_variant_parse(type ? G_VARIANT_TYPE(type) : nullptr, text.c_str(), nullptr, nullptr, &error);
    if (!v) {
        ADD_FAILURE() << "cannot parse " << text << ": " << error->message;
        g_error_free(error);
        return owned(g_variant_new_string(""));
    }
    return owned(v);
}

// An `(iiay)` pixmap whose bytes are `bytes` copies of `fill`.
inline GVariant* pixmapVariant(int width, int height, std::size_t bytes, guint8 fill = 0xff) {
    std::string data(bytes, static_cast<char>(fill));
    GVariant* array = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1);
    return g_variant_new("(ii@ay)", width, height, array);
}
