// The nodes behind view values, and what the hosting view does with them: mounting (identity
// paths, environment, components' bodies), layout (a parent proposes a size, a child answers
// its size, the parent places it), drawing, inspection and event targets.
// Internal to the toolkit: views are written with View.h.
#pragma once
#include <cairo.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/RunLoop.h"
#include "ui/Environment.h"
#include "ui/Inspect.h"
#include "ui/View.h"

namespace ui {

class HostingView;

struct Proposal {
    std::optional<double> width, height;
    bool operator==(const Proposal&) const = default;
};

enum class Axis { none, horizontal, vertical };

// View-local state of one hosting view, kept across rebuilds.
class StateStore {
public:
    explicit StateStore(HostingView* host) : host(host) {}
    std::shared_ptr<std::any> slot(const std::string& key, const std::function<std::any()>& initial);
    void beginRebuild() { touched_.clear(); }
    // Keeps the state of the place at `path` and everything below it through this rebuild,
    // though it is not built (a cell of a lazy grid out of view).
    void keepUnder(const std::string& path);
    void endRebuild();  // drops the state of places that were not shown or kept this time
    HostingView* host;
    std::shared_ptr<void> alive = std::make_shared<int>(0);  // bindings hold it weakly

private:
    std::map<std::string, std::shared_ptr<std::any>> slots_;
    std::set<std::string> touched_;
};

struct DrawContext {
    cairo_t* cr = nullptr;
    platform::Appearance appearance = platform::Appearance::aqua;
    double scale = 1;
    const struct HostState* host = nullptr;
};

struct Mounter {
    StateStore* store = nullptr;
    struct HostState* host = nullptr;
    int generation = 0;
};

class Node {
public:
    virtual ~Node() = default;
    // The kind shown in inspection; nullptr for nodes that inspection looks through.
    virtual const char* kind() const { return nullptr; }
    virtual std::shared_ptr<Node> clone() const = 0;

    // Mounting: identity, environment, children. Mounts the children by default, each at
    // its index or explicit id below this node's path, with this node's environment.
    virtual void mountChildren(Mounter& m);
    // Layout: the size for a proposal (cached per layout pass), and placing in a rectangle.
    base::Size sizeFor(Proposal p);
    virtual base::Size measure(Proposal p) = 0;
    virtual void place(base::Rect r);  // default: frame = r, every child in r
    virtual void draw(DrawContext& dc);  // default: the children
    // Whether something is drawn at the point (for hit testing without a content shape).
    virtual bool drawsAt(base::Point p) const;
    virtual void describe(InspectNode&) const {}
    // A container that lays its children out itself, clipping them to `clip`.
    virtual std::optional<base::Rect> clipForChildren() const { return std::nullopt; }

    std::vector<std::shared_ptr<Node>> children;
    std::string path;        // identity path
    int chain = 0;           // depth inside a chain of modifiers on one view
    std::string explicitID;  // set by .id()
    std::shared_ptr<const Environment> env;
    base::Rect frame;        // hosting view coordinates, after placing
    int mountedGeneration = -1;
    struct HostState* host = nullptr;

    std::string key() const { return path + ":" + std::to_string(chain); }

protected:
    static void mount(std::shared_ptr<Node>& slot, const std::string& path, int chain,
                      std::shared_ptr<const Environment> env, Mounter& m);
    void mountChild(std::size_t index, const std::string& segment, Mounter& m,
                    std::shared_ptr<const Environment> env = nullptr);
    friend struct Mounting;

private:
    int cacheGeneration_ = -1;
    std::vector<std::pair<Proposal, base::Size>> cache_;
};

template <class Derived>
class NodeOf : public Node {
public:
    std::shared_ptr<Node> clone() const override { return std::make_shared<Derived>(static_cast<const Derived&>(*this)); }
};

// Mounts a root node (cloning nodes that a tree uses twice).
void mountRoot(std::shared_ptr<Node>& root, const Environment& env, Mounter& m);
// The id given to a view, looking through the modifiers on it.
std::string explicitIDOf(const Node& node);

// Everything a hosting view keeps between rebuilds and passes around.
struct HostState {
    explicit HostState(HostingView* host) : store(host) {}
    StateStore store;
    std::shared_ptr<Node> root;
    int generation = 0;
    int layoutGeneration = 0;
    // Pointer tracking.
    std::set<std::string> hovered;          // keys of hover nodes under the pointer
    std::optional<base::Point> pointer;
    std::string pressedKey;                 // the control the mouse went down on
    base::Point pressStart;
    // A row drag in progress.
    struct RowDrag {
        std::string listKey;
        int section = -1, row = -1;
        base::Point start, current;
        bool active = false;
    };
    std::optional<RowDrag> rowDrag;
    std::map<std::string, double> scrollOffsets;  // by container key
    // While the tree is placed: the part of the hosting view that can be seen, narrowed by each
    // scroll view to its viewport for its content. A lazy grid builds the rows in it.
    std::optional<base::Rect> visibleArea;
    // A scroll view places its content only to find where a view is: lazy grids build nothing.
    bool placingToFind = false;
    // Lazy grids, by key: the cells built at the last layout (first, end), built again first at
    // the next rebuild, and work for after the layout (hover ends of cells no longer built).
    std::map<std::string, std::pair<std::size_t, std::size_t>> builtCells;
    bool builtDuringLayout = false;
    std::vector<std::function<void()>> afterLayout;
    std::map<std::string, std::string> revealedIDs;  // scroll views: the id last scrolled into view
    // Shown-time work.
    std::set<std::string> appeared;
    std::map<std::string, std::function<void()>> disappearActions;
    struct TimerSlot {
        runtime::Timer timer;
        runtime::Duration interval{};
        std::shared_ptr<std::function<void()>> action;
    };
    std::map<std::string, TimerSlot> timers;
};

// Every node of a mounted tree, pre-order.
void visit(Node& node, const std::function<void(Node&)>& fn);

}  // namespace ui
