#include "arrange/ArrangeError.h"

#include "base/Unicode.h"

namespace kestrune {

namespace {

// What a cancelled run tells, in the system's words for a cancelled operation.
constexpr const char* kCancelledText = "The operation couldn\u2019t be completed. (cancelled)";

// “name”, as the user sees item names quoted.
std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// At most three names are spelt out; the rest are counted.
std::string nameList(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 3;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
        if (i > 0) list += ", ";
        list += quoted(names[i]);
    }
    if (names.size() > kShown) list += " and " + std::to_string(names.size() - kShown) + " more";
    return list;
}

// A string literal as it would be written in code, so that a name with quotes or line
// breaks keeps the log line one line and unambiguous: quotes and backslashes escaped, control
// characters written out as everywhere else.
std::string literal(const std::string& s) {
    std::string out(1, '"');
    out += base::withVisibleControls(base::replaceAll(base::replaceAll(s, "\\", "\\\\"), "\"", "\\\""));
    out += '"';
    return out;
}

std::string nameAt(const std::vector<std::string>& names, std::size_t i) {
    return i < names.size() ? names[i] : std::string();
}

// Why an item cannot be dragged, and what the user can do instead.
std::string cannotGrabText(const std::vector<std::string>& names, HiddenPlace hidden) {
    const std::string start = "macOS won't let " + nameList(names);
    switch (hidden) {
        case HiddenPlace::overflow:
            return start + " be dragged while in the menu bar's hidden overflow (\u00BB). Move other items around it "
                           "instead.";
        case HiddenPlace::appMenus:
            return start + " be dragged while hidden behind the app menus. Move other items around it instead, or "
                           "quit apps whose items fill the menu bar.";
        case HiddenPlace::notch: break;
    }
    return start + " be dragged while hidden behind the notch. Move other items around it instead, or arrange on a "
                   "display without a notch.";
}

// "2 of 4 moves", the run's progress as the user counts it.
std::string movesOf(int made, int planned) {
    return std::to_string(made) + " of " + std::to_string(planned) + (planned == 1 ? " move" : " moves");
}

// Why a drawn item cannot go where the user put it: among hidden items nothing can be dropped.
std::string cannotPlaceText(const std::vector<std::string>& names, HiddenPlace hidden) {
    const std::string start = "macOS won't let " + nameList(names) + " be dropped among ";
    const std::string end = names.size() == 1 ? ". Place it next to an item that is drawn instead."
                                              : ". Place them next to items that are drawn instead.";
    switch (hidden) {
        case HiddenPlace::overflow: return start + "the items in the menu bar's hidden overflow (\u00BB)" + end;
        case HiddenPlace::appMenus: return start + "items hidden behind the app menus" + end;
        case HiddenPlace::notch: break;
    }
    return start + "items hidden behind the notch" + end;
}

}  // namespace

std::string ArrangeError::errorDescription(HiddenPlace hidden) const {
    switch (kind_) {
        case Case::dragFailed:
            return "macOS didn't accept moving " + quoted(nameAt(names_, 0)) + " next to " +
                   quoted(nameAt(names_, 1)) + ". The list shows the real order now.";
        case Case::missing:
            return quoted(nameAt(names_, 0)) + " disappeared from the menu bar while arranging.";
        case Case::cannotGrab:
            return cannotGrabText(names_, hidden);
        case Case::cannotPlace:
            return cannotPlaceText(names_, hidden);
        case Case::accessibility:
            return "Accessibility permission is required to move menu bar items.";
        case Case::cancelled:
            return kCancelledText;
        case Case::stopped:
            return "Stopped after " + movesOf(made_, planned_) + ".";
        case Case::tooSlow:
            return "Stopped after " + movesOf(made_, planned_) +
                   ": macOS took too long to take the drags, so the pointer is yours again. The list shows the "
                   "real order now.";
        case Case::passLimit:
            return "Kestrune stopped after " + std::to_string(made_) +
                   " drags without reaching this order. The list shows the real order now.";
    }
    return {};
}

std::string ArrangeError::text() const {
    switch (kind_) {
        case Case::dragFailed:
            return "dragFailed(" + literal(nameAt(names_, 0)) + ", " + literal(nameAt(names_, 1)) + ")";
        case Case::missing:
            return "missing(" + literal(nameAt(names_, 0)) + ")";
        case Case::cannotGrab:
        case Case::cannotPlace: {
            std::string out = kind_ == Case::cannotGrab ? "cannotGrab([" : "cannotPlace([";
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (i > 0) out += ", ";
                out += literal(names_[i]);
            }
            return out + "])";
        }
        case Case::accessibility:
            return "accessibility";
        case Case::cancelled:
            return kCancelledText;
        case Case::stopped:
            return "stopped(" + std::to_string(made_) + ", " + std::to_string(planned_) + ")";
        case Case::tooSlow:
            return "tooSlow(" + std::to_string(made_) + ", " + std::to_string(planned_) + ")";
        case Case::passLimit:
            return "passLimit(" + std::to_string(made_) + ")";
    }
    return {};
}

}  // namespace kestrune
