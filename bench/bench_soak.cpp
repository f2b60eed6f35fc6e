// Fault soak: Kestrune on a virtual Mac of 80 applications that hang, recover, answer late, quit,
// relaunch, lose elements, and a window server that ignores Command-drags, all drawn from a fixed
// seed, for two hours of virtual time. Every five virtual minutes it
//   - checks that every item of every responsive application is listed with its owner,
//   - opens the picker with a click on Kestrune's status item, checks that it shows the listed
//     items, picks one through the panel as its cell does (a cell may lie outside the visible
//     part of the grid), and checks that exactly that item's menu opened,
//   - drags a row in the order editor and applies it, with a user's click on a menu bar item made
//     during the run (the mouse gate must drop it), and checks that the run ends, that a "Done"
//     run left the wanted order, and that the pointer follows the user again afterwards;
// every press the machine records must be one the soak asked for. The log starts just below its
// size cap, so the cap is crossed during the run; at the end the log must be under it.
//   bench_soak [SEED] [VIRTUAL-HOURS]
//   figure soak_failures N count (0 to pass), and the counts of what was checked
// Not part of ctest: run it by hand, and built with --preset asan for the sanitizer's verdict.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchMachine.h"
#include "app/AppDelegate.h"
#include "app/Main.h"
#include "arrange/ArrangeModel.h"
#include "main/Wiring.h"
#include "overflow/OverflowModel.h"
#include "picker/OverflowPanel.h"
#include "vmac/Guest.h"

namespace {

using nlohmann::json;

constexpr int kApps = 80;
constexpr double kCheckEvery = 300;         // virtual seconds between rounds of checks
constexpr double kSettleAfterLaunch = 120;  // a launched application must be listed this long after
// An application that hung is asked less often for a while (at most ten minutes between
// questions), so it must be listed again this long after it recovered.
constexpr double kSettleAfterRecovery = 660;
constexpr double kApplyTimeout = 180;       // virtual seconds an apply may take
constexpr const char* kUnownedItemName = "Menu bar item";  // the name of an item without a known owner
const char* const kScanning = "Scanning the menu bar\u2026";
constexpr std::uintmax_t kLogCap = 1'000'000;
constexpr std::uintmax_t kLogFill = 990'000;  // the log at boot: the run crosses the cap
constexpr std::uintmax_t kLongestLine = 4096;
const char* kSymbols[] = {"cloud", "music_note", "wifi", "bolt", "favorite", "star", "timer", "lock"};

// How an application misbehaves, for the whole soak (a relaunch behaves the same way, its
// times counted from the relaunch).
enum class Fault { none, hangs, hangsAWhile, answersLate, noExtras };

struct SoakApp {
    vmac::AppSpec setup;       // as at boot; times after launch
    Fault fault = Fault::none;
    bool running = true;
    pid_t pid = 0;
    double launchedAt = 0;     // virtual seconds after boot
    int launches = 1;

    // Whether every item of the application must be listed at `t`, and which item is excused.
    bool mustBeListed(double t) const {
        if (!running || t - launchedAt < kSettleAfterLaunch) return false;
        switch (fault) {
            case Fault::none: return true;
            case Fault::hangsAWhile: return t >= launchedAt + *setup.hangUntil + kSettleAfterRecovery;
            default: return false;
        }
    }
    bool itemGone(const std::string& description, double t) const {
        for (const auto& item : setup.items)
            if (item.description == description && item.goneAt) return t >= launchedAt + *item.goneAt;
        return false;
    }
};

json appJSON(const vmac::AppSpec& s) {
    json items = json::array();
    for (const auto& item : s.items) {
        json i = {{"symbol", item.symbol}, {"width", item.width}, {"description", item.description}, {"menu", item.menu}};
        if (item.goneAt) i["goneAt"] = *item.goneAt;
        items.push_back(i);
    }
    json app = {{"pid", s.pid}, {"name", s.name}, {"bundleId", s.bundleId}, {"latencyMs", s.latencyMs},
                {"hang", s.hang}, {"extras", s.extras}, {"items", items}};
    if (s.hangUntil) app["hangUntil"] = *s.hangUntil;
    if (s.answersAfterMs) app["answersAfterMs"] = *s.answersAfterMs;
    return app;
}

// The machine and a plan of faults, both from the seed.
struct Soak {
    std::mt19937 random;
    vmac::Scenario scenario = bench::builtinScenario("default");
    std::vector<SoakApp> apps;
    int quits = 0, relaunches = 0;

    double unit() { return std::uniform_real_distribution<double>(0, 1)(random); }
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

    explicit Soak(unsigned seed) : random(seed) {
        scenario.name = "soak";
        scenario.apps.clear();
        scenario.ignoreDrags = 0;  // drags are ignored at random moments instead (ignoreNextDrags)
        for (int i = 0; i < kApps; ++i) {
            SoakApp a;
            vmac::AppSpec& s = a.setup;
            s.pid = 1000 + i;
            s.name = "Soak " + std::to_string(i);
            s.bundleId = "com.example.soak" + std::to_string(i);
            s.latencyMs = 1 + 30 * unit();
            double fault = unit();
            if (fault < 0.05) s.hang = true, a.fault = Fault::hangs;
            else if (fault < 0.15) s.hangUntil = 3600 * unit(), a.fault = Fault::hangsAWhile;
            else if (fault < 0.20) s.answersAfterMs = 500 + 1000 * unit(), a.fault = Fault::answersLate;
            else if (fault < 0.25) s.extras = false, a.fault = Fault::noExtras;
            int items = 1 + static_cast<int>(below(2));
            for (int k = 0; k < items; ++k) {
                vmac::ItemSpec item;
                item.symbol = kSymbols[below(std::size(kSymbols))];
                item.width = 22 + static_cast<double>(below(12));
                item.description = s.name + "." + std::to_string(k);
                item.menu = {"Open " + s.name, "Quit " + s.name};
                if (unit() < 0.05) item.goneAt = 7200 * unit();
                s.items.push_back(item);
            }
            a.pid = s.pid;
            scenario.apps.push_back(s);
            apps.push_back(a);
        }
    }

    // The script of the start of a stretch: some applications quit, some that quit come back.
    std::string faults(double now) {
        std::string script;
        for (auto& a : apps) {
            if (a.running && unit() < 0.02) {
                script += "quit " + a.setup.bundleId + "\n";
                a.running = false;
                ++quits;
            } else if (!a.running && unit() < 0.3) {
                vmac::AppSpec s = a.setup;
                s.pid = a.setup.pid + 10000 * a.launches++;
                script += "launch " + appJSON(s).dump() + "\n";
                a.running = true;
                a.pid = s.pid;
                a.launchedAt = now;
                ++relaunches;
            }
        }
        return script;
    }

    const SoakApp* byPid(pid_t pid) const {
        for (const auto& a : apps)
            if (a.running && a.pid == pid) return &a;
        return nullptr;
    }
};

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{') out.push_back(json::parse(line, nullptr, false));
    return out;
}

struct Listed {
    std::uint32_t windowID = 0;
    pid_t ownerPid = 0;
    kestrune::MenuBarItem item;
};

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1212;
    double hours = argc > 2 ? std::atof(argv[2]) : 2;
    auto start = std::chrono::steady_clock::now();

    Soak soak(seed);
    std::ostringstream out;
    bench::TempHome home;
    auto logPath = std::filesystem::path(home.string()) / "Library/Logs/Kestrune.log";
    vmac::Machine machine(soak.scenario, home.string(), runtime::Clock::Mode::simulated);
    {
        std::ofstream fill(logPath, std::ios::binary);
        std::string line(99, '#');
        line += '\n';
        for (std::uintmax_t n = 0; n < kLogFill; n += line.size()) fill << line;
    }
    machine.processTable().setGuestProgram(&kestrune::applicationMain);
    vmac::Driver driver(machine, out);
    vmac::Display display(machine);
    display.install(driver);
    kestrune::wiring::installKestruneDumps(machine, driver);
    machine.boot();

    int failures = 0;
    std::map<std::string, int> counts;
    double t = 0;
    auto fail = [&](const std::string& what) {
        ++failures;
        std::fprintf(stderr, "t=%.0f: %s\n", t, what.c_str());
    };
    auto run = [&](const std::string& text) {
        out.str("");
        auto parsed = driver.parse(text);
        if (!parsed) {
            fail("script: " + parsed.error());
            return std::string();
        }
        if (auto ran = driver.run(*parsed); !ran) fail("script: " + ran.error());
        return out.str();
    };
    auto dump = [&](const std::string& what) {
        auto lines = jsonLines(run("dump " + what + "\n"));
        if (lines.empty() || lines[0].is_discarded() || !lines[0].contains(what)) {
            fail("dump " + what + " unreadable");
            return json();
        }
        return lines[0][what];
    };
    auto guestScope = [&]() -> std::optional<runtime::Context::Scope> {
        if (auto* guest = machine.processTable().currentGuest()) return std::optional<runtime::Context::Scope>(std::in_place, guest->context());
        return std::nullopt;
    };
    // The running Kestrune's root, as its kit reports it.
    auto root = [&]() -> kestrune::AppDelegate* {
        auto* guest = machine.processTable().currentGuest();
        return guest ? kestrune::wiring::kestruneRoot(*guest) : nullptr;
    };
    auto listedItems = [&] {
        std::vector<Listed> listed;
        auto scope = guestScope();
        if (!scope) return listed;
        if (auto* delegate = root(); delegate && delegate->model)
            for (const auto& item : delegate->model->listedItems())
                listed.push_back({item.windowID, item.owner ? item.owner->pid : 0, item});
        return listed;
    };
    // The order editor once it is idle: not applying, and not scanning the menu bar.
    // The model's own status counts, not the message shown: a previous run's error text is
    // shown over "Scanning the menu bar…".
    auto scanning = [&] {
        auto scope = guestScope();
        auto* delegate = scope ? root() : nullptr;
        auto model = delegate ? delegate->arrangeModel : nullptr;
        return model && model->status.get() == std::optional<std::string>(kScanning);
    };
    auto settledEditor = [&] {
        double began = machine.secondsSinceBoot();
        auto arrange = dump("arrange");
        auto busy = [&](const json& a) { return a.is_object() && (a.value("busy", false) || scanning()); };
        while (busy(arrange) && machine.secondsSinceBoot() - began < kApplyTimeout) {
            run("wait 2\n");
            arrange = dump("arrange");
        }
        return arrange;
    };
    // The rows in the same order. A row still named by the placeholder of an item whose owner
    // was not known yet may be read with its application's name after the run, and back.
    auto sameRows = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && a[i] != kUnownedItemName && b[i] != kUnownedItemName) return false;
        return true;
    };
    auto point = [](base::Point p) { return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)); };

    // Every press the machine records must be one of these, in this order.
    std::vector<vmac::PressRecord> expectedPresses;
    auto checkPresses = [&] {
        auto presses = machine.windowServer().presses();
        bool same = presses.size() == expectedPresses.size();
        for (std::size_t i = 0; same && i < presses.size(); ++i)
            same = presses[i].pid == expectedPresses[i].pid && presses[i].item == expectedPresses[i].item;
        if (!same) {
            std::string seen;
            for (std::size_t i = expectedPresses.size() < presses.size() ? expectedPresses.size() : 0; i < presses.size(); ++i)
                seen += " " + presses[i].item;
            fail("presses: " + std::to_string(presses.size()) + " recorded, " + std::to_string(expectedPresses.size()) +
                 " asked for; unasked:" + seen);
            expectedPresses = presses;  // report each stray press once
        }
    };
    std::uintmax_t logMax = 0;
    auto sampleLog = [&] {
        std::error_code error;
        auto size = std::filesystem::file_size(logPath, error);
        if (!error) logMax = std::max(logMax, size);
        return error ? 0 : size;
    };

    for (double stretch = kCheckEvery; stretch <= hours * 3600 + 1e-9; stretch += kCheckEvery) {
        t = machine.secondsSinceBoot();
        run(soak.faults(t) + "wait " + std::to_string(stretch - t) + "\n");
        t = machine.secondsSinceBoot();
        ++counts["rounds"];

        // 1. Every item of every responsive application is listed, with that application as owner.
        auto listed = listedItems();
        std::map<std::uint32_t, pid_t> owners;
        for (const auto& l : listed) owners[l.windowID] = l.ownerPid;
        for (const auto& slot : machine.windowServer().statusSlots()) {
            const SoakApp* app = soak.byPid(slot.pid);
            if (!app || !app->mustBeListed(t) || app->itemGone(slot.setup.description, t)) continue;
            ++counts["items_required"];
            auto it = owners.find(slot.windowNumber);
            if (it == owners.end()) fail("not listed: " + slot.setup.description);
            else if (it->second != slot.pid) fail("listed without its owner: " + slot.setup.description);
        }

        // 2. The picker opens from the status item and shows what is listed; picking one item
        // opens that item's menu and no other.
        run("press Kestrune\nwait 1.5\n");
        auto picker = dump("picker");
        if (!picker.is_object() || !picker.value("visible", false)) {
            fail("the picker did not open");
        } else {
            ++counts["picker_opened"];
            listed = listedItems();
            if (picker["cells"].size() != listed.size())
                fail("the picker shows " + std::to_string(picker["cells"].size()) + " cells for " +
                     std::to_string(listed.size()) + " listed items");
            std::vector<const Listed*> pickable;
            std::map<std::uint32_t, vmac::StatusSlot> slots;
            for (const auto& slot : machine.windowServer().statusSlots()) slots[slot.windowNumber] = slot;
            for (const auto& l : listed) {
                const SoakApp* app = soak.byPid(l.ownerPid);
                auto slot = slots.find(l.windowID);
                if (app && app->mustBeListed(t) && slot != slots.end() && slot->second.pid == l.ownerPid &&
                    !app->itemGone(slot->second.setup.description, t + 10))
                    pickable.push_back(&l);
            }
            if (pickable.empty()) {
                fail("nothing to pick");
            } else {
                const Listed& pick = *pickable[soak.below(pickable.size())];
                const auto& slot = slots[pick.windowID];
                {
                    auto scope = guestScope();
                    auto* delegate = root();
                    if (delegate && delegate->panel) delegate->panel->activate(pick.item);
                }
                expectedPresses.push_back({0, slot.pid, "", slot.setup.description});
                run("wait 2\n");
                ++counts["picks"];
                checkPresses();
                run("key escape\nwait 0.3\n");
            }
        }
        if (dump("picker").value("visible", false)) run("key escape\nwait 0.3\n");

        // 3. An arrangement: one row dragged in the order editor, applied, with a user's click
        // during the run; the gate lets the user's mouse through again afterwards.
        run("rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 1\n");
        auto arrange = settledEditor();
        if (!arrange.is_object() || !arrange.contains("movable") || arrange.value("busy", true) || scanning()) {
            fail("the order editor did not open with the menu bar read");
            continue;
        }
        std::vector<std::string> movable = arrange["movable"];
        std::map<std::string, int> seen;
        for (const auto& name : movable) ++seen[name];
        std::set<std::string> drawnApps;
        for (const auto& slot : machine.windowServer().statusSlots())
            if (slot.onScreen && !slot.fixed)
                if (auto p = machine.processTable().process(slot.pid)) drawnApps.insert(p->name);
        std::vector<std::string> candidates;  // drawn, and named once in the list
        for (const auto& name : movable)
            if (seen[name] == 1 && drawnApps.count(name)) candidates.push_back(name);
        if (candidates.size() < 2) {
            fail("fewer than two drawn rows to arrange");
        } else {
            std::string moved = candidates[soak.below(candidates.size())], onto;
            do onto = candidates[soak.below(candidates.size())];
            while (onto == moved);
            run("drag-row \"" + moved + "\" \"" + onto + "\"\nwait 0.5\n");
            auto edited = dump("arrange");
            if (!edited.is_object() || !edited.value("apply", false)) {
                fail("dragging the row " + moved + " onto " + onto + " left nothing to apply");
            } else {
                std::vector<std::string> wanted = edited["movable"];
                int ignored = soak.unit() < 0.3 ? 1 + static_cast<int>(soak.below(2)) : 0;
                if (ignored) machine.windowServer().ignoreNextDrags(ignored);
                counts["drags_ignored"] += ignored;
                int dragsBefore = machine.windowServer().dragsSeen();
                run("press Apply\nwait 1.5\n");
                // The user clicks a drawn item while the run goes on: the gate drops the click.
                for (const auto& slot : machine.windowServer().statusSlots())
                    if (slot.onScreen && !slot.fixed && soak.byPid(slot.pid)) {
                        run("click " + point(slot.frame.center()) + "\nwait 0.5\n");
                        ++counts["clicks_during_apply"];
                        break;
                    }
                auto after = settledEditor();  // the run, then the reload after it
                ++counts["applies"];
                if (!after.is_object() || after.value("busy", true) || scanning()) {
                    fail("the apply did not end within " + std::to_string(int(kApplyTimeout)) + " s");
                } else if (!after["message"].is_string()) {
                    fail("the apply ended without a message, after " + std::to_string(machine.windowServer().dragsSeen() - dragsBefore) +
                         " drags: " + after.dump());
                } else if (after["message"] == "Done") {
                    ++counts["applies_done"];
                    if (!sameRows(after["movable"], wanted))
                        fail("the apply said Done but the menu bar is not in the wanted order (moved " + moved + ")");
                    // Each drag is tried twice; with both attempts ignored the run cannot succeed.
                    if (ignored >= 2) fail("the apply said Done though its drag was ignored twice");
                } else {
                    ++counts["applies_failed"];
                    std::string message = after["message"];
                    std::fprintf(stderr, "t=%.0f: apply (%d drags ignored): %s\n", t, ignored, message.c_str());
                    // A drag ignored once is retried and lands; only a second miss, or an item
                    // that left the menu bar, may end the run.
                    if (ignored < 2 && message.find("disappeared from the menu bar") == std::string::npos)
                        fail("the apply failed though no drag was ignored twice: " + message);
                }
                // The gate is released: the user's pointer moves again.
                base::Point p = machine.eventRouter().pointer();
                base::Point to{p.x > 700 ? 400.0 + soak.below(200) : 900.0 + soak.below(200), 500.0 + soak.below(200)};
                run("move " + point(to) + "\nwait 0.2\n");
                ++counts["gate_checks"];
                if (machine.eventRouter().pointer() != to) fail("after an apply the pointer does not follow the user: the mouse gate holds");
                checkPresses();
            }
        }
        // The settings window closes with its title bar's close button.
        for (const auto& w : dump("windows"))
            if (w.value("kCGWindowName", "") == "Kestrune Settings" && w.value("kCGWindowIsOnscreen", false)) {
                auto& b = w["kCGWindowBounds"];
                base::Point close{b.value("X", 0.0) + 20, b.value("Y", 0.0) + 14};
                run("click " + point(close) + "\nwait 0.5\n");
            }
        sampleLog();
    }

    t = machine.secondsSinceBoot();
    run("wait 5\n");  // the log queue writes what is pending
    checkPresses();
    auto logSize = sampleLog();
    std::string firstLine;
    {
        std::ifstream log(logPath);
        std::getline(log, firstLine);
    }
    if (!std::filesystem::exists(logPath)) fail("no log");
    else if (logSize > kLogCap + kLongestLine) fail("log of " + std::to_string(logSize) + " bytes, above its cap");
    else if (logMax > kLogCap + kLongestLine) fail("the log reached " + std::to_string(logMax) + " bytes, above its cap");
    else if (!firstLine.empty() && firstLine.front() == '#') fail("the log was never cut at its cap");

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("figure soak_virtual_hours %.2f h\n", machine.secondsSinceBoot() / 3600);
    for (const auto& [name, n] : counts) std::printf("figure soak_%s %d count\n", name.c_str(), n);
    std::printf("figure soak_quits %d count\n", soak.quits);
    std::printf("figure soak_relaunches %d count\n", soak.relaunches);
    std::printf("figure soak_presses %zu count\n", machine.windowServer().presses().size());
    std::printf("figure soak_log_bytes %ju bytes\n", logSize);
    std::printf("figure soak_log_max_bytes %ju bytes\n", logMax);
    std::printf("figure soak_failures %d count\n", failures);
    std::printf("figure soak_real_seconds %.1f s\n", seconds);
    return failures == 0 ? 0 : 1;
}
