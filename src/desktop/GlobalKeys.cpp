/*
 * Grabs a key on the X root window and reports its presses to the main loop. `grab` does all the
 * setup on the caller's thread and starts the waiting thread only once every grab has succeeded;
 * from then on that thread alone reads events from the connection. The destructor wakes it through
 * a pipe, joins it and then closes the connection, which also ends the grabs on the server. Each
 * object has its own connection, so shortcuts come and go independently.
 */
#include "desktop/GlobalKeys.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "runtime/Runtime.h"

namespace desktop {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;

// The keycodes whose keysyms include `keysym`, in the server's keyboard mapping.
std::vector<xcb_keycode_t> keycodesOf(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    std::vector<xcb_keycode_t> out;
    // Both ends are included: keycodes 8 to 255 make 248, which fits the request's 8-bit count.
    int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (!reply) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    int per = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int j = 0; j < per; ++j)
            if (syms[code * per + j] == keysym) {
                // Each keycode is listed once, even if several of its columns hold the keysym; a
                // second entry would only repeat the same grab.
                out.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + code));
                break;
            }
    std::free(reply);
    return out;
}

// The modifier bit Num Lock sets (Mod2 on most keyboards), 0 when the keyboard has none.
std::uint16_t numLockMask(xcb_connection_t* c) {
    auto numLock = keycodesOf(c, kNumLockKeysym);
    auto* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    std::uint16_t mask = 0;
    // The reply is a table of eight rows, one for each modifier in bit order (Shift, Lock,
    // Control, Mod1 to Mod5), so the row number is the bit: Num Lock found in row 4, Mod2, gives 1
    // << 4 = 0x10.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < reply->keycodes_per_modifier; ++i)
            for (auto code : numLock)
                if (codes[modifier * reply->keycodes_per_modifier + i] == code) mask = std::uint16_t(1 << modifier);
    std::free(reply);
    return mask;
}

}  // namespace

base::Expected<std::unique_ptr<GlobalKeys>> GlobalKeys::grab(std::uint32_t keysym, std::uint16_t modifiers,
                                                             std::function<void()> pressed) {
    using Grabbed = base::Expected<std::unique_ptr<GlobalKeys>>;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return Grabbed::failure("no X display to grab the shortcut on");
    }
    auto codes = keycodesOf(c, keysym);
    if (codes.empty()) {
        xcb_disconnect(c);
        return Grabbed::failure("the shortcut's key is not on this keyboard");
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::uint16_t numLock = numLockMask(c);
    // X matches a grab's modifiers exactly, lock bits included. With Num Lock at 0x10 the list is
    // 0, 0x02, 0x10 and 0x12, so each keycode takes four grabs; without Num Lock it takes two.
    std::vector<std::uint16_t> locks = {0, XCB_MOD_MASK_LOCK};
    if (numLock) locks.insert(locks.end(), {numLock, std::uint16_t(numLock | XCB_MOD_MASK_LOCK)});
    // Every grab is checked: a combination another client holds answers BadAccess.
    std::vector<xcb_void_cookie_t> cookies;
    for (auto code : codes)
        for (auto lock : locks)
            cookies.push_back(xcb_grab_key_checked(c, 1, root, std::uint16_t(modifiers | lock), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    // Checking waits for the server's answer to each request. One refusal is enough to give up the
    // whole shortcut, so it never works only under some lock states.
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            taken = true;
            std::free(error);
        }
    if (taken) {
        xcb_disconnect(c);  // the grabs that were had go with the connection
        return Grabbed::failure("another program holds the shortcut");
    }
    std::unique_ptr<GlobalKeys> keys(new GlobalKeys);
    keys->connection_ = c;
    if (::pipe(keys->stopPipe_) != 0) {
        xcb_disconnect(c);
        // Cleared so that the destructor of `keys` does not disconnect a second time.
        keys->connection_ = nullptr;
        return Grabbed::failure("cannot wait for the shortcut");
    }
    // The presses are handed to the main loop in the grabber's process.
    auto context = runtime::Context::currentShared();
    // The context is taken on the caller's thread and made current again on the waiting thread,
    // where `mainLoop` is looked up. `pressed` itself runs later, on the loop.
    auto post = [context, pressed = std::move(pressed)] {
        runtime::Context::Scope scope(context);
        runtime::mainLoop().post(pressed);
    };
    // The raw pointer stays good when the unique_ptr is moved to the caller, because the object
    // does not move, and the destructor joins the thread before the object goes.
    keys->thread_ = std::thread([raw = keys.get(), post] { raw->run(post); });
    return keys;
}

void GlobalKeys::run(const std::function<void()>& pressed) {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // A key held down repeats as a release and a press at the same moment: only the first
    // press counts.
    xcb_timestamp_t released = 0;
    for (;;) {
        // XCB may already have read events from the socket together with a reply, and poll would
        // not report those. The queue is therefore emptied before each wait.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            auto type = event->response_type & 0x7f;
            auto time = reinterpret_cast<xcb_key_press_event_t*>(event)->time;
            if (type == XCB_KEY_RELEASE) released = time;
            // A release at 5000 followed by a press at 5000 is a repeat and is skipped; the next
            // press at 5200 counts.
            if (type == XCB_KEY_PRESS && time != released) pressed();
            std::free(event);
        }
        if (xcb_connection_has_error(c)) return;
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
    }
}

GlobalKeys::~GlobalKeys() {
    // The order matters: the byte wakes the thread from its endless poll, the join makes sure it
    // no longer uses the connection, and only then are connection and pipe closed. After a failed
    // setup the ends are still -1 and no thread runs, so those steps are passed over.
    if (stopPipe_[1] >= 0) {
        char stop = 0;
        (void)!::write(stopPipe_[1], &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (connection_) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

}  // namespace desktop
