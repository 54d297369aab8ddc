// The two workspaces derived for export: the export preview that the
// batch-export command opens, and the frozen copy an export renders from.

#include "workspace/WorkspaceExport.h"

#include <algorithm>
#include <set>

#include "database/StudyAnnotations.h"
#include "export/BatchPlan.h"
#include "export/BatchPreferences.h"
#include "measure/ImageMeasurement.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

using VolumePtr = Workspace::VolumePtr;

constexpr Size defaultViewSize{512, 512};

}  // namespace

WorkspaceExport::WorkspaceExport(Workspace& workspace, const StationConfiguration& settings)
    : WorkspacePart(workspace),
      batchPreferences(std::make_shared<BatchPreferences>(BatchPreferences::fromSettings(settings))),
      batchPlan(std::make_shared<BatchPlan>())
{
}

WorkspaceExport::~WorkspaceExport() = default;

bool WorkspaceExport::markBelongsToExport(const ImageMeasurement& mark, const Volume* emission, const Volume* anatomyVolume)
{
    if (mark.emissionSourceID && emission && *mark.emissionSourceID == emission->id()) return true;
    if (emission && mark.belongs(*emission)) return true;
    return anatomyVolume && mark.belongs(*anatomyVolume);
}

void WorkspaceExport::openExportTab(Workspace& source)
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
        source.cine().rotating.set(false);
        source.cine().cinePane.set(std::nullopt);
        source.vrt().vrtExportPresented.set(!source.vrt().vrtExportPresented());
        return;
    }
    // Over an oblique session the command closes the preview it opened.
    if (source.tabs().exportOverOblique()) {
        source.tabs().exportOverOblique.set(nullptr);
        return;
    }
    if (source.exporting().isBatchPreview) return;

    Workspace& w = workspace_;
    const std::shared_ptr<Workspace> open = w.tabs().exportTab();
    const bool reusable = !source.tabs().isObliqueSession && open && open->exporting().batchSourceRole == role &&
                          open->anatomy() == exportAnatomy && open->nuclear() == exportEmission;
    if (!reusable) {
        auto preview = w.makeChild();
        preview->marks().patientNotes = makePreviewPatientNotes(source.marks().patientNotes->sharedAnnotationFiles());
        WorkspaceExport& previewExport = preview->exporting();
        previewExport.isBatchPreview = true;
        previewExport.batchSourceRole = role;
        preview->setReferenceLines(false);
        preview->anatomy.set(exportAnatomy);
        preview->nuclear.set(exportEmission);
        preview->layout().gridLayout.set(GridLayout::mpr);
        preview->cine().rotating.set(false);
        preview->sliceLocation.set(source.location(pane));

        const PaneIntensity setting = source.windowing().intensity(pane);
        PaneMap<PaneIntensity> windows;
        for (Pane shown : preview->layout().layoutPanes()) windows.insert_or_assign(shown, setting);
        preview->windowing().windows.set(std::move(windows));

        preview->windowing().alpha.set(role == Pane::anatomy ? 0.0f : role == Pane::emission ? 1.0f : source.windowing().alpha());
        preview->windowing().nativeWindowLimit = source.windowing().nativeWindowLimit;
        // Before the marks arrive, so that a sphere counted again in the
        // preview reads as its card in the source.
        preview->windowing().threshold.set(source.windowing().threshold());
        preview->palettes.set(source.palettes());

        PaneMap<Camera> bases;
        if (source.tabs().isObliqueSession) {
            preview->windowing().alpha.set(source.windowing().alpha());
            preview->clearedFusion.set(source.clearedFusion());
            preview->windowing().savedBalances = source.windowing().savedBalances;
            preview->tabs().obliqueExportHost = &source;
            for (Pane oblique : Workspace::obliquePanes) {
                const auto size = source.viewportSizes.find(oblique);
                bases.insert_or_assign(oblique,
                                       source.camera(oblique, size != source.viewportSizes.end() ? size->second
                                                                                                 : defaultViewSize));
            }
            previewExport.batchPlan->target.set(pane);
        }
        preview->focus(previewExport.batchPlan->target());

        // The modalities shown, emission first: "PT/CT".
        QStringList modalities;
        for (const VolumePtr& volume : {exportEmission, exportAnatomy})
            if (volume) modalities.append(volume->modality());
        previewExport.batchPlan->configure(*source.volume(pane), modalities.join(QLatin1Char('/')),
                                           exportEmission.get(), bases, batchPreferences);

        // The source's marks, then the marks of the patient notes that
        // belong to the exported volumes, each mark once.
        std::vector<ImageMeasurement> marks = source.marks().measurements();
        for (const auto& [id, entry] : source.marks().patientNotes->entries())
            if (markBelongsToExport(entry.mark, exportEmission.get(), exportAnatomy.get())) marks.push_back(entry.mark);
        std::set<QString> seen;
        std::erase_if(marks, [&](const ImageMeasurement& mark) { return !seen.insert(mark.id).second; });
        preview->marks().replaceMeasurements(std::move(marks));

        std::int64_t highest = 0;
        for (const ImageMeasurement& mark : preview->marks().measurements()) {
            highest = std::max(highest, mark.number);
            std::int64_t& counter = preview->marks().nameCounters[labelPrefix(mark.tool)];
            counter = std::max(counter, mark.seriesNumber);
        }
        preview->marks().nextMeasurementNumber = highest + 1;

        if (source.tabs().isObliqueSession) {
            source.tabs().exportOverOblique.set(preview);
            return;
        }
        w.tabs().exportTab.set(preview);
    }
    w.tabs().showingVRT.set(false);
    w.tabs().showingObliqueTab.set(false);
    w.tabs().showingExport.set(true);
}

std::shared_ptr<Workspace> WorkspaceExport::frozenExportCopy() const
{
    const Workspace& w = workspace_;
    auto copy = w.makeChild();
    copy->anatomy.set(w.anatomy());
    copy->nuclear.set(w.nuclear());
    copy->layout().gridLayout.set(GridLayout::mpr);
    // The copy keeps showing the metal-artifact display of now.
    copy->marLink().frozenMAR = w.marLink().marDisplay();
    copy->exporting().isFrozenExport = true;
    copy->windowing().windows.set(w.windowing().windows());
    copy->windowing().alpha.set(w.windowing().alpha());
    copy->palettes.set(w.palettes());
    copy->slabs.set(w.slabs());
    copy->exporting().isBatchPreview = isBatchPreview;
    copy->exporting().exportMarks = isBatchPreview ? w.marks().measurements() : exportMarks;
    copy->addedFusion.set(w.addedFusion());
    copy->clearedFusion.set(w.clearedFusion());
    copy->cine().rotating.set(false);
    // An oblique session keys its fusion switch on `axial` for all its
    // panes; the copy keys it on the panes themselves.
    if ((w.tabs().isObliqueSession || w.tabs().obliqueExportHost) && w.clearedFusion().contains(Pane::axial))
        copy->clearedFusion.set({Pane::sagittal, Pane::axial, Pane::coronal});

    if (w.isVRT()) {
        copy->isVRT.set(true);
        copy->vrt().tissue.set(w.vrt().tissue());
        copy->windowing().windows.set(w.windowing().windows());  // after the tissue hook
        copy->paneFlips.set(w.paneFlips());
        copy->pan.set(w.pan());
        copy->vrt().vrtLumenOrigin.set(w.vrt().vrtLumenOrigin());
        copy->vrt().vrtLesionID.set(w.vrt().vrtLesionID());
        copy->marks().patientNotes = w.marks().patientNotes;
        copy->clearedFusion.set(w.clearedFusion());
        copy->vrt().vrtActivityLimit = w.vrt().vrtActivityLimit;
        copy->vrt().sourceActivityPeak = w.vrt().sourceActivityPeak;
        copy->vrt().sculpt().tableMask.set(w.vrt().sculpt().tableMask());
        copy->vrt().sculpt().suppressTable.set(w.vrt().sculpt().suppressTable());
        copy->vrt().sculpt().sculptCuts.set(w.vrt().sculpt().sculptCuts());
        copy->vrt().hardwareColor.set(w.vrt().hardwareColor());
        copy->vrt().boneOpacity.set(w.vrt().boneOpacity());
        copy->vrt().hotspotRadiusMM.set(w.vrt().hotspotRadiusMM());
        copy->vrt().vrtCrop.set(w.vrt().vrtCrop());
        copy->vrt().vrtLook.set(w.vrt().vrtLook());
        copy->vrt().vrtOrientation.set(w.vrt().vrtOrientation());
    }
    return copy;
}

}  // namespace cardenor
