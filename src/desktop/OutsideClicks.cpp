/*
 * Turns raw button presses from XInput2 into calls on the starter's main loop. start() opens the
 * connection and selects the events, then leaves the reading to a worker thread running run(). The
 * worker sleeps on two descriptors, the X connection and a pipe. The destructor writes to the pipe
 * to end that sleep, and has to join the worker before it closes what the worker reads.
 */
#include "desktop/OutsideClicks.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include "runtime/Runtime.h"

namespace desktop {

std::unique_ptr<OutsideClicks> OutsideClicks::start(std::function<void(int)> pressed) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    std::unique_ptr<OutsideClicks> clicks(new OutsideClicks);
    clicks->display_ = display;
    if (::pipe(clicks->stopPipe_) != 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    // The presses are handed to the main loop in the starter's process.
    auto context = runtime::Context::currentShared();
    // The starter's context is captured here and entered on the worker for each press, so that
    // mainLoop() is looked up in it.
    auto post = [context, pressed = std::move(pressed)](int button) {
        runtime::Context::Scope scope(context);
        runtime::mainLoop().post([pressed, button] { pressed(button); });
    };
    clicks->thread_ = std::thread([raw = clicks.get(), post] { raw->run(post); });
    return clicks;
}

void OutsideClicks::run(std::function<void(int)> pressed) {
    auto* display = static_cast<Display*>(display_);
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        // Xlib may already have read events into its own queue, where poll() on the socket cannot
        // see them, so the queue is emptied before each sleep.
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.xcookie.type != GenericEvent || !XGetEventData(display, &e.xcookie)) continue;
            if (e.xcookie.evtype == XI_RawButtonPress) {
                auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
                // Buttons 4 to 7 are the wheel.
                if (raw->detail <= 3) pressed(raw->detail);
            }
            // Reached for the other event types too, since XGetEventData() allocated their data as
            // well.
            XFreeEventData(display, &e.xcookie);
        }
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
    }
}

OutsideClicks::~OutsideClicks() {
    if (stopPipe_[1] >= 0) {
        char stop = 0;
        (void)!::write(stopPipe_[1], &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

}  // namespace desktop
