#include "platform/FreedMemory.h"

#include <malloc.h>

namespace cardenor {

void returnFreedMemory() { malloc_trim(0); }

}  // namespace cardenor
