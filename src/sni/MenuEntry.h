// One entry of an application's menu as its com.canonical.dbusmenu object lays it out: what a
// pop-up menu draws, with the id to send back when the entry is clicked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sni {

struct MenuEntry {
    enum class Toggle { none, checkmark, radio };

    int id = 0;
    std::string label;        // with its mnemonic underscores removed ("__" stands for "_")
    int mnemonicIndex = -1;   // byte offset in label of the mnemonic letter, -1 for none
    bool separator = false;
    bool enabled = true;
    bool visible = true;
    std::string iconName;
    std::vector<std::uint8_t> iconPng;
    Toggle toggle = Toggle::none;
    int toggleState = -1;     // 0 off, 1 on, anything else unknown
    // Each chord: modifiers ("Control", "Shift", "Alt", "Super"), then the key.
    std::vector<std::vector<std::string>> shortcut;
    std::vector<MenuEntry> children;

    bool operator==(const MenuEntry&) const = default;
};

}  // namespace sni
