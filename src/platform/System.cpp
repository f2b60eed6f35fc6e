/*
 * Finds the running code's process through the runtime context for both system accessors, and
 * holds helpers that work through the platform interfaces alone.
 */
#include "platform/System.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {

Process& currentProcess() {
    // The cast gives null both with no current context and with one that is not a Process, so
    // either aborts.
    auto* process = dynamic_cast<Process*>(runtime::Context::current());
    if (!process) {
        std::fprintf(stderr, "platform::current() called outside a process\n");
        std::abort();
    }
    return *process;
}

}  // namespace

System& current() { return currentProcess().system(); }

std::shared_ptr<System> currentShared() { return currentProcess().sharedSystem(); }

bool hasApplicationExtension(const std::string& path) {
    // With its slash kept, "/A/B.app/" would have an empty last component and no extension.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // A name that is only ".app" is a hidden file without an extension.
    return std::filesystem::path(trimmed).extension() == ".app";
}

bool UserDefaults::boolForKey(const std::string& key) {
    auto v = object(key);
    if (!v) return false;
    if (auto b = v->asBool()) return *b;
    if (auto n = v->asNumber()) return *n != 0;
    // Matching is exact, so "yes" gives false.
    if (auto s = v->asString()) return *s == "YES" || *s == "true" || *s == "1";
    return false;
}

base::Rect cgCoordinates(const base::Rect& kitRect, Screens& screens) {
    auto list = screens.screens();
    if (list.empty()) return kitRect;
    double top = list.front().frame.maxY();
    // With a top of 900, a rectangle at y 100, height 200, lands at 900 - 300 = 600.
    return {kitRect.x(), top - kitRect.maxY(), kitRect.width(), kitRect.height()};
}

}  // namespace platform
