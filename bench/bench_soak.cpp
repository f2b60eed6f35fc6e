// Fault soak: Kestrune on a virtual Mac of 80 applications that hang, recover, quit, relaunch,
// lose elements and ignore drags, all drawn from a fixed seed, for two hours of virtual time.
// Every five virtual minutes it checks that every item of every responsive application is
// listed with its owner, picks one listed item and checks that exactly that item's menu opened,
// and at the end that the log stayed under its size cap.
//   bench_soak [SEED] [VIRTUAL-HOURS]
//   figure soak_failures N count, figure soak_checks N count, figure soak_real_seconds S s
// Not part of ctest: run it by hand (and under --preset asan for the sanitizer's verdict).
// Still to come with the picker and the order editor: opening the picker through its status
// item and applying an arrangement every few minutes, with the mouse gate released after each.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchMachine.h"
#include "main/OverflowDumps.h"

namespace {

constexpr int kApps = 80;
constexpr double kCheckEvery = 300;      // virtual seconds
constexpr double kSettleAfterChange = 120;  // an application counts as responsive this long after it last changed
constexpr std::uintmax_t kLogCap = 1'000'000;
const char* kSymbols[] = {"cloud", "music_note", "wifi", "bolt", "favorite", "star", "timer", "lock"};

struct SoakApp {
    vmac::AppSpec setup;
    bool running = true;
    bool troubled = false;        // hangs, answers late or loses items: never required to be listed
    double changedAt = 0;         // virtual seconds of its last launch
    int launches = 1;
};

// The machine and a plan of faults, both from the seed.
struct Soak {
    std::mt19937 random;
    vmac::Scenario scenario = bench::builtinScenario("default");
    std::vector<SoakApp> apps;

    explicit Soak(unsigned seed) : random(seed) {
        std::uniform_real_distribution<double> unit(0, 1);
        scenario.name = "soak";
        scenario.apps.clear();
        scenario.ignoreDrags = 3;
        for (int i = 0; i < kApps; ++i) {
            SoakApp a;
            vmac::AppSpec& s = a.setup;
            s.pid = 1000 + i;
            s.name = "Soak " + std::to_string(i);
            s.bundleId = "com.example.soak" + std::to_string(i);
            s.latencyMs = 1 + 30 * unit(random);
            double fault = unit(random);
            if (fault < 0.05) s.hang = true, a.troubled = true;
            else if (fault < 0.15) s.hangUntil = 7200 * unit(random), a.troubled = true;
            else if (fault < 0.20) s.answersAfterMs = 500 + 1000 * unit(random), a.troubled = true;
            else if (fault < 0.25) s.extras = false, a.troubled = true;
            int items = 1 + static_cast<int>(random() % 2);
            for (int k = 0; k < items; ++k) {
                vmac::ItemSpec item;
                item.symbol = kSymbols[random() % std::size(kSymbols)];
                item.width = 22 + static_cast<double>(random() % 12);
                item.description = "Soak " + std::to_string(i) + "." + std::to_string(k);
                item.menu = {"Open " + s.name, "Quit " + s.name};
                if (unit(random) < 0.05) item.goneAt = 7200 * unit(random), a.troubled = true;
                s.items.push_back(item);
            }
            scenario.apps.push_back(s);
            apps.push_back(a);
        }
    }

    // The script of one stretch: some applications quit, some that quit come back.
    std::string faults(double now) {
        std::uniform_real_distribution<double> unit(0, 1);
        std::string script;
        for (auto& a : apps) {
            if (a.running && unit(random) < 0.02) {
                script += "quit " + a.setup.bundleId + "\n";
                a.running = false;
                a.changedAt = now;
            } else if (!a.running && unit(random) < 0.3) {
                vmac::AppSpec s = a.setup;
                s.pid = a.setup.pid + 10000 * a.launches++;
                nlohmann::json items = nlohmann::json::array();
                for (const auto& item : s.items)
                    items.push_back({{"symbol", item.symbol}, {"width", item.width}, {"description", item.description},
                                     {"menu", item.menu}});
                nlohmann::json app = {{"pid", s.pid}, {"name", s.name}, {"bundleId", s.bundleId},
                                      {"latencyMs", s.latencyMs}, {"items", items}};
                script += "launch " + app.dump() + "\n";
                a.running = true;
                a.troubled = a.troubled && (s.hang || s.extras == false);
                a.changedAt = now;
            }
        }
        return script;
    }
};

std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{') out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1212;
    double hours = argc > 2 ? std::atof(argv[2]) : 2;
    auto start = std::chrono::steady_clock::now();

    Soak soak(seed);
    std::ostringstream out;
    bench::TempHome home;
    vmac::Machine machine(soak.scenario, home.string(), runtime::Clock::Mode::simulated);
    machine.setGuestProgram(&kestrune::applicationMain);
    vmac::Driver driver(machine, out);
    vmac::Display display(machine);
    display.install(driver);
    kestrune::wiring::installOverflowDumps(machine, driver);
    machine.boot();

    int failures = 0, checks = 0;
    auto fail = [&](double t, const std::string& what) {
        ++failures;
        std::fprintf(stderr, "t=%.0f: %s\n", t, what.c_str());
    };
    auto run = [&](const std::vector<vmac::ScriptCommand>& commands) {
        out.str("");
        if (auto error = driver.run(commands)) fail(-1, "script: " + *error);
        return out.str();
    };
    auto runText = [&](const std::string& text) {
        auto parsed = vmac::parseScript(text);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            fail(-1, "script: " + *error);
            return std::string();
        }
        return run(std::get<std::vector<vmac::ScriptCommand>>(parsed));
    };

    std::size_t pressesSeen = 0;
    for (double t = kCheckEvery; t <= hours * 3600; t += kCheckEvery) {
        runText(soak.faults(t - kCheckEvery) + "wait " + std::to_string(kCheckEvery) + "\n");
        auto dumps = jsonLines(runText("dump menubar\ndump items\n"));
        if (dumps.size() != 2 || dumps[0].is_discarded() || dumps[1].is_discarded()) {
            fail(t, "dumps unreadable");
            continue;
        }
        ++checks;
        std::set<std::pair<std::string, long>> listed;  // owner and x of every listed item with an owner
        std::vector<std::string> names;
        for (const auto& item : dumps[1]["items"])
            if (item["owner"].is_string()) {
                listed.insert({item["owner"], std::lround(item["x"].get<double>())});
                names.push_back(item["name"]);
            }
        for (const auto& slot : dumps[0]["menubar"]) {
            std::string app = slot["app"];
            auto it = std::find_if(soak.apps.begin(), soak.apps.end(), [&](const SoakApp& a) { return a.setup.name == app; });
            if (it == soak.apps.end() || it->troubled || !it->running || t - it->changedAt < kSettleAfterChange) continue;
            if (!listed.count({app, std::lround(slot["x"].get<double>())}))
                fail(t, "not listed with its owner: " + slot["description"].get<std::string>());
        }

        // Pick one listed item as the picker would; exactly its menu opens.
        if (!names.empty()) {
            std::string picked = names[soak.random() % names.size()];
            run({{1, "activate", {picked}}, {2, "wait", {"2"}}});
            auto presses = jsonLines(runText("dump presses\n"));
            if (presses.empty() || presses[0].is_discarded()) {
                fail(t, "presses unreadable");
                continue;
            }
            const auto& list = presses[0]["presses"];
            if (list.size() != pressesSeen + 1) {
                fail(t, "picking " + picked + " opened " + std::to_string(list.size() - pressesSeen) + " menus");
            } else if (list.back()["item"] != picked) {
                fail(t, "picked " + picked + ", opened " + list.back()["item"].get<std::string>());
            }
            pressesSeen = list.size();
        }
    }

    std::error_code error;
    auto logSize = std::filesystem::file_size(std::filesystem::path(home.string()) / "Library/Logs/Kestrune.log", error);
    if (error) fail(-1, "no log");
    else if (logSize > kLogCap + 4096) fail(-1, "log of " + std::to_string(logSize) + " bytes, above its cap");

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("figure soak_checks %d count\n", checks);
    std::printf("figure soak_failures %d count\n", failures);
    std::printf("figure soak_log_bytes %ju bytes\n", error ? 0 : logSize);
    std::printf("figure soak_real_seconds %.1f s\n", seconds);
    return failures == 0 ? 0 : 1;
}
