/*
 * Works out the installed memory from sysconf on the first call and keeps it; 0 means the system
 * did not report it.
 */
#include "platform/PhysicalMemory.h"

#include <unistd.h>

namespace cardenor {

std::uint64_t physicalMemoryBytes()
{
    static const std::uint64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : std::uint64_t(0);
    }();
    return bytes;
}

}  // namespace cardenor
