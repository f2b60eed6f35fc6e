// A two-way connection to a value that lives elsewhere (a model field, a view-local state).
#pragma once
#include <functional>
#include <memory>
#include <utility>

namespace ui {

template <class T>
struct Binding {
    std::function<T()> getter;
    std::function<void(T)> setter;

    T get() const { return getter ? getter() : T{}; }
    void set(T value) const { if (setter) setter(std::move(value)); }
    operator T() const { return get(); }  // NOLINT: reads like the value

    // A binding to a value that never changes; setting it does nothing.
    static Binding constant(T value) {
        return {[value] { return value; }, [](T) {}};
    }
};

}  // namespace ui
