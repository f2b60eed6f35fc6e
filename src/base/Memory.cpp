#include "base/Memory.h"

#include <mutex>  // also defines __GLIBC__ where the C library is glibc's

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace base {

void keepFreedMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        constexpr int kLargestFromHeap = 32 * 1024 * 1024;
        constexpr int kKeptAtTop = 2 * kLargestFromHeap;
        mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
        mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
#endif
    });
}

}  // namespace base
