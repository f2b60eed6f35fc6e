// Minimal log writer: appends "HH:mm:ss.SSS message\n" to the log file, one writer at a time.
#include "app/Diag.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune::Diag {

namespace {

struct LogFile {
    // Held from opening to closing the file, so that lines logged on different threads don't mix.
    std::mutex writing;
};

std::string stamp(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    // The part within the second: 12345 ms since the epoch leaves 345.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // The stamp takes 12 characters and its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

void log(std::function<std::string()> message) {
    // Built before the lock is taken, so a slow message holds up no other writer and one that
    // itself logs cannot deadlock.
    std::string line = stamp(runtime::clock().wallNow()) + " " + message() + "\n";
    std::string path = platform::current().homeDirectory() + "/Library/Logs/Kestrune.log";
    std::lock_guard lock(runtime::Context::current()->local<LogFile>().writing);
    // Append mode creates a missing file; when opening fails, the line is dropped silently.
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace kestrune::Diag
