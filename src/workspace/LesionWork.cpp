/*
 * Holds the one process-wide set of lesion segmentation functions and lets it be swapped. The set
 * starts as the LesionMask functions; current() reads it and install() replaces it.
 */
#include "workspace/LesionWork.h"

#include "segmentation/LesionMask.h"

namespace cardenor {

namespace {

LesionWork& installed()
{
    // Built at first use, whichever of current() and install() comes first.
    static LesionWork work = LesionWork::standard();
    return work;
}

}  // namespace

LesionWork LesionWork::standard()
{
    LesionWork work;
    // The lambdas choose among the LesionMask::segment overloads by their argument lists.
    work.fromSeed = [](Float3 seed, const Source& volume, const StationConfiguration& station,
                       const CancellationToken& token) { return LesionMask::segment(seed, volume, station, token); };
    work.fromLine = [](const LesionLine& line, const Source& volume, const SegmentationSettings& settings,
                       const StationConfiguration& station, std::optional<Float3> drawingNormal,
                       const std::optional<SegmentationAdjustment>& adjustment,
                       const std::shared_ptr<const LesionMask>& previous, const CancellationToken& token) {
        return LesionMask::segment(line, volume, settings, station, drawingNormal, adjustment, previous, token);
    };
    work.resegment = [](Float3 seed, const Source& volume, const SegmentationSettings& settings,
                        const std::optional<SegmentationAdjustment>& adjustment,
                        const std::shared_ptr<SegmentationPeakCache>& peakCache, const CancellationToken& token) {
        return LesionMask::resegment(seed, volume, settings, adjustment, peakCache, token);
    };
    return work;
}

const LesionWork& LesionWork::current()
{
    // A reference to the shared slot, which install() overwrites in place: a job that needs one
    // set throughout must copy it.
    return installed();
}

LesionWork LesionWork::install(LesionWork work)
{
    // Keep the returned set and install it again to undo the replacement.
    return std::exchange(installed(), std::move(work));
}

}  // namespace cardenor
