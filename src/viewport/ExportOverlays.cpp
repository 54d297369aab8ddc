/*
 * Gathers what the overlays of exported frames need from one workspace and pane. Volumes, emission
 * bounds, marks and length unit are taken at the call, while the SUV display, the mark painting
 * and the patient data switch are callbacks that go back to the workspace when they are used.
 */
#include "viewport/ExportOverlays.h"

#include "platform/UserDefaults.h"
#include "viewport/ProgramColors.h"
#include "viewport/ViewportModel.h"
#include "volume/DICOMCornerText.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

BatchOverlays::Model exportOverlayModel(std::shared_ptr<Workspace> model, Pane pane)
{
    BatchOverlays::Model overlays;
    Workspace& m = *model;
    overlays.paneVolume = m.volume(pane) ? m.volume(pane) : m.primaryVolume();
    overlays.anatomy = m.anatomy();
    overlays.nuclear = m.nuclear();
    const PaneIntensity intensity = m.windowing().intensity(pane);
    overlays.emissionLower = intensity.emissionLowerBound();
    overlays.emissionUpper = intensity.emissionUpperBound();
    overlays.marks = m.exporting().exportMarks;
    overlays.lengthUnit = m.settings.current()->lengthUnit;
    overlays.display = [model](const Volume& volume) { return model->windowing().suvDisplay(volume); };
    overlays.color = [](const ImageMeasurement& mark) { return color(mark); };
    // The pane's mark painter, made once; no widget.
    auto painter = std::make_shared<ViewportModel>(m, pane);
    // The callback holds the shared workspace beside the painter, because the painter was built
    // from a plain reference and must not outlive it.
    overlays.paintMark = [model, painter](QPainter& p, const ImageMeasurement& mark, const Camera& camera) {
        painter->drawMeasurement(p, mark, camera, true);
    };
    overlays.hidePatientData = [model] {
        return model->defaults && model->defaults->boolean(DICOMCornerText::hidePatientDataKey);
    };
    return overlays;
}

}  // namespace cardenor
