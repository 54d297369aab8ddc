#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/FreedMemory.h"

using namespace cardenor;

namespace {

// The heap arenas glibc keeps, as malloc_info lists them.
int heapArenas()
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) return -1;
    malloc_info(0, out);
    std::fclose(out);
    const std::string info(text, size);
    std::free(text);
    int count = 0;
    for (std::size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) ++count;
    return count;
}

}  // namespace

// Threads alive together that each allocate take no arena of their own:
// a closed study's threads leave their freed blocks where the next ones
// take theirs.
TEST(FreedMemory, ThreadsAllocateFromSharedArenas)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps the heap: glibc's arenas are not used";
#endif
    shareHeapArenas();
    const int before = heapArenas();
    ASSERT_GT(before, 0);

    constexpr int threads = 6;
    std::barrier allAllocated(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&allAllocated] {
            std::vector<void*> blocks;
            for (int n = 0; n < 64; ++n) blocks.push_back(std::malloc(4096));
            allAllocated.arrive_and_wait();
            for (void* block : blocks) std::free(block);
        });
    for (std::thread& worker : workers) worker.join();

    // No more than the shared ones, however many the process had made before.
    EXPECT_LE(heapArenas(), std::max(before, sharedHeapArenas));
}
