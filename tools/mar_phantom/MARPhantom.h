#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// A metal-artifact phantom: an axial CT slice simulated with its own
// parallel-beam projector and filtered back-projection, with beam hardening
// and photon starvation through metal, and the same slice without them.
// It shares no code with the workstation's reconstruction, which it judges.
namespace cardenor::phantom {

struct MARPhantomSlice {
    std::int64_t width = 0;
    std::int64_t height = 0;
    float spacing = 0;  // mm, square pixels
    std::vector<float> streaked;  // HU, with the metal artifacts
    std::vector<float> clean;  // HU, the artifact-free twin
    std::vector<std::uint8_t> trueBody;  // pixel centres inside the body outline
    std::vector<std::uint8_t> trueMetal;  // pixel centres inside metal
    std::vector<std::int64_t> metalCentres;  // the pixel at each metal object's centre
    std::vector<std::int64_t> waterBetweenMetal;  // water pixels in the dark band between the implants
    std::vector<std::int64_t> waterFarFromMetal;  // water pixels far from them
};

// Air, a water ellipse with a 3 mm fat rim, two bone discs (femoral heads)
// each holding a titanium-like rod of radius 6 mm (6000 HU): bilateral hip stems.
// size × size pixels of `spacing` mm (128 at 1.5 for tests, 512 at 0.8).
MARPhantomSlice hipPhantom(std::int64_t size, float spacing);

// The same body with a vertebra-like bone block holding an in-plane screw
// shaft of 3 × 40 mm at 30°.
MARPhantomSlice screwPhantom(std::int64_t size, float spacing);

// Runs row(i) for i in [0, count) on every core.
void parallelRows(std::int64_t count, const std::function<void(std::int64_t)>& row);

// Filtered back-projection (Ram-Lak ramp filter, linear interpolation) of
// views × bins parallel line integrals over 180°, bins `spacing` mm apart:
// the attenuation in the integrals' unit per mm on size × size pixels.
std::vector<double> filteredBackProjection(const std::vector<double>& sinogram, int views, std::int64_t bins,
                                           std::int64_t size, double spacing);

// The mean and standard deviation of an image over a region.
struct RegionFigures {
    double mean = 0;
    double deviation = 0;
};
RegionFigures regionFigures(const std::vector<float>& image, const std::vector<std::int64_t>& region);

// The root-mean-square difference of an image from the slice's artifact-free
// twin inside the body, metal and the pixels within 3 mm of it left out.
double twinDifference(const MARPhantomSlice& slice, const std::vector<float>& image);
// The same over the difference's low band: smoothed with a Gaussian of
// σ `sigmaMM` (over the body less metal), so that a fine pattern of the
// twin's own (its view aliasing) does not count.
double lowBandTwinDifference(const MARPhantomSlice& slice, const std::vector<float>& image, double sigmaMM);

}  // namespace cardenor::phantom
