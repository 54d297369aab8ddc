// The two workspaces derived for export: the export preview that the
// batch-export command opens, and the frozen copy an export renders from.

#include <algorithm>
#include <set>

#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr Size defaultViewSize{512, 512};

}  // namespace

bool Workspace::markBelongsToExport(const ImageMeasurement& mark, const Volume* emission, const Volume* anatomyVolume)
{
    if (mark.emissionSourceID && emission && *mark.emissionSourceID == emission->id()) return true;
    if (emission && mark.belongs(*emission)) return true;
    return anatomyVolume && mark.belongs(*anatomyVolume);
}

void Workspace::openExportTab(Workspace& source)
{
    const Pane pane = source.focusedPane();
    const Pane role = source.role(pane);
    if (source.referenceSeries() || !source.volume(pane)) return;

    const bool fusable =
        source.anatomy() && source.nuclear() && source.nuclear()->sharesFrameOfReference(*source.anatomy());
    const VolumePtr exportAnatomy = role == Pane::emission && !fusable ? nullptr : source.anatomy();
    const VolumePtr exportEmission = role == Pane::anatomy && !fusable ? nullptr : source.nuclear();

    // In VRT the command opens the VRT export sheet instead.
    if (source.isVRT()) {
        source.rotating.set(false);
        source.cinePane.set(std::nullopt);
        source.vrtExportPresented.set(!source.vrtExportPresented());
        return;
    }
    // Over an oblique session the command closes the preview it opened.
    if (source.exportOverOblique()) {
        source.exportOverOblique.set(nullptr);
        return;
    }
    if (source.isBatchPreview) return;

    const std::shared_ptr<Workspace> open = exportTab();
    const bool reusable = !source.isObliqueSession && open && open->batchSourceRole == role &&
                          open->anatomy() == exportAnatomy && open->nuclear() == exportEmission;
    if (!reusable) {
        auto preview = makeChild();
        preview->patientNotes = makePreviewPatientNotes(source.patientNotes->sharedAnnotationFiles());
        preview->isBatchPreview = true;
        preview->batchSourceRole = role;
        preview->setReferenceLines(false);
        preview->anatomy.set(exportAnatomy);
        preview->nuclear.set(exportEmission);
        preview->gridLayout.set(GridLayout::mpr);
        preview->rotating.set(false);
        preview->sliceLocation.set(source.location(pane));

        const PaneIntensity setting = source.windowing().intensity(pane);
        PaneMap<PaneIntensity> windows;
        for (Pane shown : preview->layoutPanes()) windows.insert_or_assign(shown, setting);
        preview->windowing().windows.set(std::move(windows));

        preview->windowing().alpha.set(role == Pane::anatomy ? 0.0f : role == Pane::emission ? 1.0f : source.windowing().alpha());
        preview->windowing().nativeWindowLimit = source.windowing().nativeWindowLimit;
        preview->palettes.set(source.palettes());

        PaneMap<Camera> bases;
        if (source.isObliqueSession) {
            preview->windowing().alpha.set(source.windowing().alpha());
            preview->clearedFusion.set(source.clearedFusion());
            preview->windowing().savedBalances = source.windowing().savedBalances;
            preview->obliqueExportHost = &source;
            for (Pane oblique : obliquePanes) {
                const auto size = source.viewportSizes.find(oblique);
                bases.insert_or_assign(oblique,
                                       source.camera(oblique, size != source.viewportSizes.end() ? size->second
                                                                                                 : defaultViewSize));
            }
            preview->batchPlan->target.set(pane);
        }
        preview->focus(preview->batchPlan->target());

        // The modalities shown, emission first: "PT/CT".
        QStringList modalities;
        for (const VolumePtr& volume : {exportEmission, exportAnatomy})
            if (volume) modalities.append(volume->modality());
        preview->batchPlan->configure(*source.volume(pane), modalities.join(QLatin1Char('/')), exportEmission.get(),
                                      bases, batchPreferences);

        // The source's marks, then the marks of the patient notes that
        // belong to the exported volumes, each mark once.
        std::vector<ImageMeasurement> marks = source.measurements();
        for (const auto& [id, entry] : source.patientNotes->entries())
            if (markBelongsToExport(entry.mark, exportEmission.get(), exportAnatomy.get())) marks.push_back(entry.mark);
        std::set<QString> seen;
        std::erase_if(marks, [&](const ImageMeasurement& mark) { return !seen.insert(mark.id).second; });
        preview->replaceMeasurements(std::move(marks));

        std::int64_t highest = 0;
        for (const ImageMeasurement& mark : preview->measurements()) {
            highest = std::max(highest, mark.number);
            std::int64_t& counter = preview->nameCounters[labelPrefix(mark.tool)];
            counter = std::max(counter, mark.seriesNumber);
        }
        preview->nextMeasurementNumber = highest + 1;

        if (source.isObliqueSession) {
            source.exportOverOblique.set(preview);
            return;
        }
        exportTab.set(preview);
    }
    showingVRT.set(false);
    showingObliqueTab.set(false);
    showingExport.set(true);
}

std::shared_ptr<Workspace> Workspace::frozenExportCopy() const
{
    auto copy = makeChild();
    copy->anatomy.set(anatomy());
    copy->nuclear.set(nuclear());
    copy->gridLayout.set(GridLayout::mpr);
    // The copy keeps showing the metal-artifact display of now.
    copy->frozenMAR = marDisplay();
    copy->isFrozenExport = true;
    copy->windowing().windows.set(windowing().windows());
    copy->windowing().alpha.set(windowing().alpha());
    copy->palettes.set(palettes());
    copy->slabs.set(slabs());
    copy->isBatchPreview = isBatchPreview;
    copy->exportMarks = isBatchPreview ? measurements() : exportMarks;
    copy->addedFusion.set(addedFusion());
    copy->clearedFusion.set(clearedFusion());
    copy->rotating.set(false);
    // An oblique session keys its fusion switch on `axial` for all its
    // panes; the copy keys it on the panes themselves.
    if ((isObliqueSession || obliqueExportHost) && clearedFusion().contains(Pane::axial))
        copy->clearedFusion.set({Pane::sagittal, Pane::axial, Pane::coronal});

    if (isVRT()) {
        copy->isVRT.set(true);
        copy->tissue.set(tissue());
        copy->windowing().windows.set(windowing().windows());  // after the tissue hook
        copy->paneFlips.set(paneFlips());
        copy->pan.set(pan());
        copy->vrtLumenOrigin.set(vrtLumenOrigin());
        copy->vrtLesionID.set(vrtLesionID());
        copy->patientNotes = patientNotes;
        copy->clearedFusion.set(clearedFusion());
        copy->vrtActivityLimit = vrtActivityLimit;
        copy->sourceActivityPeak = sourceActivityPeak;
        copy->tableMask.set(tableMask());
        copy->suppressTable.set(suppressTable());
        copy->sculptCuts.set(sculptCuts());
        copy->hardwareColor.set(hardwareColor());
        copy->boneOpacity.set(boneOpacity());
        copy->hotspotRadiusMM.set(hotspotRadiusMM());
        copy->vrtCrop.set(vrtCrop());
        copy->vrtLook.set(vrtLook());
        copy->vrtOrientation.set(vrtOrientation());
    }
    return copy;
}

}  // namespace cardenor
