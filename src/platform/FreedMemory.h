#pragma once

namespace cardenor {

// Hands the memory that reading threads freed back to the system (after a
// study was read, whose decoding buffers are gone).
void returnFreedMemory();

}  // namespace cardenor
