#include "diag/Diag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "base/File.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune::Diag {

namespace {

// A log that has grown past this many bytes is thrown away before the next line.
constexpr std::uintmax_t kMaxLogBytes = 1'000'000;
constexpr const char* kQueueLabel = "Kestrune.diag";
constexpr unsigned kLogFileMode = 0644;

// "HH:mm:ss.SSS" in local time: 24-hour clock, milliseconds, no date.
struct StampFormatter {
    std::string format(std::chrono::system_clock::time_point t) const {
        auto whole = std::chrono::floor<std::chrono::seconds>(t);
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t - whole).count();
        std::time_t seconds = std::chrono::system_clock::to_time_t(whole);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(millis));
        return text;
    }
};

// The log's process-wide values, made on the first line the process writes.
struct LogState {
    std::string path = platform::current().logFilePath();
    StampFormatter stamp;
    runtime::SerialQueue queue{runtime::clock(), kQueueLabel};
};

// On the log's queue. Every failure drops its step; a line that cannot be written is lost.
void appendLine(const std::string& path, const std::string& line) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (!error && size > kMaxLogBytes) std::filesystem::remove(path, error);

    // Non-blocking, so that a FIFO put in its place cannot stop the queue for good; never
    // through a link, and only into a regular file, so that lines go nowhere but the log.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) base::writeAll(fd, line);
        ::close(fd);
        return;
    }
    // Only a missing log is made anew. One that is there but may not be written (read-only,
    // another user's) keeps its contents, and the line is lost.
    if (errno == ENOENT)
        base::ignoreFailure(base::createFileAtomically(path, line, kLogFileMode),
                            "the log has nowhere to report its own failure: the line is lost");
}

}  // namespace

void log(std::function<std::string()> message) {
    // Work still finishing after its process ended writes nothing: the ended process's log
    // values are gone, and making them again would leave a queue behind that outlives it.
    // A thread may log while its process ends: it holds the log's values for the call.
    auto* context = runtime::Context::current();
    if (context->isTerminated()) return;
    auto state = context->shared<LogState>();
    if (!state) return;
    std::string line = state->stamp.format(runtime::clock().wallNow());
    line += ' ';
    line += message();
    line += '\n';
    state->queue.async([path = state->path, line = std::move(line)] { appendLine(path, line); });
}

}  // namespace kestrune::Diag
