// The menu bar agent's layout over any accessibility tree: elements of any role, attributes of
// any type, lists that point back up the tree, reads that fail with any error. The snapshot
// never crashes, keeps only hosts of some width, left to right, and asks nothing of the
// platform but the running applications and accessibility reads.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSystem.h"
#include "FuzzValues.h"
#include "discovery/MenuBarLayout.h"
#include "discovery/MenuBarPath.h"

namespace {

using platform::AXAttributeValue;
using platform::AXError;
using platform::AXUIElement;

// One fake accessibility element. The tree exists only through attributes whose values refer to
// other nodes, so a node may be its own child or have several parents. The transparent comparator
// lets a string_view be looked up without building a string.
struct Node : platform::AXElementObject {
    std::map<std::string, AXAttributeValue, std::less<>> attributes;
    AXError missing = platform::kAXErrorNoValue;  // the answer for attributes it lacks
    // Left empty, getPid answers kAXErrorInvalidUIElement for this node.
    std::optional<platform::pid_t> pid;
};

constexpr platform::pid_t kAgentPID = 88;
constexpr std::size_t kMaxNodes = 24;

// The fake platform behind the snapshot: it hands itself out as both services, answers reads from
// `nodes` and `apps`, and reports each call the snapshot has no business making through
// fuzzing::unexpected. One instance serves every input, so build() must replace all of its state.
class TreeSystem final : public fuzzing::AbortingSystem, public platform::Accessibility, public platform::Workspace {
public:
    using AbortingSystem::AbortingSystem;
    platform::Accessibility& accessibility() override { return *this; }
    platform::Workspace& workspace() override { return *this; }

    std::vector<std::shared_ptr<Node>> nodes;  // the first is the agent's application element
    std::vector<platform::RunningApplication> apps;
    // One answer for every element during an input, so setting the timeout either works throughout
    // or fails throughout.
    AXError timeoutAnswer = platform::kAXErrorSuccess;

    // The tree may hold cycles: they are broken before the nodes go.
    void clear() {
        // A child that lists its parent keeps both reference counts above zero. Clearing only the
        // vector would leave such nodes in memory, input after input.
        for (auto& node : nodes) node->attributes.clear();
        nodes.clear();
    }

    // ---- Accessibility ----
    AXUIElement createApplication(platform::pid_t pid) override {
        // Only the agent's pid leads into the built tree. Any other pid gets a fresh node without
        // attributes, whose reads answer kAXErrorNoValue.
        if (pid == kAgentPID && !nodes.empty()) return AXUIElement(nodes.front());
        return AXUIElement(std::make_shared<Node>());
    }
    AXError setMessagingTimeout(const AXUIElement&, float) override { return timeoutAnswer; }
    AXError copyAttributeValue(const AXUIElement& element, std::string_view name, AXAttributeValue& value) override {
        // A reference with no object behind it fails the cast too, and is answered as an illegal
        // argument.
        auto* node = dynamic_cast<Node*>(element.object());
        if (!node) return platform::kAXErrorIllegalArgument;
        auto found = node->attributes.find(name);
        // `value` is left as the caller passed it; it is written only when the attribute is found.
        if (found == node->attributes.end()) return node->missing;
        value = found->second;
        return platform::kAXErrorSuccess;
    }
    AXError getPid(const AXUIElement& element, platform::pid_t& pid) override {
        auto* node = dynamic_cast<Node*>(element.object());
        if (!node || !node->pid) return platform::kAXErrorInvalidUIElement;
        pid = *node->pid;
        return platform::kAXErrorSuccess;
    }
    AXError performAction(const AXUIElement&, std::string_view) override { fuzzing::unexpected("an action"); }
    bool isProcessTrusted() override { fuzzing::unexpected("the trust check"); }
    bool isProcessTrustedWithOptions(bool) override { fuzzing::unexpected("the trust prompt"); }

    // ---- Workspace ----
    std::vector<platform::RunningApplication> runningApplications() override { return apps; }
    std::optional<std::string> urlForApplication(const std::string&) override { fuzzing::unexpected("an app URL"); }
    base::Image iconForFile(const std::string&) override { fuzzing::unexpected("an icon"); }
    base::Expected<void> openURL(const std::string&) override { fuzzing::unexpected("opening a URL"); }
    void openApplication(const std::string&, bool, std::function<void(base::Expected<void>)>) override {
        fuzzing::unexpected("opening an application");
    }
    std::shared_ptr<platform::WorkspaceObserver> addObserver(platform::WorkspaceNotification,
                                                             std::function<void(const platform::RunningApplication&)>) override {
        fuzzing::unexpected("a workspace observer");
    }
    void removeObserver(const std::shared_ptr<platform::WorkspaceObserver>&) override {
        fuzzing::unexpected("a workspace observer");
    }
    int signalZero(platform::pid_t) override { fuzzing::unexpected("the process probe"); }
};

// The four named errors get most of the draws, so the usual branches are reached often. The
// default draws any code, which can be kAXErrorSuccess: a read then reports success without having
// set a value.
AXError anyError(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: return platform::kAXErrorNoValue;
        case 1: return platform::kAXErrorCannotComplete;
        case 2: return platform::kAXErrorInvalidUIElement;
        case 3: return platform::kAXErrorAttributeUnsupported;
        default: return in.ConsumeIntegral<AXError>();
    }
}

// Point, size and rect are all filled whatever the type says, so a reader that takes the wrong
// member gets arbitrary numbers instead of zeros.
platform::AXValue anyAXValue(FuzzedDataProvider& in) {
    platform::AXValue v;
    v.type = static_cast<platform::AXValueType>(in.ConsumeIntegralInRange<std::uint32_t>(0, 5));
    v.point = {fuzzing::number(in), fuzzing::number(in)};
    v.size = {fuzzing::number(in), fuzzing::number(in)};
    v.rect = base::Rect(fuzzing::number(in), fuzzing::number(in), fuzzing::number(in), fuzzing::number(in));
    return v;
}

// Needs at least one node: with none, size() - 1 would wrap and the index would run past the
// vector. build() fills `nodes` before it calls this.
AXUIElement anyNode(FuzzedDataProvider& in, const TreeSystem& s) {
    if (in.ConsumeIntegralInRange(0, 9) == 0) return AXUIElement();  // a null reference
    return AXUIElement(s.nodes[in.ConsumeIntegralInRange<std::size_t>(0, s.nodes.size() - 1)]);
}

// The type is drawn without regard to the attribute that will hold it, so a role can come out as a
// list and a list of children as a number.
AXAttributeValue anyValue(FuzzedDataProvider& in, const TreeSystem& s) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: return std::monostate{};
        case 1: return anyNode(in, s);
        case 2: {
            // Up to eight references, where the same node may appear twice and null ones may stand
            // among them.
            std::vector<AXUIElement> list;
            for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) list.push_back(anyNode(in, s));
            return list;
        }
        case 3: return fuzzing::pick(in, {"AXButton", "AXWindow", "AXMenuBarItem", "AXMenuBar", "AXGroup", ""});
        case 4: return anyAXValue(in);
        case 5: return in.ConsumeBool();
        default: return fuzzing::number(in);
    }
}

// A point or size value of the right type, so that frames form often.
platform::AXValue typed(FuzzedDataProvider& in, platform::AXValueType type) {
    // The whole value is drawn first and only its type replaced, so it uses up the same input as
    // anyAXValue.
    platform::AXValue v = anyAXValue(in);
    v.type = type;
    return v;
}

// Turns the input into a tree, the running applications and the timeout answer. Reads past the end
// of the input give the lowest value, so an empty input still builds a valid case: one node
// without attributes or pid, no applications, and kAXErrorNoValue for the timeout.
void build(FuzzedDataProvider& in, TreeSystem& s) {
    s.clear();
    std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, kMaxNodes);
    // All nodes exist before any gets attributes, so a value can refer to a later node, an earlier
    // one or the node itself. This is how cycles arise.
    for (std::size_t i = 0; i < count; ++i) s.nodes.push_back(std::make_shared<Node>());
    for (auto& node : s.nodes) {
        node->missing = anyError(in);
        // The range includes -1 as well as kAgentPID, so an element can claim a negative pid or
        // the agent's own.
        if (in.ConsumeBool()) node->pid = in.ConsumeIntegralInRange<platform::pid_t>(-1, 600);
        if (in.ConsumeBool()) {
            node->attributes["AXPosition"] = typed(in, platform::AXValueType::cgPoint);
            node->attributes["AXSize"] = typed(in, platform::AXValueType::cgSize);
        }
        if (in.ConsumeBool()) node->attributes["AXRole"] = anyValue(in, s);
        // These writes come last and may replace the role or the well-typed position and size set
        // above, which leaves some nodes with only half a frame.
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
            std::string key = fuzzing::pick(in, {"AXRole", "AXChildren", "AXExtrasMenuBar", "AXPosition", "AXSize",
                                                 "AXChildrenInNavigationOrder", "AXDescription"});
            node->attributes[key] = anyValue(in, s);
        }
    }
    s.apps.clear();
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        platform::RunningApplication app;
        // Pid and bundle identifier are drawn apart: two applications may share the agent's pid,
        // and the agent's identifier may stand on another pid or be absent.
        app.pid = in.ConsumeBool() ? kAgentPID : in.ConsumeIntegral<platform::pid_t>();
        if (in.ConsumeBool()) app.bundleIdentifier = in.ConsumeBool() ? "com.apple.MenuBarAgent" : "com.example.other";
        s.apps.push_back(app);
    }
    s.timeoutAnswer = in.ConsumeBool() ? platform::kAXErrorSuccess : anyError(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One process for the whole run, never torn down: its scope must outlive every exit handler.
    static auto& process = *new fuzzing::FuzzProcess<TreeSystem>(27);
    FuzzedDataProvider in(data, size);
    build(in, *process.system);

    // The tree must be built by now, since the snapshot reads it through process.system. An absent
    // snapshot is a valid outcome and skips the checks.
    auto snapshot = kestrune::MenuBarPath::modern(process.system)->snapshot(in.ConsumeFloatingPointInRange<float>(0, 6));
    if (snapshot) {
        for (std::size_t i = 0; i < snapshot->hosts.size(); ++i) {
            // Written as a negation so that a NaN width aborts too; `width <= 0` would let it
            // through.
            if (!(snapshot->hosts[i].frame.width() > 0)) std::abort();
            // Equal positions are allowed: hosts at 10, 10 and 12 pass, while 12 before 10 aborts.
            if (i > 0 && snapshot->hosts[i - 1].frame.x() > snapshot->hosts[i].frame.x()) std::abort();
        }
        // The matching of items to hosts takes the snapshot as it came.
        std::vector<kestrune::MenuBarLayout::Candidate> candidates;
        for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n)
            candidates.push_back({in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegralInRange(0, 600),
                                  base::Rect(fuzzing::number(in), 0, fuzzing::number(in), 24)});
        auto matched = kestrune::MenuBarLayout::matchHosts(candidates, *snapshot, fuzzing::number(in));
        // Candidates may stay unmatched, so only a surplus is an error: three candidates allow
        // zero to three matches.
        if (matched.size() > candidates.size()) std::abort();
    }
    // Breaks the cycles now, so this input's tree is not held until the next build().
    process.system->clear();
    return 0;
}
