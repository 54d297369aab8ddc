#pragma once

#include <cstdint>
#include <vector>

#include "MARPhantom.h"

// A pelvis slice made by physics, to judge how much of the metal streaking
// a reduction removes: a 120 kVp spectrum through fat, muscle, water, bone,
// steel and titanium with their own attenuation curves, sub-ray partial
// volume, Poisson photon counts with starvation behind the steel, a water
// linearisation and parallel-beam filtered back-projection. Its metal-free
// twin is measured with the same random numbers, so it is the truth with
// the same noise. Shares no code with the workstation's reconstruction.
namespace cardenor::phantom {

struct MARPelvisSlice : MARPhantomSlice {
    // Soft-tissue inserts within 40 mm of the metal: their pixels, one pixel
    // clear of the insert's outline.
    std::vector<std::vector<std::int64_t>> inserts;
    // Distance of each pixel centre to the nearest metal pixel, mm (0 inside).
    std::vector<float> metalDistance;
};

// size × size pixels of `spacing` mm over the same 410 mm field at any size
// (256 at 1.6, 512 at 0.8): a steel femoral head on the patient's right
// (image left), a titanium one on the left, each in its acetabulum.
MARPelvisSlice pelvisPhantom(std::int64_t size, float spacing);

// An image's error against the slice's twin.
struct StreakFigures {
    double rmse = 0;  // in the body, 2 mm and more from metal
    double meanError = 0;  // mean |error| 5–40 mm from metal
    double streakIndex = 0;  // standard deviation of the error 5–40 mm from metal
    double insertBias = 0;  // the largest |mean error| of an insert
};
StreakFigures streakFigures(const MARPelvisSlice& slice, const std::vector<float>& image);

// The textbook reduction: the image re-projected, the metal trace (pixels
// above `metalHU` and their neighbours) bridged linearly in each view,
// reconstructed again, the metal put back.
std::vector<float> linearInterpolationReduction(const std::vector<float>& image, std::int64_t size, float spacing,
                                                float metalHU = 2100);

}  // namespace cardenor::phantom
