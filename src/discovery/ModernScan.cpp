#include "discovery/ModernScan.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "base/Unicode.h"
#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "discovery/MenuBarPath.h"
#include "platform/System.h"
#include "runtime/Runtime.h"
#include "runtime/Threads.h"

namespace kestrune {

using platform::AXUIElement;

namespace {

constexpr float kRefreshTimeout = 0.25f;
constexpr float kSnapshotTimeout = 0.5f;
constexpr double kHostProximity = 220;     // points
constexpr double kStripSlack = 12;         // points below the status bar still in the strip
constexpr double kHostInset = 3;           // points off the host's top and bottom

// kill(pid, 0) succeeds, or fails only for lack of permission: the process is there.
bool processIsAlive(platform::System& system, pid_t pid) {
    int result = system.workspace().signalZero(pid);
    return result == 0 || result == EPERM;
}

double stripThickness(platform::System& system, const std::optional<MenuBarLayout::Snapshot>& snapshot) {
    // Only the fallback without the agent's layout needs the strip.
    if (snapshot) return 0;
    return system.application().statusBar().thickness();
}

}  // namespace

// ---- Pure steps -------------------------------------------------------------------------

namespace scanning {

std::uint32_t itemKey(const ItemOwner& owner) {
    auto ordinal = static_cast<std::uint32_t>(std::clamp<long>(owner.ordinal, 0, 255));
    return (static_cast<std::uint32_t>(owner.pid) << 8) | ordinal;
}

std::map<std::uint32_t, MenuBarLayout::Host> hosts(const std::vector<OwnedElement>& elements,
                                                   const std::optional<MenuBarLayout::Snapshot>& snapshot,
                                                   double statusBarThickness) {
    if (snapshot) {
        std::vector<MenuBarLayout::Candidate> candidates;
        for (const auto& element : elements)
            candidates.push_back({itemKey(element.owner), element.owner.pid, element.frame});
        return MenuBarLayout::matchHosts(candidates, *snapshot, kHostProximity);
    }
    // Without the agent's layout, an element that says it sits in the menu bar strip is drawn there.
    std::map<std::uint32_t, MenuBarLayout::Host> result;
    for (const auto& element : elements) {
        const base::Rect& f = element.frame;
        if (f.minY() < statusBarThickness + kStripSlack && f.maxY() > 0 && f.minX() >= 0)
            result.emplace(itemKey(element.owner), MenuBarLayout::Host{f, element.owner.pid});
    }
    return result;
}

std::vector<OwnedElement> orderModern(const std::vector<OwnedElement>& elements,
                                      const std::map<std::uint32_t, MenuBarLayout::Host>& hosts) {
    struct Drawn {
        const OwnedElement* element;
        double left;
    };
    std::vector<Drawn> drawn;
    std::vector<const OwnedElement*> hidden;
    for (const auto& element : elements) {
        auto host = hosts.find(itemKey(element.owner));
        if (host != hosts.end())
            drawn.push_back({&element, host->second.frame.minX()});
        else
            hidden.push_back(&element);
    }
    std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) { return a.left < b.left; });
    struct HiddenKey {
        std::string name;
        pid_t pid;
        long ordinal;
        bool operator<(const HiddenKey& o) const {
            return std::tie(name, pid, ordinal) < std::tie(o.name, o.pid, o.ordinal);
        }
    };
    std::vector<std::pair<HiddenKey, const OwnedElement*>> keyed;
    for (const auto* element : hidden)
        keyed.push_back({{base::lowercased(element->owner.name), element->owner.pid, element->owner.ordinal}, element});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<OwnedElement> ordered;
    ordered.reserve(elements.size());
    for (const auto& d : drawn) ordered.push_back(*d.element);
    for (const auto& k : keyed) ordered.push_back(*k.second);
    return ordered;
}

std::vector<MenuBarItem> modernItems(const std::vector<OwnedElement>& ordered,
                                     const std::map<std::uint32_t, MenuBarLayout::Host>& hosts) {
    std::vector<MenuBarItem> items;
    items.reserve(ordered.size());
    for (const auto& element : ordered) {
        MenuBarItem item;
        item.windowID = itemKey(element.owner);
        item.frame = element.frame;
        auto host = hosts.find(item.windowID);
        item.isOnScreen = host != hosts.end();
        if (item.isOnScreen) {
            const base::Rect& h = host->second.frame;
            const base::Rect& e = element.frame;
            // The agent knows where the item is drawn across; the element knows its own
            // height as long as it stays inside the host.
            if (h.minY() <= e.minY() && e.maxY() <= h.maxY())
                item.frame = base::Rect(h.minX(), e.minY(), h.width(), e.height());
            else
                item.frame = base::Rect(h.minX(), h.minY() + kHostInset, h.width(), h.height() - 2 * kHostInset);
        }
        item.windowName = element.owner.axIdentifier;
        item.windowOwnerName = element.owner.name;
        item.owner = element.owner;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace scanning

// ---- The scan ---------------------------------------------------------------------------

// What the scan has heard so far, placed by the layout it had when it was published, with the
// cached items it had then of the applications not heard from yet.
class ModernScan::Progress final : public ElementProgress {
public:
    Progress(ModernScan& scan, std::optional<MenuBarLayout::Snapshot> placing)
        : scan_(scan), path_(scan.path_), placing_(std::move(placing)) {}
    // Counts from the next publish().
    void place(std::optional<MenuBarLayout::Snapshot> placing) {
        step([this, placing = std::move(placing)]() mutable { placing_ = std::move(placing); });
    }

private:
    // At publish, while the scan is there: the cache as it is then.
    void applied() override { cached_ = scan_.cached(); }
    std::vector<MenuBarItem> make(const std::vector<OwnedElement>& soFar) const override {
        std::set<pid_t> heard;
        for (const auto& element : soFar) heard.insert(element.owner.pid);
        auto all = soFar;
        if (cached_)
            for (const auto& element : *cached_)
                if (!heard.count(element.owner.pid)) all.push_back(element);
        std::erase_if(all, [&](const OwnedElement& e) {
            return !heard.count(e.owner.pid) && !processIsAlive(path_->system(), e.owner.pid);
        });
        auto hosts = scanning::hosts(all, placing_, stripThickness(path_->system(), placing_));
        return scanning::modernItems(scanning::orderModern(all, hosts), hosts);
    }

    ModernScan& scan_;  // only while the scan publishes
    std::shared_ptr<const MenuBarPath> path_;  // read also after the scan
    std::optional<MenuBarLayout::Snapshot> placing_;
    std::shared_ptr<const std::vector<OwnedElement>> cached_;
};

std::shared_ptr<const std::vector<OwnedElement>> ModernScan::cached() {
    std::lock_guard lock(lock_);
    return cache_;
}

std::vector<MenuBarItem> ModernScan::scan(ItemScanner& scanner) {
    // Until this scan has the agent's layout, partial results are placed by the last one.
    std::optional<MenuBarLayout::Snapshot> placing = latestSnapshot();
    std::shared_ptr<Progress> progress;
    if (scanner.progress()) progress = std::make_shared<Progress>(*this, placing);
    auto asked = scanner.firstPass(progress);
    auto snapshot = snapshotWithin(scanner, placing);
    // Only silent applications known to own items are worth the longer question. An item in
    // the system's overflow has no host, so the status item windows count as well: without
    // them an application whose only item is hidden there and that answers slowly would
    // never be listed.
    if (!asked.silent.empty()) {
        std::set<pid_t> owning = scanner.statusWindowOwners();
        if (snapshot)
            for (const auto& host : snapshot->hosts) owning.insert(host.pid);
        {
            std::lock_guard lock(lock_);
            for (const auto& element : *cache_) owning.insert(element.owner.pid);
        }
        std::vector<platform::RunningApplication> worthRetrying;
        for (const auto& app : asked.silent)
            if (owning.count(app.pid)) worthRetrying.push_back(app);
        // The answers so far, placed by this scan's layout, before the slow ones are asked again.
        if (progress && !worthRetrying.empty()) {
            progress->restart(asked.elements);
            progress->place(snapshot);
            scanner.show(progress);
        }
        scanner.secondPass(asked, std::move(worthRetrying), progress);
    }
    auto& elements = asked.elements;
    std::set<pid_t> answered(asked.empty.begin(), asked.empty.end());
    for (const auto& element : elements) answered.insert(element.owner.pid);

    // Items of applications that did not answer this time stay while their process lives.
    std::vector<OwnedElement> cached;
    {
        std::lock_guard lock(lock_);
        cached = *cache_;
    }
    std::size_t kept = 0;
    for (auto& element : cached) {
        if (answered.count(element.owner.pid) || !processIsAlive(path_->system(), element.owner.pid)) continue;
        elements.push_back(std::move(element));
        ++kept;
    }

    auto hosts = scanning::hosts(elements, snapshot, stripThickness(path_->system(), snapshot));
    auto ordered = scanning::orderModern(elements, hosts);
    {
        std::lock_guard lock(lock_);
        cache_ = std::make_shared<const std::vector<OwnedElement>>(ordered);
        snapshot_ = snapshot;
        invalidated_ = false;
    }

    std::size_t drawn = 0;
    for (const auto& element : ordered) drawn += hosts.count(scanning::itemKey(element.owner));
    Diag::log([&] {
        std::ostringstream line;
        line << "sweep(27): apps=" << asked.candidates << " items=" << ordered.size() << " kept=" << kept
             << " silent=" << asked.silent.size()
             << " hosts=" << (snapshot ? static_cast<long>(snapshot->hosts.size()) : -1L) << " drawn=" << drawn;
        return line.str();
    });
    return scanning::modernItems(ordered, hosts);
}

std::optional<MenuBarLayout::Snapshot> ModernScan::snapshotWithin(ItemScanner& scanner,
                                                                  std::optional<MenuBarLayout::Snapshot> lastKnown) {
    // Only a scanner whose caller takes late answers goes on without the agent.
    auto told = scanner.lateAnswer();
    if (!told) return path_->snapshot(kSnapshotTimeout);
    auto late = lateLayout_;
    {
        std::lock_guard guard(late->lock);
        auto arrived = std::exchange(late->arrived, std::nullopt);
        if (arrived && runtime::now() - arrived->second <= runtime::seconds(ItemScanner::kLateAnswerLifetime))
            return std::move(arrived->first);
        // The last read has not ended yet (another would only wait behind it), or was slow.
        if (late->reading || (late->slowUntil && runtime::now() < *late->slowUntil)) return lastKnown;
    }
    auto& rt = runtime::current();
    struct Read {
        explicit Read(runtime::Clock& clock) : finished(clock) {}
        std::mutex lock;
        std::optional<MenuBarLayout::Snapshot> snapshot;
        bool done = false;
        bool overBudget = false;
        runtime::Group finished;
    };
    // Leaves the group when the read is done with it, or dropped unrun as its process ended.
    struct Ticket {
        std::shared_ptr<Read> read;
        ~Ticket() { read->finished.leave(); }
    };
    auto read = std::make_shared<Read>(rt.clock);
    read->finished.enter();
    std::shared_ptr<Ticket> ticket(new Ticket{read});
    rt.pool.submit([read, ticket = std::move(ticket), late, told = std::move(told), path = path_] {
        auto snapshot = path->snapshot(kSnapshotTimeout);
        {
            std::lock_guard guard(read->lock);
            read->done = true;
            if (!read->overBudget) {
                read->snapshot = std::move(snapshot);
                return;
            }
        }
        {
            std::lock_guard guard(late->lock);
            late->reading = false;
            late->arrived.emplace(std::move(snapshot), runtime::now());
        }
        if (told) told();
    });
    auto end = read->finished.waitUntil(runtime::now() + runtime::seconds(ItemScanner::kAppBudget));
    std::lock_guard guard(read->lock);
    if (read->done) return std::move(read->snapshot);
    if (end == runtime::Clock::WaitEnd::cancelled) return std::nullopt;
    read->overBudget = true;
    {
        std::lock_guard lateGuard(late->lock);
        late->reading = true;
        late->slowUntil = runtime::now() + runtime::seconds(ItemScanner::kSlowPause);
    }
    Diag::log([] { return std::string("sweep(27): the menu bar agent answers slowly; the sweep goes on with its last layout"); });
    return lastKnown;
}

std::vector<MenuBarItem> ModernScan::refresh(ItemScanner&) {
    std::vector<OwnedElement> cached;
    {
        std::lock_guard lock(lock_);
        cached = *cache_;
    }

    auto& ax = path_->system().accessibility();
    std::vector<OwnedElement> kept;
    std::set<std::uint32_t> gone;
    for (auto& element : cached) {
        if (!processIsAlive(path_->system(), element.owner.pid)) continue;
        const AXUIElement& handle = element.owner.element;
        ax.setMessagingTimeout(handle, kRefreshTimeout);
        platform::AXAttributeValue value;
        platform::AXError error = ax.copyAttributeValue(handle, "AXPosition", value);
        if (error == platform::kAXErrorSuccess) {
            const auto* position = std::get_if<platform::AXValue>(&value);
            if (position && position->type == platform::AXValueType::cgPoint) {
                auto size = axSize(ax, handle);
                if (size && size->width > 0 && size->height > 0) element.frame = base::Rect(position->point, *size);
            }
            kept.push_back(std::move(element));
        } else if (error == platform::kAXErrorInvalidUIElement) {
            gone.insert(scanning::itemKey(element.owner));
        } else {
            kept.push_back(std::move(element));
        }
    }

    auto snapshot = path_->snapshot(kSnapshotTimeout);
    auto hosts = scanning::hosts(kept, snapshot, stripThickness(path_->system(), snapshot));
    auto ordered = scanning::orderModern(kept, hosts);

    std::map<std::uint32_t, base::Rect> frames;
    for (const auto& element : ordered) frames.emplace(scanning::itemKey(element.owner), element.frame);
    {
        // A full scan may have replaced the cache meanwhile: amend what is there now.
        std::lock_guard lock(lock_);
        // Replaced, not changed: a scan's progress may still read the cache it had.
        auto amended = *cache_;
        std::erase_if(amended,
                      [&](const OwnedElement& element) { return gone.count(scanning::itemKey(element.owner)) > 0; });
        for (auto& element : amended) {
            auto frame = frames.find(scanning::itemKey(element.owner));
            if (frame != frames.end()) element.frame = frame->second;
        }
        cache_ = std::make_shared<const std::vector<OwnedElement>>(std::move(amended));
        snapshot_ = snapshot;
        if (!gone.empty()) invalidated_ = true;
    }
    return scanning::modernItems(ordered, hosts);
}

std::optional<MenuBarLayout::Snapshot> ModernScan::latestSnapshot() {
    std::lock_guard lock(lock_);
    return snapshot_;
}

bool ModernScan::takeInvalidation() {
    std::lock_guard lock(lock_);
    return std::exchange(invalidated_, false);
}

}  // namespace kestrune
