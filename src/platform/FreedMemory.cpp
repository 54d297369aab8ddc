#include "platform/FreedMemory.h"

#include <malloc.h>

namespace cardenor {

void returnFreedMemory() { malloc_trim(0); }

void shareHeapArenas() { mallopt(M_ARENA_MAX, sharedHeapArenas); }

}  // namespace cardenor
