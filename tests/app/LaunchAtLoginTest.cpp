/*
 * Checks when Kestrune makes itself a login item: a default applied once at launch, which depends
 * on where its bundle lies, and the explicit switch used afterwards. The earlier tests drive
 * LaunchAtLogin against a stubbed system whose bundle path, service status and failure text are
 * plain fields, then read its counters and defaults. The last two run applicationMain on a virtual
 * Mac, so the same decisions show up in the login item service and the log file. The flag under
 * kDefaultAppliedKey ties launches together: once it is true, later launches leave the service
 * alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppBundle.h"
#include "app/LaunchAtLogin.h"
#include "app/Main.h"
#include "app/StubSystem.h"
#include "app/TempHome.h"
#include "support/VirtualMacFixture.h"

using namespace kestrune;
using namespace kestrune::testing;
using platform::ServiceStatus;
using testing_support::VirtualMacFixture;

namespace {

// The error text of a change, or nothing when it succeeded.
std::optional<std::string> failureOf(const base::Expected<void>& changed) {
    // Success becomes nullopt, so one EXPECT_EQ can check either outcome: no failure, or the exact
    // text of one.
    if (changed) return std::nullopt;
    return changed.error();
}

}  // namespace

// The flag records that the decision was made, not that a registration happened. An already
// enabled service therefore sets it with no registration, while a launch from another folder
// leaves it false so that a later launch can still apply the default.
TEST(LaunchAtLogin, DefaultIsAppliedOnceAndOnlyFromAnApplicationsFolder) {
    struct Case {
        const char* what;
        std::string bundlePath;  // "~" stands for the home folder
        ServiceStatus status;
        bool alreadyApplied;
        int registrations;
        bool flagAfter;
    };
    // The third path reduces to /Applications/Kestrune.app once its dots and trailing slash are
    // resolved, so comparing the raw text of the parent folder would miss it.
    const Case cases[] = {
        {"first launch from /Applications",          "/Applications/Kestrune.app",         ServiceStatus::notRegistered,    false, 1, true},
        {"from the home's Applications folder",      "~/Applications/Kestrune.app",        ServiceStatus::notRegistered,    false, 1, true},
        {"unstandardised Applications path",         "/Applications/./Tools/../Kestrune.app/", ServiceStatus::notRegistered, false, 1, true},
        {"later launch after the user turned it off","/Applications/Kestrune.app",         ServiceStatus::notRegistered,    true,  0, true},
        {"already enabled",                          "/Applications/Kestrune.app",         ServiceStatus::enabled,          false, 0, true},
        {"requires approval counts as off",          "/Applications/Kestrune.app",         ServiceStatus::requiresApproval, false, 1, true},
        {"from the Downloads folder",                "~/Downloads/Kestrune.app",           ServiceStatus::notRegistered,    false, 0, false},
        {"a sub-folder of /Applications",            "/Applications/Utilities/Kestrune.app", ServiceStatus::notRegistered,  false, 0, false},
        {"a plain executable in /Applications",      "/Applications/kestrune",             ServiceStatus::notRegistered,    false, 0, false},
    };
    for (const auto& c : cases) {
        // A new stub for each row keeps the flag and the counters of one row out of the next.
        StubProcess guest("/Users/me");
        auto& system = *guest.system;
        // Only a leading ~ is replaced: "~/Downloads/Kestrune.app" becomes
        // "/Users/me/Downloads/Kestrune.app", under the home given to the stub.
        system.bundle.path = c.bundlePath.rfind("~", 0) == 0 ? "/Users/me" + c.bundlePath.substr(1) : c.bundlePath;
        system.login.status = c.status;
        if (c.alreadyApplied) system.defaults.values[LaunchAtLogin::kDefaultAppliedKey] = true;

        LaunchAtLogin::applyDefaultOnce(system);

        EXPECT_EQ(system.login.registrations, c.registrations) << c.what;
        EXPECT_EQ(system.defaults.boolForKey(LaunchAtLogin::kDefaultAppliedKey), c.flagAfter) << c.what;
    }
}

// The launch from Downloads must not use up the default, or the move would go unnoticed. Of the
// two launches after it the first registers and the second adds nothing, so the count stops at 1.
TEST(LaunchAtLogin, MovedIntoTheApplicationsFolderLaterTheNextLaunchRegisters) {
    StubProcess guest("/Users/me");
    auto& system = *guest.system;
    system.bundle.path = "/Users/me/Downloads/Kestrune.app";
    LaunchAtLogin::applyDefaultOnce(system);
    EXPECT_EQ(system.login.registrations, 0);

    system.bundle.path = "/Users/me/Applications/Kestrune.app";
    LaunchAtLogin::applyDefaultOnce(system);
    LaunchAtLogin::applyDefaultOnce(system);
    EXPECT_EQ(system.login.registrations, 1);
    EXPECT_TRUE(LaunchAtLogin::isEnabled(system));
}

// A refused attempt still counts as the one application of the default: the counter reaches 1 and
// the flag is set, although the service is not enabled.
TEST(LaunchAtLogin, FailedDefaultIsLoggedAndNotRetried) {
    TempHome home;
    home.makeLogsFolder();
    StubProcess guest(home.path);
    auto& system = *guest.system;
    system.login.failure = "Operation not permitted";

    LaunchAtLogin::applyDefaultOnce(system);
    LaunchAtLogin::applyDefaultOnce(system);
    // Log lines go through a queue, so the file is read only after the pending work has settled.
    guest.settle();

    EXPECT_EQ(system.login.registrations, 1);
    EXPECT_TRUE(system.defaults.boolForKey(LaunchAtLogin::kDefaultAppliedKey));
    // Comparing the whole file, instead of searching it, also proves that the second call logged
    // nothing.
    EXPECT_EQ(readFile(home.logFile()), "09:41:00.000 launch at login default: Operation not permitted\n");
}

TEST(LaunchAtLogin, StateAndChangesFollowTheServiceInsideABundleOnly) {
    StubProcess guest;
    auto& system = *guest.system;

    struct Case { ServiceStatus status; bool enabled; };
    for (auto c : {Case{ServiceStatus::enabled, true}, Case{ServiceStatus::notRegistered, false},
                   Case{ServiceStatus::requiresApproval, false}, Case{ServiceStatus::notFound, false}}) {
        system.login.status = c.status;
        EXPECT_EQ(LaunchAtLogin::isEnabled(system), c.enabled) << static_cast<int>(c.status);
    }

    system.login.status = ServiceStatus::notRegistered;
    EXPECT_EQ(failureOf(LaunchAtLogin::set(system, true)), std::nullopt);
    EXPECT_TRUE(LaunchAtLogin::isEnabled(system));
    EXPECT_EQ(failureOf(LaunchAtLogin::set(system, false)), std::nullopt);
    EXPECT_FALSE(LaunchAtLogin::isEnabled(system));
    system.login.failure = "The operation couldn't be completed.";
    EXPECT_EQ(failureOf(LaunchAtLogin::set(system, true)), "The operation couldn't be completed.");
    EXPECT_FALSE(LaunchAtLogin::isEnabled(system));

    // A plain executable: quiet no-ops, and off even where the service says enabled.
    system.bundle.path = "/usr/local/bin/kestrune";
    // Clears the failure text and the counters raised above, so the sum at the end counts only
    // calls made for the plain executable.
    system.login = {};
    system.login.status = ServiceStatus::enabled;
    EXPECT_EQ(failureOf(LaunchAtLogin::set(system, true)), std::nullopt);
    EXPECT_EQ(failureOf(LaunchAtLogin::set(system, false)), std::nullopt);
    EXPECT_FALSE(LaunchAtLogin::isEnabled(system));
    EXPECT_EQ(system.login.registrations + system.login.unregistrations, 0);
}

// The match is exact and respects case, with a trailing slash ignored. A bare ".app" is a name
// without an extension, so it is no bundle.
TEST(AppBundle, TellsAnApplicationBundleByItsExtension) {
    struct Case { const char* path; bool bundle; };
    const Case cases[] = {
        {"/Applications/Kestrune.app", true}, {"/Applications/Kestrune.app/", true},
        {"/Users/me/build/kestrune", false},  {"/Applications/Kestrune.app.zip", false},
        {"/Applications/Kestrune.APP", false}, {"/Applications/.app", false},
        {"/Applications/Kestrune.application", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasApplicationExtension(c.path), c.bundle) << c.path;
}

TEST(LaunchAtLogin, OnTheVirtualMacTheFirstLaunchRegistersAndTheUsersChoiceThenStands) {
    auto scenario = testing_support::scenarioNamed("default");
    scenario.screenRecording = true;  // no first-run prompt
    VirtualMacFixture mac(scenario, &applicationMain);
    EXPECT_EQ(mac.machine().systemServices().loginItemStatus(), ServiceStatus::enabled);
    EXPECT_EQ(mac.machine().systemServices().defaults().get("org.kestrune.Kestrune", LaunchAtLogin::kDefaultAppliedKey)->asBool(), true);
    {
        auto scope = mac.inGuest();
        auto& system = mac.guest()->system();
        EXPECT_TRUE(LaunchAtLogin::isEnabled(system));
        EXPECT_EQ(failureOf(LaunchAtLogin::set(system, false)), std::nullopt);
    }
    // The machine and its defaults outlive the process, so the second launch finds the flag of the
    // first and respects the choice made in between.
    mac.machine().processTable().terminate(mac.guest()->pid());
    mac.wait(1);
    mac.machine().processTable().launchGuest();
    mac.wait(2);
    EXPECT_EQ(mac.machine().systemServices().loginItemStatus(), ServiceStatus::notRegistered);
}

TEST(LaunchAtLogin, OnTheVirtualMacARefusedRegistrationIsLogged) {
    auto scenario = testing_support::scenarioNamed("default");
    scenario.screenRecording = true;
    scenario.kestrune.loginItem = "fails";
    // Boot is held back so that the Logs folder exists before the first launch has a line to
    // write.
    VirtualMacFixture mac(scenario, &applicationMain, /*boot=*/false);
    std::filesystem::create_directories(mac.home() + "/Library/Logs");
    mac.boot();
    mac.wait(1);
    auto log = mac.readFile("Library/Logs/Kestrune.log");
    // Searched for, not compared whole, because the launch writes other lines too. The leading
    // space joins the message to the time stamp before it.
    EXPECT_NE(log.find(" launch at login default: The operation couldn\u2019t be completed. Operation not permitted\n"),
              std::string::npos)
        << log;
    {
        auto scope = mac.inGuest();
        auto& system = mac.guest()->system();
        EXPECT_FALSE(LaunchAtLogin::isEnabled(system));
        // An explicit change hands the refusal to its caller, with the same text that the default
        // could only log.
        EXPECT_EQ(failureOf(LaunchAtLogin::set(system, true)), "The operation couldn\u2019t be completed. Operation not permitted");
    }
}
