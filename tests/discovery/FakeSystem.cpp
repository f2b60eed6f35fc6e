/*
 * Answers platform calls from in-memory applications, attribute maps and window dictionaries.
 * Builders first grow the element trees; the code under test then gets handles through
 * createApplication and walks the tree with copyAttributeValue, each answer costing virtual time
 * set by the application's latency and the element's timeout. Every element points to the App that
 * decides its speed and process id, and that App may differ from its parent's. Trees and the
 * window list are read without a lock, so they must be finished before a scan starts; the mutex
 * guards just the in-flight count and the record of extras bar questions.
 */
#include "FakeSystem.h"

#include <cstdlib>
#include <fstream>

namespace fake {

using namespace platform;

AXValue point(double x, double y) {
    AXValue v;
    v.type = AXValueType::cgPoint;
    v.point = {x, y};
    return v;
}

AXValue size(double w, double h) {
    AXValue v;
    v.type = AXValueType::cgSize;
    v.size = {w, h};
    return v;
}

namespace {

// The handle stored in the list shares ownership, so a child lives as long as its parent's
// attribute does. An absent attribute, or one holding another kind of value, is first replaced by
// an empty list.
void appendChild(Element& parent, const std::shared_ptr<Element>& child, const std::string& list = "AXChildren") {
    auto& slot = parent.attributes[list];
    if (!std::holds_alternative<std::vector<AXUIElement>>(slot)) slot = std::vector<AXUIElement>{};
    std::get<std::vector<AXUIElement>>(slot).push_back(AXUIElement(child));
}

// Only the status bar is needed of the application object.
class Application final : public platform::Application {
public:
    explicit Application(StatusBar& bar) : bar_(bar) {}
    void setDelegate(ApplicationDelegate*) override { std::abort(); }
    void run() override { std::abort(); }
    pid_t processIdentifier() override { std::abort(); }
    void setActivationPolicy(ActivationPolicy) override { std::abort(); }
    ActivationPolicy activationPolicy() override { std::abort(); }
    void activate(bool) override { std::abort(); }
    void deactivate() override { std::abort(); }
    void setMainMenu(std::shared_ptr<Menu>) override { std::abort(); }
    std::shared_ptr<Menu> mainMenu() override { std::abort(); }
    std::vector<std::shared_ptr<Window>> windows() override { std::abort(); }
    std::shared_ptr<Window> makeWindow(base::Rect, std::uint64_t, bool) override { std::abort(); }
    std::optional<NSEvent> currentEvent() override { std::abort(); }
    int runModal(const Alert&) override { std::abort(); }
    void orderFrontStandardAboutPanel(const AboutPanelOptions&) override { std::abort(); }
    base::Image applicationIconImage() override { std::abort(); }
    StatusBar& statusBar() override { return bar_; }
    void terminate() override { std::abort(); }

private:
    // Refers to the System that owns this object, so it stays valid for the object's whole life.
    StatusBar& bar_;
};

}  // namespace

// Returns the existing bar or makes one, so repeated calls add to the same bar. After noExtras() a
// call here, or an item() without a parent, brings the bar back.
std::shared_ptr<Element> AppBuilder::extras() {
    auto& slot = app_.root->attributes["AXExtrasMenuBar"];
    if (auto* e = std::get_if<AXUIElement>(&slot))
        return std::static_pointer_cast<Element>(e->shared());
    auto bar = std::make_shared<Element>();
    bar->app = &app_;
    bar->attributes["AXRole"] = std::string("AXMenuBar");
    slot = AXUIElement(bar);
    return bar;
}

std::shared_ptr<Element> AppBuilder::item(base::Rect frame, const std::string& description, const std::string& identifier,
                                          const std::string& title, std::shared_ptr<Element> parent,
                                          const std::string& role) {
    auto e = std::make_shared<Element>();
    e->app = &app_;
    e->attributes["AXRole"] = role;
    e->attributes["AXPosition"] = point(frame.x(), frame.y());
    e->attributes["AXSize"] = size(frame.width(), frame.height());
    // Empty texts leave the attribute out, so reading it yields kAXErrorNoValue instead of an
    // empty string.
    if (!description.empty()) e->attributes["AXDescription"] = description;
    if (!identifier.empty()) e->attributes["AXIdentifier"] = identifier;
    if (!title.empty()) e->attributes["AXTitle"] = title;
    appendChild(parent ? *parent : *extras(), e);
    return e;
}

std::shared_ptr<Element> AppBuilder::child(const std::shared_ptr<Element>& parent, const std::string& role,
                                           std::optional<base::Rect> frame, const std::string& list) {
    auto e = std::make_shared<Element>();
    // The element belongs to this builder's application even when the parent belongs to another;
    // Agent::host relies on this to place one process's element under another's.
    e->app = &app_;
    e->attributes["AXRole"] = role;
    // Without a frame the element has neither position nor size, and reading them gives
    // kAXErrorNoValue.
    if (frame) {
        e->attributes["AXPosition"] = point(frame->x(), frame->y());
        e->attributes["AXSize"] = size(frame->width(), frame->height());
    }
    appendChild(*parent, e, list);
    return e;
}

std::shared_ptr<Element> AppBuilder::group() {
    auto g = std::make_shared<Element>();
    g->app = &app_;
    g->attributes["AXRole"] = std::string("AXGroup");
    appendChild(*extras(), g);
    return g;
}

System::System(int osMajor, pid_t ownPid)
    : osMajor_(osMajor), ownPid_(ownPid), application_(std::make_unique<Application>(*this)) {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kestrune-discovery-XXXXXX";
    home = mkdtemp(pattern);
    std::filesystem::create_directories(home / "Library/Logs");
}

System::~System() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

AppBuilder System::addApp(pid_t pid, const std::string& name, std::optional<std::string> bundleID,
                          ActivationPolicy policy) {
    // Held by pointer so the App keeps its address while apps_ grows; elements and builders keep
    // raw references to it.
    auto app = std::make_unique<App>();
    app->info.pid = pid;
    app->info.activationPolicy = policy;
    app->info.bundleIdentifier = std::move(bundleID);
    if (!name.empty()) app->info.localizedName = name;
    app->root->app = app.get();
    app->root->attributes["AXRole"] = std::string("AXApplication");
    apps_.push_back(std::move(app));
    AppBuilder builder(*this, *apps_.back());
    // Each application starts with an empty extras bar, which differs from having none: the read
    // succeeds, but the bar has no children attribute yet.
    builder.extras();
    return builder;
}

App& System::app(pid_t pid) {
    for (auto& a : apps_)
        if (a->info.pid == pid) return *a;
    // An unknown pid is a mistake in the test's setup, so it stops the run.
    std::abort();
}

// The returned reference lets a test alter the entry, but the next addWindow may reallocate the
// list and invalidate it. The list must hold a value; after it is set to nullopt this must not be
// called.
base::Dict& System::addWindow(std::uint32_t number, pid_t pid, base::Rect bounds, const std::string& name,
                              const std::string& ownerName) {
    base::Dict w;
    w[kCGWindowLayer] = 25;
    w[kCGWindowOwnerPID] = pid;
    w[kCGWindowNumber] = number;
    w[kCGWindowBounds] = base::Dict{{"X", bounds.x()}, {"Y", bounds.y()}, {"Width", bounds.width()},
                                    {"Height", bounds.height()}};
    w[kCGWindowAlpha] = 1.0;
    w[kCGWindowIsOnscreen] = true;
    if (!name.empty()) w[kCGWindowName] = name;
    if (!ownerName.empty()) w[kCGWindowOwnerName] = ownerName;
    windows->push_back(std::move(w));
    return windows->back();
}

// A log that was never written gives an empty result, since the first getline fails.
std::vector<std::string> System::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(home / "Library/Logs/Kestrune.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

platform::Application& System::application() { return *application_; }

std::optional<std::vector<base::Dict>> System::copyWindowInfo(WindowListOption option) {
    if (option == WindowListOption::onScreenOnly && onScreenWindows) return onScreenWindows;
    return windows;
}

AXUIElement System::createApplication(pid_t pid) {
    for (auto& a : apps_)
        if (a->info.pid == pid) return AXUIElement(a->root);
    // An unknown pid still yields a handle, as creation has no way to report failure here. Its
    // element has no App, so reads fail with kAXErrorInvalidUIElement at once, without using
    // virtual time.
    auto orphan = std::make_shared<Element>();
    orphan->gone = true;
    return AXUIElement(orphan);
}

AXError System::setMessagingTimeout(const AXUIElement& element, float seconds) {
    auto* e = dynamic_cast<Element*>(element.object());
    if (!e) return kAXErrorIllegalArgument;
    // Applies to this element alone; its children keep their own timeouts.
    e->timeout = seconds;
    return kAXErrorSuccess;
}

AXError System::copyAttributeValue(const AXUIElement& element, std::string_view attribute, AXAttributeValue& value) {
    // Cleared first so that no failure path leaves a caller's earlier value in place.
    value = std::monostate{};
    auto* e = dynamic_cast<Element*>(element.object());
    if (!e) return kAXErrorIllegalArgument;
    if (!e->app) return kAXErrorInvalidUIElement;
    App& app = *e->app;
    ++e->reads;
    bool extrasRead = e == app.root.get() && attribute == "AXExtrasMenuBar";
    if (extrasRead) ++app.extrasReads;
    {
        std::lock_guard lock(mutex_);
        // Stamped on arrival, before the sleep. With 16 applications at 0.1 s and eight asked at
        // once, the second eight are stamped about 0.1 s after the first.
        if (extrasRead) extrasAsks_.push_back({app.info.pid, runtime::toSeconds(runtime::now().time_since_epoch())});
        int now = ++inFlight_;
        if (now > maxInFlight_) maxInFlight_ = now;
    }
    // Runs on both the timeout and the answer path; a missed call would leave the count too high
    // for later reads. The lock is not held while sleeping, or concurrent questions could not
    // overlap.
    auto leave = [&] {
        std::lock_guard lock(mutex_);
        --inFlight_;
    };
    // Read once, so the decision and the sleep below use the same value even if another thread
    // changes it.
    float timeout = e->timeout;
    // With answersAfter at 1.0 and latency 0.005, a timeout of 0.4 sleeps 0.4 s and fails, while a
    // timeout of 1.0 succeeds after just 0.005 s. Latency equal to the timeout still counts as an
    // answer.
    bool answers = !app.hang && app.latency <= timeout && (!app.answersAfter || timeout >= *app.answersAfter);
    auto& clock = runtime::clock();
    if (!answers) {
        clock.sleepFor(runtime::seconds(timeout));
        leave();
        return kAXErrorCannotComplete;
    }
    clock.sleepFor(runtime::seconds(app.latency));
    leave();
    // Checked after the sleep, so a vanished element costs a normal round trip, and in a hanging
    // application it shows up as a timeout instead.
    if (e->gone) return kAXErrorInvalidUIElement;
    auto found = e->attributes.find(std::string(attribute));
    if (found == e->attributes.end()) return kAXErrorNoValue;
    value = found->second;
    return kAXErrorSuccess;
}

// Answers without delay, even for a hanging application, and does not look at `gone`.
AXError System::getPid(const AXUIElement& element, pid_t& pid) {
    auto* e = dynamic_cast<Element*>(element.object());
    if (!e || !e->app) return kAXErrorInvalidUIElement;
    pid = e->app->info.pid;
    return kAXErrorSuccess;
}

std::vector<RunningApplication> System::runningApplications() {
    std::vector<RunningApplication> result;
    for (auto& a : apps_) result.push_back(a->info);
    return result;
}

std::optional<std::string> System::urlForApplication(const std::string& bundleIdentifier) {
    auto found = appPaths.find(bundleIdentifier);
    if (found == appPaths.end()) return std::nullopt;
    return found->second;
}

base::Image System::iconForFile(const std::string& path) {
    base::Image image;
    image.kind = base::ImageKind::appIcon;
    // Carries the path, so a test can tell which file the icon was asked for.
    image.bundleIdentifier = path;
    return image;
}

std::optional<base::Image> System::systemSymbol(const std::string& name, const std::string& description) {
    if (missingSymbols.count(name)) return std::nullopt;
    base::Image image;
    image.kind = base::ImageKind::symbol;
    // Point size stays 0 until withSymbolConfiguration sets one.
    image.symbol = base::SymbolInfo{name, 0, base::FontWeight::regular};
    image.accessibilityDescription = description;
    return image;
}

base::Image System::withSymbolConfiguration(const base::Image& symbol, double pointSize, base::FontWeight weight) {
    // Works on a copy, leaving the caller's image as it was; an image without a symbol comes back
    // unchanged.
    base::Image image = symbol;
    if (image.symbol) {
        image.symbol->pointSize = pointSize;
        image.symbol->weight = weight;
    }
    return image;
}

Agent::Agent(System& s)
    : system(s), agent(s.addApp(kPID, "Menu Bar", "com.apple.MenuBarAgent", ActivationPolicy::prohibited)) {}

std::shared_ptr<Element> Agent::window(std::optional<base::Rect> frame) {
    return agent.child(agent.app().root, "AXWindow", frame);
}

std::shared_ptr<Element> Agent::host(const std::shared_ptr<Element>& window, base::Rect frame,
                                     std::optional<pid_t> owner) {
    auto h = agent.child(window, "AXGroup", frame);
    if (owner) {
        // Built for the owner's App, so getPid on the child gives the owner while the host itself
        // gives kPID. The child also answers with the owner's latency or hang. The owner must have
        // been added before, or app() aborts.
        AppBuilder ownerApp(system, system.app(*owner));
        // Listed under navigation order only, so a walk through AXChildren does not find it.
        ownerApp.child(h, "AXMenuBarItem", std::nullopt, "AXChildrenInNavigationOrder");
    }
    return h;
}

std::shared_ptr<Element> Agent::button(std::optional<base::Rect> frame) {
    return agent.child(agent.extras(), "AXButton", frame);
}

Machine::Machine(int osMajor) : system(std::make_shared<System>(osMajor)) {
    // Needs the runtime and the fake system to exist already; the scope then makes this process
    // the current one for the test's thread.
    process = std::make_shared<platform::Process>(rt, "Kestrune", system);
    scope.emplace(process);
}

Machine::~Machine() {
    // The scope is left before its process is terminated, and locals are cleared last. The runtime
    // and the fake system are members, so they are still there while this body runs.
    scope.reset();
    process->terminate();
    process->clearLocals();
}

}  // namespace fake
