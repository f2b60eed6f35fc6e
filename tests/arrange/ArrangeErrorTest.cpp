/*
 * Checks the two texts an ArrangeError gives: errorDescription(), the sentence shown to the user,
 * and text(), the single line for the log. Both tests are tables of exact strings, so a change of
 * wording in either form has to be made here as well. A cancelled run reads the same in both.
 */
#include <gtest/gtest.h>

#include "arrange/ArrangeError.h"

using kestrune::ArrangeError;

TEST(ArrangeError, TellsTheUserWhatWentWrong) {
    using kestrune::HiddenPlace;
    // Every row needs a `hidden` place because errorDescription() takes one, but it changes the
    // wording in the cannotGrab rows alone.
    struct Case { const char* what; ArrangeError error; HiddenPlace hidden; std::string text; };
    // The advice follows the place: another display for the notch, quitting apps for the app
    // menus, nothing further for the overflow. At most three names are spelled out, so three
    // appear in full while five become A, B, C "and 2 more".
    const Case cases[] = {
        {"drag not accepted", ArrangeError::dragFailed("Battery", "Clock"), HiddenPlace::notch,
         "macOS didn't accept moving \u201CBattery\u201D next to \u201CClock\u201D. The list shows the real order now."},
        {"item gone", ArrangeError::missing("Wi-Fi"), HiddenPlace::overflow,
         "\u201CWi-Fi\u201D disappeared from the menu bar while arranging."},
        {"one name behind the notch", ArrangeError::cannotGrab({"Battery"}), HiddenPlace::notch,
         "macOS won't let \u201CBattery\u201D be dragged while hidden behind the notch. Move other items "
         "around it instead, or arrange on a display without a notch."},
        {"one name behind the app menus, no notch", ArrangeError::cannotGrab({"Battery"}), HiddenPlace::appMenus,
         "macOS won't let \u201CBattery\u201D be dragged while hidden behind the app menus. Move other items "
         "around it instead, or quit apps whose items fill the menu bar."},
        {"three names in the overflow", ArrangeError::cannotGrab({"A", "B", "C"}), HiddenPlace::overflow,
         "macOS won't let \u201C" "A\u201D, \u201C" "B\u201D, \u201C" "C\u201D be dragged while in the menu bar's "
         "hidden overflow (\u00BB). Move other items around it instead."},
        {"five names: three shown, two counted", ArrangeError::cannotGrab({"A", "B", "C", "D", "E"}), HiddenPlace::notch,
         "macOS won't let \u201C" "A\u201D, \u201C" "B\u201D, \u201C" "C\u201D and 2 more be dragged while hidden "
         "behind the notch. Move other items around it instead, or arrange on a display without a notch."},
        {"no permission", ArrangeError::accessibility(), HiddenPlace::appMenus,
         "Accessibility permission is required to move menu bar items."},
        {"run cancelled", ArrangeError::cancelled(), HiddenPlace::overflow,
         "The operation couldn\u2019t be completed. (cancelled)"},
    };
    for (const auto& c : cases) {
        // The place is passed in rather than stored in the error, so cannotGrab({"Battery"}) gives
        // one sentence for the notch and another for the app menus.
        EXPECT_EQ(c.error.errorDescription(c.hidden), c.text) << c.what;
    }
}

TEST(ArrangeError, RendersCaseAndPayloadOnOneLineForTheLog) {
    struct Case { const char* what; ArrangeError error; std::string text; };
    const Case cases[] = {
        {"two names", ArrangeError::dragFailed("Battery", "Clock"), "dragFailed(\"Battery\", \"Clock\")"},
        {"the pass limit", ArrangeError::dragFailed("?", "?"), "dragFailed(\"?\", \"?\")"},
        {"one name", ArrangeError::missing("Wi-Fi"), "missing(\"Wi-Fi\")"},
        {"a list", ArrangeError::cannotGrab({"C", "A"}), "cannotGrab([\"C\", \"A\"])"},
        {"no payload", ArrangeError::accessibility(), "accessibility"},
        {"quotes and line breaks are escaped", ArrangeError::missing("a \"b\"\nc\\"),
         "missing(\"a \\\"b\\\"\\nc\\\\\")"},
        {"other controls as everywhere else", ArrangeError::missing("\t\r\x1B\x7F"),
         "missing(\"\\t\\r\\u{1B}\\u{7F}\")"},
        {"a cancelled run in the user's words", ArrangeError::cancelled(),
         "The operation couldn\u2019t be completed. (cancelled)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.what;
}
