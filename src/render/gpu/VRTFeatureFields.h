#pragma once

#include <map>
#include <memory>
#include <string>

#include "render/gpu/GpuObjects.h"
#include "render/gpu/GpuShaderLibrary.h"
#include "render/gpu/GpuWeakTable.h"

namespace cardenor {

class GpuEngine;
class Volume;

// The analysis fields of two volume-rendered looks, computed by the
// shader text's kernels and kept per source volume: the marrow map (an R8
// grid of at most 320 cells per axis, 1 for marrow enclosed by bone) and
// the uptake window (an R16F grid of the emission volume's size, squared
// distance in mm² to the nearest voxel above the cutoff, capped at 40 mm).
// Main thread; the context must be current.
class VRTFeatureFields {
public:
    explicit VRTFeatureFields(GpuEngine& engine) : engine_(engine) { }

    // The field of a look (render code 9 or 11) on its source volume and
    // that volume's texture; none for other codes or without a source.
    // Throws Failure for a missing kernel or refused memory.
    GpuTexturePtr field(int renderCode, const std::shared_ptr<const Volume>& source, const GpuTexturePtr& texture,
                        float cutoff);

    // The compute program of a kernel, made once.
    const GpuProgramPtr& pipeline(const std::string& name);

    // Drops the fields of volumes that are gone.
    void purge() { fields_.purge(); }

    // Fill passes of the last marrow map, for tests.
    int lastFillPasses() const { return lastFillPasses_; }

private:
    struct Entry {
        float cutoff = 0;
        GpuTexturePtr texture;
    };

    GpuTexturePtr marrowMap(const std::shared_ptr<const Volume>& source, const GpuTexturePtr& texture);
    GpuTexturePtr uptakeWindow(const std::shared_ptr<const Volume>& source, const GpuTexturePtr& texture, float cutoff);

    GpuEngine& engine_;
    std::map<std::string, GpuProgramPtr> pipelines_;
    GpuWeakTable<const Volume, Entry> fields_;
    int lastFillPasses_ = 0;
};

}  // namespace cardenor
