/*
 * Passes script text in and reply text out through file names in one folder. open() checks the
 * folder and is the way to get an object; takeRequest() and reply() then build their paths from
 * the stored string at each call. Each moves its file by a rename inside that folder.
 */
#include "viewer/ControlFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/File.h"

namespace viewer {

namespace {

// A request is a script, as a script file is.
constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

}  // namespace

base::Expected<ControlFolder> ControlFolder::open(const std::string& path) {
    auto refused = [&path](const char* why) { return base::Expected<ControlFolder>::failure(path + ": " + why); };
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder fails the next test.
    if (lstat(path.c_str(), &st) != 0) return refused("no such folder");
    if (!S_ISDIR(st.st_mode)) return refused("not a folder");
    if (st.st_uid != geteuid()) return refused("the folder belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return refused("others may write to the folder");
    return ControlFolder(path);
}

std::optional<std::string> ControlFolder::takeRequest() {
    std::string request = path_ + "/request";
    std::string taken = path_ + "/request.taken";
    // Taking it by renaming means a request is read once, and only once it is whole.
    if (std::rename(request.c_str(), taken.c_str()) != 0) return std::nullopt;
    struct stat st {};
    // A rename moves a link or pipe too; only a regular file gets read.
    if (lstat(taken.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::remove(taken.c_str());
        return std::nullopt;
    }
    auto text = base::readRegularFile(taken, kMaxRequestBytes);
    std::remove(taken.c_str());
    if (!text) return std::nullopt;
    return std::move(*text);
}

bool ControlFolder::reply(const std::string& text) {
    std::string partial = path_ + "/reply.partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        if (!out) return false;
        out << text;
        // Buffered text can still fail to be written here, so this is tested before the rename
        // publishes it.
        if (!out.flush()) return false;
    }
    return std::rename(partial.c_str(), (path_ + "/reply").c_str()) == 0;
}

}  // namespace viewer
