/*
 * Builds small synthetic volumes for the geometry and sampling tests. grid() fills in the
 * parameters for a test to change before calling Volume::make, while gridVolume() makes the volume
 * directly when the defaults will do.
 */
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "VolumeTesting.h"
#include "support/ValueTesting.h"
#include "volume/Volume.h"

namespace cardenor::test {

inline std::size_t voxelCount(Int3 size) { return std::size_t(size.x * size.y * size.z); }

// An axis-aligned grid of zeros: the parameters a test then adjusts.
inline Volume::Parameters grid(const QString& modality, Int3 size, Float3 spacing = {1, 1, 1}, Float3 origin = {})
{
    Volume::Parameters p;
    p.name = modality + QStringLiteral(" series");
    p.modality = modality;
    p.study = QStringLiteral("1.2.3");
    p.size = size;
    p.spacing = spacing;
    p.origin = origin;
    p.frame = QStringLiteral("1.2.3.4");
    p.unit = modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("a.u.");
    // Sized for the extent passed in; a test that changes p.size afterwards has to resize the
    // voxels too.
    p.voxels.assign(voxelCount(size), 0.0f);
    p.sourceStack = QStringLiteral("stack");
    return p;
}

inline std::shared_ptr<Volume> gridVolume(const QString& modality, Int3 size, Float3 spacing = {1, 1, 1},
                                          Float3 origin = {})
{
    return Volume::make(grid(modality, size, spacing, origin));
}

}  // namespace cardenor::test
