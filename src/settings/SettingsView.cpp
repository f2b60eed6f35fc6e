/*
 * Builds the settings window: its models, the view tree that shows them, and the keyboard
 * commands. What the menu bar path offers decides between a tabbed window of fixed size and the
 * general form alone at its own height. The views are rebuilt from the models and the store, which
 * the host observes, and controls write back to those same objects, so a change made anywhere
 * shows up here. State that changes outside the process, such as granted permissions, is polled by
 * a timer instead.
 */
#include "settings/SettingsView.h"

#include <algorithm>

#include "arrange/ArrangeView.h"
#include "settings/LayoutSettingsView.h"
#include "platform/System.h"
#include "platform/Events.h"
#include "runtime/Task.h"
#include "runtime/Time.h"
#include "ui/Scope.h"

namespace kestrune {

using namespace ui;

namespace {

constexpr double kPermissionSpacing = 8;
constexpr double kTitleDetailSpacing = 2;
// There is no resizable bit, so the user cannot drag the window away from the size that
// makeSettingsWindow gives it.
constexpr std::uint64_t kSettingsStyle = platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable |
                                         platform::NSWindowStyleMaskMiniaturizable;

bool axTrusted(platform::System& system) { return system.accessibility().isProcessTrusted(); }
bool srGranted(platform::System& system) { return system.screenCapture().preflightAccess(); }

// A toggle that writes the whole record back with its one field changed.
View pickerToggle(const std::string& label, const std::shared_ptr<SettingsStore>& store, bool Settings::*field) {
    return Toggle(label, store->settings.get().*field, [store, field](bool on) {
        // The record is read again at the moment of the click, not when the view was built, so
        // that switches changed in between are not written back with old values.
        Settings s = store->settings.get();
        s.*field = on;
        store->settings = s;
    });
}

}  // namespace

// The three answers are given by position and have to stay in the order of the struct's fields.
SettingsOffers SettingsOffers::of(const MenuBarPath& path) {
    return {path.offersArranging(), path.needsPermissions(), path.capturesPictures()};
}

View SettingsView::body() const {
    // General alone is as tall as it needs: the window takes its height (makeSettingsWindow).
    if (!offers.arranging) return GeneralSettingsView{offers}.body().frame(kSettingsWidth, std::nullopt, Alignment::top);
    // The binding's closures hold the shared selection and not `this`, so they do not depend on
    // how long this view value lives.
    auto selection = tabs;
    Binding<int> tab{[selection] { return static_cast<int>(selection->tab.get()); },
                     [selection](int t) { selection->tab = static_cast<SettingsTab>(t); }};
    // Each tab's tag is the number of its SettingsTab value, because the binding casts the chosen
    // tag straight back to the enum. A tab with any other tag would select a value that the rest
    // of the code does not know.
    return TabView(tab,
                   {
                       Tab{"General", "gearshape", static_cast<int>(SettingsTab::general), GeneralSettingsView{offers}.body()},
                       Tab{"Menu Bar Order", "arrow.left.arrow.right", static_cast<int>(SettingsTab::arrange),
                           ArrangeView{arrange}.body()},
                       Tab{"Layout", "rectangle.3.group", static_cast<int>(SettingsTab::layout),
                           LayoutSettingsView{profiles, spacing}.body()},
                   })
        .frame(kSettingsWidth, kSettingsHeight);
}

View GeneralSettingsView::body() const {
    // The offers are copied into the closure, which may run after this view value is gone.
    return Component([offers = offers](Scope& s) {
        auto store = s.environmentObject<SettingsStore>();
        auto services = s.environmentObject<AppServices>();
        auto system = s.environmentObject<platform::System>();
        auto ax = s.stateWith<bool>("axGranted", [system] { return axTrusted(*system); });
        auto sr = s.stateWith<bool>("srGranted", [system] { return srGranted(*system); });
        auto login = s.stateWith<bool>("launchAtLogin", [services] { return services->launchAtLoginEnabled(); });

        bool canChangeLogin = services->runsAsApplication();
        View loginToggle = Toggle("Launch at login", login.get(),
                                  [login, services, system](bool on) {
                                      // A change that fails is reported in an alert, and the code
                                      // still goes on to the line that reads the state back.
                                      if (auto changed = services->setLaunchAtLogin(on); !changed)
                                          system->application().runModal(
                                              platform::Alert::fromError(changed.error()));
                                      // The toggle takes the state the system reports and not the
                                      // one asked for, so after a failed change it falls back to
                                      // what is really in force.
                                      login.set(services->launchAtLoginEnabled());
                                  })
                               .disabled(!canChangeLogin)
                               .help(canChangeLogin ? std::string() : std::string(kNeedsApplicationBundleTip));

        std::vector<View> picker;
        // Without a store in the environment the Picker section stays empty, and the reset button
        // further down does nothing.
        if (store) {
            picker.push_back(
                pickerToggle("Only list hidden items (instead of every item)", store, &Settings::onlyHiddenItems));
            picker.push_back(pickerToggle("Show names under icons", store, &Settings::showLabels));
            // Leaving the row out does not change the stored switch; it keeps its value.
            if (offers.liveIcons)
                picker.push_back(pickerToggle("Live icons (captured from the menu bar)", store, &Settings::liveIcons));
            picker.push_back(pickerToggle("Global shortcut " + services->shortcutName() + " opens the picker", store,
                                          &Settings::hotkeyEnabled));
        }

        // Both rows are made in any case, but they reach the form only when the path needs
        // permissions.
        View permissions[] = {
            permissionRow("Accessibility", ax.get(), "Required \u2014 finds every app's menu bar item and opens its menu.",
                          [services] { services->requestAccessibility(); }),
            permissionRow("Screen Recording", sr.get(),
                          "Recommended \u2014 shows the real menu bar icons; without it the picker falls back to app icons.",
                          [services] { services->requestScreenRecording(); }),
        };

        View reset = HStack(Alignment::center, kPermissionSpacing, {
                                                                        Spacer(),
                                                                        Button("Reset to Defaults",
                                                                               [store] {
                                                                                   // This replaces the whole settings record, switches
                                                                                   // without a row here included. The profiles are a
                                                                                   // separate observable and stay, as do the login item
                                                                                   // and the permissions.
                                                                                   if (store) store->settings = Settings{};
                                                                               }),
                                                                    });

        std::vector<Section> sections = {Section("General", {loginToggle}), Section("Picker", picker)};
        if (offers.permissions) sections.push_back(Section("Permissions", {permissions[0], permissions[1]}));
        sections.push_back(Section("", {reset}));
        return Form(sections)
            .onTimer(runtime::seconds(kSettingsRefreshSeconds), [ax, sr, login, services, system] {
                // Permissions and the login item can be changed in System Settings while this
                // window is open, so they are read again at each tick. This is also how a row
                // turns green after its Grant button led to a grant.
                ax.set(axTrusted(*system));
                sr.set(srGranted(*system));
                login.set(services->launchAtLoginEnabled());
            });
    });
}

// The Grant button is there only while the permission is missing; `action` is moved into it and
// otherwise dropped.
View GeneralSettingsView::permissionRow(const std::string& title, bool granted, const std::string& detail,
                                        std::function<void()> action) {
    std::vector<View> parts = {
        granted ? Image::system("checkmark.circle.fill").foregroundStyle(Color::green())
                : Image::system("exclamationmark.triangle.fill").foregroundStyle(Color::orange()),
        VStack(Alignment::leading, kTitleDetailSpacing,
               {
                   Text(title),
                   Text(detail).font(Font::caption()).foregroundStyle(Color::secondary()),
               }),
        Spacer(),
    };
    if (!granted) parts.push_back(Button("Grant\u2026", std::move(action)));
    return HStack(Alignment::top, kPermissionSpacing, parts);
}

// The host's closure keeps a copy of `root`, and with it the models, alive for as long as the
// host. `system`, `store` and `services` are only borrowed and have to outlive the host.
std::shared_ptr<HostingView> makeSettingsHost(platform::System& system, const SettingsView& root, SettingsStore& store,
                                              AppServices& services) {
    auto host = std::make_shared<HostingView>([root] { return root.body(); });
    host->observe(root.arrange->objectWillChange);
    host->observe(root.tabs->objectWillChange);
    host->observe(root.profiles->objectWillChange);
    host->observe(root.spacing->objectWillChange);
    // pickerToggle reads the record while the view is being built, so a toggle shows a new value
    // only after a rebuild, which this observation brings about.
    host->observe(store.settings);
    host->observe(store.profiles);
    // The store lives for the process; the environment only borrows it.
    host->environment().set<SettingsStore>(std::shared_ptr<SettingsStore>(&store, [](SettingsStore*) {}));
    // The empty deleters make these pointers non-owning: the copies that the view closures capture
    // do not prolong the life of either object.
    host->environment().set<AppServices>(std::shared_ptr<AppServices>(&services, [](AppServices*) {}));
    host->environment().set<platform::System>(std::shared_ptr<platform::System>(&system, [](platform::System*) {}));
    return host;
}

namespace {

// Other modifiers held with Command are ignored here, so a caller that cares about Shift has to
// test it, as the Z command does.
bool withCommand(const platform::ViewKeyEvent& event, const char* key) {
    return (event.modifierFlags & platform::NSEventModifierFlagCommand) && event.characters == key;
}

}  // namespace

SettingsWindow makeSettingsWindow(platform::System& system, std::shared_ptr<const MenuBarPath> path,
                                  ArrangeModel::OwnIconFrame ownIconFrame, SettingsStore& store, AppServices& services) {
    // This has to come before the model is made, since `path` is moved into it on the next line.
    auto offers = SettingsOffers::of(*path);
    auto arrange = std::make_shared<ArrangeModel>(system, std::move(ownIconFrame), std::move(path));
    auto tabs = std::make_shared<SettingsTabSelection>();
    // Profiles gets the same model as the order editor, so that either one sees when the other has
    // a run going.
    auto profiles = std::make_shared<Profiles>(system, store, arrange);
    auto spacing = std::make_shared<MenuBarSpacing>(system);
    auto& app = system.application();
    auto window = app.makeWindow(base::Rect(0, 0, kSettingsWidth, kSettingsHeight), kSettingsStyle, false);
    auto host = makeSettingsHost(system, SettingsView{arrange, tabs, profiles, spacing, offers}, store, services);
    // Command-W closes the window; Command-Z undoes the last apply while the editor or the
    // Layout tab shows, and Command-Shift-Z redoes it after an Undo. On the Layout tab, typing
    // names the next profile.
    std::weak_ptr<platform::Window> weakWindow = window;
    // The window holds the host and the host holds this handler, so a strong pointer to the window
    // would form a cycle and keep all of them alive. The model and the profiles are held weakly
    // too and are locked at each key press.
    std::weak_ptr<ArrangeModel> weakModel = arrange;
    std::weak_ptr<Profiles> weakProfiles = profiles;
    host->keyCommand = [weakWindow, weakModel, weakProfiles, tabs, offers](const platform::ViewKeyEvent& event) {
        if (withCommand(event, "w")) {
            if (auto w = weakWindow.lock()) w->close();
            return true;
        }
        // Command-W is dealt with before this point, so it works in the window without tabs as
        // well.
        if (!offers.arranging) return false;  // no editor and no Layout tab shown
        auto model = weakModel.lock();
        const bool arranging = tabs->tab.get() == SettingsTab::arrange || tabs->tab.get() == SettingsTab::layout;
        if (withCommand(event, "z") && model && arranging) {
            // Command-Z while the button says Undo, Command-Shift-Z while it says Redo.
            bool shift = event.modifierFlags & platform::NSEventModifierFlagShift;
            // Shift has to match the button: plain Command-Z runs while undoIsRedo is false, and
            // Command-Shift-Z while it is true. Both go through undo(). A mismatch, or a model
            // that is busy, starts nothing.
            if (model->canUndo() && !model->isBusy.get() && shift == model->undoIsRedo.get())
                runtime::spawn(model->undo());
            // The key counts as handled even when nothing was started, so on the Layout tab it
            // does not go on to the name being typed.
            return true;
        }
        if (auto p = weakProfiles.lock(); p && tabs->tab.get() == SettingsTab::layout)
            return LayoutSettingsView::typeIntoName(*p, event);
        return false;
    };
    window->setContentView(host, std::nullopt);
    window->setTitle(kSettingsWindowTitle);
    // AppKit would otherwise release a window made in code when it closes, while the shared
    // pointer returned below still refers to it.
    window->setReleasedWhenClosed(false);
    base::Size size{kSettingsWidth, kSettingsHeight};
    if (!offers.arranging) {
        // The host is updated first so that the fitting height is that of the built form. The
        // height of the tabbed window is the upper limit.
        host->update();
        size.height = std::min(kSettingsHeight, host->fittingSize().height);
    }
    window->setContentSize(size);
    // Centering depends on the window's size, so it comes after the final size is set.
    window->center();
    return {arrange, tabs, window, profiles, spacing};
}

}  // namespace kestrune
