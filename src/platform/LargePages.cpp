/*
 * Restarts the program with glibc's huge-page tunable in its environment, and trims the heap on
 * request.
 */
#include "platform/LargePages.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace cardenor {

void startWithLargePages(char** argv)
{
    constexpr const char* tunable = "glibc.malloc.hugetlb=1";
    if (std::getenv("CARDENOR_SMALL_PAGES")) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // The restarted program finds the tunable here and returns, so it does not restart again.
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
    const std::string value = tunables && *tunables ? std::string(tunables) + ":" + tunable : std::string(tunable);
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    // On success execv does not return.
    execv("/proc/self/exe", argv);
    // Not started again: this process goes on with small pages.
    unsetenv("GLIBC_TUNABLES");
    if (tunables) setenv("GLIBC_TUNABLES", tunables, 1);
}

void returnFreedMemory() { malloc_trim(0); }

}  // namespace cardenor
