#pragma once

#include <array>
#include <optional>

#include <QString>

#include "core/Geometry.h"
#include "core/Vector.h"
#include "platform/ValueCoding.h"

namespace cardenor {

struct Camera;

// The reference regions of a Deauville assessment. The raw value is the
// label of a reference sphere and the organ key in the names of its files.
enum class ReferenceOrgan {
    liver,
    blood,  // mediastinal blood pool
};

template <>
struct RawValues<ReferenceOrgan> {
    static constexpr const char* typeName = "ReferenceOrgan";
    static constexpr std::array<const char*, 2> values = {"LIVER_REF", "MBP_REF"};
};

// "Liver Reference", "Mediastinal BP Reference".
QString title(ReferenceOrgan organ);
// "Liver Ref", "MBP Ref".
QString shortTitle(ReferenceOrgan organ);
// The radius of the reference sphere: 15 mm for the liver, 6 mm for the blood pool.
constexpr float sphereRadius(ReferenceOrgan organ) { return organ == ReferenceOrgan::liver ? 15.0f : 6.0f; }

// The square (view points) around the circle in which the organ's sphere
// about `center` meets the camera's plane, or nothing when the plane misses
// it; a flattened (projection) pane shows the full sphere.
std::optional<Rect> sphereSection(ReferenceOrgan organ, Float3 center, const Camera& camera, bool flattened);

}  // namespace cardenor
