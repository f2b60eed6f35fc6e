// Observable properties: subscribers hear before every change (what views redraw on), and a
// value stream delivers the current value on subscription and then every later value.
// Main thread only.
#pragma once
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace runtime {

// An RAII token: dropping it ends the subscription.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) { reset(); cancel_ = std::exchange(o.cancel_, nullptr); }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset() { if (auto c = std::exchange(cancel_, nullptr)) c(); }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// A list of listeners. Listeners added or removed while it fires take effect next time.
template <class... Args>
class Signal {
public:
    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Subscription connect(std::function<void(Args...)> fn) {
        auto id = slots_->next++;
        slots_->map.emplace(id, std::move(fn));
        std::weak_ptr<Slots> weak = slots_;
        return Subscription([weak, id] { if (auto s = weak.lock()) s->map.erase(id); });
    }
    void emit(Args... args) const {
        auto copy = slots_->map;  // so that a listener may unsubscribe itself
        for (auto& [id, fn] : copy)
            if (slots_->map.count(id)) fn(args...);
    }
    std::size_t size() const { return slots_->map.size(); }

private:
    struct Slots {
        std::map<std::uint64_t, std::function<void(Args...)>> map;
        std::uint64_t next = 0;
    };
    std::shared_ptr<Slots> slots_;
};

// A stream of values: subscribing gives a token and calls the sink with each value.
template <class T>
class Stream {
public:
    using Sink = std::function<void(const T&)>;
    explicit Stream(std::function<Subscription(Sink)> subscribe) : subscribe_(std::move(subscribe)) {}

    Subscription sink(Sink fn) const { return subscribe_(std::move(fn)); }

    // A stream of one field (or any function) of each value.
    template <class F>
    auto map(F f) const -> Stream<std::decay_t<std::invoke_result_t<F, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        auto up = subscribe_;
        return Stream<U>([up, f](typename Stream<U>::Sink s) {
            return up([f, s](const T& v) { s(f(v)); });
        });
    }

    // Drops each value equal to the one delivered before it.
    Stream removeDuplicates() const {
        auto up = subscribe_;
        return Stream([up](Sink s) {
            auto last = std::make_shared<std::optional<T>>();
            return up([s, last](const T& v) {
                if (*last && **last == v) return;
                *last = v;
                s(v);
            });
        });
    }

private:
    std::function<Subscription(Sink)> subscribe_;
};

// Announces a change of any observable property of an object; views redraw on it.
using ChangeSignal = Signal<>;

// Whether setting a value equal to the current one notifies: `always` for values whose
// equality does not cover every field a reader sees, `onChange` where it does.
enum class Notify { always, onChange };

template <class T>
class Observable {
public:
    explicit Observable(T initial = T{}, ChangeSignal* owner = nullptr, Notify notify = Notify::always)
        : value_(std::move(initial)), owner_(owner), notify_(notify) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    // Tells observers before the change, then delivers the new value to streams. An equal
    // value notifies too, unless the property was made with Notify::onChange: then it is a
    // no-op, so that a refresh that finds nothing new rebuilds nothing.
    void set(T v) {
        if constexpr (std::equality_comparable<T>)
            if (notify_ == Notify::onChange && v == value_) return;
        willChange_.emit();
        if (owner_) owner_->emit();
        value_ = std::move(v);
        didSet_.emit(value_);
    }
    Observable& operator=(T v) { set(std::move(v)); return *this; }
    // Changes a part of the value in place, announced as set() announces a new value: for a
    // large value of which a little changes. `change` alters the value it is given; call it
    // only for a real change (nothing compares).
    template <class F>
    void modify(F&& change) {
        willChange_.emit();
        if (owner_) owner_->emit();
        change(value_);
        didSet_.emit(value_);
    }

    Subscription onWillChange(std::function<void()> fn) { return willChange_.connect(std::move(fn)); }

    // Current value at once, then every later value.
    Stream<T> stream() {
        return Stream<T>([this](typename Stream<T>::Sink s) {
            s(value_);
            return didSet_.connect([s](const T& v) { s(v); });
        });
    }

private:
    T value_;
    ChangeSignal* owner_;
    Notify notify_;
    Signal<> willChange_;
    Signal<const T&> didSet_;
};

}  // namespace runtime
