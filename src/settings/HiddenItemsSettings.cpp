/*
 * Builds the settings section for the hidden items and steps their timer through the fixed
 * choices. The section is drawn from one reading of the store, and its controls write back through
 * a shared helper that edits a fresh copy of the settings and stores it whole. The Sooner and
 * Later buttons get their new value from nextHideAfter.
 */
#include "settings/HiddenItemsSettings.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace kestrune {

using namespace ui;

// Works from a value that is not one of the choices too: from 12, later gives 15 and sooner gives
// 10. At the ends it stays put, so 60 stays 60 and 5 stays 5.
int nextHideAfter(int seconds, int direction) {
    const int* begin = std::begin(kHideAfterChoices);
    const int* end = std::end(kHideAfterChoices);
    if (direction > 0) {
        auto later = std::upper_bound(begin, end, seconds);
        return later == end ? *(end - 1) : *later;
    }
    auto sooner = std::lower_bound(begin, end, seconds);
    return sooner == begin ? *begin : *(sooner - 1);
}

ui::Section hiddenItemsSection(const std::shared_ptr<SettingsStore>& store) {
    const Settings now = store->settings.get();
    // Reads the settings again at the click, so that a change made since the section was built is
    // not overwritten by the older `now`.
    auto change = [store](auto edit) {
        Settings s = store->settings.get();
        edit(s);
        store->settings = s;
    };
    View hover = Toggle("Show hidden items when the pointer rests on the menu bar", now.revealOnHover,
                        [change](bool on) { change([on](Settings& s) { s.revealOnHover = on; }); });
    bool timed = now.hideAfterSeconds != kHideAfterNever;
    View timer = Toggle("Hide them again after a while", timed, [change](bool on) {
        change([on](Settings& s) { s.hideAfterSeconds = on ? kHideAfterDefault : kHideAfterNever; });
    });
    std::string after = timed ? "After " + std::to_string(now.hideAfterSeconds) + " seconds" : "Until the pointer leaves the menu bar";
    View duration = HStack(Alignment::center, 8,
                           {
                               Text(after).foregroundStyle(Color::secondary()),
                               Spacer(),
                               Button("Sooner", [change] { change([](Settings& s) { s.hideAfterSeconds = nextHideAfter(s.hideAfterSeconds, -1); }); })
                                   .disabled(!timed || now.hideAfterSeconds <= kHideAfterMin),
                               Button("Later", [change] { change([](Settings& s) { s.hideAfterSeconds = nextHideAfter(s.hideAfterSeconds, +1); }); })
                                   .disabled(!timed || now.hideAfterSeconds >= kHideAfterMax),
                           });
    return Section("Hidden Items", {hover, timer, duration});
}

}  // namespace kestrune
