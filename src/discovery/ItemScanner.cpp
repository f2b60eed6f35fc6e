#include "discovery/ItemScanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "platform/System.h"
#include "runtime/Runtime.h"
#include "runtime/Threads.h"

namespace kestrune {

using platform::AXUIElement;
using platform::RunningApplication;
using runtime::TimePoint;

namespace {

constexpr std::int64_t kStatusItemLayer = 25;
constexpr double kOwnFrameSlack = 2;      // points, left edge and width
constexpr double kTopEdgeSlack = 2;       // points from y 0
constexpr double kMaxItemHeight = 48;
constexpr double kMaxItemWidth = 400;
constexpr double kMinItemWidth = 8;

constexpr int kFirstPassConcurrency = 8;
constexpr double kFirstPassTimeout = 0.4;  // seconds
constexpr int kRetryConcurrency = 3;
constexpr double kRetryTimeout = 1.0;      // seconds
constexpr std::size_t kMaxRetried = 12;
constexpr float kItemElementTimeout = 0.5f;
constexpr double kEmptyPause = 60;         // seconds
constexpr double kFirstBackOff = 15;       // seconds, doubled each time
constexpr double kMaxBackOff = 600;        // seconds

// The values of `keys` in a dictionary, found in one walk over both (the keys in ascending
// order, as the dictionary keeps its own); a missing key gives null. The filter reads almost
// every key of every window-list entry, several times a second.
template <std::size_t N>
std::array<const base::Value*, N> valuesOf(const base::Dict& d, const std::array<std::string_view, N>& keys) {
    // A merge walk: whichever side has the smaller key moves on. Keys out of order would be
    // stepped over and read as missing, hence the sorting assertions below.
    std::array<const base::Value*, N> values{};
    auto entry = d.begin();
    std::size_t k = 0;
    while (entry != d.end() && k < N) {
        int order = std::string_view(entry->first).compare(keys[k]);
        if (order < 0) {
            ++entry;
        } else if (order > 0) {
            ++k;
        } else {
            // Both sides move on together, as a map holds a key only once.
            values[k++] = &entry->second;
            ++entry;
        }
    }
    return values;
}

// The window-list keys the filter reads, in ascending order.
enum WindowKey { kAlpha, kBounds, kIsOnscreen, kLayer, kName, kNumber, kOwnerName, kOwnerPID };
// WindowKey's values are the positions in this array, so a new key goes in the same place in both.
// The assertion below checks the sorting, not that the two agree.
constexpr std::array<std::string_view, 8> kWindowKeys = {
    platform::kCGWindowAlpha, platform::kCGWindowBounds,    platform::kCGWindowIsOnscreen, platform::kCGWindowLayer,
    platform::kCGWindowName,  platform::kCGWindowNumber,    platform::kCGWindowOwnerName,  platform::kCGWindowOwnerPID,
};
static_assert(std::ranges::is_sorted(kWindowKeys));
enum BoundsKey { kHeight, kWidth, kX, kY };
constexpr std::array<std::string_view, 4> kBoundsKeys = {"Height", "Width", "X", "Y"};
static_assert(std::ranges::is_sorted(kBoundsKeys));

}  // namespace

// The provider of our own item frames, shared between the thread that sets it and the scanning
// threads. The lock guards only the pointer; a reader copies it and calls the provider unlocked.
struct ItemScanner::OwnFrames {
    std::mutex lock;
    std::shared_ptr<const ItemScanner::OwnFramesProvider> provider;
};

namespace {

// One application's answer: its item elements, or that it was silent or had none.
struct AppAnswer {
    std::vector<OwnedElement> elements;
    bool silent = false;
    bool empty = false;
};

// Whether two answers say the same of the application's items: the same places and the same
// texts, whichever element handles they came with.
bool sayTheSame(const AppAnswer& a, const AppAnswer& b) {
    if (a.silent != b.silent || a.empty != b.empty || a.elements.size() != b.elements.size()) return false;
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        const auto &x = a.elements[i], &y = b.elements[i];
        auto texts = [](const ItemOwner& o) {
            return std::tie(o.pid, o.name, o.bundleID, o.axTitle, o.axDescription, o.axIdentifier, o.ordinal,
                            o.itemCount, o.isSpotlight);
        };
        if (!(x.frame == y.frame) || texts(x.owner) != texts(y.owner)) return false;
    }
    return true;
}

}  // namespace

// What became of the applications that took longer than their budget: their questions still
// running, and the answers that came after their pass had gone on. Shared with the tasks, which
// may finish after the scanner and its process are gone.
struct ItemScanner::Late {
    struct Arrived {
        AppAnswer answer;
        TimePoint at;
    };
    std::mutex lock;
    std::set<pid_t> asking;
    std::map<pid_t, Arrived> answers;
    LateAnswer told;  // set before the first scan

    // The answer `pid` gave late, while it came recently enough to stand for a question now:
    // every scan meanwhile takes it, so that the application is asked again only after that.
    std::optional<AppAnswer> take(pid_t pid, TimePoint now) {
        std::lock_guard guard(lock);
        auto it = answers.find(pid);
        if (it == answers.end() || now - it->second.at > runtime::seconds(ItemScanner::kLateAnswerLifetime))
            return std::nullopt;
        return it->second.answer;
    }
    // Its last late answer, however old: what is known of it while it is asked again.
    std::optional<AppAnswer> last(pid_t pid) {
        std::lock_guard guard(lock);
        auto it = answers.find(pid);
        if (it == answers.end()) return std::nullopt;
        return it->second.answer;
    }
    bool isAsking(pid_t pid) {
        std::lock_guard guard(lock);
        return asking.count(pid) > 0;
    }
    bool hasAnswer(pid_t pid, TimePoint now) {
        std::lock_guard guard(lock);
        auto it = answers.find(pid);
        return it != answers.end() && now - it->second.at <= runtime::seconds(ItemScanner::kLateAnswerLifetime);
    }
};

namespace {

// Shared, so that a scanner working on a background thread keeps the holder it was made with
// even when its process's values are dropped meanwhile (the process ending mid-scan). A
// process that has ended has no frames of its own any more.
std::shared_ptr<ItemScanner::OwnFrames> ownFramesHolder() {
    if (auto holder = runtime::Context::current()->shared<ItemScanner::OwnFrames>()) return holder;
    return std::make_shared<ItemScanner::OwnFrames>();
}

// The name also decides where a hidden item is sorted, so an application without a localized name
// is placed by its bundle identifier.
std::string appName(const RunningApplication& app) {
    if (app.localizedName) return *app.localizedName;
    if (app.bundleIdentifier) return *app.bundleIdentifier;
    return "App";
}

}  // namespace

// ---- Pure steps -------------------------------------------------------------------------

namespace scanning {

// n counts failures from 1: 15, 30, 60, 120, 240 and 480 seconds, then 600 from the seventh on,
// where doubling would give 960.
double backOffSeconds(int n) { return std::min(kFirstBackOff * std::exp2(n - 1), kMaxBackOff); }

std::optional<MenuBarItem> statusItem(const base::Dict& window, pid_t ownPID, const std::vector<base::Rect>& ownFrames) {
    auto values = valuesOf(window, kWindowKeys);
    auto integer = [&](WindowKey key) { return values[key] ? values[key]->asInt() : std::nullopt; };
    auto number = [](const base::Value* value) { return value ? value->asNumber() : std::nullopt; };

    if (integer(kLayer) != kStatusItemLayer) return std::nullopt;
    auto owner = integer(kOwnerPID);
    if (!owner || *owner == ownPID) return std::nullopt;
    auto windowNumber = integer(kNumber);
    if (!windowNumber || *windowNumber < 0 || *windowNumber > std::numeric_limits<WindowID>::max())
        return std::nullopt;
    const base::Dict* bounds = values[kBounds] ? values[kBounds]->asDict() : nullptr;
    if (!bounds) return std::nullopt;
    auto edges = valuesOf(*bounds, kBoundsKeys);
    auto x = number(edges[kX]), y = number(edges[kY]), width = number(edges[kWidth]), height = number(edges[kHeight]);
    if (!x || !y || !width || !height) return std::nullopt;
    if (auto alpha = number(values[kAlpha]); alpha && !(*alpha > 0)) return std::nullopt;
    for (const auto& own : ownFrames)
        if (std::abs(own.x() - *x) < kOwnFrameSlack && std::abs(own.width() - *width) < kOwnFrameSlack)
            return std::nullopt;
    if (!(*height <= kMaxItemHeight && *width <= kMaxItemWidth && *width >= kMinItemWidth)) return std::nullopt;
    if (!(std::abs(*y) < kTopEdgeSlack)) return std::nullopt;

    MenuBarItem item;
    item.windowID = static_cast<WindowID>(*windowNumber);
    item.frame = base::Rect(*x, *y, *width, *height);
    item.isOnScreen = values[kIsOnscreen] && values[kIsOnscreen]->asBool().value_or(false);
    item.windowOwnerPID = static_cast<pid_t>(*owner);
    if (values[kName])
        if (const std::string* name = values[kName]->asString()) item.windowName = *name;
    if (values[kOwnerName])
        if (const std::string* ownerName = values[kOwnerName]->asString()) item.windowOwnerName = *ownerName;
    return item;
}

// A higher rank is asked earlier. Rank 0 does not exclude an application, it only puts it last.
int candidateRank(const RunningApplication& app) {
    switch (app.activationPolicy) {
        case platform::ActivationPolicy::accessory: return 3;
        case platform::ActivationPolicy::regular: return 2;
        case platform::ActivationPolicy::prohibited: return app.bundleIdentifier ? 1 : 0;
    }
    return 0;
}

std::map<WindowID, ItemOwner> match(const std::vector<MenuBarItem>& windows, const std::vector<OwnedElement>& elements) {
    WindowMatch matching(windows);
    std::vector<std::optional<std::size_t>> byWindow(windows.size());
    for (const auto& [window, element] : matching.add(0, elements)) byWindow[window] = element;
    std::map<WindowID, ItemOwner> owners;
    for (std::size_t w = 0; w < windows.size(); ++w)
        if (byWindow[w]) owners.emplace(windows[w].windowID, elements[*byWindow[w]].owner);
    return owners;
}

}  // namespace scanning

// ---- The scanner ------------------------------------------------------------------------

ItemScanner::ItemScanner(std::shared_ptr<const MenuBarPath> path)
    : path_(std::move(path)),
      scan_(path_->scanning()),
      ownPID_(path_->system().processIdentifier()),
      ownFramesHolder_(ownFramesHolder()),
      late_(std::make_shared<Late>()) {}

void ItemScanner::setLateAnswer(LateAnswer told) {
    std::lock_guard lock(late_->lock);
    late_->told = std::move(told);
}

ItemScanner::LateAnswer ItemScanner::lateAnswer() const {
    std::lock_guard lock(late_->lock);
    return late_->told;
}

// Replaces the provider for the whole process, so scanners already made see the new one on their
// next read. An empty function clears it.
void ItemScanner::setOwnFrames(OwnFramesProvider provider) {
    auto holder = ownFramesHolder();
    // An empty function becomes a null pointer, the only thing framesFrom tests before calling.
    auto shared = provider ? std::make_shared<const OwnFramesProvider>(std::move(provider)) : nullptr;
    std::lock_guard lock(holder->lock);
    holder->provider = std::move(shared);
}

// Uses the holder of the process current at the call, whereas a scanner's own passes use the one
// it took when it was made.
std::vector<base::Rect> ItemScanner::ownFrames() { return framesFrom(*ownFramesHolder()); }

std::vector<base::Rect> ItemScanner::framesFrom(OwnFrames& holder) {
    std::shared_ptr<const OwnFramesProvider> provider;
    {
        std::lock_guard lock(holder.lock);
        // The copied pointer keeps the provider alive through the call, even when setOwnFrames
        // replaces it meanwhile.
        provider = holder.provider;
    }
    // Called outside the lock: the provider may take its time or ask for other values.
    if (!provider) return {};
    return (*provider)();
}

std::vector<MenuBarItem> ItemScanner::scan() { return scan_->scan(*this); }

std::vector<MenuBarItem> ItemScanner::scanWindows() { return scan_->refresh(*this); }

std::optional<MenuBarLayout::Snapshot> ItemScanner::latestSnapshot() { return scan_->latestSnapshot(); }

bool ItemScanner::takeInvalidation() { return scan_->takeInvalidation(); }

std::vector<MenuBarItem> ItemScanner::statusWindowsByLeftEdge() {
    auto items = statusWindows();
    auto leftOf = [](const MenuBarItem& a, const MenuBarItem& b) { return a.frame.x() < b.frame.x(); };
    // The window server mostly lists the items in order already.
    if (!std::is_sorted(items.begin(), items.end(), leftOf)) std::stable_sort(items.begin(), items.end(), leftOf);
    return items;
}

std::vector<MenuBarItem> ItemScanner::statusWindows() {
    // Read every refresh: the shared entries are looked at, not copied.
    auto windows = path_->system().windowServer().windowInfo(platform::WindowListOption::all);
    if (!windows) return {};
    auto own = framesFrom(*ownFramesHolder_);
    std::vector<MenuBarItem> items;
    items.reserve(windows->size());
    for (const auto& window : *windows)
        if (auto item = scanning::statusItem(*window, ownPID_, own)) items.push_back(std::move(*item));
    return items;
}

std::set<pid_t> ItemScanner::statusWindowOwners() {
    std::set<pid_t> pids;
    auto windows = path_->system().windowServer().copyWindowInfo(platform::WindowListOption::all);
    if (!windows) return pids;
    auto own = framesFrom(*ownFramesHolder_);
    for (const auto& window : *windows) {
        if (!scanning::statusItem(window, ownPID_, own)) continue;
        // statusItem() accepts only entries with an owner's process identifier.
        pids.insert(static_cast<pid_t>(*window.at(platform::kCGWindowOwnerPID).asInt()));
    }
    return pids;
}

std::vector<RunningApplication> ItemScanner::candidateApps(TimePoint now) {
    std::vector<RunningApplication> apps;
    for (auto& app : path_->system().workspace().runningApplications()) {
        auto until = noExtrasUntil_.find(app.pid);
        if (until != noExtrasUntil_.end() && until->second >= now) continue;
        // A slow one is not asked again for a while, unless its late answer is there to take.
        auto slow = slowUntil_.find(app.pid);
        if (slow != slowUntil_.end() && slow->second >= now && !late_->hasAnswer(app.pid, now)) continue;
        apps.push_back(std::move(app));
    }
    std::stable_sort(apps.begin(), apps.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return scanning::candidateRank(a) > scanning::candidateRank(b);
    });
    return apps;
}

namespace {

AppAnswer askApplication(const MenuBarPath& path, const RunningApplication& app, double timeout) {
    auto& ax = path.system().accessibility();
    AppAnswer answer;
    AXUIElement application = ax.createApplication(app.pid);
    ax.setMessagingTimeout(application, static_cast<float>(timeout));
    platform::AXAttributeValue value;
    platform::AXError error = ax.copyAttributeValue(application, "AXExtrasMenuBar", value);
    const AXUIElement* extras = std::get_if<AXUIElement>(&value);
    // While Kestrune is not trusted every question fails at once: that says nothing about the
    // application, which counts as not asked.
    if (error == platform::kAXErrorAPIDisabled) return answer;
    if (error != platform::kAXErrorSuccess || !extras || !*extras) {
        if (error == platform::kAXErrorCannotComplete)
            answer.silent = true;
        else
            answer.empty = true;
        return answer;
    }
    // The ordinal counts every element, also those left out for having no size, so that it
    // finds the same element again later.
    long ordinal = 0;
    auto items = path.itemElements(*extras);
    for (const auto& element : items) {
        long number = ordinal++;
        auto frame = axFrame(ax, element);
        if (!frame || !(frame->width() > 0) || !(frame->height() > 0)) continue;
        ax.setMessagingTimeout(element, kItemElementTimeout);
        ItemOwner owner;
        owner.pid = app.pid;
        owner.name = appName(app);
        owner.bundleID = app.bundleIdentifier;
        owner.element = element;
        owner.axTitle = attribute<std::string>(ax, element, "AXTitle").value_or("");
        owner.axDescription = attribute<std::string>(ax, element, "AXDescription").value_or("");
        owner.axIdentifier = attribute<std::string>(ax, element, "AXIdentifier").value_or("");
        owner.ordinal = number;
        owner.itemCount = static_cast<long>(items.size());
        owner.isSpotlight = path.isSpotlight(owner);
        answer.elements.push_back({*frame, std::move(owner)});
    }
    if (answer.elements.empty()) answer.empty = true;
    return answer;
}

}  // namespace

ItemScanner::Extras ItemScanner::extrasElements(const std::vector<RunningApplication>& apps, int concurrency,
                                                double timeout, const std::shared_ptr<ScanProgress>& progress) {
    auto& rt = runtime::current();
    // Shared with the askers: when the process ends, the wait below returns while askers may
    // still be finishing their questions; and an application past its budget answers after
    // the pass has returned.
    struct Asking {
        Asking(runtime::Clock& clock, std::vector<RunningApplication> a, int concurrency,
               std::shared_ptr<ScanProgress> progress, Progress shown, std::shared_ptr<Late> late)
            : apps(std::move(a)),
              slots(apps.size()),
              tasks(apps.size()),
              freeSlots(std::max(1, concurrency)),
              done(clock),
              progress(std::move(progress)),
              shown(std::move(shown)),
              late(std::move(late)) {}
        // Where a task is, under slotsLock.
        struct Task {
            std::optional<TimePoint> began;  // when it took its slot
            bool finished = false;           // its answer is in its slot, or with `late`
            bool givenBack = false;          // its place in the count
            bool overBudget = false;         // the pass went on without it
        };
        std::vector<RunningApplication> apps;
        std::vector<AppAnswer> slots;
        std::vector<Task> tasks;
        // Only a scanner whose caller takes late answers goes on without a slow application;
        // any other waits for every answer, as a one-off read of the menu bar must.
        bool budgeted = false;
        std::mutex slotsLock;
        // Under slotsLock. The applications start in the order of the list (menu-bar-only ones
        // first), each as a slot comes free: `next` is the first not looked at yet, `ready`
        // one looked at that waits for a slot.
        std::size_t next = 0;
        std::optional<std::size_t> ready;
        int freeSlots;
        runtime::Group done;
        // Told under slotsLock, so one at a time, and only until the pass has returned: the
        // progress hook is not called after the scan.
        std::shared_ptr<ScanProgress> progress;
        Progress shown;
        bool returned = false;
        std::shared_ptr<Late> late;

        // Under slotsLock: the answer of the application at `i` is in its slot.
        void tell(std::size_t i) {
            if (!progress || returned || slots[i].elements.empty()) return;
            progress->answered(i, slots[i].elements);
        }
        // Under slotsLock: shows what the applications have answered so far.
        void showSoFar() {
            if (!progress || returned) return;
            progress->publish();
            if (shown) shown(progress);
        }
        // Under slotsLock: gives back a task's place in the count, once: when it is done, or
        // when the pass goes on without it.
        void giveBack(std::size_t i) {
            if (std::exchange(tasks[i].givenBack, true)) return;
            done.leave();
        }
        // Under slotsLock: looks at the applications in order until one is to be asked. One
        // that answered late since is not asked again (its answer stands), and one whose
        // question is still running is left to finish it.
        void lookAhead(TimePoint now) {
            while (!ready && next < apps.size()) {
                std::size_t i = next++;
                pid_t pid = apps[i].pid;
                if (auto answer = late->take(pid, now)) {
                    bool news = !answer->elements.empty();
                    slots[i] = std::move(*answer);
                    tasks[i].finished = true;
                    tell(i);
                    if (news) showSoFar();
                } else if (late->isAsking(pid)) {
                    if (auto known = late->last(pid)) slots[i] = std::move(*known);
                    tell(i);
                    tasks[i].finished = true;
                } else {
                    ready = i;
                    continue;
                }
                giveBack(i);
            }
        }
        // Under slotsLock, with a slot in hand: the next application to ask, which takes the
        // slot now; nothing when every one has had its turn (the slot is then free).
        std::optional<std::size_t> start(TimePoint now) {
            if (!returned) lookAhead(now);
            if (!ready || returned) {
                ++freeSlots;
                return std::nullopt;
            }
            std::size_t i = *std::exchange(ready, std::nullopt);
            tasks[i].began = now;
            lookAhead(now);
            return i;
        }
        // Asks the application at `i`, then, while it holds its slot, the next ones: so that a
        // slot goes from one application to the next without waking anyone. An application the
        // pass went on without has given its slot to another asker, and its answer goes to
        // `late`.
        void askFrom(std::size_t i, const MenuBarPath& path, double timeout) {
            while (true) {
                AppAnswer answer = askApplication(path, apps[i], timeout);
                std::unique_lock lock(slotsLock);
                auto& task = tasks[i];
                task.finished = true;
                if (task.overBudget) {
                    lock.unlock();
                    answeredLate(i, std::move(answer));
                    return;
                }
                bool news = !answer.elements.empty();
                slots[i] = std::move(answer);
                tell(i);
                if (news) showSoFar();
                giveBack(i);
                auto following = start(runtime::now());
                if (!following) return;
                i = *following;
            }
        }
        // After its pass went on: kept for the next scan, which is told it may come, unless the
        // answer says what the last one did (which stood for it meanwhile).
        void answeredLate(std::size_t i, AppAnswer answer) {
            LateAnswer told;
            {
                std::lock_guard guard(late->lock);
                pid_t pid = apps[i].pid;
                late->asking.erase(pid);
                auto last = late->answers.find(pid);
                bool news = last == late->answers.end() || !sayTheSame(last->second.answer, answer);
                late->answers[pid] = {std::move(answer), runtime::now()};
                if (news) told = late->told;
            }
            if (told) told();
        }
        // The moment the first of the running tasks reaches its budget; nothing while none runs.
        std::optional<TimePoint> nextBudgetEnd() {
            std::lock_guard lock(slotsLock);
            std::optional<TimePoint> next;
            if (!budgeted) return next;
            for (const auto& task : tasks)
                if (task.began && !task.finished && !task.givenBack) {
                    TimePoint end = *task.began + runtime::seconds(ItemScanner::kAppBudget);
                    if (!next || end < *next) next = end;
                }
            return next;
        }
        // The pass goes on without the tasks past their budget: their answers go to `late`, and
        // their slots to the next applications, which are returned to be asked.
        std::vector<std::size_t> leaveOverBudget(TimePoint now) {
            std::vector<std::size_t> over, started;
            {
                std::lock_guard lock(slotsLock);
                for (std::size_t i = 0; i < tasks.size(); ++i) {
                    auto& task = tasks[i];
                    if (!task.began || task.finished || task.givenBack) continue;
                    if (now - *task.began < runtime::seconds(ItemScanner::kAppBudget)) continue;
                    task.overBudget = true;
                    over.push_back(i);
                    std::lock_guard guard(late->lock);
                    late->asking.insert(apps[i].pid);
                }
                for (std::size_t i : over) {
                    giveBack(i);
                    if (auto following = start(now)) started.push_back(*following);
                }
            }
            for (std::size_t i : over) {
                Diag::log([name = appName(apps[i]), pid = apps[i].pid] {
                    return "sweep: " + name + " (" + std::to_string(pid) + ") answers slowly; the sweep goes on without it";
                });
            }
            return started;
        }
    };
    // The place of an asker's first application, given back if the pool drops the asker unrun
    // because the process ended; after the asker ran, given back already.
    struct Ticket {
        std::shared_ptr<Asking> state;
        std::size_t index;
        ~Ticket() {
            std::lock_guard lock(state->slotsLock);
            state->giveBack(index);
        }
    };
    auto state = std::make_shared<Asking>(rt.clock, apps, concurrency, progress, progress_, late_);
    state->budgeted = static_cast<bool>(lateAnswer());
    // An asker holds the path (and its system): its question may end after the scanner is gone.
    auto ask = [&rt, &state, timeout, this](std::size_t i) {
        std::shared_ptr<Ticket> ticket(new Ticket{state, i});
        rt.pool.submit([state, ticket, i, timeout, path = path_] { state->askFrom(i, *path, timeout); });
    };

    state->done.enter(static_cast<int>(apps.size()));
    std::vector<std::size_t> first;
    {
        std::lock_guard lock(state->slotsLock);
        while (state->freeSlots > 0) {
            --state->freeSlots;
            auto i = state->start(runtime::now());
            if (!i) break;
            first.push_back(*i);
        }
    }
    for (std::size_t i : first) ask(i);

    // Waits for every application, going on without those past their budget.
    while (true) {
        auto budgetEnd = state->nextBudgetEnd();
        auto end = budgetEnd ? state->done.waitUntil(*budgetEnd)
                             : (state->done.wait() ? runtime::Clock::WaitEnd::woken : runtime::Clock::WaitEnd::cancelled);
        if (end == runtime::Clock::WaitEnd::woken) break;
        if (end == runtime::Clock::WaitEnd::cancelled) {
            // The process ended: askers still finishing tell nothing, and start nothing.
            std::lock_guard lock(state->slotsLock);
            state->returned = true;
            return Extras{};
        }
        for (std::size_t i : state->leaveOverBudget(runtime::now())) ask(i);
    }

    Extras result;
    std::lock_guard lock(state->slotsLock);
    state->returned = true;
    auto& slots = state->slots;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // One asked again past its budget counts with its last late answer meanwhile.
        if (state->tasks[i].overBudget) {
            result.late.push_back(apps[i].pid);
            if (auto known = late_->last(apps[i].pid)) slots[i] = std::move(*known);
        }
        auto& slot = slots[i];
        for (auto& element : slot.elements) result.elements.push_back(std::move(element));
        if (slot.silent) result.silent.push_back(apps[i]);
        if (slot.empty) result.empty.push_back(apps[i].pid);
    }
    return result;
}

// Applications that stay silent are asked again later, for longer each time.
void ItemScanner::backOff(const std::vector<RunningApplication>& apps, TimePoint now) {
    for (const auto& app : apps) {
        // An unknown process starts from zero, so its first failure gives 1 and a pause of 15
        // seconds.
        int n = ++timeouts_[app.pid];
        noExtrasUntil_[app.pid] = now + runtime::seconds(scanning::backOffSeconds(n));
    }
}

// Touches only the pause and not the failure count; forgetEmptyApps tells the two kinds of pause
// apart by that.
void ItemScanner::pauseEmpty(const std::vector<pid_t>& pids, TimePoint now) {
    for (pid_t pid : pids) noExtrasUntil_[pid] = now + runtime::seconds(kEmptyPause);
}

void ItemScanner::pauseSlow(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) slowUntil_[pid] = runtime::now() + runtime::seconds(kSlowPause);
}

void ItemScanner::noteAnswers(const Extras& extras) {
    for (const auto& app : extras.silent) answered_.erase(app.pid);
    answered_.insert(extras.empty.begin(), extras.empty.end());
    for (const auto& element : extras.elements) answered_.insert(element.owner.pid);
}

// The silent applications worth a second, longer question: those that failed least often.
std::vector<RunningApplication> ItemScanner::retryOrder(std::vector<RunningApplication> silent) {
    auto count = [&](pid_t pid) {
        // Looked up without inserting: a zero entry left behind would make forgetEmptyApps take
        // the process for one that had failed.
        auto it = timeouts_.find(pid);
        return it == timeouts_.end() ? 0 : it->second;
    };
    std::stable_sort(silent.begin(), silent.end(), [&](const RunningApplication& a, const RunningApplication& b) {
        return count(a.pid) < count(b.pid);
    });
    // Of 15 silent applications the last 3 are not asked again. They are not backed off either, so
    // they remain candidates for the next scan.
    if (silent.size() > kMaxRetried) silent.resize(kMaxRetried);
    return silent;
}

void ItemScanner::show(const std::shared_ptr<ScanProgress>& progress) const {
    progress->publish();
    if (progress_) progress_(progress);
}

ItemScanner::Asked ItemScanner::firstPass(const std::shared_ptr<ScanProgress>& progress) {
    Asked asked;
    asked.start = runtime::now();
    auto candidates = candidateApps(asked.start);
    auto first = extrasElements(candidates, kFirstPassConcurrency, kFirstPassTimeout, progress);
    // Applications that have ended answer nothing any more.
    std::set<pid_t> running;
    for (const auto& app : path_->system().workspace().runningApplications()) running.insert(app.pid);
    std::erase_if(answered_, [&](pid_t pid) { return !running.count(pid); });
    {
        std::lock_guard lock(late_->lock);
        std::erase_if(late_->answers, [&](const auto& entry) { return !running.count(entry.first); });
    }
    std::erase_if(slowUntil_, [&](const auto& entry) { return !running.count(entry.first); });
    noteAnswers(first);
    pauseEmpty(first.empty, asked.start);
    pauseSlow(first.late);
    asked.candidates = candidates.size();
    asked.elements = std::move(first.elements);
    asked.silent = std::move(first.silent);
    asked.empty = std::move(first.empty);
    return asked;
}

void ItemScanner::secondPass(Asked& asked, std::vector<RunningApplication> apps,
                             const std::shared_ptr<ScanProgress>& progress) {
    if (apps.empty()) return;
    // What the first pass found comes first; nothing changes it while this pass asks.
    if (progress) progress->restart(asked.elements);
    auto second = extrasElements(retryOrder(std::move(apps)), kRetryConcurrency, kRetryTimeout, progress);
    noteAnswers(second);
    pauseEmpty(second.empty, asked.start);
    pauseSlow(second.late);
    backOff(second.silent, asked.start);
    asked.empty.insert(asked.empty.end(), second.empty.begin(), second.empty.end());
    for (auto& element : second.elements) asked.elements.push_back(std::move(element));
}

std::map<WindowID, ItemOwner> ItemScanner::scanOwners(const std::vector<MenuBarItem>& windows) {
    std::shared_ptr<ScanProgress> progress;
    if (progress_) progress = std::make_shared<WindowProgress>(windows);
    auto asked = firstPass(progress);
    auto owners = scanning::match(windows, asked.elements);
    // Only when windows are left without owner are the silent applications asked again.
    if (owners.size() < windows.size() && !asked.silent.empty()) {
        secondPass(asked, asked.silent, progress);
        owners = scanning::match(windows, asked.elements);
    }

    Diag::log([&] {
        std::ostringstream line;
        line << "sweep: apps=" << asked.candidates << " owners=" << asked.elements.size()
             << " silent=" << asked.silent.size() << " windows=" << windows.size() << " matched=" << owners.size();
        return line.str();
    });
    return owners;
}

// Lifts the pauses of applications that merely had no items, so that the next scan asks them
// again. Those with a recorded failure keep their back-off, or each forced scan would wait for
// them once more.
void ItemScanner::forgetEmptyApps() {
    for (auto it = noExtrasUntil_.begin(); it != noExtrasUntil_.end();) {
        if (timeouts_.count(it->first) == 0)
            it = noExtrasUntil_.erase(it);
        else
            ++it;
    }
}

void ItemScanner::forgetPauses() {
    noExtrasUntil_.clear();
    slowUntil_.clear();
}

}  // namespace kestrune
