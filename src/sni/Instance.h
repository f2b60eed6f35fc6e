// One Kestrune per session: the first to start owns org.kestrune.Kestrune on the session bus
// and serves its commands; a later start finds the name taken and sends its command to the
// first instead. Only connections of the same user are served.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/Expected.h"

namespace sni {

inline constexpr const char* kInstanceName = "org.kestrune.Kestrune";

struct InstanceRequest {
    enum class Method { toggle, list, picker, activate, screenshot };
    Method method = Method::toggle;
    std::string name;   // activate: the item's name as listed
    std::string entry;  // activate: the label of the menu entry to click; empty: open the item
    std::string file;   // screenshot: an absolute path to write the PNG to
    bool operator==(const InstanceRequest&) const = default;
};

// The method's name on the bus: "Toggle", "List", "Picker", "Activate", "Screenshot".
const char* methodName(InstanceRequest::Method method);

class Instance {
public:
    // Answers one request: a text (List's and Picker's JSON; empty for the others) or the error's text.
    // It may be called on any thread, exactly once.
    using Reply = std::function<void(base::Expected<std::string>)>;

    struct Options {
        std::string busAddress;  // empty: the session bus
        // Runs the handler where the caller wants (its main loop); empty: on the bus's thread.
        std::function<void(std::function<void()>)> post;
        std::function<void(const InstanceRequest&, Reply)> handle;
    };

    // The outcome of claiming the name: this process is the primary (`primary` is set), or
    // another connection owns the name (`owner` is its unique name).
    struct Claim {
        std::unique_ptr<Instance> primary;
        std::string owner;
    };
    static base::Expected<Claim> claim(Options options);

    // Sends `request` to the primary and waits at most `timeout` for its answer.
    static base::Expected<std::string> send(const InstanceRequest& request, const std::string& busAddress = "",
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    struct Impl;

private:
    explicit Instance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sni
