/*
 * Finds the file for an icon name and draws it into a square bitmap. The constructor settles the
 * theme name once; after that a lookup picks or creates the GTK theme for the item's folder, asks
 * it for a file, checks that file and renders it with librsvg or GdkPixbuf. One mutex covers the
 * theme cache and the GTK calls, and it stays held while drawing, so lookups on one object run one
 * after another.
 */
#include "sni/IconLookup.h"

#include <gtk/gtk.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/Unicode.h"

namespace sni {

namespace {

// A file named by an item is outside input: a device or a huge file is not read.
constexpr off_t kMaxIconFileBytes = 16 * 1024 * 1024;

// A missing file, group or key leaves the name empty, which sends the constructor on to its next
// source.
std::string settingsTheme() {
    const char* config = g_get_user_config_dir();
    std::string path = std::string(config) + "/gtk-3.0/settings.ini";
    GKeyFile* file = g_key_file_new();
    std::string name;
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (char* value = g_key_file_get_string(file, "Settings", "gtk-icon-theme-name", nullptr)) {
            name = value;
            g_free(value);
        }
    }
    g_key_file_free(file);
    return name;
}

// Schema and key are checked first because GSettings aborts the process when asked for one that is
// not installed. The default source is borrowed, so only the schema is unreferenced.
std::string desktopTheme() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return "";
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return "";
    std::string name;
    if (g_settings_schema_has_key(schema, "icon-theme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        char* value = g_settings_get_string(settings, "icon-theme");
        name = value;
        g_free(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return name;
}

// Copies the pixels, so the bitmap outlives the surface. The flush must come before the data is
// read, or pending drawing could be missing. Rows are counted by stride: 48 × 48 pixels give 192
// bytes a row and 9216 in all.
base::Bitmap bitmapOf(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    base::Bitmap b;
    b.width = cairo_image_surface_get_width(surface);
    b.height = cairo_image_surface_get_height(surface);
    b.bitsPerPixel = 32;
    b.bytesPerRow = cairo_image_surface_get_stride(surface);
    b.alphaInfo = base::AlphaInfo::premultipliedFirst;
    b.littleEndian32 = true;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    b.data.assign(data, data + static_cast<std::size_t>(b.bytesPerRow) * b.height);
    return b;
}

// The file name alone decides which library draws; the content is not looked at.
bool isSvg(const std::string& path) { return base::endsWith(path, ".svg") || base::endsWith(path, ".svgz"); }

// The file drawn into a square of `pixels`, keeping its proportions, centred.
base::Expected<base::Bitmap> draw(const std::string& path, int pixels) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return base::Expected<base::Bitmap>::failure(path + ": no such file");
    // Needed besides the size limit, since a device such as /dev/zero reports size 0. stat follows
    // links, so a link to a regular file passes.
    if (!S_ISREG(st.st_mode)) return base::Expected<base::Bitmap>::failure(path + ": not a regular file");
    // Exactly 16 MiB (16777216 bytes) is still accepted.
    if (st.st_size > kMaxIconFileBytes) return base::Expected<base::Bitmap>::failure(path + ": too large");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(surface);
    GError* error = nullptr;
    bool drawn = false;
    if (isSvg(path)) {
        if (RsvgHandle* svg = rsvg_handle_new_from_file(path.c_str(), &error)) {
            RsvgRectangle viewport{0, 0, double(pixels), double(pixels)};
            drawn = rsvg_handle_render_document(svg, cr, &viewport, &error);
            g_object_unref(svg);
        }
    } else if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), pixels, pixels, &error)) {
        int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        // The image was scaled to fit the square, so one side may be shorter. For a 64 × 32 image
        // and 48 pixels, w is 48 and h is 24, which puts it at (0, 12); the rest stays
        // transparent.
        gdk_cairo_set_source_pixbuf(cr, pixbuf, (pixels - w) / 2.0, (pixels - h) / 2.0);
        cairo_paint(cr);
        g_object_unref(pixbuf);
        drawn = true;
    }
    cairo_destroy(cr);
    // A failure need not have set an error, so there is a text to fall back on.
    std::string why = error ? error->message : "cannot be drawn";
    if (error) g_error_free(error);
    base::Expected<base::Bitmap> out = drawn ? base::Expected<base::Bitmap>(bitmapOf(surface))
                                             : base::Expected<base::Bitmap>::failure(path + ": " + why);
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace

// Its methods take no lock themselves: the public ones do, and std::mutex cannot be locked twice
// by one thread.
struct IconLookup::Impl {
    std::mutex mutex;
    Options options;
    // Set in the constructor and not changed afterwards, so themeName() reads it without the lock.
    std::string themeName;
    std::map<std::string, GtkIconTheme*> themes;  // by the item's IconThemePath; "" the plain theme

    GtkIconTheme* themeFor(const std::string& iconThemePath) {
        auto found = themes.find(iconThemePath);
        if (found != themes.end()) return found->second;
        // A theme made this way belongs to no screen, so no display is needed. The map keeps the
        // reference until ~IconLookup.
        GtkIconTheme* theme = gtk_icon_theme_new();
        if (!options.searchPath.empty()) {
            std::vector<const char*> path;
            for (const auto& p : options.searchPath) path.push_back(p.c_str());
            // Replaces the whole search path, so it has to come before the item's folder is
            // prepended.
            gtk_icon_theme_set_search_path(theme, path.data(), static_cast<int>(path.size()));
        }
        // The application's own folder first: its icons are meant to win over the theme's.
        if (!iconThemePath.empty()) gtk_icon_theme_prepend_search_path(theme, iconThemePath.c_str());
        gtk_icon_theme_set_custom_theme(theme, themeName.c_str());
        themes[iconThemePath] = theme;
        return theme;
    }

    std::string path(const std::string& name, int pixels, int scale, const std::string& iconThemePath) {
        if (name.empty()) return "";
        // An absolute path is returned unchecked; draw() reports it if the file is missing or
        // unsuitable.
        if (name[0] == '/') return name;
        GtkIconTheme* theme = themeFor(iconThemePath);
        // Some applications name their icon with its file's extension.
        std::string bare = name;
        for (const char* extension : {".png", ".svg", ".xpm"})
            if (base::endsWith(bare, extension)) bare.resize(bare.size() - std::string_view(extension).size());
        // The name as given goes first, then the shortened one: "mail.png" is tried as "mail.png",
        // then as "mail".
        for (const std::string& candidate : {name, bare}) {
            GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, candidate.c_str(), pixels, scale,
                                                                     GtkIconLookupFlags(0));
            if (!info) continue;
            // The file name belongs to info, so it is copied before the unref. It is null for an
            // icon without a file of its own, and then the next candidate is tried.
            std::string file = gtk_icon_info_get_filename(info) ? gtk_icon_info_get_filename(info) : "";
            g_object_unref(info);
            if (!file.empty()) return file;
        }
        return "";
    }
};

// The first source with a name wins. Later changes to the user's settings are not noticed by this
// object.
IconLookup::IconLookup(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->themeName = impl_->options.themeName;
    if (impl_->themeName.empty()) impl_->themeName = settingsTheme();
    if (impl_->themeName.empty()) impl_->themeName = desktopTheme();
    if (impl_->themeName.empty()) impl_->themeName = "hicolor";
}

IconLookup::~IconLookup() {
    for (auto& [path, theme] : impl_->themes) g_object_unref(theme);
}

const std::string& IconLookup::themeName() const { return impl_->themeName; }

std::string IconLookup::path(const std::string& name, int pixels, int scale, const std::string& iconThemePath) {
    std::lock_guard lock(impl_->mutex);
    return impl_->path(name, std::max(1, pixels), std::max(1, scale), iconThemePath);
}

base::Expected<base::Bitmap> IconLookup::lookup(const std::string& name, int pixels, int scale,
                                                const std::string& iconThemePath) {
    // With the scale's limit this caps the square at 1024 × 8 = 8192 pixels a side, 256 MiB of
    // surface.
    pixels = std::clamp(pixels, 1, 1024);
    scale = std::clamp(scale, 1, 8);
    std::lock_guard lock(impl_->mutex);
    std::string file = impl_->path(name, pixels, scale, iconThemePath);
    if (file.empty())
        return base::Expected<base::Bitmap>::failure("no icon \"" + name + "\" in the theme " + impl_->themeName);
    // The theme is asked with size and scale apart, but drawing needs device pixels: 24 at scale 2
    // gives a 48-pixel square.
    return draw(file, pixels * scale);
}

}  // namespace sni
