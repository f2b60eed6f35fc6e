/*
 * Turns the words after `desktop` into either a request to the running instance or that instance
 * itself. parseOptions checks the words against one table, then run branches: a command becomes an
 * InstanceRequest whose answer is printed, and no command leads to runInstance. There the claim on
 * the session comes first, then the kit, the tray host with its path, Kestrune's own item and the
 * main loop. Commands answers the requests from the same AppDelegate root that the click handlers
 * reach through the kit, and refuses them until its bridge pointer is set.
 */
#include "main/DesktopMain.h"

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "diag/Diag.h"
#include "desktop/DesktopSystem.h"
#include "desktop/PopupMenu.h"
#include "desktoppath/DesktopPath.h"
#include "main/CommandLine.h"
#include "main/DesktopPathBridge.h"
#include "main/ItemJSON.h"
#include "overflow/OverflowModel.h"
#include "picker/HotkeyManager.h"
#include "picker/OverflowPanel.h"
#include "picker/PickerDump.h"
#include "picker/StatusBarController.h"
#include "runtime/Runtime.h"
#include "sni/Instance.h"
#include "sni/OwnItem.h"
#include "sni/StatusHost.h"
#include "ui/Symbols.h"

namespace kestrune::desktopmode {

using nlohmann::json;

namespace {

using OptionSpec = cli::OptionSpec<Options>;

// Built on the first call and shared by the parser and the help text, which lists the options in
// this order. Each command option overwrites `command`, so on its own the table would let the last
// one given win; kConflicts prevents that.
const std::vector<OptionSpec>& optionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"--toggle", nullptr, "show the running Kestrune's picker, or hide it (bind this to a shortcut)",
         [](Options& o, const std::string&) { o.command = Options::Command::toggle; }},
        {"--list", nullptr, "print the running Kestrune's items as one line of JSON, with their menus",
         [](Options& o, const std::string&) { o.command = Options::Command::list; }},
        {"--picker", nullptr, "print the running Kestrune's picker as one line of JSON: its cells and their places",
         [](Options& o, const std::string&) { o.command = Options::Command::picker; }},
        {"--activate", "NAME", "open the item listed as NAME, as a click in the picker does",
         [](Options& o, const std::string& v) {
             o.command = Options::Command::activate;
             o.name = v;
         }},
        {"--entry", "LABEL", "with --activate: click the entry LABEL of the item's menu instead",
         [](Options& o, const std::string& v) { o.entry = v; }},
        {"--screenshot", "FILE", "write what the running Kestrune shows (the picker, an open menu) as a PNG",
         [](Options& o, const std::string& v) {
             o.command = Options::Command::screenshot;
             // Still as typed here; parseOptions makes it absolute once all words are read.
             o.file = v;
         }},
        {"--help", nullptr, "print this help", [](Options& o, const std::string&) { o.help = true; }},
    };
    return specs;
}

// The five command options make ten pairs, and all ten are listed. A new command option needs a
// pair with each of the others. --help is in no pair, so `--help --list` is accepted and run
// prints only the help.
constexpr cli::Conflict kConflicts[] = {
    {"--toggle", "--list"},       {"--toggle", "--activate"},   {"--toggle", "--screenshot"},
    {"--list", "--activate"},     {"--list", "--screenshot"},   {"--activate", "--screenshot"},
    {"--picker", "--toggle"},     {"--picker", "--list"},       {"--picker", "--activate"},
    {"--picker", "--screenshot"},
};

// Gives back the exit status, so that a caller can report and leave with one `return failed(...)`.
int failed(const std::string& why) {
    std::cerr << "kestrune desktop: " << why << "\n";
    return 2;
}

// Name, entry and file are copied whatever the command is; those that were not given are empty
// strings.
sni::InstanceRequest requestFor(const Options& o) {
    sni::InstanceRequest r;
    switch (o.command) {
        case Options::Command::toggle: r.method = sni::InstanceRequest::Method::toggle; break;
        case Options::Command::list: r.method = sni::InstanceRequest::Method::list; break;
        case Options::Command::picker: r.method = sni::InstanceRequest::Method::picker; break;
        case Options::Command::activate: r.method = sni::InstanceRequest::Method::activate; break;
        case Options::Command::screenshot: r.method = sni::InstanceRequest::Method::screenshot; break;
        // No request stands for running: run sends one only for the other commands, and a second
        // start asks for toggle.
        case Options::Command::run: break;
    }
    r.name = o.name;
    r.entry = o.entry;
    r.file = o.file;
    return r;
}

// The running instance's side of the commands, on the main loop.
class Commands {
public:
    // The system is held by reference and must outlive this object; runInstance keeps it in a
    // shared_ptr.
    explicit Commands(::desktop::DesktopSystem& system) : system_(system) {}
    // Set once the tray host runs; until then every command answers that Kestrune is starting.
    DesktopPathBridge* bridge = nullptr;

    // The reply may be used after this returns: list and activate hand it on to callbacks that
    // wait for a menu.
    void handle(const sni::InstanceRequest& request, sni::Instance::Reply reply) {
        using Method = sni::InstanceRequest::Method;
        // The root the program made, as the kit keeps its delegate.
        auto* root = dynamic_cast<AppDelegate*>(system_.kit().delegate());
        // The bridge is set before the root's parts exist, so both are checked on each request.
        if (!bridge || !root || !root->model || !root->statusBar) {
            reply(base::Expected<std::string>::failure("Kestrune is still starting"));
            return;
        }
        switch (request.method) {
            case Method::toggle:
                root->statusBar->shortcutPressed();
                // An empty answer means success with nothing to print; run writes out only answers
                // that have text.
                reply(std::string());
                return;
            case Method::list: list(*root, std::move(reply)); return;
            case Method::picker: reply(json{{"picker", pickerDump(root->panel, system_.screens())}}.dump()); return;
            case Method::activate: activate(*root, request, std::move(reply)); return;
            case Method::screenshot: screenshot(request.file, std::move(reply)); return;
        }
    }

private:
    // The listed items, each with its menu as read now; the answer goes once every menu has
    // come back (each read is bounded by the host's call timeout).
    void list(AppDelegate& root, sni::Instance::Reply reply) {
        // Shared by the menu callbacks, which may outlive the call to list; the last one to let go
        // frees it. The mutex covers both the items and the count.
        struct Pending {
            std::mutex mutex;
            json items = json::array();
            std::size_t left = 0;
            sni::Instance::Reply reply;
        };
        auto pending = std::make_shared<Pending>();
        pending->reply = std::move(reply);
        auto listed = root.model->listedItems();
        std::vector<std::pair<std::size_t, std::string>> menus;  // index in items, item key
        for (const auto& item : listed) {
            json one = itemJSON(item);
            auto sniItem = bridge->sniItem(item);
            if (sniItem) {
                // Replaces the window ID that itemJSON put under the same key.
                one["id"] = sniItem->id;
                one["status"] = sni::statusName(sniItem->status);
                // A theme name wins over pictures: an item with both prints `theme:` and its name,
                // and `pixmap` appears only when there is no name.
                one["icon"] = !sniItem->iconPixmap.empty() && sniItem->iconName.empty()
                                  ? json("pixmap")
                                  : !sniItem->iconName.empty() ? json("theme:" + sniItem->iconName) : json("none");
                one["responding"] = sniItem->responding;
                // Three cases can be told apart in the output: an empty array for no menu or no
                // entries, null for a menu that could not be read, and no key at all for an item
                // the host does not know.
                one["menu"] = json::array();
                // The size before the push_back below is the index this item is about to get, 0
                // for the first one.
                if (!sniItem->menuPath.empty()) menus.emplace_back(pending->items.size(), sniItem->key);
            }
            pending->items.push_back(one);
        }
        // The full count is set before the first menu is asked for. Counting up while asking could
        // reach zero after one early answer and send the list with menus still to come.
        pending->left = menus.size();
        auto finish = [pending] {
            pending->reply(json{{"items", pending->items}}.dump());
        };
        // Without menus no callback would run, and so nothing would send the answer.
        if (menus.empty()) {
            finish();
            return;
        }
        for (const auto& [index, key] : menus) {
            bridge->host().menu(key, [pending, index, finish](base::Expected<sni::MenuEntry> menu) {
                bool last = false;
                {
                    std::lock_guard lock(pending->mutex);
                    // The root entry only holds the menu together, so its children are what is
                    // printed.
                    if (menu) pending->items[index]["menu"] = menuJSON(menu->children);
                    else pending->items[index]["menu"] = nullptr;
                    // Decided under the lock, so exactly one callback sees the count reach zero:
                    // with three menus the answers leave 2, 1 and 0.
                    last = --pending->left == 0;
                }
                // Outside the lock, so the reply does not run while the mutex is held.
                if (last) finish();
            });
        }
    }

    // Without an entry the panel opens the item as a click would. With one, the menu is read
    // first, the label looked up in it, and the click sent with the ID found there.
    void activate(AppDelegate& root, const sni::InstanceRequest& request, sni::Instance::Reply reply) {
        using Answer = base::Expected<std::string>;
        std::optional<MenuBarItem> found;
        // The loop does not stop at a match, so of two items with the same display name the later
        // one is taken.
        for (const auto& item : root.model->listedItems())
            if (item.displayName() == request.name) found = item;
        if (!found) {
            reply(Answer::failure("no item is listed as \"" + request.name + "\""));
            return;
        }
        if (request.entry.empty()) {
            root.panel->activate(*found);
            reply(std::string());
            return;
        }
        auto sniItem = bridge->sniItem(*found);
        if (!sniItem || sniItem->menuPath.empty()) {
            reply(Answer::failure("\"" + request.name + "\" has no menu"));
            return;
        }
        auto* host = &bridge->host();
        std::string key = sniItem->key, label = request.entry, name = request.name;
        // Captures copies and the host's pointer, since the request and the locals here may be
        // gone when the menu arrives. The host belongs to the bridge, which runInstance keeps
        // until the process ends.
        host->menu(key, [host, key, label, name, reply](base::Expected<sni::MenuEntry> menu) {
            if (!menu) {
                reply(Answer::failure("the menu of \"" + name + "\" could not be read: " + menu.error()));
                return;
            }
            auto entry = findEntry(*menu, label);
            if (!entry) {
                reply(Answer::failure("the menu of \"" + name + "\" has no entry \"" + label + "\""));
                return;
            }
            // Refused here, so no click is sent for an entry the application has switched off.
            if (!entry->enabled) {
                reply(Answer::failure("the entry \"" + label + "\" of \"" + name + "\" is disabled"));
                return;
            }
            // The answer waits for the outcome of the event, so a click that could not be
            // delivered reaches the caller as an error.
            host->menuEvent(key, entry->id, "clicked", [reply](base::Expected<void> sent) {
                if (sent) reply(std::string());
                else reply(Answer::failure(sent.error()));
            });
        });
    }

    // The file is written by the running instance, whose working directory need not be the
    // caller's, so the path has to arrive absolute.
    void screenshot(const std::string& file, sni::Instance::Reply reply) {
        using Answer = base::Expected<std::string>;
        auto picture = system_.kit().composeShownWindows();
        // A width of zero stands for no shown window, which is reported instead of writing an
        // empty picture.
        if (picture.width == 0) {
            reply(Answer::failure("Kestrune shows nothing now (open the picker with --toggle)"));
            return;
        }
        if (auto saved = base::savePNG(file, picture); !saved) {
            reply(Answer::failure("cannot write " + file + ": " + saved.error()));
            return;
        }
        reply(std::string());
    }

    ::desktop::DesktopSystem& system_;
};

// The icon of Kestrune's own item, as a tray draws it: a menu bar outline with its strip, in
// white (trays are dark), at two sizes; ARGB32 in network byte order.
std::vector<sni::Pixmap> ownIcon() {
    std::vector<sni::Pixmap> out;
    for (int size : {22, 44}) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(surface);
        // The shape is laid out on a grid of 22 units: u is 1 at size 22 and 2 at size 44, so the
        // 1.5 line becomes 3 pixels wide.
        double u = size / 22.0;
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_set_line_width(cr, 1.5 * u);
        double x = 3 * u, y = 5 * u, w = 16 * u, h = 12 * u, r = 2.5 * u;
        // Four quarter circles, clockwise from the top right corner; cairo joins each to the one
        // before with a straight line, and closing the path draws the last side.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_rectangle(cr, x, y, w, 3.5 * u);
        cairo_fill(cr);
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels are read directly, or pending drawing could be
        // missing from them.
        cairo_surface_flush(surface);
        sni::Pixmap p;
        p.width = p.height = size;
        p.argb.resize(std::size_t(size) * size * 4);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Cairo may pad its rows, so the source is stepped by the stride while the target is
        // packed at size * 4 bytes a row.
        int stride = cairo_image_surface_get_stride(surface);
        for (int row = 0; row < size; ++row)
            for (int col = 0; col < size; ++col) {
                std::uint32_t px;
                std::memcpy(&px, data + row * stride + col * 4, 4);
                std::uint8_t a = px >> 24;
                // Cairo stores colours multiplied by alpha, and this undoes it: at alpha 128 a
                // stored 128 gives 128 * 255 / 128 = 255. Alpha 0 gives 0 without dividing, and
                // the minimum keeps the result within a byte.
                auto straight = [a](std::uint32_t c) { return std::uint8_t(a ? std::min(255u, c * 255 / a) : 0); };
                auto* o = &p.argb[(std::size_t(row) * size + col) * 4];
                // Cairo's pixel is a number in the machine's own byte order; writing alpha, red,
                // green and blue one by one gives the same bytes on every machine.
                o[0] = a;
                o[1] = straight(px >> 16 & 0xFF);
                o[2] = straight(px >> 8 & 0xFF);
                o[3] = straight(px & 0xFF);
            }
        // The surface owns the pixel data, so it goes only after the copy.
        cairo_surface_destroy(surface);
        out.push_back(std::move(p));
    }
    return out;
}

// Runs the session's one Kestrune until it quits (or the session ends it with a signal).
int runInstance() {
    // An unset variable gives nullopt and one set to nothing gives an empty string, so the two
    // stay distinct for the folder rules.
    auto folders = ::desktop::XdgFolders::from([](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (auto made = folders.make(); !made) return failed("cannot make Kestrune's folders: " + made.error());
    std::error_code ec;
    // With the error code a failed read does not throw; the path is then empty.
    std::string executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();

    runtime::Runtime rt(runtime::Clock::Mode::real);
    auto system = std::make_shared<::desktop::DesktopSystem>(folders, executable);
    auto process = std::make_shared<platform::Process>(rt, "Kestrune", system);
    // Makes Kestrune's process the current one for the rest of this function. The log and post
    // callbacks open their own scope, because they can be called outside this one.
    runtime::Context::Scope scope(process);
    system->setLog([process](const std::string& line) {
        runtime::Context::Scope in(process);
        Diag::log([line] { return line; });
    });
    // The bus's threads hand their callbacks to the main loop, in Kestrune's process.
    auto post = [process, &rt](std::function<void()> fn) {
        runtime::Context::Scope in(process);
        rt.loop.post(std::move(fn));
    };

    // Made before the claim, whose handler refers to it: requests may arrive once the claim
    // succeeds, and until the bridge is set they are answered with a failure.
    Commands commands(*system);
    sni::Instance::Options instanceOptions;
    instanceOptions.post = post;
    instanceOptions.handle = [&commands](const sni::InstanceRequest& request, sni::Instance::Reply reply) {
        commands.handle(request, std::move(reply));
    };
    // Claimed before the kit opens, so a second start leaves without having opened anything on the
    // screen.
    auto claim = sni::Instance::claim(std::move(instanceOptions));
    if (!claim) return failed("cannot reach the session bus: " + claim.error());
    if (!claim->primary) {
        // Started again: the running one shows its picker.
        Options toggle;
        toggle.command = Options::Command::toggle;
        auto told = sni::Instance::send(requestFor(toggle));
        if (!told) return failed("Kestrune already runs (" + claim->owner + ") but does not answer: " + told.error());
        return 0;
    }

    auto& kit = system->kit();
    if (auto opened = kit.open(); !opened) return failed(opened.error());

    sni::StatusHost::Options hostOptions;
    hostOptions.post = post;
    hostOptions.log = [process](const std::string& line) {
        runtime::Context::Scope in(process);
        Diag::log([line] { return line; });
    };
    // The root grabs the shortcut at launch, before the hint that names it.
    auto heldShortcut = [&kit, &system = *system]() -> std::optional<std::string> {
        // Looked up at each call, since the root is not there yet when the path is made. Without a
        // root, or with the hotkey off, there is no shortcut to name.
        auto* root = dynamic_cast<AppDelegate*>(kit.delegate());
        if (!root || !root->hotkeys.isEnabled()) return std::nullopt;
        return HotkeyManager::name(system.hotKeys());
    };
    auto bridge = makeDesktopPath(system, std::move(hostOptions), kit, heldShortcut);
    if (!bridge) return failed("cannot watch the session's status items: " + bridge.error());
    // From here on requests get past the bridge check, though they still need the root and its
    // parts.
    commands.bridge = bridge->get();

    // Kestrune's own item, where a tray shows items: a click toggles the picker, a right click
    // opens Kestrune's menu.
    sni::OwnItem::Options own;
    own.icon = ownIcon();
    // The tray counts y down from the top and the kit counts it up, so y is taken from the
    // screen's top: with a top of 1080, y 10 becomes 1070.
    auto at = [&kit](int x, int y) { return base::Point{double(x), kit.firstScreenTop() - double(y)}; };
    own.onActivate = [&kit, at](int x, int y) { kit.statusItemClicked(platform::NSEventType::leftMouseUp, at(x, y)); };
    // A secondary click does the same as a plain one; the copy has to come after onActivate is
    // set.
    own.onSecondaryActivate = own.onActivate;
    own.onContextMenu = [&kit, at](int x, int y) { kit.statusItemClicked(platform::NSEventType::rightMouseUp, at(x, y)); };
    auto ownItem = sni::OwnItem::publish((*bridge)->host(), std::move(own));
    // Not fatal: without its own item Kestrune still runs, and the shortcut and --toggle still
    // reach the picker.
    if (!ownItem) Diag::log([why = ownItem.error()] { return "own status item: " + why; });

    // The kit does the loop's waiting from before the application starts until the loop has ended.
    rt.loop.setWaiter(&kit);
    applicationMainOn((*bridge)->path);
    rt.loop.runUntil([&kit] { return kit.terminated(); });
    rt.loop.setWaiter(nullptr);

    // As on the Mac, quitting ends the process: nothing is torn down piece by piece while the
    // bus threads and the pool may still hold the objects.
    std::fflush(nullptr);
    // _Exit runs no destructors and no exit handlers, and need not flush streams, which is why the
    // flush comes first.
    std::_Exit(0);
    return 0;
}

}  // namespace

// Adds to the table's parse the two things it cannot express: an option that needs another one,
// and a path that depends on the working directory.
base::Expected<Options> parseOptions(const std::vector<std::string>& args) {
    std::set<std::string> given;
    auto parsed = cli::parse<Options>(args, optionSpecs(), kConflicts, &given);
    if (!parsed) return parsed;
    if (given.count("--entry") && !given.count("--activate"))
        return base::Expected<Options>::failure("option --entry needs --activate NAME");
    // Resolved here, in the caller's process: `shot.png` given in /tmp becomes /tmp/shot.png. The
    // file need not exist yet.
    if (!parsed->file.empty()) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(parsed->file, ec);
        if (ec) return base::Expected<Options>::failure(parsed->file + ": " + ec.message());
        parsed->file = absolute.string();
    }
    return parsed;
}

std::string helpText() {
    return cli::helpText<Options>(
        "usage: kestrune desktop [OPTION]...\n"
        "Kestrune on this Linux desktop: every application's status item in one picker.\n"
        "Without an option it runs (once per session); the options ask the running Kestrune.\n\n",
        optionSpecs());
}

// Help is looked at before the command, so it never contacts a running instance. The status is 0
// for help and for an answered request, and 2 for bad options or a failed request.
int run(const std::vector<std::string>& args) {
    auto parsed = parseOptions(args);
    if (!parsed) {
        std::cerr << "kestrune desktop: " << parsed.error() << "\nTry 'kestrune desktop --help' for the options.\n";
        return 2;
    }
    const Options& options = *parsed;
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    if (options.command != Options::Command::run) {
        auto answer = sni::Instance::send(requestFor(options));
        if (!answer) return failed(answer.error());
        if (!answer->empty()) std::cout << *answer << "\n";
        return 0;
    }
    return runInstance();
}

}  // namespace kestrune::desktopmode
