#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Failure.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"

// Phantoms built in code for the segmentation tests: the centre voxel
// (index size / 2) at the origin, identity axes, values at voxel centres.
namespace cardenor::test {

struct Phantom {
    Int3 size{48, 48, 48};
    float spacing = 2;
    QString modality = QStringLiteral("PT");
    QString unit = QStringLiteral("SUVbw");
    QStringList tracerRows{QStringLiteral("F-18 FDG")};
    std::vector<float> depths;  // an uneven stack: one entry per slice, in units of spacing
    std::function<float(Float3)> value = [](Float3) { return 0.0f; };

    Float3 origin() const
    {
        return {-float(size.x / 2) * spacing, -float(size.y / 2) * spacing, -float(size.z / 2) * spacing};
    }
    // The world centre of a voxel (even stacks).
    Float3 centre(Int3 v) const
    {
        return Float3{float(v.x - size.x / 2), float(v.y - size.y / 2), float(v.z - size.z / 2)} * spacing;
    }
    std::int64_t index(Int3 v) const { return (v.z * size.y + v.y) * size.x + v.x; }

    std::shared_ptr<Volume> make() const
    {
        Volume::Parameters p;
        p.name = modality + QStringLiteral(" phantom");
        p.modality = modality;
        p.study = QStringLiteral("1.2.840.9");
        p.size = size;
        p.spacing = {spacing, spacing, spacing};
        p.origin = origin();
        p.frame = QStringLiteral("1.2.840.9.1");
        p.unit = unit;
        p.sourceStack = QStringLiteral("1.2.840.9.2/") + modality + QStringLiteral("/1");
        p.tracerRows = tracerRows;
        p.depths = depths;
        p.voxels.resize(std::size_t(size.x * size.y * size.z));
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x)
                    p.voxels[std::size_t(index({x, y, z}))] = value(centre({x, y, z}));
        return Volume::make(std::move(p));
    }

    // A CT phantom in HU.
    static Phantom ct(Int3 size, float spacing, std::function<float(Float3)> value)
    {
        Phantom phantom;
        phantom.size = size;
        phantom.spacing = spacing;
        phantom.modality = QStringLiteral("CT");
        phantom.unit = QStringLiteral("HU");
        phantom.tracerRows = {};
        phantom.value = std::move(value);
        return phantom;
    }

    // The linear indices of the voxels whose centre passes a test.
    std::unordered_set<std::int64_t> voxelsWhere(const std::function<bool(Float3)>& test) const
    {
        std::unordered_set<std::int64_t> found;
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x)
                    if (test(centre({x, y, z}))) found.insert(index({x, y, z}));
        return found;
    }
};

// A uniform ball of radius r and value S in a background B, blurred by an
// isotropic Gaussian of the given FWHM, at distance rho from its centre.
inline double blurredBall(double rho, double r, double S, double B, double fwhm)
{
    const double sigma = fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    const double root2 = std::sqrt(2.0);
    if (rho < 1e-9)
        return B + (S - B) * (std::erf(r / (sigma * root2)) -
                              std::sqrt(2 / std::numbers::pi) * (r / sigma) * std::exp(-r * r / (2 * sigma * sigma)));
    const double inside = 0.5 * (std::erf((r - rho) / (sigma * root2)) + std::erf((r + rho) / (sigma * root2)));
    const double edge = sigma / (rho * std::sqrt(2 * std::numbers::pi)) *
                        (std::exp(-(r - rho) * (r - rho) / (2 * sigma * sigma)) -
                         std::exp(-(r + rho) * (r + rho) / (2 * sigma * sigma)));
    return B + (S - B) * (inside - edge);
}

inline float distanceTo(Float3 p, Float3 c) { return std::sqrt(lengthSquared(p - c)); }

// Whether a voxel centre lies in a ball, with room for the rounding of
// lattice points that lie exactly on its surface.
inline bool inBall(Float3 p, Float3 c, float r) { return lengthSquared(p - c) <= r * r * (1 + 1e-5f); }

// The sentence an operation fails with, or "no failure".
inline std::string failureMessage(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const SegmentationError& error) {
        return error.message();
    } catch (const Failure& error) {
        return error.message();
    }
    return "no failure";
}

}  // namespace cardenor::test
