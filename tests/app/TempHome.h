// A fresh home folder under the test's temporary directory, removed again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrune::testing {

struct TempHome {
    // mkdtemp replaces the six X characters in the buffer it is given, hence the writable string.
    TempHome() {
        std::string pattern = ::testing::TempDir() + "kestrune-home-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~TempHome() {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument, where the plain
        // one would throw out of a destructor.
        std::filesystem::remove_all(path, ignored);
    }
    std::string logsFolder() const { return path + "/Library/Logs"; }
    std::string logFile() const { return logsFolder() + "/Kestrune.log"; }
    void makeLogsFolder() const { std::filesystem::create_directories(logsFolder()); }

    std::string path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the contents can be read back once
// this returns.
inline void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace kestrune::testing
