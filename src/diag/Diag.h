// The program's one diagnostics log: time-stamped lines appended to Library/Logs/Kestrune.log
// in the user's home. Always on; writing never blocks the caller and never reports a failure.
#pragma once
#include <functional>
#include <string>

namespace kestrune::Diag {

// Evaluates the message and takes the time stamp on the calling thread, then appends
// "HH:mm:ss.SSS message\n" on the log's own serial queue. Callable from any thread.
void log(std::function<std::string()> message);

}  // namespace kestrune::Diag
