// The rotation of a VRT cine: validity, frame angles and the step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/CineOrbit.h"

namespace cardenor {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Fields go in the order loop flag, a second flag, start, end, frames, fps; an arc shows both its
// start and its end.
CineOrbit arc(double start, double end, int frames) { return {false, false, start, end, frames, 30}; }
// The end of 180 has no effect on the step of a loop, which always spreads 360 degrees.
CineOrbit loop(int frames) { return {true, false, 0, 180, frames, 30}; }

TEST(CineOrbit, WritingAStepSetsTheFrameCount)
{
    struct Case {
        CineOrbit orbit;
        double step;
        int frames;
    };
    // A loop gets 360 / step frames: 360 / 7 = 51.4 gives 51, and 360 / 0.05 = 7200 is held at
    // 3600. An arc needs one frame more than it has steps, 180 / 5 + 1 = 37, and keeps 2 frames
    // even when a step of 30 exceeds its 10 degrees.
    const Case cases[] = {
        {loop(10), 1, 360}, {loop(10), 7, 51}, {loop(10), 0.05, 3600}, {arc(0, 180, 10), 5, 37}, {arc(0, 10, 10), 30, 2},
        // Nothing changes for a step that is not finite and above 0.
        {loop(10), 0, 10}, {loop(10), -1, 10}, {loop(10), inf, 10}, {loop(10), NAN, 10},
    };
    for (const Case& c : cases) {
        CineOrbit orbit = c.orbit;
        orbit.setStep(c.step);
        EXPECT_EQ(orbit.frames, c.frames) << c.step;
    }
    CineOrbit orbit = arc(0, 180, 10);
    orbit.setStep(5);
    // Read back, an arc divides by the gaps between its frames, 180 / 36, whereas the loop below
    // divides 360 by all 360 frames.
    EXPECT_DOUBLE_EQ(orbit.step(), 5);
    orbit = loop(10);
    orbit.setStep(1);
    EXPECT_DOUBLE_EQ(orbit.step(), 1);
    // One frame: the divisor falls back to 1.
    EXPECT_DOUBLE_EQ(loop(1).step(), 360);
}

TEST(CineOrbit, AnglesOfFrames)
{
    // An arc may run downward, yet its step is reported as a positive 90; the direction comes from
    // start and end.
    const CineOrbit backwards = arc(90, -90, 3);
    EXPECT_DOUBLE_EQ(backwards.angle(0), 90);
    EXPECT_DOUBLE_EQ(backwards.angle(1), 0);
    EXPECT_DOUBLE_EQ(backwards.angle(2), -90);
    EXPECT_DOUBLE_EQ(backwards.step(), 90);
    // A full loop does not repeat its start.
    const CineOrbit full{true, false, 10, 10, 4, 30};
    // 10 + 3 * 90 = 280; a fifth frame would land on 370, the start again.
    EXPECT_DOUBLE_EQ(full.angle(3), 280);
}

TEST(CineOrbit, Validity)
{
    struct Case {
        CineOrbit orbit;
        bool valid;
    };
    // Angles may reach 3600 either way but not pass it, and a loop's end must be a number although
    // it does not shape the turn. Equal ends are refused for an arc, which would not move, and
    // accepted for a loop.
    const Case cases[] = {
        {loop(2), true},
        {loop(1), false},
        {loop(3601), false},
        {{true, false, 0, 0, 36, 0}, false},
        {{true, false, 0, 0, 36, 121}, false},
        {{true, false, 0, 0, 36, 120}, true},
        {{true, false, 3600.5, 0, 36, 30}, false},
        {{true, false, inf, 0, 36, 30}, false},
        {{true, false, NAN, 0, 36, 30}, false},
        {{true, false, 0, NAN, 36, 30}, false},
        {{true, false, 3600, 3600, 36, 30}, true},
        {{true, false, -3600, -3600, 36, 30}, true},
        {arc(20, 20, 36), false},
        {arc(-3600, 3600, 36), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.orbit.isValid(), c.valid) << c.orbit.start << " " << c.orbit.end << " " << c.orbit.frames << " " << c.orbit.fps;
}

TEST(CineOrbit, FormatsByTitle)
{
    // The raw value is the title itself, so renaming or reordering the cases breaks these checks.
    EXPECT_EQ(fromRawValue<CineFormat>(QStringLiteral("DICOM Rotational Series")), CineFormat::dicom);
    EXPECT_EQ(fromRawValue<CineFormat>(QStringLiteral("MP4 Cine")), std::nullopt);
    EXPECT_EQ(rawValue(allCases<CineFormat>()[1]), QStringLiteral("Cine Movie (MOV)"));
}

}  // namespace
}  // namespace cardenor
