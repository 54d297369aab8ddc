#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mar/MARWorker.h"

namespace cardenor::test {
namespace {

TEST(MARWorker, MetalIsASliceMaximumAbove2100)
{
    const float nan = std::nanf("");
    const struct {
        std::vector<float> samples;
        bool metal;
    } cases[] = {
        {{}, false},
        {{-1000, 2100}, false},
        {{-1000, 2100.5f, 40}, true},
        {{nan, 40}, false},
        {{nan, 3000, nan}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(MARWorker::containsMetal(c.samples), c.metal) << c.samples.size();
}

}  // namespace
}  // namespace cardenor::test
