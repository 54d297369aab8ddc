#pragma once

// Small volumes for the cut masks and the couch search, made in code.

#include <cmath>
#include <functional>
#include <memory>

#include "scene/Camera.h"
#include "volume/Volume.h"

namespace cardenor::test {

// A volume of `size` voxels of `spacing` centred on the origin, the value
// of each voxel centre given by `value`.
inline std::shared_ptr<Volume> fieldVolume(const QString& modality, Int3 size, Float3 spacing,
                                           const std::function<float(Float3)>& value)
{
    Volume::Parameters p;
    p.name = modality + QStringLiteral(" phantom");
    p.modality = modality;
    p.study = QStringLiteral("1.2.3");
    p.size = size;
    p.spacing = spacing;
    p.origin = (Float3{1, 1, 1} - toFloat3(size)) * spacing / 2.0f;
    p.frame = QStringLiteral("1.2.3.9");
    p.unit = modality == u"CT" ? QStringLiteral("HU") : QString();
    p.sourceStack = QStringLiteral("1.2.3/") + modality;
    p.voxels.resize(std::size_t(size.x) * std::size_t(size.y) * std::size_t(size.z));
    std::size_t i = 0;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                p.voxels[i++] = value(p.origin + Float3{float(x), float(y), float(z)} * spacing);
    return Volume::make(std::move(p));
}

// 64³ voxels of 1 mm (±32 mm): air, and 40 HU where the voxel centre has
// y ≥ −10. Seen along +y the first tissue is 22 mm behind the front.
inline std::shared_ptr<Volume> depthPhantom(bool air = false)
{
    return fieldVolume(QStringLiteral("CT"), {64, 64, 64}, {1, 1, 1},
                       [air](Float3 p) { return !air && p.y >= -10 ? 40.0f : -1000.0f; });
}

// A parallel camera looking along +y at the origin: 1 mm per point, 100 ×
// 100 points, x to the right, z up.
inline Camera frontCamera(float perspective = 0)
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 0, -1};
    camera.normal = {0, 1, 0};
    camera.center = {0, 0, 0};
    camera.scale = 1;
    camera.size = {100, 100};
    camera.perspective = perspective;
    return camera;
}

// The couch: a body (an elliptic cylinder of 40 HU, 170 × 110 mm semi-axes
// about (0, −20)) over a 100 HU plate at y 110 … 120, x −220 … 220, in a
// 512 × 512 mm box of `length` mm along z.
inline bool inCouchBody(Float3 p)
{
    const float ex = p.x / 170, ey = (p.y + 20) / 110;
    return ex * ex + ey * ey <= 1;
}
inline bool onCouchPlate(Float3 p) { return p.y >= 110 && p.y <= 120 && p.x >= -220 && p.x <= 220; }
inline std::shared_ptr<Volume> couchPhantom(int slices = 40, float length = 160, Int3 inPlane = {256, 256, 0})
{
    const Float3 spacing{512.0f / float(inPlane.x), 512.0f / float(inPlane.y), length / float(slices)};
    return fieldVolume(QStringLiteral("CT"), {inPlane.x, inPlane.y, slices}, spacing, [](Float3 p) {
        if (onCouchPlate(p)) return 100.0f;
        return inCouchBody(p) ? 40.0f : -1000.0f;
    });
}

}  // namespace cardenor::test
