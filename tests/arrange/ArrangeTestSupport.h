// Rows and layouts for the arranging tests, written as short lists of names.
#pragma once
#include <string>
#include <vector>

#include "arrange/ArrangeEntry.h"

namespace arrangetest {

using kestrune::ArrangeEntry;
using kestrune::ArrangeWin;
using kestrune::WindowID;

// Each test names its items by one letter; the letter's code is the window number.
inline WindowID idOf(char name) { return static_cast<WindowID>(name); }

inline ArrangeEntry entry(char name, ArrangeEntry::Kind kind = ArrangeEntry::Kind::item,
                          bool onScreen = true) {
    ArrangeEntry e;
    e.id = idOf(name);
    e.name = std::string(1, name);
    e.kind = kind;
    e.isOnScreen = onScreen;
    return e;
}

// "AB c" style: upper case drawn, lower case hidden (the entry keeps the upper-case name).
inline std::vector<ArrangeEntry> entries(const std::string& names,
                                         ArrangeEntry::Kind kind = ArrangeEntry::Kind::item) {
    std::vector<ArrangeEntry> out;
    for (char c : names) {
        if (c == ' ') continue;
        bool hidden = c >= 'a' && c <= 'z';
        out.push_back(entry(hidden ? static_cast<char>(c - 'a' + 'A') : c, kind, !hidden));
    }
    return out;
}

// A layout left to right, 30 points per item; lower case letters are windows not drawn.
inline std::vector<ArrangeWin> layout(const std::string& names) {
    std::vector<ArrangeWin> out;
    double x = 300;
    for (char c : names) {
        if (c == ' ') continue;
        bool hidden = c >= 'a' && c <= 'z';
        char upper = hidden ? static_cast<char>(c - 'a' + 'A') : c;
        out.push_back({idOf(upper), {x, 0, 30, 24}, !hidden});
        x += 30;
    }
    return out;
}

inline std::string names(const std::vector<ArrangeEntry>& list) {
    std::string out;
    for (const auto& e : list) out += e.name;
    return out;
}

inline std::vector<WindowID> ids(const std::string& names) {
    std::vector<WindowID> out;
    for (char c : names) out.push_back(idOf(c));
    return out;
}

}  // namespace arrangetest
