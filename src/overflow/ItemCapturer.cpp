#include "overflow/ItemCapturer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/File.h"
#include "base/Unicode.h"
#include "discovery/MenuBarLayout.h"
#include "platform/System.h"

namespace kestrune {

using base::AlphaInfo;
using base::Bitmap;
using base::Image;
using runtime::Task;

namespace {

constexpr double kFallbackScale = 2.0;         // backing scale with no main screen
constexpr int kBestResolution = 1;             // the capture service's "best" resolution
constexpr double kLowestMenuBarBottom = 48;    // points; items reaching lower are not in the bar
constexpr double kMinimumStripHeight = 24;     // points
constexpr int kVisibleAlpha = 50;              // a pixel with more alpha than this shows something
constexpr int kVisiblePixelsNeeded = 4;        // that many of them and an image is not blank
constexpr std::size_t kGlyphImagesConsidered = 8;
constexpr int kOpaqueAlpha = 201;              // sampled pixels need at least this alpha
constexpr int kGlyphSamplesNeeded = 21;
constexpr double kLightGlyphLuminance = 0.55;
constexpr double kKeyNear = 20;                // within this of the background: transparent
constexpr double kKeyRamp = 60;                // from there to fully opaque
constexpr unsigned kIconFileMode = 0600;

// Where the channels of a 32-bit pixel sit in memory. The platform's alpha layout says where
// alpha sits in the pixel word; 32-bit little-endian words reverse the bytes.
struct Channels {
    int r, g, b, a;
};

bool isAlphaFirst(AlphaInfo a) { return a == AlphaInfo::premultipliedFirst || a == AlphaInfo::first; }
bool isAlphaLast(AlphaInfo a) { return a == AlphaInfo::premultipliedLast || a == AlphaInfo::last; }

// The true byte positions of a 32-bit layout; pixels without alpha have their skipped byte as
// the alpha position.
Channels channelsOf(const Bitmap& b) {
    bool first = isAlphaFirst(b.alphaInfo) || b.alphaInfo == AlphaInfo::noneSkipFirst;
    if (!b.littleEndian32) return first ? Channels{1, 2, 3, 0} : Channels{0, 1, 2, 3};
    return first ? Channels{2, 1, 0, 3} : Channels{3, 2, 1, 0};
}

// The blank test's alpha byte: where layouts with alpha keep it, and the last byte otherwise.
int blankTestAlphaByte(const Bitmap& b) {
    if (isAlphaFirst(b.alphaInfo) || isAlphaLast(b.alphaInfo)) return channelsOf(b).a;
    return 3;
}

// The glyph test's bytes: where layouts with alpha keep them; otherwise blue, green, red,
// alpha (the capture service's usual word order).
Channels glyphTestChannels(const Bitmap& b) {
    if (isAlphaFirst(b.alphaInfo) || isAlphaLast(b.alphaInfo)) return channelsOf(b);
    return Channels{2, 1, 0, 3};
}

// Whether every row of the bitmap lies inside its data.
bool isReadable(const Bitmap& b, int bytesPerPixel) {
    if (b.width <= 0 || b.height <= 0) return false;
    auto rowBytes = static_cast<std::size_t>(b.width) * bytesPerPixel;
    if (b.bytesPerRow < 0 || static_cast<std::size_t>(b.bytesPerRow) < rowBytes) return false;
    return b.data.size() >= static_cast<std::size_t>(b.bytesPerRow) * (b.height - 1) + rowBytes;
}

// Draws the bitmap into a zero-filled RGBA buffer with premultiplied alpha, as a bitmap
// context of that layout would; nothing for layouts it cannot read.
std::optional<Bitmap> renderPremultipliedRGBA(const Bitmap& src) {
    // The buffer is made only once the data is known to hold the rows it claims, so that a
    // description larger than its data never costs a buffer of the claimed size.
    if (src.bitsPerPixel == 24) {
        if (!isReadable(src, 3)) return std::nullopt;
        Bitmap out = Bitmap::rgba(src.width, src.height);
        for (int y = 0; y < src.height; ++y) {
            const std::uint8_t* s = src.row(y);
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < src.width; ++x, s += 3, d += 4) {
                d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255;
            }
        }
        return out;
    }
    if (src.bitsPerPixel != 32 || !isReadable(src, 4) || src.alphaInfo == AlphaInfo::only)
        return std::nullopt;
    Bitmap out = Bitmap::rgba(src.width, src.height);
    if (src.alphaInfo == AlphaInfo::premultipliedLast && !src.littleEndian32) {
        for (int y = 0; y < src.height; ++y) std::memcpy(out.row(y), src.row(y), out.bytesPerRow);
        return out;
    }
    Channels c = channelsOf(src);
    bool premultiplied = src.alphaInfo == AlphaInfo::premultipliedFirst ||
                         src.alphaInfo == AlphaInfo::premultipliedLast;
    bool hasAlpha = isAlphaFirst(src.alphaInfo) || isAlphaLast(src.alphaInfo);
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < src.width; ++x, s += 4, d += 4) {
            unsigned a = hasAlpha ? s[c.a] : 255;
            auto scale = [&](unsigned v) {
                return premultiplied ? v : (v * a + 127) / 255;  // rounded, as drawing does
            };
            d[0] = static_cast<std::uint8_t>(scale(s[c.r]));
            d[1] = static_cast<std::uint8_t>(scale(s[c.g]));
            d[2] = static_cast<std::uint8_t>(scale(s[c.b]));
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// The upper median (element count / 2 of the sorted values) of a histogram of byte values.
int upperMedian(const std::array<std::uint32_t, 256>& histogram, std::uint32_t count) {
    std::uint32_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > count / 2) return v;
    }
    return 255;
}

int pixels(double v) {
    constexpr double kLargest = 1 << 20;
    if (!(v >= 1)) return 1;  // also for a frame that is not a number
    return static_cast<int>(std::min(v, kLargest));
}

struct Shot {
    WindowID windowID = 0;
    std::optional<Image> image;
};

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

// One window alone, transparent around it; nothing when it failed or shows nothing.
Task<Shot> captureWindow(platform::ScreenCapture& capture, platform::SCWindow window, double scale) {
    platform::StreamConfiguration config;
    config.width = pixels(scale * window.frame.width());
    config.height = pixels(scale * window.frame.height());
    config.showsCursor = false;
    config.ignoreShadowsSingleWindow = true;
    config.captureResolution = kBestResolution;
    platform::ContentFilter filter;
    filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
    filter.windowID = window.windowID;
    auto shot = co_await screenshot(capture, filter, config);
    // The blank test stops at the fourth pixel that shows: cheap enough for the main loop.
    if (!shot || ItemCapturer::isBlank(*shot)) co_return Shot{window.windowID, std::nullopt};
    co_return Shot{window.windowID, Image::fromBitmap(std::move(*shot), window.frame.size)};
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

    auto photographing = path_->photograph(*this, items);
    auto shot = co_await photographing;
    if (!shot) co_return cache_;  // nothing could be captured at all: nothing changes
    Images fresh = std::move(*shot);

    // To disk: every fresh image with an identity whose pixels are new, since a file written
    // again with the same bytes costs the disk and tells nobody anything. From disk: what
    // neither this capture nor an earlier one has.
    std::vector<IconWrite> writes;
    for (const auto& [id, image] : fresh) {
        auto it = byWindow.find(id);
        if (it == byWindow.end() || !image.bitmap) continue;
        if (auto known = cache_.find(id); known != cache_.end() && known->second == image) continue;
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
    double scale = kFallbackScale;
    if (auto screen = system.screens().mainScreen()) scale = screen->backingScaleFactor;
    std::vector<runtime::TaskHandle<Shot>> shots;
    shots.reserve(windows.size());
    for (const auto& w : windows) shots.push_back(runtime::spawn(captureWindow(system.screenCapture(), w, scale)));
    Images result;
    for (auto& shot : shots) {
        Shot s = co_await shot;
        if (s.image) result.insert_or_assign(s.windowID, std::move(*s.image));
    }
    co_return result;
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

struct KeyBackground {
    int r, g, b;
};

constexpr int kTransparentUpTo = static_cast<int>(kKeyNear);
constexpr int kOpaqueFrom = static_cast<int>(kKeyNear + kKeyRamp);

// One pixel keyed against the background; `o` is left as it is (transparent) up to the near
// distance.
inline void keyPixel(const std::uint8_t* p, std::uint8_t* o, const KeyBackground& b) {
    int d = std::max(std::max(std::abs(p[0] - b.r), std::abs(p[1] - b.g)), std::abs(p[2] - b.b));
    if (d >= kOpaqueFrom) {
        o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
    } else if (d > kTransparentUpTo) {
        double a = std::clamp((d - kKeyNear) / kKeyRamp, 0.0, 1.0);
        double top = a * 255;
        o[0] = static_cast<std::uint8_t>(std::clamp(p[0] - b.r * (1 - a), 0.0, top));
        o[1] = static_cast<std::uint8_t>(std::clamp(p[1] - b.g * (1 - a), 0.0, top));
        o[2] = static_cast<std::uint8_t>(std::clamp(p[2] - b.b * (1 - a), 0.0, top));
        o[3] = static_cast<std::uint8_t>(top);
    }
}

#if defined(__SSE2__)
// Four pixels at a time: a pixel is opaque when some colour byte of |pixel − background| is at
// least kOpaqueFrom, and in the ramp when some byte is above kTransparentUpTo but none that
// high. Opaque pixels are copied with alpha 255 and the rest written transparent; the ramp's
// pixels are then keyed one by one. Returns how many pixels were done (a multiple of four).
int keyedRowSse2(const std::uint8_t* s, std::uint8_t* o, int w, const KeyBackground& b) {
    const __m128i background = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(b.r | b.g << 8 | b.b << 16)));
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i belowOpaque = _mm_set1_epi8(static_cast<char>(kOpaqueFrom - 1));
    const __m128i near = _mm_set1_epi8(static_cast<char>(kTransparentUpTo));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        __m128i diff =
            _mm_and_si128(_mm_or_si128(_mm_subs_epu8(v, background), _mm_subs_epu8(background, v)), colourBytes);
        __m128i notOpaque = _mm_cmpeq_epi32(_mm_subs_epu8(diff, belowOpaque), zero);
        __m128i transparent = _mm_cmpeq_epi32(_mm_subs_epu8(diff, near), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_andnot_si128(notOpaque, _mm_or_si128(v, alphaByte)));
        if (int lanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(transparent, notOpaque))))
            for (int k = 0; k < 4; ++k)
                if (lanes & (1 << k)) keyPixel(s + 4 * (x + k), o + 4 * (x + k), b);
    }
    return x;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same, eight pixels at a time, on processors that have AVX2.
__attribute__((target("avx2"))) int keyedRowAvx2(const std::uint8_t* s, std::uint8_t* o, int w,
                                                 const KeyBackground& b) {
    const __m256i background =
        _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(b.r | b.g << 8 | b.b << 16)));
    const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i belowOpaque = _mm256_set1_epi8(static_cast<char>(kOpaqueFrom - 1));
    const __m256i near = _mm256_set1_epi8(static_cast<char>(kTransparentUpTo));
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        __m256i diff = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(v, background), _mm256_subs_epu8(background, v)), colourBytes);
        __m256i notOpaque = _mm256_cmpeq_epi32(_mm256_subs_epu8(diff, belowOpaque), zero);
        __m256i transparent = _mm256_cmpeq_epi32(_mm256_subs_epu8(diff, near), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x),
                            _mm256_andnot_si256(notOpaque, _mm256_or_si256(v, alphaByte)));
        if (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(transparent, notOpaque))))
            for (int k = 0; k < 8; ++k)
                if (lanes & (1 << k)) keyPixel(s + 4 * (x + k), o + 4 * (x + k), b);
    }
    return x;
}
#endif

// The widest of the above the processor has, for a row; returns how many pixels it did. The
// last pixels of a row are done as the last whole group, overlapping the one before: keying a
// pixel again writes what it wrote the first time.
int keyedRowSimd(const std::uint8_t* s, std::uint8_t* o, int w, const KeyBackground& b) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && w >= 8) {
        int done = keyedRowAvx2(s, o, w, b);
        if (done < w) keyedRowAvx2(s + 4 * (w - 8), o + 4 * (w - 8), 8, b);
        return w;
    }
#endif
#if defined(__SSE2__)
    if (w < 4) return 0;
    int done = keyedRowSse2(s, o, w, b);
    if (done < w) keyedRowSse2(s + 4 * (w - 4), o + 4 * (w - 4), 4, b);
    return w;
#else
    (void)s, (void)o, (void)w, (void)b;
    return 0;
#endif
}

}  // namespace

std::optional<Bitmap> ItemCapturer::keyed(const Bitmap& image) {
    if (image.width < 3 || image.height < 3) return std::nullopt;
    // A premultiplied RGBA bitmap is already what drawing it into the key's buffer gives;
    // anything else is drawn into one first.
    std::optional<Bitmap> rendered;
    const bool alreadyRGBA = image.bitsPerPixel == 32 && image.alphaInfo == AlphaInfo::premultipliedLast &&
                             !image.littleEndian32 && isReadable(image, 4);
    if (!alreadyRGBA) {
        rendered = renderPremultipliedRGBA(image);
        if (!rendered) return std::nullopt;
    }
    const Bitmap& src = alreadyRGBA ? image : *rendered;
    const int w = src.width, h = src.height;

    // The background: the per-channel upper median of the outer border.
    std::array<std::array<std::uint32_t, 256>, 3> histogram{};
    auto count = [&](const std::uint8_t* p) {
        ++histogram[0][p[0]];
        ++histogram[1][p[1]];
        ++histogram[2][p[2]];
    };
    for (int x = 0; x < w; ++x) {
        count(src.row(0) + 4 * x);
        count(src.row(h - 1) + 4 * x);
    }
    for (int y = 1; y < h - 1; ++y) {
        count(src.row(y));
        count(src.row(y) + 4 * (w - 1));
    }
    auto borderPixels = static_cast<std::uint32_t>(2 * w + 2 * (h - 2));
    const int bR = upperMedian(histogram[0], borderPixels);
    const int bG = upperMedian(histogram[1], borderPixels);
    const int bB = upperMedian(histogram[2], borderPixels);

    // With d the largest channel distance from the background, a = clamp((d − 20) / 60, 0, 1)
    // and A = a × 255; each channel c becomes clamp(c − b × (1 − a), 0, A) and alpha A, both
    // truncated. Up to d = 20 that is all zero, from d = 80 on it is the colour itself with
    // alpha 255: only the few pixels of the ramp between (a glyph's antialiased edge) need the
    // arithmetic.
    const KeyBackground background{bR, bG, bB};
    Bitmap out = Bitmap::rgba(w, h);  // transparent wherever nothing is written below
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.row(y);
        std::uint8_t* o = out.row(y);
        int x = keyedRowSimd(s, o, w, background);
        for (; x < w; ++x) keyPixel(s + 4 * x, o + 4 * x, background);
    }
    return out;
}

bool ItemCapturer::isBlank(const Bitmap& image) {
    if (image.bitsPerPixel != 32 || !isReadable(image, 4)) return false;
    const int alpha = blankTestAlphaByte(image);
    int visible = 0;
    auto sees = [&](const std::uint8_t* pixel) {
        return pixel[alpha] > kVisibleAlpha && ++visible >= kVisiblePixelsNeeded;
    };
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time are checked for any visible one, and only then counted:
        // the answer is the same as stopping at the fourth visible pixel.
        const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFFu << (8 * alpha)));
        const __m128i threshold = _mm_set1_epi8(static_cast<char>(kVisibleAlpha));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= image.width; x += 16) {
            __m128i any = zero;
            for (int k = 0; k < 4; ++k) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (x + 4 * k)));
                any = _mm_or_si128(any, _mm_and_si128(_mm_subs_epu8(v, threshold), alphaBytes));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) continue;
            for (int k = 0; k < 16; ++k)
                if (sees(row + 4 * (x + k))) return false;
        }
#endif
        for (; x < image.width; ++x)
            if (sees(row + 4 * x)) return false;
    }
    return true;
}

std::optional<bool> ItemCapturer::glyphsAreLight(const std::vector<Image>& images) {
    if (images.empty()) return std::nullopt;
    int samples = 0;
    double luminance = 0;
    std::size_t considered = std::min(images.size(), kGlyphImagesConsidered);
    for (std::size_t i = 0; i < considered; ++i) {
        const auto& bitmap = images[i].bitmap;
        if (!bitmap || bitmap->bitsPerPixel != 32 || !isReadable(*bitmap, 4)) continue;
        const Channels c = glyphTestChannels(*bitmap);
        auto sample = [&](const std::uint8_t* p) {
            int a = p[c.a];
            if (a < kOpaqueAlpha) return;
            ++samples;
            // Luminance of the colour without its premultiplied alpha, 0 to 1.
            luminance += (0.299 * p[c.r] + 0.587 * p[c.g] + 0.114 * p[c.b]) / a;
        };
        // One pixel in four: every second pixel of every second row, in order.
        for (int y = 0; y < bitmap->height; y += 2) {
            const std::uint8_t* row = bitmap->row(y);
            int x = 0;
#if defined(__SSE2__)
            // Runs of pixels are skipped while none of their samples is opaque.
            const std::uint32_t alphaOfSample = 0xFFu << (8 * c.a);
            const __m128i sampleAlpha = _mm_setr_epi32(static_cast<int>(alphaOfSample), 0,
                                                       static_cast<int>(alphaOfSample), 0);
            const __m128i belowOpaque = _mm_set1_epi8(static_cast<char>(kOpaqueAlpha - 1));
            const __m128i zero = _mm_setzero_si128();
            auto opaqueSamples = [&](int at) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * at));
                return _mm_and_si128(_mm_subs_epu8(v, belowOpaque), sampleAlpha);
            };
            auto none = [&](__m128i opaque) {
                return _mm_movemask_epi8(_mm_cmpeq_epi8(opaque, zero)) == 0xFFFF;
            };
            for (; x + 16 <= bitmap->width; x += 16) {
                __m128i any = _mm_or_si128(_mm_or_si128(opaqueSamples(x), opaqueSamples(x + 4)),
                                           _mm_or_si128(opaqueSamples(x + 8), opaqueSamples(x + 12)));
                if (none(any)) continue;
                for (int k = 0; k < 16; k += 2) sample(row + 4 * (x + k));
            }
            for (; x + 4 <= bitmap->width; x += 4) {
                if (none(opaqueSamples(x))) continue;
                sample(row + 4 * x);
                sample(row + 4 * (x + 2));
            }
#endif
            for (; x < bitmap->width; x += 2) sample(row + 4 * x);
        }
    }
    if (samples < kGlyphSamplesNeeded) return std::nullopt;
    return luminance / samples > kLightGlyphLuminance;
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
