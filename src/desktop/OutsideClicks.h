// Clicks anywhere on the X screen, as the X server's input extension reports them to any
// client that asks (raw button presses, selected on the root window): how the kit hears a
// click in another application while one of its panels is open, without grabbing the pointer
// from the rest of the desktop. A thread of its own waits on its own connection to the server.
#pragma once
#include <functional>
#include <memory>
#include <thread>

namespace desktop {

class OutsideClicks {
public:
    // `pressed` runs on the main loop of the caller's process for every button press (1 left,
    // 2 middle, 3 right). Nothing when the display or its input extension cannot be had.
    static std::unique_ptr<OutsideClicks> start(std::function<void(int button)> pressed);
    ~OutsideClicks();
    OutsideClicks(const OutsideClicks&) = delete;
    OutsideClicks& operator=(const OutsideClicks&) = delete;

private:
    OutsideClicks() = default;
    void run(std::function<void(int)> pressed);
    void* display_ = nullptr;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace desktop
