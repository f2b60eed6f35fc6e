#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/GlobalKeys.h"
#include "runtime/Runtime.h"
#include "support/SessionBus.h"

namespace {

constexpr std::uint32_t kT = 0x74;  // XK_t
constexpr std::uint16_t kShortcut = desktop::GlobalKeys::kControl | desktop::GlobalKeys::kAlt | desktop::GlobalKeys::kSuper;

// An X server of the test's own, as the grabs' display, and the keys a person presses on it.
struct Session {
    testsupport::VirtualDisplay display;
    runtime::Runtime rt{runtime::Clock::Mode::real};
    std::shared_ptr<runtime::Context> context = std::make_shared<runtime::Context>(rt, "Kestrune");
    std::optional<runtime::Context::Scope> scope;
    std::optional<std::string> before;
    Session() {
        if (const char* d = getenv("DISPLAY")) before = d;
        if (display.ok()) setenv("DISPLAY", display.display().c_str(), 1);
        scope.emplace(context);
    }
    ~Session() {
        if (before) setenv("DISPLAY", before->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // xdotool's keys, as the keyboard sends them.
    void press(const std::string& keys) {
        testsupport::ChildProcess xdotool({"xdotool", "key", keys}, {{"DISPLAY", display.display()}});
        xdotool.waitForExit(std::chrono::seconds(5));
        rt.loop.runFor(runtime::seconds(0.3));
    }
};

}  // namespace

// The shortcut works whichever lock keys are on, only with all of its modifiers, and not once
// its grab has ended; a second client cannot take it while it is held.
TEST(GlobalKeys, TheShortcutIsHeardWithAnyLockAndRefusedToASecondClient) {
    Session s;
    if (!s.display.ok() || system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no Xvfb or xdotool";
    int presses = 0;
    auto grabbed = desktop::GlobalKeys::grab(kT, kShortcut, [&presses] { ++presses; });
    ASSERT_TRUE(grabbed) << grabbed.error();

    struct Case {
        const char* keys;
        int heard;
    };
    const Case cases[] = {
        {"ctrl+alt+super+t", 1},
        {"ctrl+alt+t", 0},
        {"ctrl+super+t", 0},
        {"t", 0},
    };
    for (const auto& c : cases) {
        int before = presses;
        s.press(c.keys);
        EXPECT_EQ(presses - before, c.heard) << c.keys;
    }
    for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
        s.press(lock);
        int before = presses;
        s.press("ctrl+alt+super+t");
        EXPECT_EQ(presses - before, 1) << "with " << lock << " on";
        s.press(lock);
    }

    auto second = desktop::GlobalKeys::grab(kT, kShortcut, [] {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "another program holds the shortcut");

    grabbed->reset();
    int before = presses;
    s.press("ctrl+alt+super+t");
    EXPECT_EQ(presses, before) << "heard after the grab ended";
    auto again = desktop::GlobalKeys::grab(kT, kShortcut, [] {});
    EXPECT_TRUE(again) << "the combination is free again: " << (again ? "" : again.error());
}
