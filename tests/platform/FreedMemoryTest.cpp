#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <string>

#include "platform/FreedMemory.h"

using namespace cardenor;

namespace {

// A block the compiler cannot leave out, touched as a buffer would be.
void* allocated(std::size_t bytes)
{
    auto* block = static_cast<char*>(std::malloc(bytes));
    block[0] = 1;
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

}  // namespace

// A large block freed (a study's slice or image) leaves the size from which
// blocks are mapped apart where it was: the next study's buffers of that
// size are mapped too, and go back to the system when freed rather than
// stay in the arena of whichever thread used them.
TEST(FreedMemory, BlocksOfTheMappedSizeStayMappedApartAfterALargerOneIsFreed)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps the heap: glibc's thresholds are not used";
#endif
    keepLargeBlocksMapped();
    std::free(allocated(16 << 20));

    // At the size itself, and just below it, where the arena serves.
    const struct {
        std::size_t bytes;
        bool mapped;
    } blocks[] = {{mappedBlockSize, true}, {4 * mappedBlockSize, true}, {mappedBlockSize - (32 << 10), false}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::to_string(b.bytes) + " bytes");
        const std::size_t before = mallinfo2().hblkhd;
        void* block = allocated(b.bytes);
        if (b.mapped)
            EXPECT_GE(mallinfo2().hblkhd, before + b.bytes) << "not mapped apart";
        else
            EXPECT_EQ(mallinfo2().hblkhd, before) << "mapped apart";
        std::free(block);
        EXPECT_EQ(mallinfo2().hblkhd, before);
    }
}
