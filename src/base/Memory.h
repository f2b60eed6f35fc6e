// How the process's heap treats memory it frees.
#pragma once

namespace base {

// Freed heap memory stays with the process for reuse, as the Mac's allocator keeps it, instead
// of going back to the system at the free that empties the top of the heap. The same sizes are
// made and freed again every few seconds (each round of item captures, each frame), and pages
// given back are faulted in again at the next use. Buffers up to 32 MB (a whole frame) come
// from the heap, and the heap keeps up to 64 MB free at its top: the sizes the allocator would
// move to by itself after the first large buffer it freed. Once per process; any thread.
void keepFreedMemory();

}  // namespace base
