// The context a piece of code runs in: which process it belongs to, and that process's
// process-wide values. Posts, timers, background work and serial queues carry the context of
// whoever scheduled them, so code finds its process wherever it runs.
#pragma once
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace runtime {

class Runtime;
struct TaskRoot;

class Context : public std::enable_shared_from_this<Context> {
public:
    Context(Runtime& runtime, std::string name) : runtime_(runtime), name_(std::move(name)) {}
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Runtime& runtime() const { return runtime_; }
    const std::string& name() const { return name_; }

    // The process-wide value of type T, made once on first use and kept until the context ends;
    // a second thread asking meanwhile waits for that one value. Values are destroyed in the
    // reverse order of their making. For the main thread, and for work that cannot outlive
    // the process: the reference dangles once the context has dropped its values.
    template <class T>
    T& local() {
        std::shared_ptr<Slot> slot = slotFor(std::type_index(typeid(T)));
        // Made outside the lock, so a constructor may ask for values of other types (asking for
        // its own type would wait for itself).
        std::call_once(slot->made, [&] {
            keep(*slot, std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); }));
        });
        return *static_cast<T*>(slot->value);
    }

    // The same value held by a shared owner, for code that may still run on another thread
    // while the process ends (a scan, a capture, a line of the log): the value lives until
    // its last owner lets go, so such code never touches it freed. Null once the context has
    // ended without the value; it is then never made.
    template <class T>
    std::shared_ptr<T> shared() {
        std::shared_ptr<Slot> slot = slotFor(std::type_index(typeid(T)));
        std::call_once(slot->made, [&] {
            if (terminated_) return;
            keep(*slot, std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); }), true);
        });
        std::shared_ptr<void> owner = slot->owner.lock();
        if (!owner) return nullptr;
        return std::shared_ptr<T>(std::move(owner), static_cast<T*>(slot->value));
    }

    // A terminated context's pending posts and timers are dropped instead of run, and every
    // wait of its threads on the clock (a sleep, a semaphore, a wait for the main loop) wakes
    // as cancelled, so that its queues and background work can be joined.
    void terminate();
    bool isTerminated() const { return terminated_; }

    // Drops the process-wide values now (a process that ended), newest first, and lets go of
    // the tasks that will never resume: a task awaiting another holds it and is held by it
    // until the awaited one ends, which in an ended process it never does.
    void clearLocals();
    // A task spawned in this context, known until it ends or the context is cleared.
    void adoptTask(const std::shared_ptr<TaskRoot>& task);

    static Context* current();
    static std::shared_ptr<Context> currentShared();

    // Makes a context current on this thread for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<Context> c);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<Context> previous_;
    };

private:
    // One per type asked for: found under the lock, made once through its flag. The value is
    // owned by locals_, so that clearLocals destroys it in its turn.
    struct Slot {
        explicit Slot(std::type_index t) : type(t) {}
        std::type_index type;
        std::once_flag made;
        void* value = nullptr;
        std::weak_ptr<void> owner;  // the value's owner in locals_, while it is there
    };
    std::shared_ptr<Slot> slotFor(std::type_index type);
    // Stores a value just made, behind those made before it. `unlessEnded`: not once the
    // context has ended; the value then goes with its maker's owner, and the slot stays empty.
    void keep(Slot& slot, std::shared_ptr<void> value, bool unlessEnded = false);

    Runtime& runtime_;
    std::string name_;
    std::atomic<bool> terminated_{false};
    std::mutex localsMutex_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::vector<std::shared_ptr<void>> locals_;  // in the order they were made
    std::mutex tasksMutex_;
    std::vector<std::weak_ptr<TaskRoot>> tasks_;
    std::size_t tasksAfterPruning_ = 0;
};

}  // namespace runtime
