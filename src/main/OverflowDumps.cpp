#include "main/OverflowDumps.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"
#include "discovery/ItemScanner.h"
#include "main/ItemJSON.h"
#include "main/Wiring.h"
#include "overflow/OverflowModel.h"
#include "picker/Activator.h"
#include "vmac/Driver.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

namespace kestrune::wiring {

using nlohmann::json;

namespace {

// Kestrune's model, with the guest's process current on this thread for the scope's life.
struct InGuest {
    std::unique_ptr<runtime::Context::Scope> scope;
    std::shared_ptr<OverflowModel> model;
};

InGuest inGuest(vmac::Machine& machine) {
    InGuest in;
    vmac::Guest* guest = machine.processTable().currentGuest();
    if (!guest) return in;
    in.scope = std::make_unique<runtime::Context::Scope>(guest->context());
    if (auto* root = kestruneRoot(*guest)) in.model = root->model;
    return in;
}

// One full scan by a scanner of its own in Kestrune's process, on the root's path, so that the
// model's sweeps, caches and pauses are left as they are. Runs on the background pool: it
// waits for the applications' answers.
json freshScan(const std::shared_ptr<platform::Process>& kestrune, std::shared_ptr<const MenuBarPath> path) {
    runtime::Context::Scope scope(kestrune);
    ItemScanner scanner(std::move(path));
    json list = json::array();
    for (const auto& item : scanner.scan()) list.push_back(itemJSON(item));
    // Kestrune ended while the scan asked around: what it found is no answer of a running one.
    if (kestrune->isTerminated()) return json{{"scan", nullptr}};
    return json{{"scan", list}};
}

}  // namespace

void installOverflowDumps(vmac::Machine& machine, vmac::Driver& driver) {
    driver.addDump("items", [&machine] {
        json list = json::array();
        auto in = inGuest(machine);
        if (in.model) {
            for (const auto& item : in.model->items.get()) list.push_back(itemJSON(item));
        }
        return json{{"items", list}};
    });

    driver.addBackgroundDump("scan", [&machine]() -> std::function<json()> {
        vmac::Guest* guest = machine.processTable().currentGuest();
        auto* root = guest ? kestruneRoot(*guest) : nullptr;
        if (!root) return [] { return json{{"scan", nullptr}}; };
        return [kestrune = guest->context(), path = root->path] { return freshScan(kestrune, path); };
    });

    driver.addCommand("activate", [&machine](const std::vector<std::string>& args) -> base::Expected<void> {
        using Ran = base::Expected<void>;
        const std::string& name = args.at(0);
        auto in = inGuest(machine);
        if (!in.model) return Ran::failure("activate: Kestrune is not running");
        for (const auto& item : in.model->listedItems()) {
            if (item.displayName() != name) continue;
            Activator::press(in.model->path(), item, in.model->forcedSweeper());
            return Ran();
        }
        return Ran::failure("activate: no listed item named \"" + name + "\"");
    });
}

}  // namespace kestrune::wiring
