#pragma once

#include <cstddef>
#include <functional>

namespace cardenor {

struct ParallelOptions {
    // Indices handed to the body per call; 0 chooses one so that each
    // thread gets a few chunks.
    std::size_t grain = 0;
    // Threads that may work on the loop, the caller included; 0 is all.
    std::size_t maxThreads = 0;
};

// Runs body(begin, end) over disjoint chunks covering [0, count), on the
// shared worker pool and the calling thread, and returns when every chunk
// is done. The first exception thrown by a chunk stops the chunks not yet
// started and is rethrown here. Nested loops are allowed.
void parallelFor(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& body,
                 ParallelOptions options = {});

// Threads a loop may use at most: the processors this process may run on
// (all hardware threads unless confined), at least 1.
std::size_t parallelThreadCount();

}  // namespace cardenor
