/*
 * Works out the detector and FFT sizes of a CT slice and lays out its metal-artifact
 * reconstruction as a flat list of compute passes. The geometry comes first: its checked sizes set
 * the buffer lengths, the thread grids and the number of FFT stages in the list. Passes hand data
 * on only through the buffers they name, so their order is part of the algorithm. Nothing is
 * computed on pixels here; an engine allocates the buffers, fills the angle table and runs the
 * list.
 */
#include "mar/MARSlicePasses.h"

#include <cmath>
#include <numbers>

#include "mar/MARError.h"

namespace cardenor {

MARSliceGeometry MARSliceGeometry::make(std::int64_t width, std::int64_t height, Float2 spacing)
{
    const float m = std::min(spacing.x, spacing.y);
    const float diagonal = std::hypot(float(width + 2) * spacing.x, float(height + 2) * spacing.y);
    // The negated comparisons also reject NaN, and m is tested before it divides. hypot drops
    // signs, so only the test on m catches a negative spacing. The limit applies before the 5
    // extra bins, so bins stays at or below 32,765 and fftSize at or below 65,536.
    if (!std::isfinite(diagonal) || width <= 0 || height <= 0 || !(m > 0) || !(diagonal / m < 32760))
        throw MARError(QStringLiteral("The CT slice geometry exceeds the MAR detector range."));
    MARSliceGeometry g;
    g.width = width;
    g.height = height;
    // 512 × 512 pixels at 0.5 mm give a diagonal of 514 × √2 ≈ 726.9 steps of m, hence 727 + 5 =
    // 732 bins.
    g.bins = std::int64_t(std::ceil(diagonal / m)) + 5;
    g.fftSize = 1;
    g.bits = 0;
    // At least twice the bins, so that filtering by FFT does not wrap one end of a projection onto
    // the other. 732 bins need 1464, giving fftSize 2048 and bits 11; fftSize is always 2 to the
    // power of bits.
    while (g.fftSize < 2 * g.bins) {
        g.fftSize *= 2;
        ++g.bits;
    }
    // The narrowing is lossless: m is the finer spacing, so the range check bounds width and
    // height as well as the diagonal.
    g.geometry.dimensions = {std::uint32_t(width), std::uint32_t(height), std::uint32_t(g.bins),
                             std::uint32_t(marAngles)};
    g.geometry.sampling = {spacing.x, spacing.y, m, 0.5f * m};
    return g;
}

// These sizes must agree with the grids in marSlicePasses and with marAngleTable, whose 720 floats
// fill the 2880 bytes of the angles buffer.
std::int64_t MARSliceGeometry::bytes(MARBuffer buffer) const
{
    const std::int64_t pixels = width * height;
    switch (buffer) {
    case MARBuffer::hu:
    case MARBuffer::projectionHU:
    case MARBuffer::delta:
    case MARBuffer::target:
    case MARBuffer::solution: return pixels * 4;
    case MARBuffer::mask: return pixels;
    case MARBuffer::attenuation:
    case MARBuffer::gaussian:
    case MARBuffer::metric: return pixels * 16;
    case MARBuffer::multiplier:
    case MARBuffer::flux: return pixels * 8;
    case MARBuffer::angles: return marAngles * 8;
    case MARBuffer::sino: return bins * marAngles * 16;
    case MARBuffer::forward:
    case MARBuffer::inverse: return fftSize * marAngles * 8;
    case MARBuffer::moments: return height * 8;
    case MARBuffer::center: return 8;
    }
    return 0;
}

bool MARSliceGeometry::shared(MARBuffer buffer)
{
    return buffer == MARBuffer::hu || buffer == MARBuffer::projectionHU || buffer == MARBuffer::mask ||
           buffer == MARBuffer::angles || buffer == MARBuffer::solution;
}

std::string_view marKernelEntry(MARKernel kernel)
{
    switch (kernel) {
    case MARKernel::seedProjection: return "seedProjection";
    case MARKernel::tissuePrior: return "tissuePrior";
    case MARKernel::radon: return "radon";
    case MARKernel::repairTrace: return "repairTrace";
    case MARKernel::fftStage: return "fftStage";
    case MARKernel::sheppLogan: return "sheppLogan";
    case MARKernel::backproject: return "backproject";
    case MARKernel::gaussianX: return "gaussianX";
    case MARKernel::frequencySplit: return "frequencySplit";
    case MARKernel::maskMoments: return "maskMoments";
    case MARKernel::maskCenter: return "maskCenter";
    case MARKernel::tvMetric: return "tvMetric";
    case MARKernel::tvSolve: return "tvSolve";
    case MARKernel::tvShrink: return "tvShrink";
    }
    return {};
}

std::vector<MARPass> marSlicePasses(const MARSliceGeometry& g)
{
    using B = MARBuffer;
    using K = MARKernel;
    const std::int64_t w = g.width, h = g.height;
    const auto n = std::uint32_t(g.fftSize), bits = std::uint32_t(g.bits);
    std::vector<MARPass> passes;
    // Each cycle has 5 fixed passes and two runs of bits FFT stages; 5 single passes and 20 × 3
    // iteration passes follow. With bits 11 that is 2 × 27 + 65 = 119.
    passes.reserve(std::size_t(2 * (5 + 2 * g.bits) + 5 + 60));
    for (const bool seeded : {true, false}) {
        // Only the second cycle can bind delta, which the first cycle's backproject has filled by
        // then.
        if (seeded)
            passes.push_back({K::seedProjection, {B::projectionHU, B::mask, B::attenuation}, {}, w, h});
        else
            passes.push_back({K::tissuePrior, {B::projectionHU, B::mask, B::attenuation, B::delta}, {}, w, h});
        passes.push_back({K::radon, {B::attenuation, B::angles, B::sino}, {}, g.bins, marAngles});
        passes.push_back({K::repairTrace, {B::sino, B::forward}, {n, bits, seeded ? 1u : 0u, 0}, g.fftSize, marAngles});
        // The span doubles from 2 to n, with n / 2 butterflies per angle in each stage; the third
        // parameter is 0 here and 1 in the inverse run.
        for (std::uint32_t s = 1; s <= bits; ++s)
            passes.push_back({K::fftStage, {B::forward}, {n, 1u << s, 0, 0}, g.fftSize / 2, marAngles});
        passes.push_back({K::sheppLogan, {B::forward, B::inverse}, {n, bits}, g.fftSize, marAngles});
        for (std::uint32_t s = 1; s <= bits; ++s)
            passes.push_back({K::fftStage, {B::inverse}, {n, 1u << s, 1, 0}, g.fftSize / 2, marAngles});
        passes.push_back({K::backproject, {B::inverse, B::angles, B::delta}, {n}, w, h});
    }
    passes.push_back({K::gaussianX, {B::delta, B::mask, B::gaussian, B::attenuation}, {}, w, h});
    passes.push_back(
        {K::frequencySplit, {B::hu, B::gaussian, B::mask, B::target, B::solution, B::delta, B::attenuation}, {}, w, h});
    // One thread per row, each with 8 bytes of moments, then a single thread that reduces them to
    // one centre. tvMetric binds that centre, so both must precede it.
    passes.push_back({K::maskMoments, {B::mask, B::moments}, {}, h, 1});
    passes.push_back({K::maskCenter, {B::moments, B::center}, {}, 1, 1});
    passes.push_back({K::tvMetric, {B::target, B::center, B::mask, B::metric, B::multiplier, B::flux}, {}, w, h});
    // The two solves differ only in their parameter, 0 then 1; the shrink after them binds flux,
    // which the next turn's solves bind again.
    for (int i = 0; i < 20; ++i) {
        passes.push_back({K::tvSolve, {B::target, B::solution, B::flux, B::mask}, {0}, w, h});
        passes.push_back({K::tvSolve, {B::target, B::solution, B::flux, B::mask}, {1}, w, h});
        passes.push_back({K::tvShrink, {B::solution, B::metric, B::multiplier, B::flux}, {}, w, h});
    }
    return passes;
}

std::vector<float> marAngleTable()
{
    std::vector<float> table(std::size_t(marAngles) * 2);
    for (std::int64_t k = 0; k < marAngles; ++k) {
        // Half-degree steps over half a turn, since the opposite direction sees the same lines
        // mirrored. k = 90 is 45°, so entries 180 and 181 are both about 0.7071.
        const double theta = double(k) * std::numbers::pi / double(marAngles);
        table[std::size_t(2 * k)] = float(std::cos(theta));
        table[std::size_t(2 * k + 1)] = float(std::sin(theta));
    }
    return table;
}

}  // namespace cardenor
