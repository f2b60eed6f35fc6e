/*
 * Starts and ends the outside processes the tests need and gives them ways to wait without fixed
 * sleeps. ChildProcess spawns a program in a process group of its own and collects its standard
 * output through a pipe; waitForLine reads on from where the last match ended. SessionBus is such
 * a child, a dbus-daemon whose first matching line is its address. VirtualDisplay spawns Xvfb
 * itself, because it needs an extra descriptor and retries over display numbers. Destructors end
 * the processes and delete the files.
 */
#include "support/SessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Lays env over the inherited environment: a name in env hides the inherited entry, and an empty
// value removes the variable. With {"A": "1", "B": ""}, the child sees A=1 and no B.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        if (!env.count(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) out.push_back(name + "=" + value);
    return out;
}

// The pointers borrow from strings, which must stay alive and unchanged until the spawn is done.
// The closing null is what exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env, bool quiet) {
    int pipefd[2];
    // Close-on-exec keeps both ends out of other children; the copy that dup2 makes at descriptor
    // 1 lacks the flag and survives.
    if (pipe2(pipefd, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that what it starts ends with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own process identifier becomes the group's, which is why stop can
    // signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    auto environment = environmentWith(env);
    auto args = pointers(argv);
    auto envp = pointers(environment);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With the parent's write end closed, reading meets the end of file once no child holds the
    // pipe any more.
    close(pipefd[1]);
    out_ = pipefd[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exited_) stop(1s);
    if (out_ >= 0) close(out_);
}

// True means that bytes came, not that a line is complete: "started\nregis" yields the line
// "started" and keeps "regis" for the next read. Timeout, end of file and error all give false.
bool ChildProcess::readSome(std::chrono::milliseconds timeout) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    partial_.append(buffer, static_cast<std::size_t>(n));
    for (auto newline = partial_.find('\n'); newline != std::string::npos; newline = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, newline));
        partial_.erase(0, newline + 1);
    }
    return true;
}

std::string ChildProcess::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines passed over are used up as well as the one returned. After "started" and
        // "registered 1", waiting for "registered" skips "started" for good.
        for (; seen_ < lines_.size(); ++seen_)
            if (lines_[seen_].rfind(prefix, 0) == 0) return lines_[seen_++];
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || out_ < 0) return "";
        if (!readSome(left) && Clock::now() >= deadline) return "";
    }
}

void ChildProcess::pause() { kill(pid_, SIGSTOP); }
void ChildProcess::resume() { kill(pid_, SIGCONT); }

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exited_) return true;
    auto deadline = Clock::now() + timeout;
    do {
        // Reaps the child, so exited_ must be set: the identifier may then be reused and must not
        // be waited for again. The loop checks at least once, even with a timeout of zero.
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            return true;
        }
        std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return false;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (!exited_) {
        // A paused process would leave SIGTERM pending, so the group is continued first.
        kill(-pid_, SIGCONT);
        kill(-pid_, SIGTERM);
        if (!waitForExit(grace)) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
        }
        kill(-pid_, SIGKILL);  // whatever it started
    }
    // The raw status from waitpid, to be read with WIFEXITED and its kin; -1 if the process never
    // started. A repeated call returns the stored status.
    return status_;
}

// Quiet: the daemon complains on every start that it may not raise its file limit.
SessionBus::SessionBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, true) {
    // Without an address within 10 s, this stays empty.
    address_ = daemon_.waitForLine("unix:", 10s);
}

namespace {

// Whether an X server answers on the display's socket.
bool answers(int number) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

// Xvfb's own choice of a number (-displayfd) races when several start at once: two may report
// the same number and one then fails. So the number is chosen here, spread by the process id,
// and the server is checked to answer before it is used. Without -noreset, that check's
// connection ending would reset the server just as the first real client connects.
VirtualDisplay::VirtualDisplay() {
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
        // Numbers run from 100 to 20099, and attempts lie 101 apart: process 1000 tries 17100,
        // then 17201.
        int number = 100 + static_cast<int>((getpid() * 37 + attempt * 101) % 20000);
        char lock[64];
        std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", number);
        // A lock file suggests that another server has the number, so the next attempt moves on.
        if (access(lock, F_OK) == 0) continue;
        int pipefd[2];
        if (pipe2(pipefd, O_CLOEXEC) != 0) return;
        // Kept off descriptor 3: dup2 onto itself would leave it to close at exec.
        int writeEnd = fcntl(pipefd[1], F_DUPFD_CLOEXEC, 10);
        close(pipefd[1]);
        pipefd[1] = writeEnd;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 3);
        // Named by the test's process, and truncated by each server spawned, so messages() shows
        // the last one's output.
        log_ = (std::filesystem::temp_directory_path() / ("kestrune-xvfb-" + std::to_string(getpid()) + ".log")).string();
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char name[16];
        std::snprintf(name, sizeof name, ":%d", number);
        std::vector<std::string> argv = {"Xvfb", name, "-displayfd", "3", "-screen", "0",
                                         "1600x1000x24", "-nolisten", "tcp", "-noreset"};
        auto args = pointers(argv);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipefd[1]);
        // The number, then a newline in a second write: the pipe stays open until both came,
        // or Xvfb's second write fails and the server ends.
        std::string written;
        pollfd p{pipefd[0], POLLIN, 0};
        char buffer[32];
        ssize_t n = 0;
        while (pid_ > 0 && written.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 &&
               (n = read(pipefd[0], buffer, sizeof buffer)) > 0)
            written.append(buffer, static_cast<std::size_t>(n));
        bool ready = written.find('\n') != std::string::npos;
        close(pipefd[0]);
        // A result of 0 from waitpid means that the server is still running. Setting display_ ends
        // the loop; otherwise the server is killed and reaped before another number is tried.
        if (ready && waitpid(pid_, nullptr, WNOHANG) == 0 && answers(number)) {
            display_ = name;
        } else if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
}

bool VirtualDisplay::answering() const {
    // Signal 0 tests for existence without sending anything; the + 1 skips the colon of ":17100".
    return pid_ > 0 && kill(pid_, 0) == 0 && answers(std::atoi(display_.c_str() + 1));
}

std::string VirtualDisplay::messages() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

VirtualDisplay::~VirtualDisplay() {
    if (!log_.empty()) unlink(log_.c_str());
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure path_
    // stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so the condition runs at least once and once more after the
        // last sleep.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::string sourcePath(const std::string& relative) {
#ifdef KESTRUNE_SOURCE_DIR
    return std::string(KESTRUNE_SOURCE_DIR) + "/" + relative;
#else
    // Without the macro, paths hold relative to the working directory.
    return relative;
#endif
}

}  // namespace testsupport
