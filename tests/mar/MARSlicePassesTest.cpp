/*
 * Pins down the numbers and the pass list that the slice kernels are run with, without running a
 * kernel. MARSliceGeometry::make turns slice size and spacing into detector bins, FFT length and
 * buffer sizes, or throws when they are out of range. marSlicePasses then expands that geometry
 * into an ordered list of kernels with their parameters, buffers and grids, and the angle table is
 * checked on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mar/MARError.h"
#include "mar/MARSlicePasses.h"

namespace cardenor::test {
namespace {

TEST(MARSlicePasses, GeometryOfA512SliceAt07mm)
{
    const auto g = MARSliceGeometry::make(512, 512, {0.7f, 0.7f});
    EXPECT_EQ(g.bins, 732);
    // Two times 732 bins is 1464, and 2048 = 2^11 is the first power of two that holds it; bits is
    // that exponent.
    EXPECT_EQ(g.fftSize, 2048);
    EXPECT_EQ(g.bits, 11);
    EXPECT_EQ(g.geometry.dimensions, (std::array<std::uint32_t, 4>{512, 512, 732, 360}));
    EXPECT_EQ(g.geometry.sampling, (std::array<float, 4>{0.7f, 0.7f, 0.7f, 0.35f}));
    EXPECT_EQ(g.bytes(MARBuffer::sino), 732 * 360 * 16);
    EXPECT_EQ(g.bytes(MARBuffer::forward), 2048 * 360 * 8);
    EXPECT_EQ(g.bytes(MARBuffer::mask), 512 * 512);

    // The detector is sampled at the finer spacing.
    EXPECT_GT(MARSliceGeometry::make(512, 512, {0.35f, 0.7f}).bins, g.bins);
}

TEST(MARSlicePasses, PassesOfOneSliceInOrder)
{
    const auto g = MARSliceGeometry::make(512, 512, {0.7f, 0.7f});
    const std::vector<MARPass> passes = marSlicePasses(g);
    // Two cycles of 27 passes, 5 passes between, and 20 rounds of 3 make 119. It is an ASSERT
    // because the checks below index into the list.
    ASSERT_EQ(passes.size(), 119u);

    std::vector<std::string_view> cycle = {"seedProjection", "radon", "repairTrace"};
    for (int s = 0; s < 11; ++s) cycle.push_back("fftStage");
    cycle.push_back("sheppLogan");
    for (int s = 0; s < 11; ++s) cycle.push_back("fftStage");
    cycle.push_back("backproject");
    std::vector<std::string_view> expected = cycle;
    // The second cycle differs from the first only in its opening kernel, at index 27.
    cycle[0] = "tissuePrior";
    expected.insert(expected.end(), cycle.begin(), cycle.end());
    for (const char* e : {"gaussianX", "frequencySplit", "maskMoments", "maskCenter", "tvMetric"}) expected.push_back(e);
    for (int i = 0; i < 20; ++i)
        for (const char* e : {"tvSolve", "tvSolve", "tvShrink"}) expected.push_back(e);
    for (std::size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(marKernelEntry(passes[i].kernel), expected[i]) << i;

    // Forward stages of the first cycle, then the inverse ones: spans 2 … 2048.
    for (int s = 1; s <= 11; ++s) {
        // Stage 1 of the forward transform is pass 3, after the three opening passes; sheppLogan
        // is pass 14, so the inverse stages start at 15.
        const MARPass& forward = passes[std::size_t(2 + s)];
        const MARPass& inverse = passes[std::size_t(3 + 11 + s)];
        EXPECT_EQ(forward.parameters, (std::vector<std::uint32_t>{2048, 1u << s, 0, 0}));
        EXPECT_EQ(inverse.parameters, (std::vector<std::uint32_t>{2048, 1u << s, 1, 0}));
        EXPECT_EQ(forward.buffers, std::vector<MARBuffer>{MARBuffer::forward});
        EXPECT_EQ(inverse.buffers, std::vector<MARBuffer>{MARBuffer::inverse});
        EXPECT_EQ(forward.gridX, 1024);
    }
    EXPECT_EQ(passes[2].parameters, (std::vector<std::uint32_t>{2048, 11, 1, 0}));  // seeded repair
    EXPECT_EQ(passes[29].parameters, (std::vector<std::uint32_t>{2048, 11, 0, 0}));
    const MARPass& moments = passes[56];
    EXPECT_EQ(moments.kernel, MARKernel::maskMoments);
    EXPECT_EQ(moments.gridX, 512);
    EXPECT_EQ(moments.gridY, 1);
    EXPECT_EQ(passes[1].gridX, 732);
    EXPECT_EQ(passes[1].gridY, 360);
    EXPECT_EQ(passes[59].parameters, std::vector<std::uint32_t>{0});
    EXPECT_EQ(passes[60].parameters, std::vector<std::uint32_t>{1});
    EXPECT_EQ(passes[60].buffers.size() + 1, 5u);  // tvSolve finds its parameter at index 5
}

TEST(MARSlicePasses, GeometryOutsideTheDetectorRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::int64_t width, height;
        // NaN needs its own case, since it compares false with every bound. A spacing of 0.001 mm
        // is positive but would ask for about 512,000 bins.
        Float2 spacing;
    } cases[] = {
        {512, 512, {0, 0.7f}}, {512, 512, {0.7f, -1}}, {512, 512, {nan, 0.7f}},
        {0, 512, {0.7f, 0.7f}}, {512, 512, {0.001f, 1}}, {512, 512, {std::numeric_limits<float>::infinity(), 1}},
    };
    for (const auto& c : cases) {
        try {
            MARSliceGeometry::make(c.width, c.height, c.spacing);
            ADD_FAILURE() << c.width << " " << c.spacing.x << " " << c.spacing.y;
        } catch (const MARError& error) {
            EXPECT_EQ(error.text(), QStringLiteral("The CT slice geometry exceeds the MAR detector range."));
        }
    }
}

TEST(MARSlicePasses, AnglesEveryHalfDegree)
{
    const std::vector<float> angles = marAngleTable();
    ASSERT_EQ(angles.size(), 720u);
    EXPECT_EQ(angles[0], 1.0f);
    EXPECT_EQ(angles[1], 0.0f);
    // The table interleaves cosine and sine, so entry 2 * i + 1 is the sine of i half degrees: i =
    // 180 is 90°, and the last pair, i = 359, is 179.5°.
    EXPECT_EQ(angles[2 * 180 + 1], 1.0f);
    EXPECT_FLOAT_EQ(angles[2 * 359], float(std::cos(359 * M_PI / 360)));
}

}  // namespace
}  // namespace cardenor::test
