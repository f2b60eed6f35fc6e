#include "app/Main.h"

#include <cstdio>

#include "platform/System.h"

namespace kestrune {

int applicationMain() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto& app = platform::current().application();
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    app.run();
    return 0;
}

}  // namespace kestrune
