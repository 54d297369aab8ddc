#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "volume/Volume.h"

// A chest CT and its FDG PET on one grid, for the automatic placement of
// the Deauville reference spheres: a body with two lungs, a liver under the
// right lung, the spine and the descending aorta in a ring of fat. World
// millimetres, patient x to the left, y to the back; the box is centred on
// x = y = 0 and starts at z = 0.
namespace cardenor::test {

struct ChestRecipe {
    Int3 size{96, 64, 60};
    Float3 spacing{4, 4, 5};
    // The z ranges (mm) over which the lungs are drawn; none: no lungs.
    std::vector<std::pair<float, float>> lungs{{120, 260}};
    QString study = QStringLiteral("1.2.840.77");
    QString frame = QStringLiteral("1.2.840.77.9");
    QString kernel;
    // The PET's own grid over the same box, when it differs.
    std::optional<Int3> petSize;
    std::optional<Float3> petSpacing;
};

struct ChestPhantom {
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
};

// Where the structures lie.
inline constexpr Float3 liverCentre{-80, -10, 90};
inline constexpr Float3 liverRadii{60, 60, 40};
inline constexpr float aortaX = 19;
inline constexpr float aortaY = 16;
inline constexpr float aortaRadius = 12;

inline ChestPhantom chestPhantom(const ChestRecipe& recipe = {})
{
    enum Tissue : std::uint8_t { air, body, liver, lung, spine, aorta, fat };
    const auto square = [](float v) { return v * v; };
    const auto tissueAt = [&](Float3 p) {
        if (square(p.x / 160) + square(p.y / 110) > 1) return air;
        for (const auto& [low, high] : recipe.lungs)
            if (p.z >= low && p.z <= high)
                for (const float side : {-80.0f, 80.0f})
                    if (square((p.x - side) / 40) + square((p.y + 10) / 60) <= 1) return lung;
        const float toAorta = std::hypot(p.x - aortaX, p.y - aortaY);
        if (toAorta <= aortaRadius) return aorta;
        if (std::hypot(p.x, p.y - 40) <= 15) return spine;
        if (toAorta <= 20) return fat;
        const Float3 d = (p - liverCentre) / liverRadii;
        if (dot(d, d) <= 1) return liver;
        return body;
    };

    // A volume of the box on a grid, each voxel the value of its centre's tissue.
    const auto make = [&](const char* modality, const char* unit, Int3 n, Float3 spacing, const float* valueOf) {
        Volume::Parameters p;
        p.name = QString::fromLatin1(modality) + QStringLiteral(" chest");
        p.modality = QString::fromLatin1(modality);
        p.study = recipe.study;
        p.size = n;
        p.spacing = spacing;
        p.origin = {-float(n.x - 1) * spacing.x / 2, -float(n.y - 1) * spacing.y / 2, spacing.z / 2};
        p.frame = recipe.frame;
        p.unit = QString::fromLatin1(unit);
        p.voxels.resize(std::size_t(n.x * n.y * n.z));
        std::size_t i = 0;
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y)
                for (std::int64_t x = 0; x < n.x; ++x, ++i)
                    p.voxels[i] = valueOf[tissueAt(p.origin + toFloat3({x, y, z}) * spacing)];
        p.sourceStack = recipe.study + u'/' + p.modality;
        if (p.modality == u"PT") p.tracerNames = {QStringLiteral("Fludeoxyglucose")};
        p.reconstructionKernel = recipe.kernel;
        return Volume::make(std::move(p));
    };
    static constexpr float hu[] = {-1000, 40, 55, -850, 400, 40, -100};
    static constexpr float suv[] = {0.5f, 0.5f, 2.0f, 0.5f, 0.5f, 1.5f, 0.5f};
    return {make("CT", "HU", recipe.size, recipe.spacing, hu),
            make("PT", "SUVbw", recipe.petSize.value_or(recipe.size), recipe.petSpacing.value_or(recipe.spacing), suv)};
}

}  // namespace cardenor::test
