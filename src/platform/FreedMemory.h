#pragma once

#include <cstddef>

namespace cardenor {

// Hands the memory that reading threads freed back to the system (after a
// study was read, whose decoding buffers are gone).
void returnFreedMemory();

// The size from which a heap block is mapped apart, and unmapped when freed.
inline constexpr std::size_t mappedBlockSize = 256 * 1024;

// Keeps blocks of `mappedBlockSize` and more mapped apart for good, and the
// arenas trimmed at glibc's first threshold. glibc otherwise raises both
// thresholds to the largest mapped block freed (up to 32 MiB, and twice that
// for the trim): a study's slices, images and buffers then come from the
// arenas, one per thread that ever allocated, and each arena keeps up to
// 64 MiB of them once freed, which grew the program's size with every
// study opened. Sharing fewer arenas would make the main thread wait for
// the readers' allocations. First thing in main().
void keepLargeBlocksMapped();

}  // namespace cardenor
