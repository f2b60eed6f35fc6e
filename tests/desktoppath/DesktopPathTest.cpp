// The desktop path on a fake tray host that feeds sni::Item values, under an overflow model in
// a guest process of the virtual Mac (its platform answers the screens and the clock).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "desktoppath/DesktopPath.h"
#include "overflow/OverflowModel.h"
#include "picker/Activator.h"
#include "runtime/Runtime.h"
#include "settings/SettingsStore.h"
#include "support/VirtualMacFixture.h"

using kestrune::DesktopPath;
using kestrune::MenuBarItem;
using testing_support::scenarioNamed;
using testing_support::VirtualMacFixture;
namespace fs = std::filesystem;

namespace {

sni::Item trayItem(std::string key, std::string id, std::string title = "", pid_t pid = 0) {
    sni::Item item;
    item.key = std::move(key);
    item.id = std::move(id);
    item.title = std::move(title);
    item.pid = pid;
    return item;
}

// The tray host as the path sees it, fed by the test; its changes reach the listeners at once.
struct FakeTray : kestrune::TrayItems {
    std::vector<sni::Item> shown;
    bool otherHost = true;
    mutable int reads = 0;
    int refreshes = 0;
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t next = 1;
    std::vector<std::string> activated, menusAsked;
    sni::MenuEntry menuToGive;

    std::vector<sni::Item> items() const override {
        ++reads;
        return shown;
    }
    bool otherHostExists() const override { return otherHost; }
    std::uint64_t addListener(Listener l) override {
        listeners.emplace(next, std::move(l));
        return next++;
    }
    void removeListener(std::uint64_t token) override { listeners.erase(token); }
    void refresh() override { ++refreshes; }
    void activate(const std::string& key, int, int) override { activated.push_back(key); }
    void menu(const std::string& key, MenuDone done) override {
        menusAsked.push_back(key);
        runtime::mainLoop().post([done, menu = menuToGive] { done(menu); });
    }
    void change() {
        auto now = listeners;
        for (auto& [token, l] : now) l();
    }
};

// A folder of fake processes and desktop entries, removed at the end.
struct Files {
    fs::path root = fs::temp_directory_path() / ("kestrune-desktoppath-" + std::to_string(::getpid()));
    Files() {
        fs::remove_all(root);
        fs::create_directories(root / "proc");
        fs::create_directories(root / "apps" / "vendor");
        fs::create_directories(root / "apps2");
    }
    ~Files() { fs::remove_all(root); }
    void process(pid_t pid, const std::string& exe, const std::vector<std::string>& args = {}) {
        fs::path dir = root / "proc" / std::to_string(pid);
        fs::create_directories(dir);
        fs::create_symlink(exe, dir / "exe");
        std::string cmdline;
        for (const auto& a : args) cmdline += a + std::string(1, '\0');
        std::ofstream(dir / "cmdline") << cmdline;
    }
    void entry(const std::string& relative, const std::string& text) { std::ofstream(root / relative) << text; }
    kestrune::AppNames::Options names() const {
        return {(root / "proc").string(), {(root / "apps").string(), (root / "apps2").string()}};
    }
};

// The path on `system`; on none for the tests of names, texts and places, which reach no system.
struct Desktop {
    explicit Desktop(std::shared_ptr<platform::System> system = nullptr) : system(std::move(system)) {}
    std::shared_ptr<platform::System> system;
    Files files;
    FakeTray tray;
    std::vector<std::pair<std::string, int>> themeAsked;  // name, pixels
    std::vector<std::pair<std::string, std::size_t>> menusShown;  // key, entries
    std::vector<base::Point> menuPoints;                          // where each was shown
    std::optional<std::string> heldShortcut;                      // as Kestrune holds it
    std::shared_ptr<DesktopPath> pathHeld = std::make_shared<DesktopPath>(
        system, DesktopPath::Options{
                    tray,
                    [this](const std::string& name, int pixels, int, const std::string&) {
                        themeAsked.emplace_back(name, pixels);
                        return base::Expected<base::Bitmap>(base::Bitmap::rgba(pixels * 2, pixels * 2));
                    },
                    [this](const std::string& key, sni::MenuEntry root, base::Point at) {
                        menusShown.emplace_back(key, root.children.size());
                        menuPoints.push_back(at);
                    },
                    files.names(),
                    [this] { return heldShortcut; }});
    DesktopPath& path = *pathHeld;
};

// A guest process of the virtual Mac, current on this thread; its platform grants Screen
// Recording where `granted` (as the desktop's does).
struct InGuest {
    static vmac::Scenario scenario(bool granted) {
        auto s = scenarioNamed("default");
        s.screenRecording = granted;
        return s;
    }
    explicit InGuest(bool granted = false) : mac(scenario(granted), [] { return 0; }) {}
    VirtualMacFixture mac;
    runtime::Context::Scope scope = mac.inGuest();
};

// The model of a guest process, on the desktop path on the guest's system.
struct DesktopModel : InGuest, Desktop {
    std::shared_ptr<kestrune::OverflowModel> model =
        std::make_shared<kestrune::OverflowModel>(mac.guest()->system(), kestrune::SettingsStore::shared(), pathHeld);
    explicit DesktopModel(bool granted = false) : InGuest(granted), Desktop(mac.guest()->context()->sharedSystem()) {
        model->startWarming();
    }
    ~DesktopModel() { model.reset(); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& item : model->items.get()) out.push_back(item.displayName());
        return out;
    }
};

runtime::Task<> photographInto(const DesktopPath& path, kestrune::ItemCamera& camera, std::vector<MenuBarItem> items,
                               std::optional<kestrune::ItemCamera::Images>& into) {
    into = co_await path.photograph(camera, std::move(items));
}

}  // namespace

TEST(DesktopPathNaming, TheApplicationsOwnNameFirstThenTitleThenId) {
    struct Case {
        const char* what;
        sni::Item item;
        std::string name;
    };
    Desktop d;
    d.files.process(8312, "/usr/bin/copyq");
    d.files.entry("apps/com.github.hluk.copyq.desktop",
                  "[Desktop Entry]\nType=Application\nName=CopyQ\nName[de]=CopyQ DE\nExec=copyq %U\n");
    d.files.process(201, "/usr/bin/zed-bin");
    d.files.entry("apps/editor.desktop", "[Desktop Entry]\nName=Zed Editor\nExec=zed-bin --new\n");
    d.files.process(200, "/opt/thing/bin/thing");
    d.files.entry("apps/thing.desktop", "[Desktop Entry]\nName=Thing App\nExec=env FOO=1 \"/opt/thing/bin/thing\" --x\n");
    d.files.process(300, "/usr/bin/python3.11", {"/usr/bin/python3", "-u", "/usr/share/tool/tool.py"});
    d.files.entry("apps/vendor/tool.desktop", "[Desktop Entry]\nName=Tool\nExec=python3 /usr/share/tool/tool.py\n");
    d.files.entry("apps/zap.desktop", "[Desktop Entry]\nName=Zapper\nExec=zap-launcher\nStartupWMClass=zapper\n");
    d.files.entry("apps/org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\nExec=notes-bin\n");
    d.files.process(400, "/usr/bin/old");
    d.files.entry("apps/old.desktop", "[Desktop Entry]\nName=Old\nExec=old\nHidden=true\n");
    d.files.process(500, "/usr/bin/linky");
    d.files.entry("apps/linky.desktop", "[Desktop Entry]\nType=Link\nName=Linky\nExec=linky\n");
    d.files.process(600, "/usr/bin/twice");
    d.files.entry("apps2/twice.desktop", "[Desktop Entry]\nName=Second Twice\nExec=twice\n");
    d.files.entry("apps/twice.desktop", "[Desktop Entry]\nName=First Twice\nExec=twice\n");
    d.files.process(700, "/usr/bin/python3", {"python3", "/home/u/indicator.py"});
    const Case cases[] = {
        {"by the program the process runs", trayItem("k1", "copyq", "copyq", 8312), "CopyQ"},
        {"only the program tells", trayItem("k0", "zed", "zed", 201), "Zed Editor"},
        {"Exec behind env, quoted, with a folder", trayItem("k2", "thing", "", 200), "Thing App"},
        {"an interpreter's script, entry in a vendor folder", trayItem("k3", "tool", "", 300), "Tool"},
        {"the window class the entry announces, no process", trayItem("k4", "Zapper", "", 0), "Zapper"},
        {"the entry's id ends with the item's Id", trayItem("k5", "notes", "", 0), "Notes"},
        {"a hidden entry names nothing", trayItem("k6", "old", "Old Title", 400), "Old Title"},
        {"a link entry names nothing", trayItem("k7", "linky", "", 500), "linky"},
        {"the first folder's entry wins", trayItem("k8", "twice", "", 600), "First Twice"},
        {"a script without entry: the title", trayItem("k9", "indicator", "Weather Now", 700), "Weather Now"},
        {"nothing but the Id", trayItem("k10", "org.kde.StatusNotifierItem-8312-1", "", 0),
         "org.kde.StatusNotifierItem-8312-1"},
        {"a process that is gone: the title", trayItem("k11", "x", "Gone", 999999), "Gone"},
    };
    for (const auto& c : cases) {
        d.tray.shown = {c.item};
        auto items = d.path.currentItems();
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].displayName(), c.name) << c.what;
    }
}

TEST(DesktopPathNaming, ExecAndEntriesAreReadWithinBounds) {
    auto entry = kestrune::parseDesktopEntry("e", "[Other]\nName=Wrong\n[Desktop Entry]\nName=Right\nExec=a %f\nTryExec=b\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Right");
    EXPECT_EQ(entry->programs, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(kestrune::parseDesktopEntry("e", "Name=No group\n"));
    EXPECT_FALSE(kestrune::parseDesktopEntry("e", "[Desktop Entry]\nExec=nameless\n"));

    // An entry file larger than any real one is left unread rather than read without end.
    Desktop d;
    d.files.process(42, "/usr/bin/huge");
    d.files.entry("apps/huge.desktop", "[Desktop Entry]\nName=Huge\nExec=huge\n" + std::string(200 * 1024, '#'));
    d.tray.shown = {trayItem("k", "huge-id", "Huge Title", 42)};
    EXPECT_EQ(d.path.currentItems().at(0).displayName(), "Huge Title");
}

TEST(DesktopPathWhere, HiddenAndWhereTextsSayWhatIsTrue) {
    using Status = sni::Item::Status;
    struct Case {
        const char* what;
        bool otherHost;
        Status status;
        bool responding;
        bool hidden;
        std::string name, phrase;
    };
    const Case cases[] = {
        {"a tray shows it", true, Status::active, true, false, "panel", ""},
        {"the tray keeps it in its pop-up", true, Status::passive, true, true, "tray pop-up",
         "in the tray's pop-up (passive)"},
        {"shown, needs attention", true, Status::needsAttention, true, false, "needs attention", "needs attention"},
        {"no tray but Kestrune", false, Status::active, true, true, "no panel", "no panel shows it"},
        {"no tray, passive", false, Status::passive, true, true, "no panel", "no panel shows it"},
        {"no tray, needs attention", false, Status::needsAttention, true, true, "needs attention",
         "needs attention, no panel shows it"},
        {"hung owner, shown", true, Status::active, false, false, "not responding", "isn't responding"},
        {"hung owner, no tray", false, Status::active, false, true, "not responding",
         "isn't responding, no panel shows it"},
    };
    for (const auto& c : cases) {
        Desktop d;
        auto item = trayItem("key", "app", "App");
        item.status = c.status;
        item.responding = c.responding;
        d.tray.shown = {item};
        d.tray.otherHost = c.otherHost;
        auto items = d.path.currentItems();
        auto where = d.path.whereabouts(items);
        ASSERT_EQ(where.size(), 1u) << c.what;
        EXPECT_EQ(where[0].hidden, c.hidden) << c.what;
        EXPECT_EQ(!items[0].isOnScreen, c.hidden) << c.what << ": only hidden items list with onlyHiddenItems";
        EXPECT_EQ(where[0].name, c.name) << c.what;
        EXPECT_EQ(where[0].phrase, c.phrase) << c.what;
    }
}

TEST(DesktopPathTracking, ItemsKeepTheirIdentityAcrossUpdatesAndVanishWhenUnregistered) {
    DesktopModel d;
    d.tray.shown = {trayItem(":1.5/StatusNotifierItem", "a", "Alpha"), trayItem(":1.6/StatusNotifierItem", "b", "Beta")};
    d.tray.change();
    ASSERT_EQ(d.names(), (std::vector<std::string>{"Alpha", "Beta"}));
    auto idA = d.model->items.get()[0].windowID, idB = d.model->items.get()[1].windowID;
    EXPECT_NE(idA, idB);

    // Alpha renames itself, Beta leaves, Gamma comes: delivered at once, with no time passing.
    d.tray.shown = {trayItem(":1.5/StatusNotifierItem", "a", "Alpha Two"), trayItem(":1.7/StatusNotifierItem", "c", "Gamma")};
    d.tray.change();
    ASSERT_EQ(d.names(), (std::vector<std::string>{"Alpha Two", "Gamma"}));
    EXPECT_EQ(d.model->items.get()[0].windowID, idA);
    EXPECT_NE(d.model->items.get()[1].windowID, idB);

    // Beta back under its old key is the same item again.
    d.tray.shown.push_back(trayItem(":1.6/StatusNotifierItem", "b", "Beta"));
    d.tray.change();
    ASSERT_EQ(d.model->items.get().size(), 3u);
    EXPECT_EQ(d.model->items.get()[2].windowID, idB);
    EXPECT_EQ(d.path.keyOf(d.model->items.get()[2]), ":1.6/StatusNotifierItem");
}

TEST(DesktopPathTracking, NothingIsReadWhileNothingChanges) {
    DesktopModel d;
    d.tray.shown = {trayItem("k", "a", "Alpha")};
    d.mac.wait(1);  // the first sweep
    d.tray.change();
    int reads = d.tray.reads;
    d.mac.wait(60);
    EXPECT_EQ(d.tray.reads, reads) << "no timer reads the tray";
    EXPECT_EQ(d.tray.refreshes, 0) << "nor asks it to read the items again";
    d.tray.change();
    EXPECT_EQ(d.tray.reads, reads + 1);
}

TEST(DesktopPathPress, AnItemWithAMenuShowsItAndOneWithoutIsActivated) {
    DesktopModel d;
    auto withMenu = trayItem("menu-key", "m", "Menu");
    withMenu.menuPath = "/MenuBar";
    auto asMenu = trayItem("is-menu-key", "i", "IsMenu");
    asMenu.itemIsMenu = true;
    d.tray.shown = {withMenu, asMenu, trayItem("plain-key", "p", "Plain")};
    d.tray.menuToGive.children.resize(3);
    d.tray.change();
    for (const auto& item : d.model->items.get()) kestrune::Activator::press(d.path, item);
    d.mac.wait(1);
    EXPECT_EQ(d.tray.menusAsked, (std::vector<std::string>{"menu-key", "is-menu-key"}));
    EXPECT_EQ(d.menusShown, (std::vector<std::pair<std::string, std::size_t>>{{"menu-key", 3}, {"is-menu-key", 3}}));
    EXPECT_EQ(d.tray.activated, (std::vector<std::string>{"plain-key"}));

    // Picked from a cell of the picker (by a click or by Return, wherever the pointer is), the
    // menu opens under the cell, as a tray opens it under its icon.
    base::Rect cell(300, 540, 64, 52);
    kestrune::Activator::press(d.path, d.model->items.get()[0], {}, cell);
    d.mac.wait(1);
    ASSERT_EQ(d.menuPoints.size(), 3u);
    EXPECT_EQ(d.menuPoints.back().x, 300);
    EXPECT_EQ(d.menuPoints.back().y, 540);

    // An item the tray no longer has: nothing is called, and the caller hears of it.
    MenuBarItem stranger;
    stranger.windowID = 9999;
    stranger.owner = kestrune::ItemOwner{};
    int missed = 0;
    kestrune::Activator::press(d.path, stranger, [&missed] { ++missed; });
    d.mac.wait(1);
    EXPECT_EQ(missed, 1);
    EXPECT_EQ(d.tray.activated.size(), 1u);
}

TEST(DesktopPathPictures, ThemeIconFirstThenThePixmapNearestTheCell) {
    DesktopModel d;
    auto themed = trayItem("themed", "t", "Themed");
    themed.iconName = "weather-clear";
    auto pixmapped = trayItem("pixmapped", "p", "Pixmapped");
    for (int side : {16, 48, 64}) {
        sni::Pixmap p;
        p.width = p.height = side;
        p.argb.assign(static_cast<std::size_t>(side * side * 4), 0x80);
        pixmapped.iconPixmap.push_back(p);
    }
    auto bare = trayItem("bare", "b", "Bare");
    d.tray.shown = {themed, pixmapped, bare};
    d.tray.change();
    auto items = d.model->items.get();

    struct NoCamera : kestrune::ItemCamera {
        runtime::Task<std::optional<Images>> eachWindow(std::vector<MenuBarItem>) override { co_return std::nullopt; }
        runtime::Task<std::optional<Images>> strip(std::vector<MenuBarItem>) override { co_return std::nullopt; }
    } camera;
    std::optional<kestrune::ItemCamera::Images> images;
    auto task = runtime::spawn(photographInto(d.path, camera, items, images));
    d.mac.wait(1);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u) << "an item with neither has no picture";
    const auto& theme = images->at(items[0].windowID);
    EXPECT_EQ(theme.size, base::Size(DesktopPath::kIconSide, DesktopPath::kIconSide));
    EXPECT_EQ(d.themeAsked, (std::vector<std::pair<std::string, int>>{{"weather-clear", 24}}));
    // The main screen's scale is 2: 48 pixels, the pixmap of exactly that size.
    ASSERT_TRUE(images->at(items[1].windowID).bitmap);
    EXPECT_EQ(images->at(items[1].windowID).bitmap->width, 48);

    // Drawn again only when what it is drawn from changes.
    images.reset();
    auto again = runtime::spawn(photographInto(d.path, camera, items, images));
    d.mac.wait(1);
    EXPECT_EQ(d.themeAsked.size(), 1u);
}

// The pictures are drawn on the pool; the path may go while they are (the model dropped, the
// desktop ending): here the last holder lets go of it during the theme lookup. The drawing must
// not touch the path then, and still gives its pictures.
TEST(DesktopPathPictures, DrawingOutlivesThePath) {
    InGuest g;
    Files files;
    FakeTray tray;
    auto holder = std::make_shared<std::shared_ptr<DesktopPath>>();
    auto themeIcon = [holder](const std::string&, int pixels, int, const std::string&) {
        holder->reset();
        return base::Expected<base::Bitmap>(base::Bitmap::rgba(pixels, pixels));
    };
    *holder = std::make_shared<DesktopPath>(g.mac.guest()->context()->sharedSystem(),
                                            DesktopPath::Options{tray, themeIcon, {}, files.names(), {}});
    auto themed = trayItem("themed", "t", "Themed");
    themed.iconName = "weather-clear";
    tray.shown = {themed};
    auto items = (*holder)->currentItems();
    ASSERT_EQ(items.size(), 1u);

    struct NoCamera : kestrune::ItemCamera {
        runtime::Task<std::optional<Images>> eachWindow(std::vector<MenuBarItem>) override { co_return std::nullopt; }
        runtime::Task<std::optional<Images>> strip(std::vector<MenuBarItem>) override { co_return std::nullopt; }
    } camera;
    std::optional<kestrune::ItemCamera::Images> images;
    auto task = runtime::spawn(photographInto(**holder, camera, items, images));
    g.mac.wait(1);
    EXPECT_FALSE(*holder) << "the path went during the drawing";
    ASSERT_TRUE(images) << "the drawing's pictures arrive after the path is gone";
    EXPECT_EQ(images->size(), 1u);
}

// The items bring their own pictures: nothing is captured, so the live-icons setting (which the
// desktop's settings window does not offer) cannot leave the picker with the applications' icons.
TEST(DesktopPathPictures, ShownWithLiveIconsSwitchedOff) {
    DesktopModel d(/*granted=*/true);
    auto& store = kestrune::SettingsStore::shared();  // the guest's
    auto off = store.settings.get();
    off.liveIcons = false;
    store.settings = off;
    auto themed = trayItem("themed", "t", "Themed");
    themed.iconName = "weather-clear";
    d.tray.shown = {themed};
    d.tray.change();
    d.mac.wait(1);
    auto items = d.model->items.get();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(d.model->usesLiveIcons());
    EXPECT_TRUE(d.model->images.get().count(items[0].windowID));
}

TEST(DesktopPathArranging, TheTrayOwnsItsOrder) {
    Desktop d;
    EXPECT_FALSE(d.path.offersArranging());
}

// Where a tray shows items it shows Kestrune's own, so there is nothing to tell; where none does,
// the hint says how to reach the picker, in the desktop's terms and not the Mac's: the key
// Kestrune holds, or, where it holds none, the command to bind to one.
TEST(DesktopPathHint, TheOwnIconHintOnlyWhereNoPanelShowsIt) {
    struct Case {
        const char* what;
        bool otherHost;
        std::optional<std::string> held;
        const char* says;  // nothing: no hint
    };
    const Case cases[] = {
        {"a tray", true, "Ctrl+Alt+Super+T", nullptr},
        {"no tray, the key held", false, "Ctrl+Alt+Super+T", "Press Ctrl+Alt+Super+T to open the picker"},
        {"no tray, no key held", false, std::nullopt, "or bind that command to a shortcut"},
    };
    for (const auto& c : cases) {
        Desktop d;
        d.tray.otherHost = c.otherHost;
        d.heldShortcut = c.held;
        auto hint = d.path.hiddenIconHint(MenuBarItem{});
        ASSERT_EQ(hint.has_value(), c.says != nullptr) << c.what;
        if (!hint) continue;
        EXPECT_NE(hint->informative.find(c.says), std::string::npos) << c.what << ": " << hint->informative;
        EXPECT_NE(hint->informative.find("kestrune desktop --toggle"), std::string::npos) << c.what;
        EXPECT_EQ(hint->informative.find("macOS"), std::string::npos) << c.what;
        EXPECT_EQ(hint->informative.find("\u2318"), std::string::npos) << c.what;
    }
}
