/*
 * Fans the host's one change callback out to listeners kept by token in a table that the callback
 * shares and one lock guards.
 */
#include "desktoppath/StatusHostItems.h"

#include <vector>

namespace kestrune {

void StatusHostItems::Listeners::notify() {
    // Copied out: a listener may add or remove listeners.
    std::vector<Listener> now;
    {
        std::lock_guard guard(lock);
        for (const auto& [token, listener] : byToken) now.push_back(listener);
    }
    // A listener removed earlier in this pass still runs from the copy; one added waits for the
    // next change.
    for (const auto& listener : now) listener();
}

base::Expected<std::unique_ptr<StatusHostItems>> StatusHostItems::start(sni::StatusHost::Options options) {
    std::unique_ptr<StatusHostItems> items(new StatusHostItems);
    auto callerOnChange = std::move(options.onChange);
    options.onChange = [listeners = items->listeners_, callerOnChange] {
        listeners->notify();
        if (callerOnChange) callerOnChange();
    };
    auto host = sni::StatusHost::start(std::move(options));
    if (!host) return base::Expected<std::unique_ptr<StatusHostItems>>::failure(host.error());
    items->host_ = std::move(*host);
    return items;
}

StatusHostItems::~StatusHostItems() {
    {
        std::lock_guard guard(listeners_->lock);
        // Emptied before the host goes, so a late callback finds the table alive but no listener
        // in it; the caller's own onChange still runs.
        listeners_->byToken.clear();
    }
    host_.reset();
}

std::uint64_t StatusHostItems::addListener(Listener listener) {
    std::lock_guard guard(listeners_->lock);
    // Counts up from 1 without reuse, so removing an old token twice cannot erase a newer
    // listener.
    std::uint64_t token = listeners_->next++;
    listeners_->byToken.emplace(token, std::move(listener));
    return token;
}

void StatusHostItems::removeListener(std::uint64_t token) {
    std::lock_guard guard(listeners_->lock);
    listeners_->byToken.erase(token);
}

}  // namespace kestrune
