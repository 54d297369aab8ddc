/*
 * Gives a box face its display title and the camera rotation that looks straight at it.
 */
#include "vrt/VRTFace.h"

namespace cardenor {

QString title(VRTFace face)
{
    static const std::array<const char*, 6> titles = {"Anterior", "Posterior", "Left", "Right", "Superior", "Inferior"};
    return QString::fromUtf8(titles[std::size_t(face)]);
}

Quaternion orientation(VRTFace face)
{
    const Float3 a = -normal(face);
    // The second column must not be parallel to the first, or the cross product would vanish.
    const Float3 b = face == VRTFace::superior || face == VRTFace::inferior ? Float3{0, -1, 0} : Float3{0, 0, 1};
    return Quaternion::fromMatrix(Float3x3(cross(a, b), a, b));
}

}  // namespace cardenor
