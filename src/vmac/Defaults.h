// The user defaults of the simulated home: one binary property list per domain in
// Library/Preferences, written atomically (temporary file, then rename) on every change.
// A file that cannot be read counts as an empty domain and stays on disk until the next write.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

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
    // Forgets what was read, so the next read sees the file as it is now.
    void reload();

private:
    base::Dict& loaded(const std::string& domain);
    void write(const std::string& domain);

    std::string dir_;
    std::mutex mutex_;
    std::map<std::string, base::Dict> domains_;
};

// Property-list files through libplist (binary on write; binary or XML on read).
std::optional<base::Dict> readPlistFile(const std::string& path);
bool writePlistFileAtomically(const std::string& path, const base::Dict& dict);

}  // namespace vmac
