#include "base/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace base {

namespace {

// The longest name of one folder entry on the file systems a home lives on.
constexpr std::size_t kMaxNameBytes = NAME_MAX;
constexpr const char* kTemporarySuffix = ".XXXXXX";
constexpr std::size_t kReadChunkBytes = 64 * 1024;

std::string reason(int error) { return std::strerror(error); }

std::string sizeLimit(std::size_t maxBytes) {
    if (maxBytes >= 1024 * 1024 && maxBytes % (1024 * 1024) == 0)
        return std::to_string(maxBytes / (1024 * 1024)) + " MB";
    if (maxBytes >= 1024 && maxBytes % 1024 == 0) return std::to_string(maxBytes / 1024) + " kB";
    return std::to_string(maxBytes) + " bytes";
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The name of a new file beside `path` holding `bytes`, or an error.
Expected<std::string> writeTemporary(const std::string& path, std::string_view bytes, unsigned mode) {
    using Made = Expected<std::string>;
    std::string temporary = temporaryPattern(path);
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Made::failure(reason(errno));
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes);
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return temporary;
    ::unlink(temporary.c_str());
    return Made::failure(reason(error ? error : EIO));
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Expected<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    using Read = Expected<std::string>;
    // Non-blocking, so that opening a FIFO does not wait for a writer; the check below then
    // refuses it.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) return Read::failure(reason(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return Read::failure(reason(errno));
    if (S_ISDIR(st.st_mode)) return Read::failure("a folder, not a file");
    if (!S_ISREG(st.st_mode)) return Read::failure("not a regular file");
    const std::string tooLarge = "larger than " + sizeLimit(maxBytes);
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return Read::failure(tooLarge);
    // The size may change while it is read: read at most one byte past the cap to tell.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[kReadChunkBytes];
    while (bytes.size() <= maxBytes) {
        std::size_t want = std::min(sizeof chunk, maxBytes + 1 - bytes.size());
        ssize_t n = ::read(file.fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Read::failure(reason(errno));
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    if (bytes.size() > maxBytes) return Read::failure(tooLarge);
    return bytes;
}

std::string temporaryPattern(const std::string& path) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t suffix = std::strlen(kTemporarySuffix);
    if (name.size() + suffix > kMaxNameBytes) name.resize(kMaxNameBytes - suffix);
    return folder + name + kTemporarySuffix;
}

Expected<void> writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    auto temporary = writeTemporary(path, bytes, mode);
    if (!temporary) return Expected<void>::failure(temporary.error());
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary->c_str());
        return Expected<void>::failure(reason(error));
    }
    return {};
}

Expected<void> createFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    using Made = Expected<void>;
    auto temporary = writeTemporary(path, bytes, mode);
    if (!temporary) return Made::failure(temporary.error());
    // A hard link never replaces what is there, so a file made meanwhile is kept.
    int linked = ::link(temporary->c_str(), path.c_str());
    int error = errno;
    ::unlink(temporary->c_str());
    if (linked == 0) return {};
    if (error == EEXIST) return Made::failure(reason(error));
    // A file system without hard links: made in place, still never over an existing file.
    FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode))};
    if (file.fd < 0) return Made::failure(reason(errno));
    if (!writeAll(file.fd, bytes)) return Made::failure(reason(errno ? errno : EIO));
    return {};
}

}  // namespace base
