/*
 * Sets up a simulated machine for one test, with a home folder of its own, and drives it through
 * text scripts. The constructor joins machine, driver and display and then boots. From there run()
 * parses and executes scripts, whose dump output gathers in one shared stream. dump() and
 * takeDumps() read that stream back as JSON and empty it, so the order in which a test calls them
 * matters. inGuest() and inMachine() return scopes that must stay alive while code relies on that
 * context.
 */
#include "support/VirtualMacFixture.h"

#include "discovery/MenuBarPath.h"
#include "main/KestruneGuest.h"
#include "main/Wiring.h"
#include "vmac/display/Compositor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testing_support {

vmac::Scenario scenarioNamed(const std::string& name) {
    auto json = vmac::builtinScenarioJSON(name);
    if (!json) throw std::runtime_error("no built-in scenario " + name);
    auto parsed = kestrune::wiring::parseKestruneScenario(*json);
    if (!parsed) throw std::runtime_error(parsed.error());
    return *parsed;
}

vmac::AppSpec slowApplication() {
    vmac::AppSpec slow;
    slow.pid = 590;
    slow.name = "Slowpoke";
    slow.bundleId = "com.example.slowpoke";
    slow.latencyMs = 450;
    for (int i = 0; i < 5; ++i) {
        vmac::ItemSpec item;
        item.symbol = "cloud";
        item.description = "Slow " + std::to_string(i + 1);
        slow.items.push_back(item);
    }
    return slow;
}

std::vector<vmac::AppSpec> systemAppsWithASlowAgent() {
    auto apps = vmac::defaultSystemApps(27);
    for (auto& a : apps)
        if (a.bundleId == "com.apple.MenuBarAgent") a.latencyMs = 300;
    return apps;
}

namespace {
// The process id keeps test programs running side by side apart, and the random number keeps
// fixtures within one process apart.
std::string freshHome() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("kestrune-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir.string();
}
}  // namespace

VirtualMacFixture::VirtualMacFixture(vmac::Scenario scenario, std::function<int()> program, bool bootNow)
    : home_(freshHome()) {
    machine_ = std::make_unique<vmac::Machine>(std::move(scenario), home_, runtime::Clock::Mode::simulated);
    // Must come before boot(), since boot is when the guest starts.
    if (program) machine_->processTable().setGuestProgram(std::move(program));
    driver_ = std::make_unique<vmac::Driver>(*machine_, out_);
    display_ = std::make_unique<vmac::Display>(*machine_);
    display_->install(*driver_);
    kestrune::wiring::installKestruneDumps(*machine_, *driver_);
    if (bootNow) boot();
}

VirtualMacFixture::~VirtualMacFixture() {
    // Display and driver were built on a reference to the machine, so they go before it, and the
    // folder goes once nothing uses it.
    display_.reset();
    driver_.reset();
    machine_.reset();
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

void VirtualMacFixture::boot() {
    machine_->boot();
    // Let launching finish, as a person would see it a moment after boot. A prompt that a
    // launch shows stays unanswered only until this first script ends.
    if (auto ran = run("wait 0"); !ran) ADD_FAILURE() << "boot: " << ran.error();
}

base::Expected<void> VirtualMacFixture::run(const std::string& script) {
    auto parsed = driver_->parse(script);
    // A script that does not parse fails here, before its first command runs.
    if (!parsed) return base::Expected<void>::failure(parsed.error());
    return driver_->run(*parsed);
}

// Through the driver, so that a modal run opened meanwhile (an unanswered alert) ends with it.
void VirtualMacFixture::wait(double seconds) {
    std::ostringstream text;
    text << "wait " << seconds << "\n";
    if (auto ran = run(text.str()); !ran) ADD_FAILURE() << "wait: " << ran.error();
}

nlohmann::json VirtualMacFixture::dump(const std::string& what) {
    // Drops dumps not yet taken, so call takeDumps() first if they are still wanted.
    clearOutput();
    auto ran = run("dump " + what);
    if (!ran) throw std::runtime_error(ran.error());
    auto text = output();
    // Starts the search before the final newline: in "a\n{}\n" it begins at index 3, finds the
    // break at 1 and leaves "{}\n", whose trailing newline JSON allows.
    auto pos = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    std::string last = pos == std::string::npos ? text : text.substr(pos + 1);
    return nlohmann::json::parse(last);
}

runtime::Context::Scope VirtualMacFixture::inGuest() {
    auto* g = guest();
    if (!g) throw std::runtime_error("no Kestrune guest is running");
    return runtime::Context::Scope(g->context());
}

kestrune::AppDelegate* VirtualMacFixture::root() {
    auto* g = guest();
    return g ? kestrune::wiring::kestruneRoot(*g) : nullptr;
}

std::shared_ptr<const kestrune::MenuBarPath> VirtualMacFixture::guestPath() {
    // Needs a running guest, unlike root(), which gives null without one.
    return kestrune::MenuBarPath::ofSystem(guest()->context()->sharedSystem());
}

runtime::Context::Scope VirtualMacFixture::inMachine() { return runtime::Context::Scope(machine_->systemContext()); }

std::string VirtualMacFixture::readFile(const std::string& rel) const {
    std::ifstream in(home_ + "/" + rel, std::ios::binary);
    // A missing file reads the same as an empty one.
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<nlohmann::json> VirtualMacFixture::takeDumps() {
    std::vector<nlohmann::json> out;
    std::istringstream in(output());
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{') out.push_back(nlohmann::json::parse(line));
    clearOutput();
    return out;
}

RGB VirtualMacFixture::drawnAt(base::Point p) {
    // Composing and capturing both happen with the machine's context current, so the scope is held
    // to the end.
    auto scope = inMachine();
    auto frame = display().composeNow();
    auto pixel = vmac::display::captureDisplay(*frame, base::Rect(p.x, p.y, 1, 1), 1, 1, false);
    if (!pixel) return {-1, -1, -1};
    const std::uint8_t* px = pixel->row(0);
    return {px[0], px[1], px[2]};
}

}  // namespace testing_support
