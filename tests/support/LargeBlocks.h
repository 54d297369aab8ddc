#pragma once

#include <malloc.h>

#include <cstdint>

// The memory the heap holds in blocks of 8 MiB and more: where a software
// rasteriser keeps a volume texture's storage. Including this header has
// the process map every such block on its own from its start, so that the
// heap counts them apart (and never serves one from freed smaller ones);
// the small allocations of the rest of the process (caches, the arenas of
// threads busy on a loaded machine) are never among them, so a test can
// hold the sum to a limit well below a texture's size.
namespace cardenor::test {

inline constexpr std::int64_t largeBlock = std::int64_t(8) << 20;

// Under AddressSanitizer the heap is the sanitizer's, not glibc's: mallopt
// and mallinfo2 see none of it, and freed blocks wait in its quarantine.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool heapMeasured = false;
#else
inline constexpr bool heapMeasured = true;
#endif
inline constexpr const char* heapNotMeasured = "AddressSanitizer keeps the heap: glibc's blocks cannot be counted";

inline const bool largeBlocksApart = mallopt(M_MMAP_THRESHOLD, int(largeBlock)) == 1;

inline std::int64_t largeBlockBytes()
{
    return std::int64_t(mallinfo2().hblkhd);
}

}  // namespace cardenor::test
