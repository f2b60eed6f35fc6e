// capture() on a stand-in capture service: which images come back, at which size, and what
// the memory and disk caches give when the service cannot help.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "overflow/CaptureTestFakes.h"
#include "overflow/ItemCapturer.h"

using namespace capturetest;
using kestrune::ItemCapturer;
using kestrune::ItemOwner;
using kestrune::MenuBarItem;
using kestrune::WindowID;

namespace {

// The name is the same for all items and the window name stays empty, so the bundle identifier
// alone tells their icon files apart. Two items that share one would share a file.
MenuBarItem item(WindowID id, base::Rect frame, std::string bundle, bool onScreen = true) {
    MenuBarItem i;
    i.windowID = id;
    i.frame = frame;
    i.isOnScreen = onScreen;
    ItemOwner owner;
    owner.bundleID = std::move(bundle);
    owner.name = "App";
    i.owner = owner;
    return i;
}

// A window's own capture: transparent with an opaque glyph in the middle.
base::Bitmap glyph(int w, int h, std::uint8_t grey = 255) {
    // The glyph fills the middle half in each direction: in a 56 by 48 bitmap, columns 14 to 41
    // and rows 12 to 35. A different grey changes the pixels but neither size nor alpha, which is
    // how a test draws a new glyph in the same window.
    base::Bitmap b = base::Bitmap::rgba(w, h);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x) std::fill_n(b.row(y) + 4 * x, 3, grey), b.row(y)[4 * x + 3] = 255;
    return b;
}

// The frame is copied into the service's list at the time of the call. A test that changes an item
// afterwards has to change the listed window too if the two should still agree. Windows are listed
// in the order of the calls, which lets a test reach the second as windows[1].
void addWindow(FakeSystem& system, const MenuBarItem& i, std::optional<base::Bitmap> image) {
    system.capture.windows.push_back({i.windowID, i.frame, i.isOnScreen});
    if (image) system.capture.windowImages[i.windowID] = *image;
}

// Capturers on the system of the process the test runs in.
ItemCapturer classic() {
    return ItemCapturer(kestrune::MenuBarPath::classic(platform::currentShared()), [] { return true; });
}
ItemCapturer modern(bool barShown = true) {
    return ItemCapturer(kestrune::MenuBarPath::modern(platform::currentShared()), [barShown] { return barShown; });
}

// Only for items that have a disk key; the optional is dereferenced without a check.
std::string iconFile(const std::string& caches, const MenuBarItem& i) {
    return caches + "/Kestrune/icons/" + *ItemCapturer::diskKey(i) + ".png";
}

}  // namespace

TEST(CaptureClassic, GivesOneImagePerWindowSizedToItsFrame) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    auto b = item(12, {1040, 0, 40.5, 24}, "com.example.b");
    // The service is given no window for this item. It must simply be absent from the result,
    // without spoiling the other two.
    auto gone = item(13, {1100, 0, 30, 24}, "com.example.gone");
    addWindow(*p.system, a, glyph(56, 48));
    addWindow(*p.system, b, glyph(81, 48));
    p.system->capture.windows.push_back({99, {0, 0, 30, 24}, true});  // not asked for
    p.system->capture.windowImages[99] = glyph(60, 48);
    ItemCapturer capturer = classic();

    auto images = p.run(capturer.capture({a, b, gone}));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images.at(11).size, (base::Size{28, 24}));
    EXPECT_EQ(images.at(11).bitmap->width, 56);
    EXPECT_EQ(images.at(12).size, (base::Size{40.5, 24}));
    // Each window was asked for at the backing scale, truncated, alone and without cursor.
    auto configs = p.system->capture.configurations();
    ASSERT_EQ(configs.size(), 2u);
    for (const auto& c : configs) {
        // Both widths are accepted for either request because the captures run side by side and
        // their order is not fixed. At scale 2 the frames give 28 × 2 = 56 and 40.5 × 2 = 81.
        EXPECT_TRUE(c.width == 56 || c.width == 81) << c.width;
        EXPECT_EQ(c.height, 48);
        EXPECT_FALSE(c.showsCursor);
        EXPECT_TRUE(c.ignoreShadowsSingleWindow);
        EXPECT_EQ(c.captureResolution, 1);
    }
    // The files are there as soon as the capture has finished; the test does not wait for a later
    // write.
    EXPECT_TRUE(std::filesystem::exists(iconFile(p.system->caches, a)));
    EXPECT_TRUE(std::filesystem::exists(iconFile(p.system->caches, b)));
}

TEST(CaptureClassic, CapturesAllWindowsAtOnce) {
    CaptureProcess p;
    // The delay applies to each request, so six captures one after another would take 3 seconds.
    // Time is read from the runtime's clock, which is why the half second can be compared exactly.
    p.system->capture.latency = runtime::seconds(0.5);
    std::vector<MenuBarItem> items;
    for (WindowID id = 11; id <= 16; ++id) {
        items.push_back(item(id, {1000.0 + 40 * id, 0, 28, 24}, "com.example." + std::to_string(id)));
        addWindow(*p.system, items.back(), glyph(56, 48));
    }
    ItemCapturer capturer = classic();
    auto start = p.rt.clock.now();
    EXPECT_EQ(p.run(capturer.capture(items)).size(), 6u);
    EXPECT_DOUBLE_EQ(runtime::toSeconds(p.rt.clock.now() - start), 0.5) << "six captures of half a second";
}

TEST(CaptureClassic, BlankCaptureFallsBackToTheDiskImageAtTheItemsSize) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    addWindow(*p.system, a, glyph(56, 48));
    {
        // The inner scope ends this capturer and its memory cache; the icon file is all that it
        // leaves behind.
        ItemCapturer first = classic();
        p.run(first.capture({a}));
    }
    // Later, with a new capturer: the window draws nothing now, and the item has grown.
    p.system->capture.windowImages[11] = base::Bitmap::rgba(64, 48);
    // Only the item grows, to 32 points. The expected image has the item's new size but the 56
    // stored pixels of the old 28-point frame, so size and pixels must come from different places.
    a.frame = {1000, 0, 32, 24};
    ItemCapturer second = classic();
    auto images = p.run(second.capture({a}));
    ASSERT_EQ(images.count(11), 1u);
    EXPECT_EQ(images.at(11).size, (base::Size{32, 24}));
    EXPECT_EQ(images.at(11).bitmap->width, 56) << "the stored pixels";
    EXPECT_FALSE(ItemCapturer::isBlank(*images.at(11).bitmap));
}

TEST(CaptureClassic, FailingServiceLeavesTheCacheAsItWas) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    auto b = item(12, {1040, 0, 28, 24}, "com.example.b");
    auto c = item(13, {1080, 0, 28, 24}, "com.example.c");
    addWindow(*p.system, a, glyph(56, 48));
    addWindow(*p.system, b, glyph(56, 48));
    addWindow(*p.system, c, glyph(56, 48));
    {
        // A separate capturer writes the file for c, so the one under test has never held c in
        // memory. If c appeared in the result, it could only have been read from the disk.
        ItemCapturer other = classic();
        p.run(other.capture({c}));  // c now has a file on disk
    }
    ItemCapturer capturer = classic();
    p.run(capturer.capture({a, b}));

    p.system->capture.fails = true;
    // The result is the whole memory cache, not the answer for the items asked: b is returned
    // without being asked for, and c is asked for but missing. After a capture that works, b would
    // have been dropped.
    auto images = p.run(capturer.capture({a, c}));
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(images.count(11), 1u);
    EXPECT_EQ(images.count(12), 1u) << "nothing is evicted";
    EXPECT_EQ(images.count(13), 0u) << "the disk is not read";
}

TEST(CaptureClassic, EmptyListReturnsTheCacheWithoutCapturing) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    addWindow(*p.system, a, glyph(56, 48));
    ItemCapturer capturer = classic();
    p.run(capturer.capture({a}));
    // The counter also holds the requests of the first capture, so the check is that it does not
    // move, not that it is zero.
    int before = p.system->capture.requests();
    auto images = p.run(capturer.capture({}));
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(p.system->capture.requests(), before);
}

TEST(CaptureClassic, RequestsDropItemsNoLongerAsked) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    auto b = item(12, {1040, 0, 28, 24}, "com.example.b");
    addWindow(*p.system, a, glyph(56, 48));
    addWindow(*p.system, b, glyph(56, 48));
    ItemCapturer capturer = classic();
    p.run(capturer.capture({a, b}));
    auto images = p.run(capturer.capture({b}));
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(images.count(12), 1u);
    // An empty request returns the memory cache as it is. One image here shows that a was removed
    // from the cache itself and not just left out of the previous answer.
    EXPECT_EQ(p.run(capturer.capture({})).size(), 1u);
}

// The service's window list is asked again only when the last one no longer shows the items as
// they are, or when the windows it gave came back with nothing.
TEST(CaptureClassic, ListsTheWindowsAgainOnlyWhenTheLastListIsNotEnough) {
    struct Case {
        const char* what;
        std::function<void(FakeSystem&, std::vector<MenuBarItem>&)> change;
        int lists;            // of the second capture
        std::size_t shots;    // windows it asked for
        std::size_t images;
    };
    // When every window turns blank, the two captures made from the kept list give nothing, so the
    // windows are listed once more and both are captured again: one more list and four shots. The
    // two images are those saved by the first capture.
    const Case cases[] = {
        {"the same items", [](FakeSystem&, std::vector<MenuBarItem>&) {}, 0, 2, 2},
        {"an item moved",
         [](FakeSystem& s, std::vector<MenuBarItem>& items) {
             // The item and the service's window must move together. The kept list then has the
             // old frame and no longer fits, while a new list does.
             items[1].frame = {1200, 0, 28, 24};
             s.capture.windows[1].frame = items[1].frame;
         },
         1, 2, 2},
        {"an item the list did not have",
         [](FakeSystem& s, std::vector<MenuBarItem>& items) {
             items.push_back(item(13, {1080, 0, 28, 24}, "com.example.c"));
             addWindow(s, items.back(), glyph(56, 48));
         },
         1, 3, 3},
        {"every window draws nothing now",
         [](FakeSystem& s, std::vector<MenuBarItem>&) {
             for (auto& [id, image] : s.capture.windowImages) image = base::Bitmap::rgba(56, 48);
         },
         1, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new process for each case starts the counters at zero and the caches empty, which the
        // fixed totals below rely on.
        CaptureProcess p;
        std::vector<MenuBarItem> items = {item(11, {1000, 0, 28, 24}, "com.example.a"),
                                          item(12, {1040, 0, 28, 24}, "com.example.b")};
        for (const auto& i : items) addWindow(*p.system, i, glyph(56, 48));
        ItemCapturer capturer = classic();
        EXPECT_EQ(p.run(capturer.capture(items)).size(), 2u);
        EXPECT_EQ(p.system->capture.contentLists(), 1);
        c.change(*p.system, items);
        EXPECT_EQ(p.run(capturer.capture(items)).size(), c.images);
        EXPECT_EQ(p.system->capture.contentLists(), 1 + c.lists);
        // The configurations add up over both captures; the 2 are those of the first.
        EXPECT_EQ(p.system->capture.configurations().size(), 2 + c.shots);
    }
}

TEST(CaptureClassic, ItemsWithoutIdentityAreNeverWrittenToDisk) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "");
    // With the bundle identifier and the name both empty the item has no disk key. Its image is
    // still captured and returned, and just the file is left out.
    a.owner->name = "";
    addWindow(*p.system, a, glyph(56, 48));
    ItemCapturer capturer = classic();
    EXPECT_EQ(p.run(capturer.capture({a})).size(), 1u);
    int files = 0;
    // The search starts at the root of the caches and goes through all folders, so a file under an
    // unexpected name or in another folder counts as well. Empty folders do not.
    for (const auto& e : std::filesystem::recursive_directory_iterator(p.system->caches))
        files += e.is_regular_file();
    EXPECT_EQ(files, 0);
}

TEST(CaptureModern, CutsEachItemOutOfTheStrip) {
    CaptureProcess p;
    auto a = item(21, {1000, 6, 28, 24}, "com.example.a");
    auto b = item(22, {1040.25, 6, 30, 24}, "com.example.b");
    auto low = item(23, {1100, 30, 30, 24}, "com.example.low");         // bottom at 54
    auto past = item(24, {1500, 6, 30, 24}, "com.example.past");        // right edge at 1530
    auto left = item(25, {-4, 6, 30, 24}, "com.example.left");
    auto hidden = item(26, {900, 6, 30, 24}, "com.example.hidden", false);
    // Every item has a glyph drawn at its frame, so the four missing images are due to position or
    // visibility and not to blank pixels. The hidden one even lies within the strip; only its
    // on-screen flag rules it out.
    p.system->capture.glyphs = {a.frame, b.frame, low.frame, past.frame, left.frame, hidden.frame};
    ItemCapturer capturer = modern();

    auto images = p.run(capturer.capture({a, b, low, past, left, hidden}));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images.at(21).size, (base::Size{28, 24}));
    EXPECT_EQ(images.at(21).bitmap->width, 56);
    EXPECT_EQ(images.at(21).bitmap->height, 48);
    // The size stays that of the frame, 30 points, although rounding outward gave 61 pixels
    // instead of 60.
    EXPECT_EQ(images.at(22).size, (base::Size{30, 24}));
    EXPECT_EQ(images.at(22).bitmap->width, 61) << "2080.5 to 2140.5 rounded outward";
    // The menu bar grey is keyed away: the corners are transparent, the glyph opaque white.
    const auto& bm = *images.at(21).bitmap;
    // Byte 3 of row 0 is the alpha of the top left corner. Row 24, column 28 is the middle of the
    // 56 by 48 image, well inside the glyph.
    EXPECT_EQ(bm.row(0)[3], 0);
    EXPECT_EQ(bm.row(24)[4 * 28 + 3], 255);
    EXPECT_EQ(bm.row(24)[4 * 28], 255);

    // One strip of the whole width, as tall as the notch's inset (32 points here).
    auto configs = p.system->capture.configurations();
    // One request serves all six items. At scale 2 the strip of 1512 by 32 points becomes 3024 by
    // 64 pixels.
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].sourceRect, (base::Rect{0, 0, 1512, 32}));
    EXPECT_EQ(configs[0].width, 3024);
    EXPECT_EQ(configs[0].height, 64);
    EXPECT_TRUE(configs[0].ignoreShadowsDisplay);
}

TEST(CaptureModern, WithoutStripTheDiskStillGivesKnownItems) {
    CaptureProcess p;
    auto a = item(21, {1000, 6, 28, 24}, "com.example.a");
    auto b = item(22, {1040, 6, 30, 24}, "com.example.b");
    // Only a has a glyph. The cut-out of b is bare menu bar, which keying makes fully transparent,
    // so b gets neither an image nor a file and stays unknown in both cases below.
    p.system->capture.glyphs = {a.frame};
    {
        ItemCapturer before = modern();
        EXPECT_EQ(p.run(before.capture({a, b})).size(), 1u);
    }
    struct Case { const char* what; bool serviceFails; bool barShown; };
    const Case cases[] = {
        {"the capture service fails", true, true},
        {"the menu bar is not shown", false, false},
    };
    for (const auto& c : cases) {
        // The cases share one process, so the flag is set on each round; otherwise the failure of
        // the first case would carry over into the second.
        p.system->capture.fails = c.serviceFails;
        ItemCapturer capturer = modern(c.barShown);
        // The disk key does not depend on the frame, so the narrower item still finds its file.
        // The width of 26 in the result shows that the image takes the item's present size.
        a.frame.size.width = 26;  // the item is a little narrower now
        auto images = p.run(capturer.capture({a, b}));
        ASSERT_EQ(images.size(), 1u) << c.what;
        EXPECT_EQ(images.at(21).size, (base::Size{26, 24})) << c.what;
    }
}

TEST(CaptureModern, NoScreenCapturesNothing) {
    CaptureProcess p;
    auto a = item(21, {1000, 6, 28, 24}, "com.example.a");
    p.system->capture.glyphs = {a.frame};
    p.system->display.attached = false;
    ItemCapturer capturer = modern();
    EXPECT_TRUE(p.run(capturer.capture({a})).empty());
    // Not even the list of windows is asked for when there is no screen.
    EXPECT_EQ(p.system->capture.requests(), 0);
}

// An icon file is written when its pixels are new, and left alone when a capture finds the
// same pixels again: the file keeps its inode and time stamp.
TEST(CaptureClassic, UnchangedPixelsAreNotWrittenAgain) {
    namespace fs = std::filesystem;
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    addWindow(*p.system, a, glyph(56, 48));
    ItemCapturer capturer = classic();
    p.run(capturer.capture({a}));
    const std::string file = iconFile(p.system->caches, a);
    ASSERT_TRUE(fs::exists(file));
    // An old time stamp on the file: a rewrite would make it new.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old);
    struct Case {
        const char* what;
        std::uint8_t grey;  // of the glyph the window draws
        bool written;
    };
    // The case that writes has to stay last. The time stamp is set back once, before the loop, so
    // after a write every later case would look written too.
    const Case cases[] = {
        {"the same pixels", 255, false},
        {"the same pixels again", 255, false},
        {"a new glyph", 128, true},
    };
    for (const auto& c : cases) {
        p.system->capture.windowImages[11] = glyph(56, 48, c.grey);
        p.run(capturer.capture({a}));
        EXPECT_EQ(fs::last_write_time(file) != old, c.written) << c.what;
    }
}

// A capture with the pixels the capturer kept hands back the kept picture itself, so that
// whoever compares the images afterwards need not read the pixels again; new pixels are new.
TEST(CaptureClassic, AnUnchangedPictureIsTheKeptOne) {
    CaptureProcess p;
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    addWindow(*p.system, a, glyph(56, 48));
    ItemCapturer capturer = classic();
    auto first = p.run(capturer.capture({a})).at(11).bitmap;
    auto again = p.run(capturer.capture({a})).at(11).bitmap;
    EXPECT_EQ(again, first) << "the same picture object";
    p.system->capture.windowImages[11] = glyph(56, 48, 128);
    auto changed = p.run(capturer.capture({a})).at(11).bitmap;
    EXPECT_NE(changed, first);
    EXPECT_EQ(*changed, glyph(56, 48, 128));
}

// What may lie in the cache folder in place of an image: each is skipped as a missing file
// is, with no image; an image larger than any item is refused before its pixels are read.
TEST(CaptureClassic, CacheFilesThatAreNotOurImagesAreSkipped) {
    namespace fs = std::filesystem;
    struct Case { const char* what; std::function<void(const std::string&)> place; bool found; };
    const Case cases[] = {
        {"one of our images", [](const std::string& f) { ASSERT_TRUE(base::savePNG(f, glyph(56, 48)).ok()); }, true},
        {"a folder", [](const std::string& f) { fs::create_directories(f); }, false},
        {"a link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, false},
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"an image wider than any item", [](const std::string& f) { ASSERT_TRUE(base::savePNG(f, glyph(4000, 48)).ok()); }, false},
        {"an image of more than 4 MB", [](const std::string& f) { ASSERT_TRUE(base::savePNG(f, glyph(2000, 600)).ok()); }, false},
    };
    for (const auto& c : cases) {
        CaptureProcess p;
        auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
        addWindow(*p.system, a, base::Bitmap::rgba(56, 48));  // draws nothing: the disk must help
        std::string file = iconFile(p.system->caches, a);
        fs::create_directories(fs::path(file).parent_path());
        c.place(file);
        ItemCapturer capturer = classic();
        auto images = p.run(capturer.capture({a}));
        EXPECT_EQ(images.count(11), c.found ? 1u : 0u) << c.what;
    }
}

// Every key the cache makes is a file name, up to the longest one: the file is written, and
// no temporary file is left beside it.
TEST(CaptureClassic, ImagesWithTheLongestKeysAreWritten) {
    namespace fs = std::filesystem;
    // With ".png" the longest key makes a name of 255 characters, the usual limit for one file
    // name. A temporary name formed by adding to the full name would no longer fit at the upper
    // lengths, while 200 leaves ample room.
    for (std::size_t keyLength : {200u, 245u, 248u, 251u}) {
        CaptureProcess p;
        const std::string suffix = "_ax0";
        auto a = item(11, {1000, 0, 28, 24}, std::string(keyLength - suffix.size(), 'k'));
        // Makes sure that the key was not shortened, since the test would then no longer reach the
        // length it is about.
        ASSERT_EQ(ItemCapturer::diskKey(a)->size(), keyLength);
        addWindow(*p.system, a, glyph(56, 48));
        ItemCapturer capturer = classic();
        p.run(capturer.capture({a}));
        std::string file = iconFile(p.system->caches, a);
        EXPECT_TRUE(fs::is_regular_file(file)) << keyLength << " characters";
        std::size_t entries = 0;
        // Counts entries of every kind in a folder that was new for this length, so the icon must
        // be the only one.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(file).parent_path())) ++entries;
        EXPECT_EQ(entries, 1u) << keyLength << " characters: a temporary file was left";
    }
}

// The icon cache keeps what was used lately: the first disk work of a process removes the
// images unused for 30 days and keeps, of the rest, the 2,000 used last. An old image read now
// for an item counts as used; a file that is no cached image is left alone.
TEST(CaptureClassic, TheIconCacheKeepsOnlyWhatWasUsedLately) {
    namespace fs = std::filesystem;
    using std::chrono::hours;
    using std::chrono::minutes;
    CaptureProcess p;
    const fs::path icons = fs::path(p.system->caches) / "Kestrune/icons";
    fs::create_directories(icons);
    const auto now = fs::file_time_type::clock::now();
    auto place = [&](const fs::path& file, fs::file_time_type::duration age) {
        std::ofstream(file) << "x";
        fs::last_write_time(file, now - age);
    };
    for (int i = 0; i < 2005; ++i) place(icons / ("recent-" + std::to_string(i) + ".png"), minutes(i + 1));
    place(icons / "unused-31-days.png", hours(24 * 31));
    place(icons / "notes.txt", hours(24 * 400));
    auto a = item(11, {1000, 0, 28, 24}, "com.example.a");
    auto b = item(12, {1040, 0, 28, 24}, "com.example.b");
    addWindow(*p.system, a, glyph(56, 48));
    addWindow(*p.system, b, base::Bitmap::rgba(56, 48));  // blank now: its stored image serves
    const fs::path stored = iconFile(p.system->caches, b);
    auto png = base::encodePNG(glyph(56, 48));
    std::ofstream(stored, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    fs::last_write_time(stored, now - hours(24 * 45));

    ItemCapturer capturer = classic();
    auto images = p.run(capturer.capture({a, b}));
    EXPECT_EQ(images.count(12), 1u) << "the old image was read";
    std::size_t imagesLeft = 0;
    for (const auto& entry : fs::directory_iterator(icons)) imagesLeft += entry.path().extension() == ".png";
    // 2,005 recent files, a's new one and b's used one: the seven used longest ago go.
    EXPECT_EQ(imagesLeft, 2000u);
    EXPECT_FALSE(fs::exists(icons / "unused-31-days.png"));
    EXPECT_FALSE(fs::exists(icons / "recent-2004.png"));
    EXPECT_FALSE(fs::exists(icons / "recent-1998.png"));
    EXPECT_TRUE(fs::exists(icons / "recent-1997.png"));
    EXPECT_TRUE(fs::exists(iconFile(p.system->caches, a)));
    EXPECT_TRUE(fs::exists(stored)) << "used now, so kept";
    EXPECT_TRUE(fs::exists(icons / "notes.txt"));

    // Once per process: what grows old later stays until the next launch.
    place(icons / "unused-32-days.png", hours(24 * 32));
    p.system->capture.windowImages[11] = glyph(56, 48, 100);
    p.run(capturer.capture({a, b}));
    EXPECT_TRUE(fs::exists(icons / "unused-32-days.png"));
}
