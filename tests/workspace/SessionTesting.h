/*
 * Fills a workspace with values unlike its defaults, so that a field lost in saving and restoring
 * shows up as a difference, and runs a restore to its end. A test can change the view state, and
 * the VRT state if the workspace has one, save it, and then call restoreAndWait() with the
 * database. The restore answers through a callback, so the waiting needs a QCoreApplication whose
 * events it can process.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Uuid.h"
#include "database/StudyDatabase.h"
#include "scene/HUColorCurve.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

// Workspace trees with something in every record, and a restore that the
// tests wait for, for the saved-workspace tests and the bench.
namespace cardenor::test {

// A cut mask of width × height pixels, every third one set.
inline VRTMask cutMask(std::int64_t width, std::int64_t height)
{
    VRTMask mask;
    mask.setBounds({10, 30});
    // A fresh id on each call keeps several cuts apart, so two masks of the same size still
    // differ.
    mask.id = QString::fromStdString(makeUuidText());
    mask.u = {1, 0, 0, 200};
    mask.v = {0, 1, 0, 150};
    mask.width = width;
    mask.height = height;
    // The product is taken in 64 bits before the cast, and neither side may be negative. A mask of
    // 4 × 3 has 12 pixels, of which 0, 3, 6 and 9 are set.
    mask.pixels.resize(std::size_t(width * height));
    for (std::size_t i = 0; i < mask.pixels.size(); ++i) mask.pixels[i] = i % 3 == 0 ? 1 : 0;
    mask.depthAxis = {0, 0, 1, 300};
    mask.projectionAxis = {0, 0, 0, 1};
    return mask;
}

// A colour curve of one tent filter from −100 to 300 HU: its filter
// window is 400 wide around 100.
inline HUColorCurve tentCurve()
{
    HUColorCurve::Layer layer;
    layer.id = QStringLiteral("tent");
    layer.name = QStringLiteral("Tent");
    // Opacity rises from 0 to 0.8 at 100 HU and falls back to 0. Each stop has its own colour, so
    // swapped stops would show.
    layer.stops = {{-100, {1, 0, 0, 0}}, {100, {1, 0.5f, 0, 0.8f}}, {300, {1, 1, 1, 0}}};
    return *HUColorCurve::make({layer});
}

// Gives the workspace something other than the default in most of its
// view-state fields.
inline void changeViewState(Workspace& w, float seed = 1)
{
    w.layout().preset.set(PaneGridPreset{2, 3, false});
    w.layout().gridLayout.set(GridLayout::mpr);
    // A permutation of 0 to 11 that swaps just 0 and 3, so no index is missing or doubled.
    w.layout().paneOrder.set({3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11});
    w.layout().maximizedPane.set(Pane::coronal);
    w.clinicalPlane.set(Pane::sagittal);
    w.viewportTextVisible.set(false);
    w.linking().synchronized.set(false);
    w.comparison().scanScale = 1.25f;
    w.comparison().scanAlignment.set(QStringLiteral("Matched landmark"));
    w.comparison().scanOffset.set(-25.0f);
    w.linking().markedPanes.set({1, 2});
    w.linking().linkedSelection.set({0, 3});
    // The seed enters three values: the third coordinate here and in sliceLocation, and the axial
    // zoom. Seed 2 gives 6, 18 and 3 instead of 3, 9 and 1.5, so two saved states can be told
    // apart.
    w.paneLocations.set({{Pane::axial, {1, 2, 3 * seed}}, {Pane::fused, {4, 5, 6}}});
    w.sliceLocation.set({7, 8, 9 * seed});
    w.mprPlanes.set({{Pane::axial, Pane::coronal}});
    w.zoom.set({{Pane::axial, 1.5f * seed}, {Pane::fused, 2}});
    w.paneRoll.set({{Pane::axial, 0.5f}});
    w.cine().projectionAngles.set({{Pane::mip, 45}});
    w.pan.set({{Pane::axial, {3, -4}}});
    w.paneFlips.set({{Pane::coronal, {-1, 1}}});
    w.projectionOverrides.set({{Pane::axial, true}});
    w.cine().projectionPlaying.set({{Pane::mip, false}});
    w.slabs.set({{Pane::axial, SlabSettings{5, SlabMode::average}}});
    w.windowing().threshold.set(3.5f);
    w.windowing().alpha.set(0.35f);
    w.yaw.set(10);
    w.tilt.set(-5);
    w.cine().angle.set(30);
    w.windowing().nativeWindowLimit = 12;
    w.clearedFusion.set({Pane::fused});
    w.addedFusion.set({Pane::axial});
    w.windowing().savedBalances = {{Pane::fused, 0.4f}};
    w.windowing().windows.set({{Pane::anatomy, PaneIntensity{{{1500, -600}, QStringLiteral("Lung")}, {Decimal(1), Decimal(7)}}}});
    w.windowing().lastAnatomyPane = Pane::axial;
    w.windowing().lastEmissionPane = Pane::fused;
    w.windowing().fusedWindowTarget.set(WindowTarget::emission);
    w.palettes.set(PanePalettes{Palette::blackBody, {{Pane::emission, Palette::inverse}}});
    w.cine().rotating.set(false);
    SegmentationSettings settings;
    settings.fixedSUV = 4;
    settings.adaptive = true;
    w.marks().segmentationSettings.set(settings);
    w.tools().tool.set(DrawTool::measure);
    w.dragRotation.set(Quaternion{0, 0, 0.38268343f, 0.9238795f});
    w.planeRotations.set({{Pane::axial, Quaternion{0.5f, 0.5f, 0.5f, 0.5f}}, {Pane::fused, Quaternion{}}});
    w.unlinkedRotationOffsets.set({{Pane::coronal, Quaternion{0, 1, 0, 0}}});
}

// Gives a VRT workspace something other than the default in its VRT state.
inline void changeVRTState(Workspace& w, std::int64_t maskWidth = 4, std::int64_t maskHeight = 3, int masks = 1)
{
    w.vrt().tissue.set(Tissue::vessels);
    VRTCrop crop;
    crop.enabled = true;
    crop.lower = {0.1f, 0.2f, 0};
    w.vrt().vrtCrop.set(crop);
    VRTLook look;
    look.tissueOpacity = 1.5f;
    look.depthShading = 0.25f;
    look.curve = std::vector<float>{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    w.vrt().vrtLook.set(look);
    w.vrt().hotspotRadiusMM.set(50);  // odd but harmless: kept
    w.vrt().boneOpacity.set(0.7f);
    w.vrt().sourceActivityPeak = 12;
    w.vrt().vrtActivityLimit = 8;
    w.vrt().hardwareColor.set({1, 0.5f, 0.25f, 1});
    w.vrt().vrtLumenOrigin.set(Float3{1, 2, 3});
    // Random like the mask ids, so a second call does not reproduce the state of the first.
    w.vrt().vrtLesionID.set(QString::fromStdString(makeUuidText()));
    std::vector<VRTMask> cuts;
    for (int i = 0; i < masks; ++i) cuts.push_back(cutMask(maskWidth, maskHeight));
    w.vrt().sculpt().sculptCuts.set(std::move(cuts));
    w.vrt().sculpt().suppressTable.set(false);
    w.vrt().vrtExportPresented.set(true);
    w.vrt().vrtOrientation.set(Quaternion{0, 0.70710677f, 0, 0.70710677f});
}

// Runs a restore and waits for its answer: none when it never answered
// (the window went away).
struct RestoreResult {
    bool answered = false;
    // Empty after a restore without failure and also after a wait that ran out, so answered has to
    // be read first.
    std::optional<QString> failure;
};

[[nodiscard]] inline RestoreResult restoreAndWait(Workspace& w, const StudyDatabase& database, bool quietly,
                                    const std::function<void()>& meanwhile = {})
{
    // Shared with the callback, which may still run after the wait has given up and this function
    // has returned; a plain local would be gone by then.
    auto result = std::make_shared<RestoreResult>();
    w.saving().restoreSession(database, quietly, [result](const std::optional<QString>& failure) {
        result->answered = true;
        result->failure = failure;
    });
    // Runs once the restore has been started and before events are processed here, so a test can
    // step in between. From here on w is not used, so meanwhile may even destroy the workspace.
    if (meanwhile) meanwhile();
    // The 30 seconds start after meanwhile. Each turn handles pending events for up to 10 ms and
    // looks at answered again; when time runs out, the result is returned with answered still
    // false.
    QElapsedTimer timer;
    timer.start();
    while (!result->answered && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return *result;
}

}  // namespace cardenor::test
