// A crowded menu bar for the tests and benches that need one: a scenario with applications
// added, one item each.
#pragma once
#include <cstddef>
#include <string>

#include "vmac/Scenario.h"

namespace testing_support {

// `s` with `count` applications added: "NAME 0", "NAME 1", … (bundle identifiers
// com.example.name0, …), process identifiers from `firstPid`, each with one item like `item`
// that its application's name describes.
inline vmac::Scenario withApps(vmac::Scenario s, std::size_t count, const std::string& name, vmac::ItemSpec item,
                               int firstPid) {
    std::string bundleName;
    for (char c : name) bundleName += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::size_t i = 0; i < count; ++i) {
        vmac::AppSpec a;
        a.pid = firstPid + static_cast<int>(i);
        a.name = name + " " + std::to_string(i);
        a.bundleId = "com.example." + bundleName + std::to_string(i);
        item.description = a.name;
        a.items.push_back(item);
        s.apps.push_back(a);
    }
    return s;
}

// `s` with applications "Extra 0", "Extra 1", … (process identifiers from 700, a star each)
// added until its menu bar holds `total` items, the system's own counted.
inline vmac::Scenario withItems(vmac::Scenario s, std::size_t total) {
    std::size_t count = 0;
    for (const auto& a : s.apps) count += a.items.size();
    for (const auto& a : s.defaultSystemItems ? vmac::defaultSystemApps(s.osMajor) : s.systemItems)
        count += a.items.size();
    vmac::ItemSpec star;
    star.symbol = "star";
    return withApps(std::move(s), total > count ? total - count : 0, "Extra", star, 700);
}

}  // namespace testing_support
