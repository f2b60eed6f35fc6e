// Real parts for the desktop tests: a private D-Bus session bus (never the user's), a virtual
// X server, and child processes whose output lines a test can wait for.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// A child process with its standard output read line by line; stopped when destroyed.
class ChildProcess {
public:
    // Starts `argv` with the environment of this process plus `env` (an empty value unsets).
    // Its standard error goes to the test's, or nowhere when `quiet`.
    ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env = {}, bool quiet = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits for a line of output that starts with `prefix`; the whole line, or "" on timeout.
    std::string waitForLine(const std::string& prefix, std::chrono::milliseconds timeout = 10s);
    // Every line so far.
    const std::vector<std::string>& lines() const { return lines_; }
    void pause();   // SIGSTOP
    void resume();  // SIGCONT
    // SIGTERM (then SIGKILL after `grace`) and wait; the exit status as waitpid gives it.
    int stop(std::chrono::milliseconds grace = 3s);
    // Waits for the process to end by itself; false if it is still running after `timeout`.
    bool waitForExit(std::chrono::milliseconds timeout);

private:
    bool readSome(std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    int out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t seen_ = 0;
    bool exited_ = false;
    int status_ = 0;
};

// dbus-daemon --session on an address of its own.
class SessionBus {
public:
    SessionBus();
    const std::string& address() const { return address_; }
    bool ok() const { return !address_.empty(); }
    // The environment a child needs to use this bus.
    std::map<std::string, std::string> env() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

private:
    ChildProcess daemon_;
    std::string address_;
};

// Xvfb on a display number it chooses itself.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    const std::string& display() const { return display_; }  // ":N"
    bool ok() const { return !display_.empty(); }
    // The server still runs and takes connections, and what it said (for a failure's message).
    bool answering() const;
    std::string messages() const;

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string log_;
};

// A folder of its own under the temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Calls `condition` every 10 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);

// The source tree's path of a file (KESTRUNE_SOURCE_DIR is set for every test executable).
std::string sourcePath(const std::string& relative);

}  // namespace testsupport
