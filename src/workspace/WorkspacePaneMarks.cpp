// The marks a pane shows, as the pane viewport draws them. Owned by the
// workspace tools drawing work, which completes them.

#include <algorithm>

#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

namespace {

// The volume a lesion of this mode is segmented on in the pane: none on
// projection panes and reference series; the emission volume for uptake
// (none in the anatomy pane); for contours the anatomy, or the emission
// volume in the emission pane; for the CT modes a CT anatomy (none in the
// emission pane).
Workspace::VolumePtr segmentationSourceOf(const Workspace& w, SegmentationMode mode, Pane pane)
{
    if (w.isProjection(pane) || w.referenceSeries()) return nullptr;
    const Pane role = w.role(pane);
    switch (mode) {
    case SegmentationMode::uptake: return role == Pane::anatomy ? nullptr : w.nuclear();
    case SegmentationMode::contour: return role == Pane::emission ? w.nuclear() : w.anatomy();
    default:
        if (role == Pane::emission || !w.anatomy() || w.anatomy()->modality() != u"CT") return nullptr;
        return w.anatomy();
    }
}

bool segmentationShown(const Workspace& w, const ImageMeasurement& mark, Pane pane)
{
    const auto& mask = mark.segmentation;
    return mask && mask->source && segmentationSourceOf(w, mask->settings.mode, pane) == mask->source;
}

}  // namespace

// Completed by the workspace tools drawing work: the segmentation volume
// of the tools' own rule, and readings on dynamic planar frames.
std::vector<ImageMeasurement> Workspace::statisticsEntries(Pane pane, const PatientNotes* notes) const
{
    const VolumePtr shown = volume(pane);
    if (!shown) return {};
    std::vector<ImageMeasurement> marks;
    for (const ImageMeasurement& mark : displayedMeasurements()) {
        const bool passes = mark.segmentation ? segmentationShown(*this, mark, pane)
                                              : !mark.targetVolume || mark.belongs(*shown);
        if (passes) marks.push_back(mark);
    }
    if (!notes) notes = patientNotes.get();
    if (notes) {
        for (const auto& [id, entry] : notes->entries()) {
            if (entry.owner.data() == this) continue;
            const ImageMeasurement& mark = entry.mark;
            const bool shared = mark.annotationPoint() || mark.segmentation ||
                                (mark.targetVolume && mark.targetVolume->detectorView());
            if (!shared) continue;
            const bool passes = mark.segmentation ? segmentationShown(*this, mark, pane)
                                                  : mark.targetVolume && mark.belongs(*shown);
            if (passes) marks.push_back(mark);
        }
    }
    for (ImageMeasurement& mark : marks) mark = readings(mark, shown);
    return marks;
}

// Completed by the workspace tools drawing work (the Deauville reference
// actions own this rule).
Workspace::VolumePtr Workspace::referenceVolume(Pane pane) const
{
    if (isVRT() || referenceSeries()) return nullptr;
    const VolumePtr shown = volume(pane);
    if (!shown) return nullptr;
    if (shown->isEmission()) return shown->modality() == u"PT" ? shown : nullptr;
    if (shown->modality() != u"CT" || !patientNotes) return nullptr;
    const Workspace& owner = annotationOwner ? *annotationOwner : *this;
    std::vector<VolumePtr> candidates;
    if (nuclear()) candidates.push_back(nuclear());
    if (owner.nuclear()) candidates.push_back(owner.nuclear());
    candidates.insert(candidates.end(), owner.volumes().begin(), owner.volumes().end());
    const auto& references = patientNotes->references();
    for (const VolumePtr& candidate : candidates) {
        if (!candidate || !candidate->isEmission() || candidate->study() != shown->study()) continue;
        if (!candidate->fusionOverlapCenter(*shown)) continue;
        const auto spheres = references.find(annotationKey(*candidate));
        if (spheres != references.end() && !spheres->second.empty()) return candidate;
    }
    return nullptr;
}

}  // namespace cardenor
