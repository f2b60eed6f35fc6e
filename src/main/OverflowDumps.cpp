#include "main/OverflowDumps.h"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "overflow/OverflowModel.h"
#include "picker/Activator.h"
#include "vmac/Driver.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

namespace kestrune::wiring {

using nlohmann::json;

namespace {

// Whole points print without a fraction.
json points(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

// Kestrune's model, with the guest's process current on this thread for the scope's life.
struct InGuest {
    std::unique_ptr<runtime::Context::Scope> scope;
    std::shared_ptr<OverflowModel> model;
};

InGuest inGuest(vmac::Machine& machine) {
    InGuest in;
    vmac::Guest* guest = machine.currentGuest();
    if (!guest) return in;
    in.scope = std::make_unique<runtime::Context::Scope>(guest->context());
    if (auto delegate = applicationDelegate()) in.model = delegate->model;
    return in;
}

}  // namespace

void installOverflowDumps(vmac::Machine& machine, vmac::Driver& driver) {
    driver.addDump("items", [&machine] {
        json list = json::array();
        auto in = inGuest(machine);
        if (in.model) {
            for (const auto& item : in.model->items.get()) {
                list.push_back({{"id", item.windowID},
                                {"name", item.displayName()},
                                {"onScreen", item.isOnScreen},
                                {"owner", item.owner ? json(item.owner->name) : json(nullptr)},
                                {"x", points(item.frame.minX())},
                                {"width", points(item.frame.width())}});
            }
        }
        return json{{"items", list}};
    });

    driver.addCommand("activate", [&machine](const std::vector<std::string>& args) -> std::optional<std::string> {
        const std::string& name = args.at(0);
        auto in = inGuest(machine);
        if (!in.model) return "activate: Kestrune is not running";
        for (const auto& item : in.model->listedItems()) {
            if (item.displayName() != name) continue;
            Activator::press(item);
            return std::nullopt;
        }
        return "activate: no listed item named \"" + name + "\"";
    });
}

}  // namespace kestrune::wiring
