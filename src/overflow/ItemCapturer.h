// Turns menu bar items into images that look exactly like the items in the menu bar, through
// the platform's screen capture, and keeps every captured image in a small on-disk cache of
// PNG files so that an item that cannot be captured now still shows its last known image.
//
// Two ways of capturing, and the menu bar path picks one: each item's own window alone (already
// on a transparent background, the classic path), or one strip along the top of the main
// display, each item cut out of it by its frame and the menu bar behind it keyed away (modern).
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Image.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarPath.h"
#include "platform/ScreenCapture.h"
#include "runtime/Task.h"

namespace kestrune {

class ItemCapturer : private ItemCamera {
public:
    using Images = ItemCamera::Images;

    // With an empty cache. `path` picks the way of capturing, and its system captures;
    // `menuBarIsVisible` tells whether the menu bar is shown (asked off the main thread before
    // each strip capture), by default as the path's system shows it.
    explicit ItemCapturer(std::shared_ptr<const MenuBarPath> path, std::function<bool()> menuBarIsVisible = {});

    // The images of the given items, keyed by window number: captured now, or found earlier in
    // memory or on disk. An empty list returns the images of the last request unchanged.
    // Runs on the main loop; calls may interleave at their awaits, and each merges its own
    // captures into the cache only once they have all finished.
    runtime::Task<Images> capture(std::vector<MenuBarItem> items);

    // Whether the images have light glyphs: nothing when fewer than 21 opaque pixels were
    // sampled from the first kGlyphImagesConsidered images. Pure; any thread.
    static std::optional<bool> glyphsAreLight(const std::vector<base::Image>& images);
    static constexpr std::size_t kGlyphImagesConsidered = 8;

    // Classic path: each window alone, all asked for at once; resumes when the last has answered.
    static runtime::Task<Images> captureWindows(platform::System& system, std::vector<platform::SCWindow> windows);
    // Modern path: the strip along the top of the main display, cut into the items.
    static runtime::Task<Images> captureStrip(platform::System& system, std::vector<MenuBarItem> items,
                                              std::function<bool()> menuBarIsVisible);

    // The cut-out with the menu bar background behind it made transparent (premultiplied RGBA);
    // nothing for cut-outs smaller than 3 by 3 pixels or in a layout it cannot read.
    static std::optional<base::Bitmap> keyed(const base::Bitmap& image);
    // True when the image shows (almost) nothing: fewer than 4 pixels with alpha above 50.
    static bool isBlank(const base::Bitmap& image);
    // The item's stable identity for the disk cache, usable as a file name; nothing for items
    // without an owner or with an owner without a name.
    static std::optional<std::string> diskKey(const MenuBarItem& item);
    // The folder of the disk cache ("Kestrune/icons" in the user's caches folder), made on
    // first use in each process; empty once the process has ended.
    static std::string diskDir(platform::System& system);
    // What a file in the cache may hold: one item at most 400 points wide and one menu bar
    // high, at a backing scale of at most 3. Anything larger was not written here.
    static constexpr base::PNGLimits kCacheImageLimits{2048, 4 * 1024 * 1024};

private:
    runtime::Task<std::optional<Images>> eachWindow(std::vector<MenuBarItem> items) override;
    runtime::Task<std::optional<Images>> strip(std::vector<MenuBarItem> items) override;

    std::shared_ptr<const MenuBarPath> path_;
    std::function<bool()> menuBarIsVisible_;
    Images cache_;  // the most recent image of each item of the last request
    // The capture service's windows as the last classic capture listed them.
    std::optional<std::vector<platform::SCWindow>> keptWindows_;
};

}  // namespace kestrune
