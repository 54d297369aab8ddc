/*
 * Maps between patient space and view points, and derives turned and magnified cameras as copies,
 * leaving the original unchanged. Both mappings measure from the view's middle along the right and
 * down axes.
 */
#include "scene/Camera.h"

#include <algorithm>
#include <numbers>

#include "core/Quaternion.h"
#include "platform/ValueCoding.h"

namespace cardenor {

Float3 Camera::worldPoint(Point view) const
{
    // With 0.5 mm per point and a view 400 points wide, x = 300 lies 50 mm along right.
    const float dx = float(view.x - size.width / 2) * scale;
    const float dy = float(view.y - size.height / 2) * scale;
    return center + right * dx + down * dy;
}

Point Camera::viewPoint(Float3 world) const
{
    const Float3 c = world - center;
    // The eye sits `perspective` mm before the centre plane. At 500, a point 500 mm behind the
    // plane gets k = 0.5 and appears at half size; the lower limit keeps the divisor positive.
    const float k = perspective <= 0 ? 1.0f : perspective / std::max(dot(normal, c) + perspective, 1.0f);
    const float x = dot(right, c) * k / scale;
    const float y = dot(down, c) * k / scale;
    return {double(x) + size.width / 2, double(y) + size.height / 2};
}

Camera Camera::rotated(double degrees, bool vertical, Float2 pivot) const
{
    const Float3 axis = vertical ? right : Float3{0, 0, 1};
    const float radians = float(degrees * std::numbers::pi / 180);
    const Quaternion q = Quaternion::fromAxisAngle(axis, radians);
    // The fixed point of the turn. With a zero pivot it is the centre itself, which then does not
    // move.
    const Float3 p = center - right * pivot.x - down * pivot.y;
    Camera result = *this;
    result.right = q.act(right);
    result.down = q.act(down);
    result.normal = q.act(normal);
    result.center = p + q.act(center - p);
    return result;
}

Camera Camera::loupe(Float3 world, double side) const
{
    Camera result = *this;
    // Going through the view drops the depth along the normal, so the new centre lies on this
    // camera's plane.
    result.center = worldPoint(viewPoint(world));
    result.scale = scale / 3;
    result.size = {side, side};
    result.sliceThickness = 0;
    return result;
}

PlistValue Camera::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("right", toPlist(right));
    encoder.encode("down", toPlist(down));
    encoder.encode("normal", toPlist(normal));
    encoder.encode("center", toPlist(center));
    encoder.encode("scale", scale);
    encoder.encode("size", toPlist(size));
    encoder.encode("sliceThickness", sliceThickness);
    encoder.encode("perspective", perspective);
    return std::move(encoder).finish();
}

Camera Camera::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    // Filled by position, so this order must follow the field order of the struct.
    return {decoder.decode<Float3>("right"),   decoder.decode<Float3>("down"),
            decoder.decode<Float3>("normal"),  decoder.decode<Float3>("center"),
            decoder.decode<float>("scale"),    decoder.decode<Size>("size"),
            decoder.decode<float>("sliceThickness"), decoder.decode<float>("perspective")};
}

}  // namespace cardenor
