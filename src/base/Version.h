// The version of this build of Kestrune, as the project states it (CMakeLists.txt): what
// `kestrune --version` prints and what the virtual Mac's Kestrune bundle carries by default.
#pragma once

namespace base {

extern const char* const kKestruneVersion;

}  // namespace base
