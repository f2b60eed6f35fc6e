// Whole-file reads and writes for files that come from outside the program: a read takes only
// a regular file and no more than a cap, a write replaces a file through a temporary one made
// beside it. Neither throws; a failure comes back as a message for a person.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "base/Expected.h"

namespace base {

// Reads the regular file at `path` (a link is followed) if it holds at most `maxBytes`.
// Anything else (a folder, a device, a FIFO, a file that is or grows too large) is refused
// without reading it, and a FIFO without waiting for a writer. The error says why in a few
// words ("not a regular file"), for the caller to put after the file's name.
Expected<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// Writes `bytes` as the whole of the file at `path`: into a new temporary file in the same
// folder, made with O_EXCL and O_NOFOLLOW so that nothing placed there beforehand is written
// through, then renamed over `path`. The temporary name stays within the file system's name
// limit whatever the final name is. Success, or what went wrong.
Expected<void> writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Like writeFileAtomically, but only where no file is yet: a file that exists at `path` by
// then, or a link, is left as it is and the write fails.
Expected<void> createFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Writes all of `bytes` to an open file, going on after interrupted and partial writes.
bool writeAll(int fd, std::string_view bytes);

// The temporary name writeFileAtomically uses for `path`, with a six-character pattern that
// mkstemp fills in ("XXXXXX" at the end).
std::string temporaryPattern(const std::string& path);

}  // namespace base
