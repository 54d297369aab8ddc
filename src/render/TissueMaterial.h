#pragma once

#include <optional>

#include "render/RayMath.h"
#include "render/RayScene.h"

namespace cardenor {

// What one sample of a volume-rendered look is made of.
struct TissueMaterial {
    float density = 0;                 // extinction per unit ray length, before the scene opacity
    Float3 color{1.0f, 0.94f, 0.81f};  // base colour, 0 … 1 (the warm white by default)
    float specular = 0.24f;            // specular strength
    float glow = 0;                    // opacity floor, 0 … 1
    float occlusion = 0;               // strength of the ambient-occlusion darkening
};

// The material classification of the shaded looks (render modes 2 … 33):
// a sample value, with probes of its neighbourhood where a look needs
// them, becomes a material. Built once per rendering over the scene and
// its anatomy volume, which must outlive it; safe on every worker at once.
class TissueClassifier {
public:
    TissueClassifier(const RayScene& scene, const RayVolume& anatomy);

    // The material of a sample of value h at a texture position (before the
    // depth remap) and world position; `lumen` marks a fly-through pixel,
    // `preview` skips the probes of the position (gallery curves).
    TissueMaterial operator()(Float3 texture, Float3 world, float h, bool lumen, bool preview) const;

private:
    TissueMaterial cinematic(float h) const;
    TissueMaterial vascular(int mode, Float3 texture, float hn, bool preview) const;
    TissueMaterial lumenWall(int mode, Float3 texture, float hn, bool lumen, bool preview) const;
    TissueMaterial lesion(Float3 texture, float v, bool preview) const;
    float uptakeGlow(Float3 world) const;
    // The anatomy value d millimetres along a world axis from a texture position.
    float probe(Float3 texture, int axis, float d) const;

    const RayScene& scene_;
    RayMath::VolumeSampler anatomy_;
    std::optional<RayMath::GridSampler> field_;
    int mode_;
};

}  // namespace cardenor
