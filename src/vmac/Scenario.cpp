/*
 * Turns the JSON text of a scenario, or of a single application entry, into filled structs or a
 * one-line error. The text is parsed first; then nested readers, one for each JSON object, take
 * members by name, fill in defaults and throw at the first bad value. A reader remembers which
 * names it was asked for, so its closing check has to come after its last read. Pids are compared
 * only when the whole scenario has been read, because the guest, the system's processes and the
 * applications share one set. The throws end inside: both public parsers return them as failures.
 */
#include "vmac/Scenario.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <set>

#include "base/Json.h"
#include "base/Unicode.h"

namespace vmac {

using nlohmann::json;

namespace {

// Thrown at the first bad value and caught only in readStrictly, so a caller gets a complete
// struct or none. It is not a std::exception, which is why it needs a catch of its own there.
struct Fail {
    std::string message;
};

// Times, sizes and positions beyond this are no machine's: seconds and milliseconds of this
// size still add to a virtual clock without overflow.
constexpr double kLargestNumber = 1e9;
// Points; real menu bars are 24 high, or 37 on a display with a notch.
constexpr std::pair<double, double> kMenuBarHeights{16, 64};
// Pixels of a display's backing (4096 × 4096, or a 5K display's 5120 × 2880 at scale 1 and
// 2560 × 1600 points at scale 2): each frame the display keeps is 4 bytes a pixel.
constexpr long long kMaxBackingPixels = 16 * 1024 * 1024;

// Reads one JSON object strictly: every member must be known, every value of its type.
class ObjectReader {
public:
    // The JSON is held by reference, so the parsed document must outlive the reader; nested
    // readers look into the same document. A null entry in a list ends here: with "apps": [null]
    // the error is "apps[0]: expected an object".
    ObjectReader(const json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) throw Fail{path_ + ": expected an object"};
    }

    // Members not asked for by the end are an error, so that a misspelt knob is not ignored.
    void finish() const {
        // A member is known once an accessor other than at() has asked for it, whatever its value.
        // A name asked for only under some condition would be reported as unknown whenever the
        // condition fails, so ask for it on every path that leads here.
        for (auto& [k, v] : j_.items())
            if (!seen_.count(k)) throw Fail{at(k) + ": unknown member"};
    }

    // A null counts as absent but is still marked as seen: "width": null gives the default and
    // passes finish().
    bool has(const std::string& k) { seen_.insert(k); return j_.contains(k) && !j_.at(k).is_null(); }
    // Unlike has(), this counts a null as present, so a caller can tell a member left out from one
    // set to null.
    bool given(const std::string& k) { seen_.insert(k); return j_.contains(k); }
    std::string at(const std::string& k) const {
        // The root object's path is empty, so its members are named without a leading dot: "apps",
        // not ".apps".
        std::string name = base::withVisibleControls(k);
        return path_.empty() ? name : path_ + "." + name;
    }

    double number(const std::string& k, double dflt) {
        if (!has(k)) return dflt;
        if (!j_.at(k).is_number()) throw Fail{at(k) + ": expected a number"};
        double value = j_.at(k).get<double>();
        // Written as a negation so that a NaN, for which the comparison is false, is refused too.
        // Both ends are included: -1e9 and 1e9 pass.
        if (!(std::fabs(value) <= kLargestNumber)) throw Fail{at(k) + ": out of range"};
        return value;
    }
    std::optional<double> optNumber(const std::string& k) {
        if (!has(k)) return std::nullopt;
        // The 0 is never returned, since an absent member has been answered above; number() is
        // called for its checks of type and range.
        return number(k, 0);
    }
    int integer(const std::string& k, int dflt) {
        if (!has(k)) return dflt;
        const json& v = j_.at(k);
        if (!v.is_number_integer()) throw Fail{at(k) + ": expected an integer"};
        // The library holds a parsed non-negative integer as unsigned 64-bit, so it is compared as
        // such: read as signed, 18446744073709551615 would become -1 and pass. 2147483647 fits and
        // 2147483648 does not; 3.0 has already failed above, being held as a floating-point
        // number.
        bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT_MAX
                                           : v.get<std::int64_t>() >= INT_MIN && v.get<std::int64_t>() <= INT_MAX;
        if (!fits) throw Fail{at(k) + ": out of range"};
        return v.get<int>();
    }
    bool boolean(const std::string& k, bool dflt) {
        if (!has(k)) return dflt;
        if (!j_.at(k).is_boolean()) throw Fail{at(k) + ": expected true or false"};
        return j_.at(k).get<bool>();
    }
    std::string string(const std::string& k, const std::string& dflt) {
        if (!has(k)) return dflt;
        if (!j_.at(k).is_string()) throw Fail{at(k) + ": expected a string"};
        return j_.at(k).get<std::string>();
    }
    std::optional<std::string> optString(const std::string& k) {
        if (!has(k)) return std::nullopt;
        return string(k, "");
    }
    std::vector<std::string> strings(const std::string& k, std::vector<std::string> dflt) {
        // Only an absent or null member gives the default; an empty list stays empty.
        if (!has(k)) return dflt;
        const json& v = j_.at(k);
        if (!v.is_array()) throw Fail{at(k) + ": expected a list of strings"};
        std::vector<std::string> out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_string()) throw Fail{at(k) + "[" + std::to_string(i) + "]: expected a string"};
            out.push_back(v[i].get<std::string>());
        }
        return out;
    }
    // Marks the member as seen but checks nothing. A missing name makes at() throw the library's
    // own exception, so callers ask has() first and check the type themselves.
    const json& raw(const std::string& k) { seen_.insert(k); return j_.at(k); }

private:
    const json& j_;
    std::string path_;
    std::set<std::string> seen_;
};

ItemSpec readItem(const json& j, const std::string& path) {
    ObjectReader r(j, path);
    ItemSpec it;
    it.symbol = r.string("symbol", "");
    it.text = r.string("text", "");
    it.width = r.number("width", 28);
    // 0 is refused and 400 accepted; a width left out is 28 and passes.
    if (it.width <= 0 || it.width > 400) throw Fail{r.at("width") + ": must be between 0 and 400"};
    it.title = r.string("title", "");
    it.description = r.string("description", "");
    it.identifier = r.string("identifier", "");
    it.windowName = r.string("windowName", "");
    it.menu = r.strings("menu", {});
    // Left out, these two stay empty instead of becoming 0, which would be a real time and a real
    // position.
    it.goneAt = r.optNumber("goneAt");
    it.position = r.optNumber("position");
    r.finish();
    return it;
}

AppSpec readApp(const json& j, const std::string& path) {
    ObjectReader r(j, path);
    AppSpec a;
    a.pid = r.integer("pid", 0);
    // A pid left out or null is read as 0 and fails here as well, so each application has to bring
    // its own.
    if (a.pid <= 0) throw Fail{r.at("pid") + ": expected a positive integer"};
    a.name = r.string("name", "");
    a.bundleId = r.string("bundleId", "");
    std::string policy = r.string("policy", "accessory");
    // The names match exactly, case included; a policy left out has become accessory above.
    if (policy == "regular") a.policy = platform::ActivationPolicy::regular;
    else if (policy == "accessory") a.policy = platform::ActivationPolicy::accessory;
    else if (policy == "prohibited") a.policy = platform::ActivationPolicy::prohibited;
    else throw Fail{r.at("policy") + ": expected regular, accessory or prohibited"};
    a.latencyMs = r.number("latencyMs", 5);
    if (a.latencyMs < 0) throw Fail{r.at("latencyMs") + ": must not be negative"};
    a.hang = r.boolean("hang", false);
    a.hangUntil = r.optNumber("hangUntil");
    a.answersAfterMs = r.optNumber("answersAfterMs");
    a.extras = r.boolean("extras", true);
    a.quitAt = r.optNumber("quitAt");
    a.launchAt = r.optNumber("launchAt");
    if (r.has("items")) {
        const json& items = r.raw("items");
        if (!items.is_array()) throw Fail{r.at("items") + ": expected a list"};
        // The index becomes part of the path handed down, so an error deep in a lone entry still
        // points at its place, as in "app.items[0].width: expected a number".
        for (std::size_t i = 0; i < items.size(); ++i)
            a.items.push_back(readItem(items[i], r.at("items") + "[" + std::to_string(i) + "]"));
    }
    a.systemProcess = r.boolean("systemProcess", false);
    r.finish();
    return a;
}

Scenario readScenario(const json& j, const GuestSpec& guest) {
    ObjectReader r(j, "");
    Scenario s;
    // Copied first, so that without a kestrune member the guest stays exactly as handed in. Its
    // name, bundle id and status item name are not read from the JSON at all: a scenario that
    // gives them under kestrune fails with an unknown member.
    s.kestrune = guest;
    s.name = r.string("name", "custom");
    if (r.has("os")) {
        // A nested object gets its own reader and its own finish(); the outer finish() sees only
        // the name "os" and would not notice a misspelt member inside it.
        ObjectReader os(r.raw("os"), "os");
        s.osMajor = os.integer("major", 26);
        os.finish();
    }
    std::string appearance = r.string("appearance", "dark");
    if (appearance == "dark") s.appearance = platform::Appearance::darkAqua;
    else if (appearance == "light") s.appearance = platform::Appearance::aqua;
    else throw Fail{"appearance: expected dark or light"};
    if (r.has("display")) {
        ObjectReader d(r.raw("display"), "display");
        // Defaults apply member by member: a display that gives only a scale of 1 is still 1512 ×
        // 982.
        s.display.width = d.number("width", 1512);
        s.display.height = d.number("height", 982);
        s.display.scale = d.number("scale", 2);
        if (s.display.width < 320 || s.display.height < 200 || s.display.width > 8192 || s.display.height > 8192)
            throw Fail{"display: width and height must be between 320×200 and 8192×8192"};
        if (s.display.scale < 1 || s.display.scale > 3) throw Fail{"display.scale: must be between 1 and 3"};
        // The display keeps a few frames of its backing pixels: their count is bounded too.
        double backingPixels = std::round(s.display.width * s.display.scale) * std::round(s.display.height * s.display.scale);
        // The limits on the sides are not enough by themselves: 8192 × 8192 at scale 1 passes them
        // but has 67108864 backing pixels, four times the limit. The default display has 3024 ×
        // 1964, or 5939136.
        if (backingPixels > kMaxBackingPixels)
            throw Fail{"display: " + std::to_string(static_cast<long long>(backingPixels)) +
                       " backing pixels (width × height × scale²) are more than the " +
                       std::to_string(kMaxBackingPixels) + " a display may have"};
        // Any notch object, even an empty one, gives the display a notch; null or no member gives
        // it none.
        if (d.has("notch")) {
            ObjectReader n(d.raw("notch"), "display.notch");
            NotchSpec notch;
            notch.width = n.number("width", 200);
            notch.height = n.number("height", 32);
            // The bound is the display's width, which must therefore be read before the notch. A
            // notch exactly as wide as the display is accepted.
            if (notch.width <= 0 || notch.width > s.display.width)
                throw Fail{"display.notch.width: must be between 0 and the display's width"};
            n.finish();
            s.display.notch = notch;
        } else {
            s.display.notch.reset();
        }
        // The default depends on the notch, so the notch must be settled first: 37 with one, 24
        // without. A height given in the scenario replaces either, within the range checked next.
        s.display.menuBarHeight = d.number("menuBarHeight", s.display.notch ? 37 : 24);
        if (s.display.menuBarHeight < kMenuBarHeights.first || s.display.menuBarHeight > kMenuBarHeights.second)
            throw Fail{"display.menuBarHeight: must be between 16 and 64"};
        d.finish();
    } else {
        // With no display member at all the machine keeps the struct's defaults and has a notch of
        // 200 × 32. This differs from an empty display object, which has no notch and a menu bar
        // 24 high.
        s.display.notch = NotchSpec{};
    }
    if (r.has("permissions")) {
        ObjectReader p(r.raw("permissions"), "permissions");
        s.accessibility = p.boolean("accessibility", true);
        s.screenRecording = p.boolean("screenRecording", false);
        p.finish();
    }
    if (r.has("kestrune")) {
        ObjectReader k(r.raw("kestrune"), "kestrune");
        s.kestrune.pid = k.integer("pid", guest.pid);
        s.kestrune.bundlePath = k.string("bundlePath", guest.bundlePath);
        // Not given: the bundle carries this build's version; null: the bundle has no version.
        if (k.given("shortVersion")) s.kestrune.shortVersion = k.optString("shortVersion");
        // Once there is a kestrune member, the guest's own bundle version is not kept: left out or
        // null, the bundle has none. The update feed below follows the same rule, whereas the pid
        // and bundle path above fall back on the guest's.
        if (k.has("bundleVersion")) s.kestrune.bundleVersion = k.string("bundleVersion", "");
        else s.kestrune.bundleVersion = std::nullopt;
        s.kestrune.updateFeed = k.optString("updateFeed");
        s.kestrune.loginItem = k.string("loginItem", "notRegistered");
        static const std::set<std::string> states = {"notRegistered", "enabled", "requiresApproval", "notFound", "fails"};
        // "fails" is no status but a behaviour: SystemServices starts such a login item as
        // notRegistered and refuses every change to it.
        if (!states.count(s.kestrune.loginItem))
            throw Fail{"kestrune.loginItem: expected notRegistered, enabled, requiresApproval, notFound or fails"};
        s.kestrune.start = k.boolean("start", true);
        k.finish();
    }
    if (r.has("frontmostApp")) {
        ObjectReader f(r.raw("frontmostApp"), "frontmostApp");
        s.frontmostApp.name = f.string("name", "Finder");
        // A frontmostApp without menus gets an empty list, not the struct's File, Edit and so on;
        // those remain only when the whole member is left out.
        s.frontmostApp.menus = f.strings("menus", {});
        f.finish();
    }
    if (r.has("systemItems")) {
        const json& si = r.raw("systemItems");
        if (si.is_string()) {
            if (si.get<std::string>() != "default") throw Fail{"systemItems: expected \"default\" or a list"};
        } else if (si.is_array()) {
            // A list replaces the built-in processes altogether, so an empty one leaves the
            // machine with none. Its entries become system processes even if they say otherwise.
            s.defaultSystemItems = false;
            for (std::size_t i = 0; i < si.size(); ++i) {
                auto a = readApp(si[i], "systemItems[" + std::to_string(i) + "]");
                a.systemProcess = true;
                s.systemItems.push_back(a);
            }
        } else {
            throw Fail{"systemItems: expected \"default\" or a list"};
        }
    }
    if (r.has("apps")) {
        const json& apps = r.raw("apps");
        if (!apps.is_array()) throw Fail{"apps: expected a list"};
        for (std::size_t i = 0; i < apps.size(); ++i) s.apps.push_back(readApp(apps[i], "apps[" + std::to_string(i) + "]"));
    }
    s.ignoreDrags = r.integer("ignoreDrags", 0);
    r.finish();
    // Process identifiers are the identity of everything; two apps may not share one.
    std::set<pid_t> pids = {s.kestrune.pid};
    // This is a copy in either case, so appending the applications below leaves the scenario's own
    // lists unchanged.
    auto all = s.defaultSystemItems ? defaultSystemApps(s.osMajor) : s.systemItems;
    for (auto& a : s.apps) all.push_back(a);
    // The set begins with the guest's pid, so no other process may take that either. With the
    // built-in processes, 300, 301 and 302 are taken, and 299 too above version 26: an application
    // with pid 300 gives "pid 300 is used twice".
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!pids.insert(all[i].pid).second)
            throw Fail{"pid " + std::to_string(all[i].pid) + " is used twice"};
    return s;
}

}  // namespace

namespace {

// Outside JSON through one door: the whole family of the library's errors and the reader's
// own failures come back as one line.
template <class T, class Read>
base::Expected<T> readStrictly(const std::string& text, const std::string& path, Read read) {
    using Parsed = base::Expected<T>;
    auto j = base::parseJson(text, {.refuseDuplicateMembers = true});
    // A parse error knows nothing of the path, so it is put in front here. The reader's own
    // failures below already carry it, because the same path was given to the reader, and are
    // passed on as they are.
    if (!j) return Parsed::failure(path.empty() ? j.error() : path + ": " + j.error());
    try {
        return read(*j);
    } catch (const Fail& f) {
        return Parsed::failure(f.message);
    } catch (const json::exception& e) {
        // Covers what the library itself throws while the values are read, so that none of its
        // exceptions reach the caller.
        return Parsed::failure(e.what());
    }
}

}  // namespace

base::Expected<Scenario> parseScenario(const std::string& text, const GuestSpec& guest) {
    return readStrictly<Scenario>(text, "", [&guest](const json& j) { return readScenario(j, guest); });
}

base::Expected<AppSpec> parseAppSpec(const std::string& text, const std::string& path) {
    return readStrictly<AppSpec>(text, path, [&path](const json& j) { return readApp(j, path); });
}

// The order of the list is the order on the menu bar, so where a process is inserted matters. Each
// call builds a new list, which the caller may change.
std::vector<AppSpec> defaultSystemApps(int osMajor) {
    auto item = [](std::string symbol, double width, std::string windowName, std::string description,
                   std::string identifier, std::vector<std::string> menu) {
        ItemSpec it;
        it.symbol = std::move(symbol);
        it.width = width;
        it.windowName = std::move(windowName);
        it.description = std::move(description);
        it.identifier = std::move(identifier);
        it.menu = std::move(menu);
        return it;
    };
    auto app = [](pid_t pid, std::string name, std::string bundle, std::vector<ItemSpec> items) {
        AppSpec a;
        a.pid = pid;
        a.name = std::move(name);
        a.bundleId = std::move(bundle);
        a.policy = platform::ActivationPolicy::prohibited;
        a.latencyMs = 2;
        a.items = std::move(items);
        a.systemProcess = true;
        return a;
    };
    std::vector<AppSpec> apps;
    // Left to right as they stand at the right end of the menu bar.
    apps.push_back(app(301, "TextInputMenuAgent", "com.apple.TextInputMenuAgent",
                       {item("keyboard", 30, "com.apple.menuextra.textinput", "Input Source: U.S.",
                             "com.apple.menuextra.textinput", {"U.S.", "Show Emoji & Symbols", "Open Keyboard Settings…"})}));
    apps.push_back(app(302, "Spotlight", "com.apple.Spotlight",
                       {item("magnifyingglass", 30, "Item-0", "Spotlight", "com.apple.menuextra.spotlight",
                             {"Spotlight Search"})}));
    AppSpec cc = app(300, "Control Center", "com.apple.controlcenter",
                     {item("battery.100percent", 40, "Battery", "Battery, 80 percent", "com.apple.menuextra.battery",
                           {"Power Source: Battery", "Battery Settings…"}),
                      item("wifi", 30, "WiFi", "Wi\u2011Fi", "com.apple.menuextra.wifi",
                           {"Wi‑Fi", "Home Network", "Wi‑Fi Settings…"}),
                      item("switch.2", 30, "BentoBox-0", "Control Center", "com.apple.menuextra.controlcenter",
                           {"Wi‑Fi", "Bluetooth", "AirDrop", "Focus"}),
                      item("", 64, "Clock", "Clock", "com.apple.menuextra.clock",
                           {"Open Date & Time Settings…"})});
    // The helper sets no text, so the clock's label is added afterwards. back() finds the clock
    // only while it is the last of Control Center's items.
    cc.items.back().text = "Mon 9:41";
    // The input source and Spotlight stand left of Control Center's items.
    apps.insert(apps.begin() + 2, cc);
    // Version 26 itself gives three processes, with pids 301, 302, 300 from left to right; a later
    // one puts 299, which has no items, in front of them.
    if (osMajor > 26) {
        AppSpec agent = app(299, "MenuBarAgent", "com.apple.MenuBarAgent", {});
        agent.extras = true;
        apps.insert(apps.begin(), agent);
    }
    return apps;
}

}  // namespace vmac
