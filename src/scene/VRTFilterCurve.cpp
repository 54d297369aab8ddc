/*
 * Builds the built-in catalogue of volume-rendering filter curves from constant HU, colour and
 * opacity points, and converts catalogue entries to and from stored form. The small helpers turn
 * the points into layers or stops and pass them through the validating makers of HUColorCurve, so
 * an invalid constant ends the program when the catalogue is first requested. Two kinds of entry
 * result: pairs of separate tissue layers, and single base curves spanning the whole HU range.
 */
#include "scene/VRTFilterCurve.h"

#include <cstdlib>
#include <tuple>

namespace cardenor {

namespace {

using Layer = HUColorCurve::Layer;

constexpr Float3 boneColor{1, 0.94f, 0.8f};
constexpr Float3 softColor{0.88f, 0.45f, 0.18f};
constexpr Float3 vesselColor{0.84f, 0.04f, 0.14f};
constexpr Float3 metalColor{0.83f, 0.92f, 1};
constexpr Float3 airwayColor{0.3f, 0.88f, 1};
constexpr Float3 lungColor{0.95f, 0.53f, 0.6f};
constexpr Float3 dark{0.07f, 0.07f, 0.09f};

Layer layer(const char* id, const char* name, Float3 color, std::vector<std::pair<int, float>> points)
{
    return Layer::fromPoints(QString::fromUtf8(id), QString::fromUtf8(name), points, color);
}

// The constant data must make valid curves; a failure is a defect here.
HUColorCurve checked(std::optional<HUColorCurve> curve)
{
    if (!curve) std::abort();
    return *curve;
}

// The two layers need distinct ids, or make() rejects the curve. Without a native window, neither
// has to be the base layer "original", and both count as filter layers.
VRTFilterCurve pair(const char* id, const char* name, Layer first, Layer second)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), checked(HUColorCurve::make({first, second}))};
}

// Each stop carries its own colour here, unlike in layer(), so the hue can change along the curve.
// The stops must be listed in strictly ascending HU.
VRTFilterCurve base(const char* id, const char* name, std::vector<std::tuple<int, Float3, float>> stops)
{
    std::vector<HUColorCurve::Stop> list;
    for (const auto& [hu, color, opacity] : stops) list.push_back({hu, {color.x, color.y, color.z, opacity}});
    return {QString::fromUtf8(id), QString::fromUtf8(name), checked(HUColorCurve::baseCurve(list))};
}

std::vector<VRTFilterCurve> makeBuiltIn()
{
    // Opacity runs linearly between points: bone rises from 0 at 180 HU to 0.7 at 480 HU, so it is
    // 0.35 at 330 HU. The last point repeats full opacity at 3071 because fromPoints does not
    // extend the ends.
    const Layer bone = layer("bone", "Bone", boneColor, {{180, 0}, {480, 0.7f}, {1450, 1}, {3071, 1}});
    // Soft tissue fades out at 205 HU, after bone has begun at 180 HU, so the two layers overlap
    // for 25 HU when paired.
    const Layer soft = layer("soft", "Soft Tissue", softColor, {{-130, 0}, {25, 0.14f}, {110, 0.14f}, {205, 0}});
    const Layer vessel =
        layer("vessel", "Contrast Vessels", vesselColor, {{110, 0}, {220, 0.9f}, {390, 0.9f}, {520, 0}});
    const Layer metal = layer("metal", "Prosthesis", metalColor, {{1850, 0}, {2200, 1}, {3071, 1}});
    const Layer ghost = layer("ghost", "Ghost Bone", boneColor, {{150, 0}, {280, 0.18f}, {1380, 0.18f}, {1650, 0}});
    const Layer airway = layer("airway", "Airway", airwayColor, {{-1024, 0.68f}, {-960, 0.68f}, {-820, 0}});
    const Layer lung =
        layer("lung", "Parenchyma", lungColor, {{-940, 0}, {-780, 0.17f}, {-575, 0.17f}, {-430, 0}});

    // The base curves all have stops at both −1024 and 3071 HU. Stops with opacity 0 still matter
    // for their colour, since colour is interpolated as well: in "metal" it shifts from
    // airwayColor to metalColor between 1700 and 2200 HU.
    return {
        pair("bone-soft", "Bone + Soft Tissue", bone, soft),
        pair("cta-pair", "CTA Vascular + Bone", vessel, bone),
        pair("implant-pair", "Prosthesis + Ghost Bone", metal, ghost),
        pair("airway-lung", "Airway + Parenchyma", airway, lung),
        base("linear", "Linear Ramp", {{-1024, dark, 0}, {3071, boneColor, 1}}),
        base("sigmoid", "Sigmoid / S-Curve",
             {{-1024, dark, 0}, {-300, softColor, 0.015f}, {-80, softColor, 0.1f}, {100, boneColor, 0.5f},
              {280, boneColor, 0.9f}, {500, boneColor, 0.985f}, {3071, boneColor, 1}}),
        base("dual", "Soft Tissue + Bone Dual-Step",
             {{-1024, dark, 0}, {-100, softColor, 0}, {35, softColor, 0.12f}, {160, softColor, 0.12f},
              {330, boneColor, 0.85f}, {750, boneColor, 1}, {3071, boneColor, 1}}),
        base("cta", "Vascular / CTA Narrow Peak",
             {{-1024, vesselColor, 0}, {120, vesselColor, 0}, {225, vesselColor, 0.92f}, {370, vesselColor, 0.92f},
              {500, vesselColor, 0}, {3071, vesselColor, 0}}),
        base("air", "Airway / MinIP Inverse",
             {{-1024, airwayColor, 0.78f}, {-940, airwayColor, 0.65f}, {-680, airwayColor, 0.09f},
              {-450, airwayColor, 0}, {3071, airwayColor, 0}}),
        base("metal", "Prosthesis / High-Density Metal",
             {{-1024, airwayColor, 0}, {1700, airwayColor, 0}, {2200, metalColor, 0.9f}, {3071, metalColor, 1}}),
    };
}

}  // namespace

const std::vector<VRTFilterCurve>& VRTFilterCurve::builtIn()
{
    static const std::vector<VRTFilterCurve> curves = makeBuiltIn();  // thread-safe, once
    return curves;
}

PlistValue VRTFilterCurve::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("id", id);
    encoder.encode("name", name);
    encoder.encode("curve", curve.encode());
    return std::move(encoder).finish();
}

VRTFilterCurve VRTFilterCurve::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<QString>("id"), decoder.decode<QString>("name"), decoder.decode<HUColorCurve>("curve")};
}

}  // namespace cardenor
