// Kestrune's own status item, published on the host's connection: an item with Id "kestrune"
// and Title "Kestrune" that a tray shows, so that a click on it can toggle the picker. It is
// registered with the watcher only while a tray other than this host exists, and again
// whenever the watcher changes.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "base/Expected.h"
#include "sni/Item.h"
#include "sni/StatusHost.h"

namespace sni {

class OwnItem {
public:
    struct Options {
        std::vector<Pixmap> icon;  // ARGB32 in network order, one or more sizes
        std::string toolTip = "Kestrune";
        // Calls from the tray, through the host's post. x, y: where the tray was clicked.
        std::function<void(int x, int y)> onActivate;
        std::function<void(int x, int y)> onSecondaryActivate;
        std::function<void(int x, int y)> onContextMenu;
    };

    // Exports the item on `host`'s connection; `host` outlives it.
    static base::Expected<std::unique_ptr<OwnItem>> publish(StatusHost& host, Options options);
    ~OwnItem();
    OwnItem(const OwnItem&) = delete;
    OwnItem& operator=(const OwnItem&) = delete;

    // The watcher has the item in its list now.
    bool registered() const;

    struct Impl;

private:
    explicit OwnItem(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace sni
