#pragma once

#include <cstdint>

namespace cardenor {

// The computer's installed memory in bytes (physical pages × page size),
// read once. The import memory budgets are fractions of it.
std::uint64_t physicalMemoryBytes();

}  // namespace cardenor
