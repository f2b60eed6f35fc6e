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

class Context : public std::enable_shared_from_this<Context> {
public:
    Context(Runtime& runtime, std::string name) : runtime_(runtime), name_(std::move(name)) {}
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Runtime& runtime() const { return runtime_; }
    const std::string& name() const { return name_; }

    // The process-wide value of type T, made on first use (thread-safe) and kept until the
    // context ends. Values are destroyed in the reverse order of their making.
    template <class T>
    T& local() {
        {
            std::lock_guard lock(localsMutex_);
            for (auto& l : locals_)
                if (l.type == std::type_index(typeid(T))) return *static_cast<T*>(l.ptr.get());
        }
        // Made outside the lock: a constructor may itself ask for other values.
        auto made = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
        std::lock_guard lock(localsMutex_);
        for (auto& l : locals_)
            if (l.type == std::type_index(typeid(T))) return *static_cast<T*>(l.ptr.get());
        locals_.push_back({std::type_index(typeid(T)), made});
        return *static_cast<T*>(made.get());
    }

    // A terminated context's pending posts and timers are dropped instead of run.
    void terminate() { terminated_ = true; }
    bool isTerminated() const { return terminated_; }

    // Drops the process-wide values now (a process that ended), newest first.
    void clearLocals();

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
    struct Local {
        std::type_index type;
        std::shared_ptr<void> ptr;
    };
    Runtime& runtime_;
    std::string name_;
    std::atomic<bool> terminated_{false};
    std::mutex localsMutex_;
    std::vector<Local> locals_;
};

}  // namespace runtime
