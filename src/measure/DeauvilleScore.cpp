/*
 * Holds the rules of the 5-point score: whether a volume qualifies, whether a reference sphere
 * fits inside it, and the score itself. The functions keep no state and report an unusable input
 * as nothing or false.
 */
#include "measure/DeauvilleScore.h"

#include <cmath>

#include "preferences/SettingsTables.h"
#include "volume/Volume.h"

namespace cardenor {

std::optional<int> deauvilleScore(VisualFinding finding, double lesion, double bloodPool, double liver)
{
    if (!std::isfinite(lesion) || !std::isfinite(bloodPool)) return std::nullopt;
    // Checked before the finding is considered, so even a fixed score of 1 or 5 needs valid
    // references.
    if (!(lesion >= 0 && std::isfinite(liver) && bloodPool > 0 && liver > bloodPool)) return std::nullopt;
    switch (finding) {
    case VisualFinding::background: return 1;
    case VisualFinding::newLesion: return 5;
    case VisualFinding::compare: break;
    }
    // Limits belong to the lower score, except the last: with blood pool 2 and liver 3, a lesion
    // of 2 scores 2, 3 scores 3, 5.9 scores 4 and 6 scores 5.
    if (lesion <= bloodPool) return 2;
    if (lesion <= liver) return 3;
    if (lesion < 2 * liver) return 4;
    return 5;
}

bool hasFDGTracer(const Volume& volume)
{
    const QStringList& names = volume.tracerNames();
    if (names.isEmpty()) return false;
    static const char* const keywords[] = {"fdg", "fludeoxyglucose", "fluorodeoxyglucose", "fluorodeoxy glucose"};
    for (const QString& name : names) {
        const QString lower = name.toLower();
        bool named = false;
        for (const char* keyword : keywords)
            if (lower.contains(QLatin1String(keyword))) {
                named = true;
                break;
            }
        // One name without a keyword rules out the whole volume.
        if (!named) return false;
    }
    return true;
}

bool allowsDeauville(const Volume& volume, bool confirmedFDG)
{
    return volume.modality() == u"PT" && isSUVUnit(volume.unit()) &&
           (hasFDGTracer(volume) || (volume.tracerNames().isEmpty() && confirmedFDG));
}

bool containsSphere(const Volume& volume, Float3 center, float radius)
{
    const Float3x3& inverse = volume.inverseAxes();
    const Float3 spacing = volume.spacing();
    Float3 r;
    for (int axis = 0; axis < 3; ++axis) {
        // A sphere's reach along a voxel axis is its radius times the length of that row of the
        // inverse: 15 mm with a unit row and 3 mm spacing reach 5 voxels.
        const Float3 row{inverse(axis, 0), inverse(axis, 1), inverse(axis, 2)};
        r[axis] = radius * length(row) / spacing[axis];
    }
    const Float3 c = volume.linearVoxelCoordinate(center);
    // Depth is converted at both ends of the sphere, not once at its centre.
    const Float3 lower{c.x - r.x, c.y - r.y, volume.sliceIndexForDepth(c.z - r.z)};
    const Float3 upper{c.x + r.x, c.y + r.y, volume.sliceIndexForDepth(c.z + r.z)};
    const Int3 size = volume.size();
    for (int axis = 0; axis < 3; ++axis)
        if (!(lower[axis] >= -0.5f && upper[axis] <= float(size[axis]) - 0.5f)) return false;
    return true;
}

}  // namespace cardenor
