// The program's one log: time-stamped lines appended to Library/Logs/Kestrune.log in the
// user's home folder. Never blocks on the file and never fails the caller.
#pragma once
#include <functional>
#include <string>

namespace kestrune::Diag {

// The message is evaluated on the calling thread, at the moment of the call. Any thread.
void log(std::function<std::string()> message);

}  // namespace kestrune::Diag
