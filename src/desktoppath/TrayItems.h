// What the desktop path needs of the tray host that finds the applications' status items on
// the session bus: the items as they are now, whether another tray shows them, being told of
// every change, and the calls that open an item. StatusHostItems is the one over sni's host;
// tests feed their own.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "sni/Item.h"
#include "sni/MenuEntry.h"

namespace kestrune {

class TrayItems {
public:
    using Listener = std::function<void()>;
    using MenuDone = std::function<void(base::Expected<sni::MenuEntry>)>;

    virtual ~TrayItems() = default;

    // The items whose properties have been read, in the order they registered. Any thread.
    virtual std::vector<sni::Item> items() const = 0;
    // A tray other than Kestrune shows items. Any thread.
    virtual bool otherHostExists() const = 0;
    // `listener` runs on the main loop after any change to items() or otherHostExists(), until
    // removed. Main thread.
    virtual std::uint64_t addListener(Listener listener) = 0;
    virtual void removeListener(std::uint64_t token) = 0;
    // Reads every item's properties again, for applications that change them without a signal.
    virtual void refresh() = 0;
    // Activate(x, y) on the item; x and y in screen pixels from the top left. Returns at once.
    virtual void activate(const std::string& key, int x, int y) = 0;
    // The item's menu as it is now (the root entry, id 0, holds it as its children); `done`
    // runs on the main loop. Returns at once.
    virtual void menu(const std::string& key, MenuDone done) = 0;
};

}  // namespace kestrune
