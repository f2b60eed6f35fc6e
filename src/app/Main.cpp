#include "app/Main.h"

#include <cstdio>

#include "app/AppDelegate.h"
#include "discovery/MenuBarPath.h"
#include "platform/System.h"

namespace kestrune {

namespace {

// The process's delegate, kept until the process ends.
struct Launched {
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace

// The Mac's root reads which system it runs on once, and hands it down in its path.
int applicationMain() { return applicationMainOn(MenuBarPath::ofSystem(platform::currentShared())); }

int applicationMainOn(std::shared_ptr<const MenuBarPath> path) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    auto& app = path->system().application();
    // The store first, so that it outlives the delegate that holds it.
    SettingsStore::shared();
    auto& launched = runtime::Context::current()->local<Launched>();
    launched.delegate = std::make_shared<AppDelegate>(std::move(path));
    app.setDelegate(launched.delegate.get());
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    app.run();
    return 0;
}

}  // namespace kestrune
