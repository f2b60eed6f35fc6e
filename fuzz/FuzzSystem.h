// The platform of a fuzzed process: every facility aborts when asked, so a target overrides
// only what the code under test is allowed to touch and learns at once if it asks for more.
// `FuzzProcess` is one process of Kestrune for the life of the fuzzing run, made current on
// the fuzzing thread.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/System.h"
#include "runtime/Runtime.h"

namespace fuzzing {

[[noreturn]] inline void unexpected(const char* what) {
    std::fprintf(stderr, "fuzzed code asked the platform for %s\n", what);
    std::abort();
}

class AbortingSystem : public platform::System {
public:
    explicit AbortingSystem(int osMajor) : osMajor_(osMajor) {}
    platform::WindowServer& windowServer() override { unexpected("the window server"); }
    platform::Accessibility& accessibility() override { unexpected("accessibility"); }
    platform::Workspace& workspace() override { unexpected("the workspace"); }
    platform::ScreenCapture& screenCapture() override { unexpected("screen capture"); }
    platform::Events& events() override { unexpected("events"); }
    platform::HotKeys& hotKeys() override { unexpected("hot keys"); }
    platform::LoginItems& loginItems() override { unexpected("login items"); }
    platform::UserDefaults& userDefaults() override { unexpected("user defaults"); }
    platform::Bundle& mainBundle() override { unexpected("the main bundle"); }
    platform::Screens& screens() override { unexpected("screens"); }
    platform::Application& application() override { unexpected("the application"); }
    platform::Images& images() override { unexpected("images"); }
    platform::Updater* updater() override { unexpected("the updater"); }
    int osMajorVersion() override { return osMajor_; }
    platform::pid_t processIdentifier() override { return kOwnPID; }
    std::string homeDirectory() override { unexpected("the home folder"); }
    std::string cachesDirectory() override { unexpected("the caches folder"); }
    std::optional<std::string> environment(const std::string&) override { unexpected("the environment"); }

    static constexpr platform::pid_t kOwnPID = 4000;

private:
    int osMajor_;
};

template <class SystemType>
class FuzzProcess {
public:
    explicit FuzzProcess(int osMajor)
        : system(std::make_shared<SystemType>(osMajor)),
          process(std::make_shared<platform::Process>(rt, "Kestrune", system)),
          scope(process) {}

    runtime::Runtime rt{runtime::Clock::Mode::real};
    std::shared_ptr<SystemType> system;
    std::shared_ptr<platform::Process> process;
    runtime::Context::Scope scope;
};

}  // namespace fuzzing
