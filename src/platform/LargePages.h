#pragma once

namespace cardenor {

// Large allocations (the volumes of a study, the renderer's textures of
// them) are first touched page by page; with 4 KiB pages a 600 MB CT costs
// seconds of page faults on some machines. glibc hands out large chunks in
// transparent huge pages when its "glibc.malloc.hugetlb" tunable is set,
// which it reads only at process start: this sets it and starts the
// program again, before anything else runs. Returns when the tunable was
// set already, when the process cannot be started again, or when the
// environment variable CARDENOR_SMALL_PAGES is set.
void startWithLargePages(char** argv);

// Hands the memory that reading threads freed back to the system (after a
// study was read, whose decoding buffers are gone).
void returnFreedMemory();

}  // namespace cardenor
