#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Cancellation.h"
#include "core/Vector.h"
#include "segmentation/LesionLine.h"
#include "segmentation/SegmentationAdjustment.h"
#include "segmentation/SegmentationSettings.h"

namespace cardenor {

class LesionMask;
class SegmentationPeakCache;
class Volume;
struct StationConfiguration;

// The lesion segmentations the workspace runs on the thread pool: from a
// seed, from a CT line, and again from a seed with other tolerances. A job
// copies the current set when it starts, so tests can put fakes in place
// that decide the results and count the runs.
struct LesionWork {
    using Mask = std::shared_ptr<LesionMask>;
    using Source = std::shared_ptr<Volume>;

    // `station` is the settings record the job was started with.
    std::function<Mask(Float3 seed, const Source& volume, const StationConfiguration& station,
                       const CancellationToken& token)>
        fromSeed;
    std::function<Mask(const LesionLine& line, const Source& volume, const SegmentationSettings& settings,
                       const StationConfiguration& station, std::optional<Float3> drawingNormal, const std::optional<SegmentationAdjustment>& adjustment,
                       const std::shared_ptr<const LesionMask>& previous, const CancellationToken& token)>
        fromLine;
    std::function<Mask(Float3 seed, const Source& volume, const SegmentationSettings& settings,
                       const std::optional<SegmentationAdjustment>& adjustment,
                       const std::shared_ptr<SegmentationPeakCache>& peakCache, const CancellationToken& token)>
        resegment;

    // The segmentations of `LesionMask`.
    static LesionWork standard();
    // The set jobs use now (main thread).
    static const LesionWork& current();
    // Makes `work` the current set and gives back the one it replaces.
    static LesionWork install(LesionWork work);
};

}  // namespace cardenor
