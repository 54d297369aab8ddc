#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Vector.h"

namespace cardenor {

// The constant block every pass of a slice reconstruction reads first: 32
// bytes, as the shader's Geometry block lays them out.
struct MARGeometry {
    std::array<std::uint32_t, 4> dimensions{};  // width, height, bins, angles
    std::array<float, 4> sampling{};  // column and row spacing (mm), m = the finer, m / 2
};
static_assert(sizeof(MARGeometry) == 32);

// The buffers of one slice workspace, in their binding order's names.
enum class MARBuffer : std::uint8_t {
    hu,
    projectionHU,
    mask,
    attenuation,
    angles,
    sino,
    forward,
    inverse,
    delta,
    gaussian,
    target,
    solution,
    moments,
    center,
    metric,
    multiplier,
    flux,
};
inline constexpr int marBufferCount = 17;
inline constexpr std::int64_t marAngles = 360;

// The detector geometry of a slice size and pixel spacing.
struct MARSliceGeometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bins = 0;
    std::int64_t fftSize = 0;
    std::int64_t bits = 0;
    MARGeometry geometry;

    // Throws MARError "The CT slice geometry exceeds the MAR detector
    // range." for a size or spacing that is not positive, or a detector of
    // 32,760 bins or more; nothing is allocated before this check.
    static MARSliceGeometry make(std::int64_t width, std::int64_t height, Float2 spacing);

    // The length in bytes of a buffer.
    std::int64_t bytes(MARBuffer buffer) const;
    // Whether the CPU writes or reads it (the others never leave the engine).
    static bool shared(MARBuffer buffer);
};

// The kernels of a slice, in the order the shader file defines them.
enum class MARKernel {
    seedProjection,
    tissuePrior,
    radon,
    repairTrace,
    fftStage,
    sheppLogan,
    backproject,
    gaussianX,
    frequencySplit,
    maskMoments,
    maskCenter,
    tvMetric,
    tvSolve,
    tvShrink,
};

// The kernel's entry in the shader file.
std::string_view marKernelEntry(MARKernel kernel);

// One compute pass: its kernel, its buffers bound from 1 on, up to four
// parameters and the grid of threads (x, y).
struct MARPass {
    MARKernel kernel;
    std::vector<MARBuffer> buffers;
    std::vector<std::uint32_t> parameters;
    std::int64_t gridX = 0;
    std::int64_t gridY = 0;
};

// The passes of one slice in order: two projection cycles (seeded, then
// from the tissue prior), the frequency split, the mask centre and 20
// total-variation iterations. Both engines run this list.
std::vector<MARPass> marSlicePasses(const MARSliceGeometry& geometry);

// The fourteen entries the shader defines.
inline constexpr std::array<std::string_view, 14> marEntries = {
    "seedProjection", "tissuePrior", "radon", "repairTrace", "fftStage", "sheppLogan", "backproject",
    "gaussianX", "frequencySplit", "maskMoments", "maskCenter", "tvMetric", "tvSolve", "tvShrink",
};

// The cos and sin of the 360 projection angles, 0° … 179.5°, computed in
// double: the `angles` buffer.
std::vector<float> marAngleTable();

}  // namespace cardenor
