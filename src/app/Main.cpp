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

int applicationMain() { return applicationMainOn(MenuBarPath::ofThisSystem()); }

int applicationMainOn(const MenuBarPath& path) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // The root reads which system it runs on once, and hands it down.
    auto& system = platform::current();
    auto& app = system.application();
    // The store first, so that it outlives the delegate that holds it.
    SettingsStore::shared();
    auto& launched = runtime::Context::current()->local<Launched>();
    launched.delegate = std::make_shared<AppDelegate>(system, path);
    app.setDelegate(launched.delegate.get());
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    app.run();
    return 0;
}

}  // namespace kestrune
