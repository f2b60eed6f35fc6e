// A preferences file, as any bytes: it reads as a dictionary or is refused with one line, and
// never takes libplist into a recursion, a copy or an assertion a hostile file can steer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path: each input is written to one file of this run's own.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("kestrune-fuzz-preferences-" + std::to_string(::getpid()))).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    auto read = base::readPlistFile(path);
    if (!read && (read.error().empty() || read.error().find('\n') != std::string::npos)) std::abort();
    return 0;
}
