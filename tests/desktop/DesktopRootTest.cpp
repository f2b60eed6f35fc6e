#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "base/File.h"
#include "desktop/DesktopSystem.h"
#include "desktoppath/DesktopPath.h"
#include "picker/OverflowPanel.h"
#include "picker/StatusBarController.h"
#include "runtime/Runtime.h"
#include "ui/HostingView.h"

namespace fs = std::filesystem;

namespace {

// A tray with a panel of its own and no items.
struct QuietTray : kestrune::TrayItems {
    std::vector<sni::Item> items() const override { return {}; }
    bool otherHostExists() const override { return true; }
    std::uint64_t addListener(Listener) override { return 1; }
    void removeListener(std::uint64_t) override {}
    void refresh() override {}
    void activate(const std::string&, int, int) override {}
    void menu(const std::string&, MenuDone) override {}
};

// A tray whose one item no panel shows.
struct OneItemTray : QuietTray {
    std::vector<sni::Item> items() const override {
        sni::Item item;
        item.key = ":1.7/StatusNotifierItem";
        item.id = "sync-tool";
        item.title = "Sync Tool";
        return {item};
    }
    bool otherHostExists() const override { return false; }
};

// Kestrune's own root on the desktop platform, on SDL's dummy display (no X server), in
// real time; its folders in a fresh home. On the Mac's path, or on the desktop's over `tray`.
struct DesktopKestrune {
    fs::path home = fs::temp_directory_path() / ("kestrune-root-" + std::to_string(::getpid()));
    runtime::Runtime rt{runtime::Clock::Mode::real};
    std::shared_ptr<desktop::DesktopSystem> system;
    std::shared_ptr<platform::Process> process;
    std::optional<runtime::Context::Scope> scope;

    std::shared_ptr<kestrune::DesktopPath> desktopPath;

    explicit DesktopKestrune(const std::string& executable = "/usr/bin/kestrune",
                             kestrune::TrayItems* tray = nullptr) {
        fs::remove_all(home);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        auto folders = desktop::XdgFolders::from([this](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME") return home.string();
            return std::nullopt;
        });
        EXPECT_TRUE(folders.make().ok());
        system = std::make_shared<desktop::DesktopSystem>(folders, executable);
        process = std::make_shared<platform::Process>(rt, "Kestrune", system);
        scope.emplace(process);
        opened = system->kit().open().ok();
        // These tests run Kestrune's root on the Mac's path, which counts its own item as hidden
        // behind the app menus of a screen with no menu bar and would ask about it in a modal
        // alert; the desktop's own path decides that for itself.
        system->userDefaults().set("Kestrune.hintedHiddenIcon", true);
        if (tray) {
            desktopPath =
                std::make_shared<kestrune::DesktopPath>(system, kestrune::DesktopPath::Options{*tray, {}, {}, {}, {}});
            kestrune::applicationMainOn(desktopPath);
        } else {
            kestrune::applicationMain();
        }
        rt.loop.runFor(runtime::seconds(1));
    }
    ~DesktopKestrune() {
        process->terminate();
        process->clearLocals();
        scope.reset();
        fs::remove_all(home);
    }
    // The root the program made, as the kit keeps its delegate.
    kestrune::AppDelegate* root() { return dynamic_cast<kestrune::AppDelegate*>(system->kit().delegate()); }
    void push(SDL_Event e) {
        SDL_PushEvent(&e);
        system->kit().pump();
        rt.loop.runFor(runtime::seconds(0.2));
    }
    bool opened = false;
};

}  // namespace

TEST(DesktopRoot, PickerHangsAtTheTopRightAndClosesOnEscapeAndOnAClickElsewhere) {
    DesktopKestrune k;
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root && root->statusBar && root->panel);
    auto& kit = k.system->kit();
    auto screen = kit.screens().at(0);

    for (const char* closing : {"Escape", "a click elsewhere"}) {
        root->statusBar->togglePanel();
        k.rt.loop.runFor(runtime::seconds(0.2));
        auto shown = kit.visibleWindows();
        ASSERT_EQ(shown.size(), 1u) << closing;
        auto frame = shown[0]->frame();
        EXPECT_NEAR(frame.maxX(), screen.visibleFrame.maxX() - 6, 1) << closing;
        EXPECT_NEAR(frame.maxY(), screen.visibleFrame.maxY() - 7, 1) << closing;
        EXPECT_TRUE(shown[0]->isKeyWindow());
        auto picture = kit.composeShownWindows();
        EXPECT_EQ(picture.width, int(frame.width()));

        if (std::string(closing) == "Escape") {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = shown[0]->sdlID();
            e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
            e.key.keysym.sym = SDLK_ESCAPE;
            k.push(e);
        } else {
            // A press the X server reports elsewhere on the screen: the dummy display's pointer
            // rests at its top left, away from the picker.
            kit.clickedOutside(1);
            k.rt.loop.runFor(runtime::seconds(0.2));
        }
        EXPECT_TRUE(kit.visibleWindows().empty()) << closing;
        EXPECT_FALSE(root->panel->isVisible()) << closing;
    }
}

// Settings, the log and the login item land in the XDG folders, in the Mac's formats.
TEST(DesktopRoot, KeepsItsFilesInTheXdgFolders) {
    DesktopKestrune k;
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root);
    auto settings = root->store.settings.get();
    settings.onlyHiddenItems = !settings.onlyHiddenItems;
    root->store.settings = settings;
    k.rt.loop.runFor(runtime::seconds(1));
    const auto& f = k.system->folders();
    auto plist = base::readPlistFile(f.config + "/org.kestrune.Kestrune.plist");
    ASSERT_TRUE(plist.ok()) << plist.error();
    EXPECT_TRUE(plist->count("Kestrune.settings.v1"));
    std::ifstream log(f.state + "/kestrune.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find(" launch: bundle=/usr/bin/kestrune ax=true sr=true"), std::string::npos) << text.str();
}

// "Launch at Login" is offered on the desktop, in the status menu and in Settings, and turns the
// session's autostart entry on and off; the entry's Exec line runs this executable, quoted.
TEST(DesktopRoot, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    DesktopKestrune k("/opt/My Tools/kestrune");
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root && root->statusBar);
    auto bar = root->statusBar;
    fs::path entry = fs::path(k.system->folders().autostart) / "kestrune.desktop";
    EXPECT_FALSE(fs::exists(entry)) << "on by itself at the first start";

    bar->menuNeedsUpdate();
    EXPECT_TRUE(bar->loginItem->enabled);
    EXPECT_FALSE(bar->loginItem->checked);
    bar->openSettings();
    ASSERT_TRUE(root->settingsWindow);
    auto host = std::dynamic_pointer_cast<ui::HostingView>(root->settingsWindow->contentView());
    ASSERT_TRUE(host);
    host->update();
    std::optional<ui::InspectNode> toggle;
    for (auto& node : host->inspect())
        if (node.kind == "toggle" && node.text == "Launch at login") toggle = node;
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->enabled);
    root->settingsWindow->close();

    bar->toggleLogin();
    auto text = base::readRegularFile(entry.string(), 64 * 1024);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_NE(text->find("\nExec=\"/opt/My Tools/kestrune\" desktop\n"), std::string::npos) << *text;
    EXPECT_TRUE(bar->loginItem->checked);

    bar->toggleLogin();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(bar->loginItem->checked);
}

// A tray's click opens the picker under that click; the global shortcut (and --toggle, which
// presses it) then opens it where a shortcut does, at the top right of the pointer's screen.
TEST(DesktopRoot, TheShortcutOpensThePickerAtTheCornerAfterATrayClick) {
    DesktopKestrune k;
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root && root->statusBar && root->panel);
    auto& kit = k.system->kit();
    auto screen = kit.screens().at(0);
    auto pickerFrame = [&]() -> std::optional<base::Rect> {
        k.rt.loop.runFor(runtime::seconds(0.2));
        auto shown = kit.visibleWindows();
        if (shown.size() != 1) return std::nullopt;
        return shown[0]->frame();
    };

    base::Point trayClick{screen.frame.maxX() - 100, screen.frame.maxY() - 12};
    kit.statusItemClicked(platform::NSEventType::leftMouseUp, trayClick);
    auto underTheClick = pickerFrame();
    ASSERT_TRUE(underTheClick);
    EXPECT_NEAR(underTheClick->maxX(), trayClick.x + 1, 1);
    kit.statusItemClicked(platform::NSEventType::leftMouseUp, trayClick);
    ASSERT_FALSE(pickerFrame());

    root->statusBar->shortcutPressed();
    auto byShortcut = pickerFrame();
    ASSERT_TRUE(byShortcut);
    EXPECT_NEAR(byShortcut->maxX(), screen.visibleFrame.maxX() - 6, 1);
    EXPECT_NEAR(byShortcut->maxY(), screen.visibleFrame.maxY() - 7, 1);
}

// The settings window on the desktop path offers what the desktop has: the General tab alone
// (the tray owns the order, so no order editor or Layout tab), no Mac permissions, no switch
// for captured pictures (the items bring their own), and the shortcut in the desktop's words.
TEST(DesktopRoot, TheSettingsWindowOffersWhatTheDesktopHas) {
    QuietTray tray;
    DesktopKestrune k("/usr/bin/kestrune", &tray);
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root && root->statusBar);
    root->statusBar->openSettings();
    ASSERT_TRUE(root->settingsWindow);
    auto host = std::dynamic_pointer_cast<ui::HostingView>(root->settingsWindow->contentView());
    ASSERT_TRUE(host);
    host->update();
    std::vector<std::string> toggles, texts;
    for (auto& node : host->inspect()) {
        if (node.kind == "toggle") toggles.push_back(node.text);
        if (!node.text.empty()) texts.push_back(node.text);
    }
    EXPECT_EQ(toggles, (std::vector<std::string>{"Launch at login", "Only list hidden items (instead of every item)",
                                                 "Show names under icons",
                                                 "Global shortcut Ctrl+Alt+Super+T opens the picker"}));
    for (const char* absent : {"Menu Bar Order", "Layout", "Permissions", "Accessibility", "Screen Recording"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), absent), 0) << absent;
    for (const auto& text : texts) EXPECT_EQ(text.find("\u2318"), std::string::npos) << text;
}

// The pointer resting on a picker cell shows the cell's tooltip (its name and where the item is)
// in a window of its own below the pointer; moving on, or the picker closing, takes it away.
TEST(DesktopRoot, APointerRestingOnACellShowsItsTooltip) {
    OneItemTray tray;
    DesktopKestrune k("/usr/bin/kestrune", &tray);
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root && root->statusBar && root->panel);
    auto& kit = k.system->kit();
    root->statusBar->shortcutPressed();
    k.rt.loop.runFor(runtime::seconds(0.3));
    auto shown = kit.visibleWindows();
    ASSERT_EQ(shown.size(), 1u);
    auto picker = shown[0];
    std::optional<base::Rect> cell;
    for (auto& node : root->panel->host->inspect())
        if (node.kind == "text" && node.text == "Sync Tool") cell = node.frame;
    ASSERT_TRUE(cell);
    base::Point kitPoint{picker->frame().minX() + cell->midX(), picker->frame().maxY() - cell->midY()};

    kit.tooltips().pointerMoved(picker.get(), {cell->midX(), cell->midY()}, kitPoint);
    k.rt.loop.runFor(runtime::seconds(desktop::Tooltips::kDelaySeconds / 2));
    EXPECT_FALSE(kit.tooltips().shown()) << "before the pointer has rested";
    k.rt.loop.runFor(runtime::seconds(desktop::Tooltips::kDelaySeconds));
    EXPECT_EQ(kit.tooltips().shown(), std::optional<std::string>("Sync Tool \u2014 no panel shows it"));
    auto withTip = kit.visibleWindows();
    ASSERT_EQ(withTip.size(), 2u);
    EXPECT_LT(withTip[1]->frame().maxY(), kitPoint.y) << "below the pointer";
    EXPECT_FALSE(withTip[1]->isKeyWindow()) << "the picker keeps the keyboard";
    EXPECT_TRUE(picker->isKeyWindow());

    kit.tooltips().pointerMoved(picker.get(), {cell->midX() + 1, cell->midY()}, kitPoint);
    EXPECT_FALSE(kit.tooltips().shown()) << "moved on";
    k.rt.loop.runFor(runtime::seconds(desktop::Tooltips::kDelaySeconds * 1.5));
    EXPECT_TRUE(kit.tooltips().shown()) << "rested again";
    root->statusBar->shortcutPressed();
    k.rt.loop.runFor(runtime::seconds(0.2));
    EXPECT_FALSE(kit.tooltips().shown()) << "the picker closed";
    EXPECT_TRUE(kit.visibleWindows().empty());

    // The pointer's motion as SDL reports it: the place is the event's own, in its window
    // (SDL's global pointer is not read again for motion another client makes).
    root->statusBar->shortcutPressed();
    k.rt.loop.runFor(runtime::seconds(0.3));
    ASSERT_EQ(kit.visibleWindows().size(), 1u);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = picker->sdlID();
    e.motion.x = int(cell->midX());
    e.motion.y = int(cell->midY());
    k.push(e);
    k.rt.loop.runFor(runtime::seconds(desktop::Tooltips::kDelaySeconds * 1.5));
    EXPECT_EQ(kit.tooltips().shown(), std::optional<std::string>("Sync Tool \u2014 no panel shows it"));
}

// Where the picker and the About panel name what Kestrune reaches, the desktop has status items
// and trays, not a menu bar with a notch.
TEST(DesktopRoot, ThePickerAndAboutSpeakOfStatusItems) {
    QuietTray tray;
    DesktopKestrune k("/usr/bin/kestrune", &tray);
    ASSERT_TRUE(k.opened);
    auto* root = k.root();
    ASSERT_TRUE(root && root->statusBar && root->panel);
    auto& kit = k.system->kit();
    auto textsOf = [](ui::HostingView& host) {
        host.update();
        std::vector<std::string> texts;
        for (auto& node : host.inspect())
            if (node.kind == "text") texts.push_back(node.text);
        return texts;
    };

    root->statusBar->shortcutPressed();
    k.rt.loop.runFor(runtime::seconds(0.3));
    auto picker = textsOf(*root->panel->host);
    EXPECT_EQ(std::count(picker.begin(), picker.end(), "No application shows a status item."), 1);
    root->statusBar->shortcutPressed();

    root->statusBar->showAbout();
    k.rt.loop.runFor(runtime::seconds(0.2));
    auto shown = kit.visibleWindows();
    ASSERT_EQ(shown.size(), 1u);
    auto about = std::dynamic_pointer_cast<ui::HostingView>(shown[0]->contentView());
    ASSERT_TRUE(about);
    auto texts = textsOf(*about);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Reach every status item, tray or not."), 1);

    for (const auto& text : picker) EXPECT_EQ(text.find("menu bar"), std::string::npos) << text;
    for (const auto& text : texts) EXPECT_EQ(text.find("notch"), std::string::npos) << text;
}
