#include "platform/FreedMemory.h"

#include <malloc.h>

namespace cardenor {

void returnFreedMemory() { malloc_trim(0); }

// Setting the threshold turns glibc's adjustment of both thresholds off.
void keepLargeBlocksMapped() { mallopt(M_MMAP_THRESHOLD, int(mappedBlockSize)); }

}  // namespace cardenor
