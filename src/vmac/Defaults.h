// The user defaults of the simulated home: one binary property list per domain in
// Library/Preferences, written atomically (temporary file, then rename) on every change.
// A file that cannot be read (not a regular file, larger than 4 MB, not a property list, nested
// deeper than 128 levels, larger than 64 MB once its shared values are copied out, or holding a
// NUL in a text) counts as an empty domain and stays on disk until the next write.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"

namespace vmac {

class Defaults {
public:
    explicit Defaults(std::string preferencesDir) : dir_(std::move(preferencesDir)) {}

    std::optional<base::Value> get(const std::string& domain, const std::string& key);
    void set(const std::string& domain, const std::string& key, base::Value value);
    void remove(const std::string& domain, const std::string& key);
    base::Dict domain(const std::string& domain);
    std::string pathFor(const std::string& domain) const;
    // Writes a domain whose last change could not be written; the reason while it still cannot be.
    base::Expected<void> synchronize(const std::string& domain);
    // Forgets what was read, so the next read sees the file as it is now.
    void reload();

private:
    base::Dict& loaded(const std::string& domain);
    void write(const std::string& domain);

    std::string dir_;
    std::mutex mutex_;
    std::map<std::string, base::Dict> domains_;
    std::map<std::string, bool> unsaved_;  // the last write of the domain failed
};

// Property-list files through libplist (binary on write; binary or XML on read). The read takes
// a regular file of at most 4 MB with a dictionary at the top, and measures the file's nesting
// before libplist parses it; the write goes through a new temporary file beside `path` and
// returns success or what went wrong.
base::Expected<base::Dict> readPlistFile(const std::string& path);
base::Expected<void> writePlistFileAtomically(const std::string& path, const base::Dict& dict);

}  // namespace vmac
