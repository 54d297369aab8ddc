#pragma once

#include <array>

#include <QString>

#include "core/Quaternion.h"
#include "core/Vector.h"
#include "platform/ValueCoding.h"

namespace cardenor {

// The six faces of the volume box, named from the patient (+x left,
// +y posterior, +z superior). The raw value is the face's letter; faces are
// not stored.
enum class VRTFace {
    anterior,
    posterior,
    left,
    right,
    superior,
    inferior,
};

template <>
struct RawValues<VRTFace> {
    static constexpr const char* typeName = "VRTFace";
    static constexpr std::array<const char*, 6> values = {"A", "P", "L", "R", "S", "I"};
};

// "Anterior", "Posterior", "Left", "Right", "Superior", "Inferior".
QString title(VRTFace face);

// The patient axis across the face: 0 (x), 1 (y) or 2 (z).
constexpr int axis(VRTFace face)
{
    switch (face) {
    case VRTFace::left:
    case VRTFace::right:
        return 0;
    case VRTFace::anterior:
    case VRTFace::posterior:
        return 1;
    case VRTFace::superior:
    case VRTFace::inferior:
        return 2;
    }
    return 0;
}

// True for the faces on the maximum side of their axis: posterior, left, superior.
constexpr bool isUpper(VRTFace face)
{
    return face == VRTFace::posterior || face == VRTFace::left || face == VRTFace::superior;
}

// The outward unit normal of the face.
constexpr Float3 normal(VRTFace face)
{
    Float3 n;
    n[axis(face)] = isUpper(face) ? 1.0f : -1.0f;
    return n;
}

// The rotation of the VRT camera that shows the face: the matrix with the
// columns a × b, a and b, a the inward direction and b superior (anterior
// for the superior and inferior faces). Anterior is the identity.
Quaternion orientation(VRTFace face);

}  // namespace cardenor
