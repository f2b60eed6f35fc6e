// View-local state and the environment, for the body of a Component. State is kept by the
// hosting view, keyed by the component's identity path and the state's name, from the first
// rebuild that shows the component until the first one that no longer does. Setting it
// schedules a rebuild of that component alone: its body runs again, the rest of the tree stays
// as built (the whole tree is built again when the component's size would change).
#pragma once
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "ui/Binding.h"
#include "ui/Environment.h"

namespace ui {

class StateStore;

class Scope {
public:
    Scope(StateStore* store, std::weak_ptr<void> storeAlive, std::string path, const Environment& environment)
        : store_(store), alive_(std::move(storeAlive)), path_(std::move(path)), environment_(environment) {}

    template <class T>
    Binding<T> state(const std::string& name, T initial) {
        return stateWith<T>(name, [initial] { return initial; });
    }
    // The first value is made by `initial`, once, when the state first appears.
    template <class T>
    Binding<T> stateWith(const std::string& name, std::function<T()> initial) {
        auto slot = slotFor(name, [initial] { return std::any(initial()); });
        return Binding<T>{[slot] { return std::any_cast<T>(*slot); },
                          [store = store_, alive = alive_, path = path_, slot](T v) {
                              *slot = std::move(v);
                              // A binding kept past its hosting view only sets its own copy.
                              if (alive.lock()) notifyChanged(store, path);
                          }};
    }

    const Environment& environment() const { return environment_; }
    template <class T>
    std::shared_ptr<T> environmentObject() const { return environment_.get<T>(); }
    platform::Appearance appearance() const { return environment_.appearance; }
    const std::string& path() const { return path_; }

private:
    std::shared_ptr<std::any> slotFor(const std::string& name, const std::function<std::any()>& initial);
    static void notifyChanged(StateStore* store, const std::string& path);

    StateStore* store_;
    std::weak_ptr<void> alive_;
    std::string path_;
    const Environment& environment_;
};

}  // namespace ui
