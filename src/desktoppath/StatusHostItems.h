// The tray items of sni's StatusHost: the host started with the caller's options, its changes
// passed on to the listeners (and to the caller's own onChange) on the main loop.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "base/Expected.h"
#include "desktoppath/TrayItems.h"
#include "sni/StatusHost.h"

namespace kestrune {

class StatusHostItems final : public TrayItems {
public:
    // `options.post` must run callbacks on the main loop of Kestrune's process.
    static base::Expected<std::unique_ptr<StatusHostItems>> start(sni::StatusHost::Options options);
    ~StatusHostItems() override;

    // The host itself, for what else it serves (Kestrune's own item, the instance).
    sni::StatusHost& host() { return *host_; }

    std::vector<sni::Item> items() const override { return host_->items(); }
    bool otherHostExists() const override { return host_->otherHostExists(); }
    std::uint64_t addListener(Listener listener) override;
    void removeListener(std::uint64_t token) override;
    void refresh() override { host_->refresh(); }
    void activate(const std::string& key, int x, int y) override { host_->activate(key, x, y); }
    void menu(const std::string& key, MenuDone done) override { host_->menu(key, std::move(done)); }

private:
    // Shared with the host's onChange, which may outlive this object by a posted callback.
    struct Listeners {
        std::mutex lock;
        std::map<std::uint64_t, Listener> byToken;
        std::uint64_t next = 1;
        void notify();
    };
    StatusHostItems() = default;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    std::unique_ptr<sni::StatusHost> host_;
};

}  // namespace kestrune
