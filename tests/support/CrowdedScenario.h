// A crowded menu bar for the tests and benches that need one: a scenario with applications
// added, one item each, until its menu bar holds a given number of items.
#pragma once
#include <cstddef>
#include <string>

#include "vmac/Scenario.h"

namespace testing_support {

// `s` with applications "Extra 0", "Extra 1", … (process identifiers from 700, a star each)
// added until its menu bar holds `total` items, the system's own counted.
inline vmac::Scenario withItems(vmac::Scenario s, std::size_t total) {
    std::size_t count = 0;
    for (const auto& a : s.apps) count += a.items.size();
    for (const auto& a : s.defaultSystemItems ? vmac::defaultSystemApps(s.osMajor) : s.systemItems)
        count += a.items.size();
    for (int i = 0; count < total; ++i, ++count) {
        vmac::AppSpec a;
        a.pid = 700 + i;
        a.name = "Extra " + std::to_string(i);
        a.bundleId = "com.example.extra" + std::to_string(i);
        vmac::ItemSpec item;
        item.symbol = "star";
        item.description = a.name;
        a.items.push_back(item);
        s.apps.push_back(a);
    }
    return s;
}

}  // namespace testing_support
