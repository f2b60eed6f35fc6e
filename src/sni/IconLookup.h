// Theme icons by name, as a tray draws an item's IconName: through GTK's icon theme by the
// freedesktop rules (the theme, the themes it inherits, hicolor, then the loose icons), with
// the item's own IconThemePath searched too, and SVG drawn by librsvg at the size asked for.
// It needs no display: without one the theme is the one named in the options, else the one in
// GTK's settings.ini, else the desktop's setting, else hicolor. Safe to call from any thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Image.h"

namespace sni {

class IconLookup {
public:
    struct Options {
        std::string themeName;  // empty: the user's theme, as above
        // The folders themes are looked for in; empty: the freedesktop ones ($XDG_DATA_HOME/icons,
        // each of $XDG_DATA_DIRS/icons, ~/.icons, /usr/share/pixmaps).
        std::vector<std::string> searchPath;
    };
    explicit IconLookup(Options options = {});
    ~IconLookup();
    IconLookup(const IconLookup&) = delete;
    IconLookup& operator=(const IconLookup&) = delete;

    // The icon `name` (a theme name, or an absolute path to a PNG, SVG or XPM file) at `pixels`
    // × `scale` device pixels on its larger side, in cairo's premultiplied layout; or why not.
    base::Expected<base::Bitmap> lookup(const std::string& name, int pixels, int scale = 1,
                                        const std::string& iconThemePath = "");
    // The file the theme gives for `name`, empty when none.
    std::string path(const std::string& name, int pixels, int scale = 1, const std::string& iconThemePath = "");
    const std::string& themeName() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sni
