// User defaults kept as files: one binary property list per domain in a folder (the simulated
// home's Library/Preferences, or the desktop's config folder), written atomically (temporary
// file, then rename) on every change.
// A file that cannot be read (not a regular file, larger than 4 MB, not a property list, nested
// deeper than 128 levels, holding more than 100,000 values or larger than 64 MB once its shared
// values are copied out, or holding a NUL in a text) counts as an empty domain, and is moved
// aside to the same name with ".unreadable" added when it is first read, before anything is
// written over it.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"

namespace base {

class Defaults {
public:
    // A file that could not be read and was moved aside: where it went, and why.
    struct SetAside {
        std::string path;
        std::string reason;
    };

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
    // The domain's file that its first read moved aside, once.
    std::optional<SetAside> takeSetAside(const std::string& domain);

private:
    base::Dict& loaded(const std::string& domain);
    void write(const std::string& domain);

    std::string dir_;
    std::mutex mutex_;
    std::map<std::string, base::Dict> domains_;
    std::map<std::string, bool> unsaved_;  // the last write of the domain failed
    std::map<std::string, SetAside> setAside_;
};

// Property-list files through libplist (binary on write; binary or XML on read). The read takes
// a regular file of at most 4 MB with a dictionary at the top, and measures the file's nesting
// before libplist parses it; the write goes through a new temporary file beside `path` and
// returns success or what went wrong.
base::Expected<base::Dict> readPlistFile(const std::string& path);
base::Expected<void> writePlistFileAtomically(const std::string& path, const base::Dict& dict);

}  // namespace base
