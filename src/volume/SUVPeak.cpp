// The SUVpeak of a volume: the highest 1 mL sphere mean over candidate
// voxels, shared by the statistics of marks and by lesion segmentation.
#include "volume/SUVPeak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Parallel.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// Row i of the inverse axes: the gradient of voxel index i in world space.
Float3 inverseRow(const Volume& volume, int i)
{
    const Float3x3& inverse = volume.inverseAxes();
    return {inverse(i, 0), inverse(i, 1), inverse(i, 2)};
}

// Voxels per millimetre along each index axis.
Float3 voxelsPerMillimetre(const Volume& volume)
{
    const Float3 s = volume.spacing();
    return {length(inverseRow(volume, 0)) / s.x, length(inverseRow(volume, 1)) / s.y,
            length(inverseRow(volume, 2)) / s.z};
}

// One offset of the weighted peak kernel: linear index step and weight
// (64ths of a voxel).
struct KernelEntry {
    std::int64_t offset;
    double weight;
};

// The weighted voxel kernel of the peak sphere on an evenly spaced volume,
// or nothing when it would be too large.
std::optional<std::vector<KernelEntry>> peakKernel(const Volume& volume, Float3 perMillimetre)
{
    const float radius = suvPeakRadius;
    const Int3 size = volume.size();
    Int3 half;
    for (int i = 0; i < 3; ++i) {
        const float h = std::ceil(radius * perMillimetre[i] + 0.5f);
        if (!(h <= float(size[i]))) return std::nullopt;
        half[i] = std::int64_t(h);
    }
    if (!(half.x * half.y * half.z < 1'000'000)) return std::nullopt;

    const Float3x3& axes = volume.axes();
    const Float3 s = volume.spacing();
    const float h = (s.x + s.y + s.z) / 2;
    const float r2 = radius * radius;
    constexpr float sub[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
    std::vector<KernelEntry> kernel;
    for (std::int64_t k = -half.z; k <= half.z; ++k)
        for (std::int64_t j = -half.y; j <= half.y; ++j)
            for (std::int64_t i = -half.x; i <= half.x; ++i) {
                const float delta = length(axes * Float3{float(i) * s.x, float(j) * s.y, float(k) * s.z});
                if (!(radius > delta - h)) continue;
                int weight = 64;
                if (!(radius >= delta + h)) {
                    weight = 0;
                    for (float w : sub)
                        for (float v : sub)
                            for (float u : sub) {
                                const Float3 o = axes * Float3{(float(i) + u) * s.x, (float(j) + v) * s.y,
                                                               (float(k) + w) * s.z};
                                if (lengthSquared(o) <= r2) ++weight;
                            }
                }
                if (weight > 0) kernel.push_back({i + size.x * (j + size.y * k), double(weight)});
            }
    return kernel;
}

// Whether a peak sphere about a continuous index stays inside the volume:
// every outer face at least the sphere's radius away.
bool peakFits(Float3 index, Int3 size, Float3 perMillimetre)
{
    float nearest = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        const float inVoxels = std::min(index[i] + 0.5f, float(size[i]) - index[i] - 0.5f);
        nearest = std::min(nearest, inVoxels / perMillimetre[i]);
    }
    return nearest >= suvPeakRadius;
}

// The sphere means of the candidates (NaN for those that do not qualify),
// computed in parallel; false when the token was cancelled.
template <class Mean>
bool candidateMeans(std::span<const Int3> candidates, std::vector<float>& means, const CancellationToken& token,
                    Mean&& mean)
{
    means.assign(candidates.size(), std::numeric_limits<float>::quiet_NaN());
    std::atomic<bool> stopped = false;
    parallelFor(candidates.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (token.isCancelled()) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            means[i] = mean(candidates[i]);
        }
    });
    return !stopped.load() && !token.isCancelled();
}

}  // namespace

std::optional<float> suvPeak(const Volume& volume, std::span<const Int3> candidates, const VoxelVisitor& visit,
                             const CancellationToken& token)
{
    const VoxelArray& voxels = volume.voxels();
    if (voxels.empty() || token.isCancelled()) return std::nullopt;
    const Int3 size = volume.size();
    const Float3 perMillimetre = voxelsPerMillimetre(volume);
    std::vector<float> means;

    if (volume.depths().empty()) {
        const auto kernel = peakKernel(volume, perMillimetre);
        if (!kernel) return std::nullopt;
        double total = 0;
        for (const KernelEntry& entry : *kernel) total += entry.weight;
        if (!(total > 0)) return std::nullopt;
        const bool cancelled = !candidateMeans(candidates, means, token, [&](Int3 voxel) {
            if (!peakFits(toFloat3(voxel), size, perMillimetre)) return std::numeric_limits<float>::quiet_NaN();
            const float* base = voxels.data() + (voxel.x + size.x * (voxel.y + size.y * voxel.z));
            double sum = 0;
            for (const KernelEntry& entry : *kernel) sum += entry.weight * double(base[entry.offset]);
            return float(sum / total);
        });
        if (cancelled) return std::nullopt;
    } else {
        // Uneven stacks: the mean over a fixed grid of points R/8 apart,
        // each taking the voxel it falls in.
        const float step = suvPeakRadius / 8;
        std::vector<Float3> grid;
        for (int k = -8; k <= 8; ++k)
            for (int j = -8; j <= 8; ++j)
                for (int i = -8; i <= 8; ++i) {
                    const Float3 o{float(i) * step, float(j) * step, float(k) * step};
                    if (lengthSquared(o) <= suvPeakRadius * suvPeakRadius) grid.push_back(o);
                }
        const Float3 last = volume.lastVoxelIndex();
        const bool cancelled = !candidateMeans(candidates, means, token, [&](Int3 voxel) {
            const Float3 center = volume.worldPoint(toFloat3(voxel));
            if (!peakFits(volume.linearVoxelCoordinate(center), size, perMillimetre))
                return std::numeric_limits<float>::quiet_NaN();
            double sum = 0;
            for (Float3 o : grid) {
                const Float3 v = volume.voxelCoordinate(center + o);
                const auto index = [&](int i) {
                    return std::int64_t(std::clamp(std::round(v[i]), 0.0f, last[i]));
                };
                sum += double(voxels[std::size_t(index(0) + size.x * (index(1) + size.y * index(2)))]);
            }
            return float(sum / double(grid.size()));
        });
        if (cancelled) return std::nullopt;
    }

    // In candidate order, as one ordered loop would: the visitor's reports
    // and the first of equal maxima do not depend on the threads.
    std::optional<float> peak;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const float mean = means[i];
        if (!std::isfinite(mean)) continue;
        if (visit) visit(candidates[i], mean);
        if (!peak || mean > *peak) peak = mean;
    }
    return peak;
}

}  // namespace cardenor
