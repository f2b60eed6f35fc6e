#include "app/AppBundle.h"

#include <filesystem>

#include "platform/System.h"

namespace kestrune {

bool hasApplicationExtension(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // A name that is only ".app" is a hidden file without an extension.
    return std::filesystem::path(trimmed).extension() == ".app";
}

bool runsFromApplicationBundle(platform::System& system) { return hasApplicationExtension(system.mainBundle().bundlePath()); }

}  // namespace kestrune
