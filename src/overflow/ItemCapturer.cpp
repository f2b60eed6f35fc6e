#include "overflow/ItemCapturer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/File.h"
#include "base/Unicode.h"
#include "discovery/MenuBarLayout.h"
#include "platform/System.h"

namespace kestrune {

using base::Bitmap;
using base::Image;
using runtime::Task;

namespace {

constexpr double kFallbackScale = 2.0;         // backing scale with no main screen
constexpr int kBestResolution = 1;             // the capture service's "best" resolution
constexpr double kLowestMenuBarBottom = 48;    // points; items reaching lower are not in the bar
constexpr double kMinimumStripHeight = 24;     // points
constexpr unsigned kIconFileMode = 0600;

int pixels(double v) {
    constexpr double kLargest = 1 << 20;
    if (!(v >= 1)) return 1;  // also for a frame that is not a number
    return static_cast<int>(std::min(v, kLargest));
}


// The capture service's answers, awaited on the main loop: no thread waits for them.
Task<std::optional<platform::ShareableContent>> shareableContent(platform::ScreenCapture& capture,
                                                                 bool excludingDesktopWindows,
                                                                 bool onScreenWindowsOnly) {
    co_return co_await runtime::answer<std::optional<platform::ShareableContent>>(
        [&capture, excludingDesktopWindows, onScreenWindowsOnly](auto done) {
            capture.shareableContent(
                excludingDesktopWindows, onScreenWindowsOnly,
                [done](std::optional<platform::ShareableContent> content, platform::CaptureError) { done(std::move(content)); });
        });
}

Task<std::optional<Bitmap>> screenshot(platform::ScreenCapture& capture, platform::ContentFilter filter,
                                       platform::StreamConfiguration config) {
    co_return co_await runtime::answer<std::optional<Bitmap>>([&capture, filter, config](auto done) {
        capture.captureImage(
            filter, config, [done](std::optional<Bitmap> image, platform::CaptureError) { done(std::move(image)); });
    });
}

// What the service is asked for to capture one window alone, transparent around it.
std::pair<platform::ContentFilter, platform::StreamConfiguration> windowShot(const platform::SCWindow& window,
                                                                           double scale) {
    platform::StreamConfiguration config;
    config.width = pixels(scale * window.frame.width());
    config.height = pixels(scale * window.frame.height());
    config.showsCursor = false;
    config.ignoreShadowsSingleWindow = true;
    config.captureResolution = kBestResolution;
    platform::ContentFilter filter;
    filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
    filter.windowID = window.windowID;
    return {filter, config};
}

// The cache keeps the images of items seen lately: a file unused for this long goes, and of
// the rest at most this many stay, the most recently used.
constexpr auto kUnusedIconLifetime = std::chrono::hours(24 * 30);
constexpr std::size_t kMostIconFiles = 2000;

// The process's folder of cached item images, and whether this process has tidied it yet.
struct IconFolder {
    std::once_flag made;
    std::string path;
    std::atomic<bool> tidied{false};
};

// This process's icon folder in the program's caches of `system`, made on first use; nothing
// once the process has ended.
std::shared_ptr<IconFolder> iconFolder(platform::System& system) {
    auto folder = runtime::Context::current()->shared<IconFolder>();
    if (!folder) return nullptr;
    std::call_once(folder->made, [&] {
        auto dir = std::filesystem::path(system.programCachesDirectory()) / "icons";
        folder->path = dir.string();
        std::error_code ignored;  // later writes then fail, and are skipped
        std::filesystem::create_directories(dir, ignored);
    });
    return folder;
}

std::string iconPath(const std::string& dir, const std::string& key) { return dir + "/" + key + ".png"; }

// Replaces the file as a whole, so that two capturers writing the same item at once leave one
// of the two versions and never a mixture. Failures are skipped.
void writeIcon(const std::string& dir, const std::string& key, const Bitmap& bitmap) {
    auto png = base::encodePNG(bitmap);
    if (!png) return;
    std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    base::ignoreFailure(base::writeFileAtomically(iconPath(dir, key), bytes, kIconFileMode),
                        "a cache: an icon not written is captured again next time");
}

// Removes the cache's images unused for kUnusedIconLifetime, then the least recently used
// beyond kMostIconFiles; a file's time stamp is its last write or read. Anything that is not
// a regular ".png" file is left alone. Failures are skipped.
void tidyIcons(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::pair<fs::file_time_type, fs::path>> kept;
    for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) {
        if (it->path().extension() != ".png" || !it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        auto used = it->last_write_time(ignored);
        if (ignored) continue;
        if (now - used > kUnusedIconLifetime) fs::remove(it->path(), ignored);
        else kept.emplace_back(used, it->path());
    }
    if (kept.size() <= kMostIconFiles) return;
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + kMostIconFiles < kept.size(); ++i) fs::remove(kept[i].second, ignored);
}

struct IconWrite {
    std::string key;
    std::shared_ptr<const Bitmap> bitmap;
};
struct IconRead {
    WindowID windowID;
    std::string key;
    base::Size size;  // the item's frame size, in points
};

// The windows of the list that show the items, in the list's order; whether the list holds
// every item's window with the item's frame.
bool windowsOfItems(const std::vector<platform::SCWindow>& list, const std::vector<MenuBarItem>& items,
                    std::vector<platform::SCWindow>& windows) {
    std::unordered_map<WindowID, const MenuBarItem*> byWindow;
    for (const auto& item : items) byWindow.emplace(item.windowID, &item);
    std::size_t matching = 0;
    for (const auto& w : list) {
        auto it = byWindow.find(w.windowID);
        if (it == byWindow.end()) continue;
        windows.push_back(w);
        if (w.frame == it->second->frame) ++matching;
    }
    return matching == byWindow.size();
}

}  // namespace

ItemCapturer::ItemCapturer(std::shared_ptr<const MenuBarPath> path, std::function<bool()> menuBarIsVisible)
    : path_(std::move(path)), menuBarIsVisible_(std::move(menuBarIsVisible)) {
    if (!menuBarIsVisible_)
        menuBarIsVisible_ = [system = path_->sharedSystem()] { return MenuBarLayout::menuBarIsVisible(*system); };
}

Task<std::optional<ItemCapturer::Images>> ItemCapturer::eachWindow(std::vector<MenuBarItem> items) {
    // The service's list of windows costs half a screenshot: the last capture's list serves
    // again while it holds every window asked for, where its item is now. When nothing comes
    // back from it, a fresh list decides (access may have gone, or a window with it).
    std::vector<platform::SCWindow> windows;
    if (keptWindows_ && windowsOfItems(*keptWindows_, items, windows)) {
        auto fresh = co_await captureWindows(path_->system(), windows);
        if (!fresh.empty()) co_return fresh;
    }
    keptWindows_.reset();
    auto content = co_await shareableContent(path_->system().screenCapture(), false, false);
    if (!content) co_return std::nullopt;  // no permission, or the service failed
    windows.clear();
    windowsOfItems(content->windows, items, windows);
    keptWindows_ = std::move(content->windows);
    co_return co_await captureWindows(path_->system(), std::move(windows));
}

Task<std::optional<ItemCapturer::Images>> ItemCapturer::strip(std::vector<MenuBarItem> items) {
    co_return co_await captureStrip(path_->system(), std::move(items), menuBarIsVisible_);
}

Task<ItemCapturer::Images> ItemCapturer::capture(std::vector<MenuBarItem> items) {
    if (items.empty()) co_return cache_;
    std::unordered_map<WindowID, std::size_t> byWindow;
    for (std::size_t i = 0; i < items.size(); ++i) byWindow.emplace(items[i].windowID, i);

    // The camera photographs by window and frame: it is handed the items without their owners.
    std::vector<MenuBarItem> places;
    places.reserve(items.size());
    for (const auto& item : items) {
        MenuBarItem& place = places.emplace_back();
        place.windowID = item.windowID;
        place.frame = item.frame;
        place.isOnScreen = item.isOnScreen;
    }
    auto photographing = path_->photograph(*this, std::move(places));
    auto shot = co_await photographing;
    if (!shot) co_return cache_;  // nothing could be captured at all: nothing changes
    Images fresh = std::move(*shot);

    // A fresh image equal to the kept one is the kept one: whoever compares them afterwards
    // finds the same pixels without reading them again. To disk: every fresh image with an
    // identity whose pixels are new, since a file written again with the same bytes costs the
    // disk and tells nobody anything. From disk: what neither this capture nor an earlier one has.
    std::vector<IconWrite> writes;
    for (auto& [id, image] : fresh) {
        auto it = byWindow.find(id);
        if (it == byWindow.end() || !image.bitmap) continue;
        if (auto known = cache_.find(id); known != cache_.end() && known->second == image) {
            image = known->second;
            continue;
        }
        if (auto key = diskKey(items[it->second])) writes.push_back({*key, image.bitmap});
    }
    std::vector<IconRead> reads;
    for (const auto& item : items) {
        if (fresh.count(item.windowID) || cache_.count(item.windowID)) continue;
        if (auto key = diskKey(item)) reads.push_back({item.windowID, *key, item.frame.size});
    }
    // The disk work owns what it reads: the process may end, and its folder's value go, while
    // a write is under way (this may run on a pool thread too). A file read is marked used;
    // the first disk work of the process then tidies the folder. A process that has ended
    // writes and reads nothing.
    auto folder = iconFolder(path_->system());
    const bool diskHasWork = folder && (!writes.empty() || !reads.empty());
    auto diskWork = [folder, writes = std::move(writes), reads = std::move(reads)] {
        const std::string& dir = folder->path;
        for (const auto& w : writes) writeIcon(dir, w.key, *w.bitmap);
        std::vector<std::pair<WindowID, Image>> found;
        for (const auto& r : reads) {
            std::string path = iconPath(dir, r.key);
            if (auto bitmap = base::readPNG(path, ItemCapturer::kCacheImageLimits)) {
                found.emplace_back(r.windowID, Image::fromBitmap(std::move(*bitmap), r.size));
                ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            }
        }
        if (!folder->tidied.exchange(true)) tidyIcons(dir);
        return found;
    };
    std::vector<std::pair<WindowID, Image>> loaded;
    if (diskHasWork) loaded = co_await runtime::background(std::move(diskWork));

    // Merge, fill and evict with no await in between: no other call sees a half-done cache.
    for (auto& [id, image] : fresh) cache_.insert_or_assign(id, std::move(image));
    for (auto& [id, image] : loaded) cache_.try_emplace(id, std::move(image));
    for (auto it = cache_.begin(); it != cache_.end();)
        it = byWindow.count(it->first) ? std::next(it) : cache_.erase(it);
    co_return cache_;
}

Task<ItemCapturer::Images> ItemCapturer::captureWindows(platform::System& system,
                                                        std::vector<platform::SCWindow> windows) {
    if (windows.empty()) co_return Images{};
    double scale = kFallbackScale;
    if (auto screen = system.screens().mainScreen()) scale = screen->backingScaleFactor;
    // Every window is asked for at once, and the task resumes once, when the last has answered.
    // The answers may come on any thread, each into its own place; the last one in hands the
    // images on. A window whose capture failed or shows nothing has no image.
    struct Round {
        std::vector<platform::SCWindow> windows;
        std::vector<std::optional<Image>> images;
        std::atomic<std::size_t> waiting;
        std::function<void(Images)> done;
    };
    co_return co_await runtime::answer<Images>([&windows, &system, scale](std::function<void(Images)> done) {
        auto round = std::make_shared<Round>();
        round->windows = std::move(windows);
        round->images.resize(round->windows.size());
        round->waiting = round->windows.size();
        round->done = std::move(done);
        auto& service = system.screenCapture();
        for (std::size_t i = 0; i < round->windows.size(); ++i) {
            auto [filter, config] = windowShot(round->windows[i], scale);
            service.captureImage(filter, config, [round, i](std::optional<Bitmap> shot, platform::CaptureError) {
                // The blank test stops at the fourth pixel that shows: cheap on any thread.
                if (shot && !ItemCapturer::isBlank(*shot))
                    round->images[i] = Image::fromBitmap(std::move(*shot), round->windows[i].frame.size);
                if (round->waiting.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
                Images result;
                for (std::size_t k = 0; k < round->windows.size(); ++k)
                    if (round->images[k]) result.insert_or_assign(round->windows[k].windowID, std::move(*round->images[k]));
                auto done = std::move(round->done);
                done(std::move(result));
            });
        }
    });
}

Task<ItemCapturer::Images> ItemCapturer::captureStrip(platform::System& system, std::vector<MenuBarItem> items,
                                                      std::function<bool()> menuBarIsVisible) {
    bool visible = co_await runtime::background([&menuBarIsVisible] { return menuBarIsVisible(); });
    if (!visible) co_return Images{};

    // The screen with the menu bar, read on the main thread.
    auto screens = system.screens().screens();
    if (screens.empty()) co_return Images{};
    const platform::Screen& screen = screens.front();
    double screenWidth = screen.frame.width();
    double topInset = screen.safeAreaInsets.top;
    double barThickness = system.application().statusBar().thickness();
    double scale = screen.backingScaleFactor;

    // Only items wholly inside the menu bar strip of that screen.
    struct Cut {
        WindowID windowID;
        base::Rect frame;
    };
    std::vector<Cut> cuts;
    double lowest = 0;
    for (const auto& item : items) {
        const base::Rect& f = item.frame;
        if (!item.isOnScreen || !(f.width() >= 1) || !(f.height() >= 1) || !(f.x() >= 0) ||
            !(f.x() + f.width() <= screenWidth) || !(f.y() >= 0) ||
            !(f.y() + f.height() <= kLowestMenuBarBottom))
            continue;
        cuts.push_back({item.windowID, f});
        lowest = std::max(lowest, f.y() + f.height());
    }
    if (cuts.empty()) co_return Images{};
    double stripHeight = std::ceil(std::max({lowest, topInset, barThickness, kMinimumStripHeight}));

    auto content = co_await shareableContent(system.screenCapture(), true, true);
    if (!content) co_return Images{};
    auto mainID = system.screenCapture().mainDisplayID();
    auto display = std::find_if(content->displays.begin(), content->displays.end(),
                                [&](const platform::SCDisplay& d) { return d.displayID == mainID; });
    if (display == content->displays.end()) co_return Images{};
    double stripWidth = std::min(screenWidth, display->width);
    if (!(stripWidth > 0)) co_return Images{};

    platform::StreamConfiguration config;
    config.sourceRect = base::Rect(0, 0, stripWidth, stripHeight);
    config.width = pixels(scale * stripWidth);
    config.height = pixels(scale * stripHeight);
    config.showsCursor = false;
    config.ignoreShadowsDisplay = true;
    config.captureResolution = kBestResolution;
    platform::ContentFilter filter;
    filter.kind = platform::ContentFilter::Kind::display;
    filter.displayID = display->displayID;
    auto strip = co_await screenshot(system.screenCapture(), filter, config);
    if (!strip || strip->width < 1 || strip->height < 1) co_return Images{};

    // Cutting and keying read every pixel of the strip: on the pool.
    auto images = co_await runtime::background([&cuts, &strip, stripWidth, stripHeight] {
        std::vector<std::pair<WindowID, std::pair<Bitmap, base::Size>>> out;
        double sx = strip->width / stripWidth, sy = strip->height / stripHeight;
        for (const auto& cut : cuts) {
            base::Rect r = base::Rect(cut.frame.x() * sx, cut.frame.y() * sy,
                                      cut.frame.width() * sx, cut.frame.height() * sy)
                               .integral();
            auto piece = strip->cropped(static_cast<int>(r.x()), static_cast<int>(r.y()),
                                        static_cast<int>(r.width()), static_cast<int>(r.height()));
            if (!piece) continue;
            auto clear = ItemCapturer::keyed(*piece);
            if (!clear || ItemCapturer::isBlank(*clear)) continue;
            out.push_back({cut.windowID, {std::move(*clear), cut.frame.size}});
        }
        return out;
    });
    Images result;
    for (auto& [id, piece] : images)
        result.insert_or_assign(id, Image::fromBitmap(std::move(piece.first), piece.second));
    co_return result;
}

namespace {

bool fileNameCharacter(char32_t c) { return base::isLetter(c) || base::isNumber(c) || c == U'.' || c == U'-'; }

// Whether the plain key names `part` unmistakably: every character kept as it is (a combining
// mark with the character it belongs to), except that the owner's name may hold spaces, which
// alone become "_". Such keys, joined by "_" to a suffix without one, tell every identity
// apart, and are the ones the cache has always used.
bool keptWhole(const std::string& part, bool spacesAllowed) {
    bool lastKept = false;
    bool first = true;
    for (char32_t c : base::codePoints(part)) {
        bool mark = g_unichar_ismark(static_cast<gunichar>(c));
        if (mark ? !lastKept : !(fileNameCharacter(c) || (spacesAllowed && c == U' ' && !first))) return false;
        if (!mark) lastKept = c != U' ';
        first = false;
    }
    return true;
}

// FNV-1a, 64 bits: stable across runs and builds, as a file name must be.
std::string identityHash(const std::string& identity, const std::string& suffix) {
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (unsigned char c : identity) add(c);
    add(0);
    for (unsigned char c : suffix) add(c);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace

std::optional<std::string> ItemCapturer::diskKey(const MenuBarItem& item) {
    if (!item.owner) return std::nullopt;
    const ItemOwner& owner = *item.owner;
    const std::string& identity = owner.bundleID ? *owner.bundleID : owner.name;
    if (identity.empty()) return std::nullopt;
    std::string suffix = !item.windowName.empty() ? item.windowName : "ax" + std::to_string(owner.ordinal);

    // Only letters, numbers, ".", "-" and "_" survive, so the key is a plain file name inside
    // the cache folder whatever the names hold. A combining mark goes with the character it
    // belongs to, so accented letters written decomposed stay whole.
    std::vector<char32_t> key;
    bool lastKept = false;
    for (char32_t c : base::codePoints(identity + "|" + suffix)) {
        if (!key.empty() && g_unichar_ismark(static_cast<gunichar>(c))) {
            if (lastKept) key.push_back(c);
            continue;
        }
        lastKept = fileNameCharacter(c) || c == U'_';
        key.push_back(lastKept ? c : U'_');
    }
    std::string plain = base::fromCodePoints(key);
    if (keptWhole(identity, true) && keptWhole(suffix, false)) return plain;
    // Names that lose characters to the file name could meet another's key ("Foo_Bar" and
    // "Foo:Bar"): those keys begin with "_", which no plain key does, and end with a hash of
    // the names as they are.
    return "_" + plain + "." + identityHash(identity, suffix);
}

std::string ItemCapturer::diskDir(platform::System& system) {
    auto folder = iconFolder(system);
    return folder ? folder->path : std::string();
}

}  // namespace kestrune
