// Escape and Command-period while an arranging run holds the menu bar: each asks the run to
// stop. An event tap sees them whichever application is in front, since the user's clicks are
// held back and no window of Kestrune may be key; these two keys are taken, every other key
// passes. Where the system refuses the tap, Kestrune's own key window still hears them. Lives
// for the run. Main thread.
#pragma once
#include <functional>
#include <memory>

#include "platform/Events.h"

namespace kestrune {

class StopKeys {
public:
    // `events` (the process's) outlive the keys.
    StopKeys(platform::Events& events, std::function<void()> onStop);
    ~StopKeys();
    StopKeys(const StopKeys&) = delete;
    StopKeys& operator=(const StopKeys&) = delete;

    // Escape without Command, Control or Option; or Command-period.
    static bool isStopKey(std::uint16_t keyCode, const std::string& characters, bool command, bool otherModifier);

private:
    std::shared_ptr<std::function<void()>> onStop_;  // shared with the tap and the monitor
    std::shared_ptr<platform::EventTap> tap_;
    std::shared_ptr<platform::EventMonitor> monitor_;
    platform::Events* events_ = nullptr;
};

}  // namespace kestrune
