// Throughput of the core helpers on the hot paths of file writing: number
// text and the parallel loop's overhead.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "core/NumberText.h"
#include "core/Parallel.h"

static void ShortestFloatText(benchmark::State& state)
{
    float value = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cardenor::shortestText(value));
        // Moves the input on between passes, 0.1 then 1.47 then 2.84, so the timing is not of one
        // repeated number.
        value += 1.37f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ShortestFloatText);

static void ParallelSum(benchmark::State& state)
{
    std::vector<float> values(std::size_t(state.range(0)), 1.0f);
    for (auto _ : state) {
        std::atomic<double> total{0};
        cardenor::parallelFor(values.size(), [&](std::size_t begin, std::size_t end) {
            double sum = 0;
            for (std::size_t i = begin; i < end; ++i) sum += values[i];
            // Each chunk sums into its own local and adds it once, so threads do not contend for
            // the shared total at every element.
            total.fetch_add(sum);
        });
        benchmark::DoNotOptimize(total.load());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * std::int64_t(sizeof(float)));
}
// 1,024 floats are 4 KiB, where the cost of splitting the loop weighs more; 16,777,216 are 64 MiB,
// where the summing does.
BENCHMARK(ParallelSum)->Arg(1 << 10)->Arg(1 << 24);
