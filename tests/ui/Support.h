// Shared helpers of the toolkit's tests: a virtual-time runtime and tree look-ups.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/Runtime.h"
#include "ui/HostingView.h"

namespace uitest {

struct VirtualRuntime {
    runtime::Runtime rt{runtime::Clock::Mode::simulated};
    std::shared_ptr<runtime::Context> context = std::make_shared<runtime::Context>(rt, "test");
    runtime::Context::Scope scope{context};
    void settle() { rt.loop.runFor(runtime::milliseconds(1)); }
};

// The first node with this explicit id.
inline const ui::InspectNode* byID(const ui::InspectNode& root, const std::string& id) {
    return root.find([&](const ui::InspectNode& n) { return n.id == id; });
}

inline base::Rect frameByID(ui::HostingView& host, const std::string& id) {
    auto tree = host.inspectTree();
    const ui::InspectNode* n = byID(tree, id);
    EXPECT_NE(n, nullptr) << "no view with id " << id;
    return n ? n->frame : base::Rect{};
}

}  // namespace uitest
