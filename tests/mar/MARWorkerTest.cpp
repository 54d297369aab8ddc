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

namespace cardenor::test {
namespace {

TEST(MARWorker, CrossSliceProtectionRaisesWeightsOnlyWhereTheCorrectionLowered)
{
    const struct {
        const char* name;
        std::vector<float> weights, previous, next;
        std::uint8_t rod;
        float corrected, expected;
    } cases[] = {
        {"no own weights", {}, {0.6f}, {}, 0, 0, 0},
        {"no neighbour weights", {0.2f}, {}, {}, 0, 0, 0},
        {"rod neighbourhood", {0.2f}, {0.6f}, {}, 1, 0, 0},
        {"fully protected", {1}, {0.6f}, {}, 0, 0, 0},
        {"raised, not lowered", {0.2f}, {0.6f}, {}, 0, 150, 150},
        {"previous only", {0.2f}, {0.6f}, {}, 0, 0, 100 + 0.4f * -100 / 0.8f},
        {"next only (a nil-mask neighbour)", {0.2f}, {}, {0.6f}, 0, 0, 100 + 0.4f * -100 / 0.8f},
        {"the larger of both", {0.2f}, {0.3f}, {0.6f}, 0, 0, 100 + 0.4f * -100 / 0.8f},
        {"own weight already larger", {0.5f}, {0.3f}, {}, 0, 0, 0},
        {"full neighbour weight", {0.2f}, {1}, {}, 0, 0, 100},
    };
    for (const auto& c : cases) {
        MARWorker::PendingSlice pending{7, c.weights, {c.rod}, c.previous, {100}};
        MARSlices result;
        result.corrected[7] = {c.corrected};
        MARWorker::applyNeighbourProtection(pending, c.next, result);
        EXPECT_FLOAT_EQ(result.corrected[7][0], c.expected) << c.name;
    }
    // A pending slice without an entry is left alone.
    MARSlices empty;
    MARWorker::applyNeighbourProtection({7, {0.2f}, {0}, {0.6f}, {100}}, {}, empty);
    EXPECT_TRUE(empty.corrected.empty());
}

}  // namespace
}  // namespace cardenor::test
