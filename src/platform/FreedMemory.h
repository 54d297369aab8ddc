#pragma once

namespace cardenor {

// Hands the memory that reading threads freed back to the system (after a
// study was read, whose decoding buffers are gone).
void returnFreedMemory();

// Enough for the decoding and drawing threads not to wait on each other's
// allocations, which the per-thread caches mostly serve anyway.
inline constexpr int sharedHeapArenas = 4;

// Has every thread take its blocks from `sharedHeapArenas` heap arenas
// rather than one arena of its own each: what the threads of a closed
// study freed is then reused by the next study's work, not left resident
// in arenas of threads that no longer allocate, which grew the program's
// size with every study opened. First thing in main(), before threads
// start: glibc settles its limit for good once more than eight arenas
// exist.
void shareHeapArenas();

}  // namespace cardenor
