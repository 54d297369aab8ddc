// The VRT part of a workspace: the operations that change the look of the
// VRT panes (the tissue preset, custom presets, colour curves, the CT
// window, the snap of the camera to a face), and the saved VRT state.

#include "workspace/WorkspaceVRT.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "measure/PatientNotes.h"
#include "preferences/StationConfiguration.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// The window of the preset for the anatomy; its own default without one.
WidthLevel presetWindow(Tissue tissue, const std::shared_ptr<Volume>& anatomy)
{
    return anatomy ? window(tissue, *anatomy) : defaultWindow(tissue);
}

// Along the shorter arc, normalised; a zero-length result is the identity.
Quaternion slerp(Quaternion a, Quaternion b, float s)
{
    // The dot product is the cosine of the angle between the two. q and -q are the same rotation,
    // so with a negative product b is negated to take the shorter way round.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float p = 1 - s, q = s;
    // For nearly equal rotations the sine approaches zero and the division would lose its
    // precision, so the linear weights stay; normalising at the end makes up for them.
    if (d < 0.9995f) {
        const float theta = std::acos(std::min(d, 1.0f));
        const float sine = std::sin(theta);
        p = std::sin((1 - s) * theta) / sine;
        q = std::sin(s * theta) / sine;
    }
    return Quaternion{p * a.x + q * b.x, p * a.y + q * b.y, p * a.z + q * b.z, p * a.w + q * b.w}.normalized();
}

// Sixteen steps of 16 ms make a snap last at least 256 ms.
constexpr int snapSteps = 16;
constexpr std::chrono::milliseconds snapPause{16};

// Each step schedules the next, so the main thread is free in between. The model is held weakly
// and the token checked at every step: closing the workspace or starting another snap ends the
// chain without a further write.
void snapStep(QPointer<Workspace> model, CancellationToken token, Quaternion from, Quaternion to, int k)
{
    TaskScheduler::current().schedule(snapPause, [model, token, from, to, k] {
        if (token.isCancelled() || !model) return;
        // The last step writes the target itself, free of interpolation rounding, and clears
        // vrtSnap to show that no snap is running.
        if (k == snapSteps) {
            model->vrt().vrtOrientation.set(to);
            model->vrt().vrtSnap.reset();
            return;
        }
        const float s = float(k) / snapSteps;
        // Eases in and out: step 4 has s = 0.25 and moves to 2.5 * 0.0625 = 0.156 of the way, step
        // 8 to exactly half.
        model->vrt().vrtOrientation.set(slerp(from, to, (3 - 2 * s) * s * s));
        snapStep(model, token, from, to, k + 1);
    });
}

// Three writes of the look, in this order, as the panel's views expect.
void clearLookOverrides(WorkspaceVRT& m)
{
    m.vrtLook.modify([](VRTLook& look) { look.curve.reset(); });
    m.vrtLook.modify([](VRTLook& look) { look.colorCurve.reset(); });
    m.vrtLook.modify([](VRTLook& look) { look.filterID.reset(); });
}

}  // namespace

// A stored preset name that matches no tissue falls back to bone.
WorkspaceVRT::WorkspaceVRT(Workspace& workspace, const StationConfiguration& settings)
    : WorkspacePart(workspace),
      tissue(this, fromRawValue<Tissue>(settings.tissuePreset).value_or(Tissue::bone), &WorkspaceVRT::tissueDidSet),
      sculpt_(std::make_unique<WorkspaceSculpting>(workspace, settings))
{
}

// Defined here, where WorkspaceSculpting is a complete type, as the unique_ptr needs to delete it.
WorkspaceVRT::~WorkspaceVRT() = default;

// ---- The preset and the look ------------------------------------------------

void WorkspaceVRT::tissueDidSet(const Tissue& previous)
{
    tissueDidChange(previous);
}

void WorkspaceVRT::tissueDidChange(Tissue previous)
{
    if (!workspace_.isVRT() || previous == tissue()) return;
    // Cleared before the window is applied: applyVRTWindow would otherwise refit the old preset's
    // colour curve to the new preset's window.
    clearLookOverrides(*this);
    const WidthLevel w = presetWindow(tissue(), workspace_.anatomy());
    applyVRTWindow(w.width, w.level, std::nullopt);
}

void WorkspaceVRT::chooseTissue(Tissue chosen)
{
    if (chosen != tissue()) {
        tissue.set(chosen);  // its observer runs tissueDidChange
        return;
    }
    // Choosing the current tissue again is a reset to the plain preset. The observer ignores an
    // equal value, so its work is done here.
    clearLookOverrides(*this);
    windowCurveAnchor.reset();
    const WidthLevel w = presetWindow(chosen, workspace_.anatomy());
    applyVRTWindow(w.width, w.level, std::nullopt);
}

void WorkspaceVRT::applyCustomTransfer(const CustomVRTTransfer& custom)
{
    const std::shared_ptr<Volume>& anatomy = workspace_.anatomy();
    // All checks come before the first write, so a preset that is refused leaves the tissue, look
    // and window as they were.
    const std::optional<Tissue> base = fromRawValue<Tissue>(custom.base);
    if (!base || !anatomy || !accepts(*base, anatomy->modality())) return;
    if (custom.curve.size() != vrtCurveAnchorsHU.size()) return;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    for (const float value : custom.curve)
        if (!(value >= 0 && value <= 1)) return;
    if (!std::isfinite(custom.opacity) || !std::isfinite(custom.depth)) return;

    // Comes first because a changed tissue clears the curves and the filter in its observer, which
    // would wipe the values set below.
    tissue.set(*base);
    vrtLook.modify([&](VRTLook& look) { look.curve = custom.curve; });
    vrtLook.modify([&](VRTLook& look) { look.colorCurve = custom.colorCurve; });
    vrtLook.modify([](VRTLook& look) { look.filterID.reset(); });
    vrtLook.modify([&](VRTLook& look) { look.tissueOpacity = std::clamp(custom.opacity, 0.0f, 2.0f); });
    vrtLook.modify([&](VRTLook& look) { look.depthShading = std::clamp(custom.depth, 0.0f, 1.0f); });

    // The window of the colour curve's filter stops goes before the preset's own, so window and
    // stops agree and applyVRTWindow need not refit them. With neither, the current window stays.
    std::optional<WidthLevel> chosen;
    if (custom.colorCurve) chosen = custom.colorCurve->filterWindow();
    if (!chosen) chosen = custom.window;
    if (chosen && std::isfinite(chosen->width) && std::isfinite(chosen->level))
        applyVRTWindow(chosen->width, chosen->level, std::nullopt);
}

void WorkspaceVRT::applyColorCurve(const std::optional<HUColorCurve>& curve, const std::optional<QString>& filterID)
{
    // A curve with a basis belongs to a render mode, so the first tissue with that render code is
    // selected. Without a match the tissue stays. This precedes the look below, since the tissue
    // observer resets it.
    if (curve && curve->basis()) {
        for (const Tissue candidate : allCases<Tissue>()) {
            if (int(renderCode(candidate)) != curve->basis()->mode()) continue;
            if (candidate != tissue()) tissue.set(candidate);
            break;
        }
    }
    const std::optional<HUColorCurve> previous = vrtLook().colorCurve;
    // A curve that is only its base curve counts as no colour curve.
    std::optional<HUColorCurve> stored = curve;
    if (curve && !curve->basis() && curve->nativeWindow() && curve->filterLayers().empty()) stored.reset();

    // Changed in a copy and stored once, so observers never see the new filter beside the old
    // curve.
    VRTLook look = vrtLook();
    look.curve.reset();
    look.filterID = filterID;
    look.colorCurve = stored;
    // The anchor belongs to the curve being replaced; later windows must refit from the new one.
    windowCurveAnchor.reset();
    vrtLook.set(std::move(look));

    // The curve's own window: it is not re-mapped here.
    std::optional<WidthLevel> w;
    if (stored) w = stored->filterWindow();
    if (!w && curve) w = curve->nativeWindow();
    if (!w && previous) w = previous->nativeWindow();
    // A curve that brings no window, with none from the previous curve either, leaves the window
    // alone. Removing the curve instead returns to the preset's window.
    if (!w) {
        if (curve) return;
        w = presetWindow(tissue(), workspace_.anatomy());
    }
    workspace_.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true,
                                                 w->width, w->level);
}

// A CT window in VRT moves the filter layers of the look's colour curve.
// Each refit starts again from the curve before the first window, so a
// series of windows never compounds the rounding of the stops.
void WorkspaceVRT::applyVRTWindow(float width, float level, const std::optional<QString>& presetName)
{
    if (!std::isfinite(width) || !std::isfinite(level)) return;
    // A width below 1, zero and negative ones included, becomes 1.
    width = std::max(width, 1.0f);
    WidthLevel target{width, level};
    if (const auto& curve = vrtLook().colorCurve) {
        const std::optional<WidthLevel> filter = curve->filterWindow();
        if (filter && !(*filter == target)) {
            // While the look still holds the result of the last refit, the refit starts from the
            // original. Curve A windowed once gives B with the anchor {A, B}; the next window
            // finds B, goes back to A and stores {A, C}. A curve changed elsewhere no longer
            // equals `last` and becomes the new original.
            const HUColorCurve base =
                windowCurveAnchor && windowCurveAnchor->last == *curve ? windowCurveAnchor->original : *curve;
            const HUColorCurve refitted = base.fitted(target.width, target.level);
            windowCurveAnchor = WindowCurveAnchor{base, refitted};
            const bool differs = !(refitted == *curve);
            if (differs) vrtLook.modify([&](VRTLook& look) { look.colorCurve = refitted; });
            // The window stored is the one the refitted stops really have, which may differ
            // slightly from the one asked for, so panes and curve stay in step.
            target = refitted.filterWindow().value_or(*filter);
        }
    }
    workspace_.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, presetName, Pane::anatomy, true, target.width,
                                     target.level);
}

void WorkspaceVRT::snapVRT(VRTFace face, Pane pane)
{
    if (!workspace_.isVRT()) return;
    // Playback stops first, so that it does not turn the view against the snap.
    workspace_.cine().setPlaying(false, pane);
    // Read before the projection angle is zeroed and then stored as the orientation, so the snap
    // starts from the view as it stands.
    const Quaternion from = workspace_.rotation(pane);
    // Ends a snap still running; two chains would otherwise write the orientation in turn.
    if (vrtSnap) vrtSnap->cancel();
    workspace_.cine().setProjectionAngle(0, pane);
    vrtOrientation.set(from);
    const CancellationToken token;
    vrtSnap = token;
    // Starts at step 1, because step 0 is the orientation just written.
    snapStep(&workspace_, token, from, orientation(face), 1);
}

// ---- Observable state ---------------------------------------------------------

std::optional<VRTBounds> WorkspaceVRT::vrtBounds() const
{
    // Stays empty without any volume. The first corner serves as both minimum and maximum, so the
    // box encloses the corners of both volumes and is not stretched to the origin.
    std::optional<VRTBounds> bounds;
    for (const std::shared_ptr<Volume>& volume : {workspace_.anatomy(), workspace_.nuclear()}) {
        if (!volume) continue;
        for (const Float3& corner : volume->worldCorners()) {
            if (!bounds)
                bounds = VRTBounds{corner, corner};
            else
                bounds = VRTBounds{minimum(bounds->min, corner), maximum(bounds->max, corner)};
        }
    }
    return bounds;
}

std::vector<ImageMeasurement> WorkspaceVRT::vrtLesions() const
{
    std::vector<ImageMeasurement> result;
    const std::shared_ptr<Volume>& volume = workspace_.anatomy();
    if (!volume) return result;
    std::vector<const PatientNotes::Entry*> entries;
    for (const auto& [id, entry] : workspace_.marks().patientNotes->entries()) entries.push_back(&entry);
    // Sorting pointers avoids copying marks that the filter below drops; marks of equal order keep
    // the sequence of the entries.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PatientNotes::Entry* a, const PatientNotes::Entry* b) { return a->order < b->order; });
    for (const PatientNotes::Entry* entry : entries) {
        const auto& mask = entry->mark.segmentation;
        // A mask counts only when it was drawn on this very volume object and still has content.
        if (mask && mask->source == volume && !mask->isEmpty()) result.push_back(entry->mark);
    }
    return result;
}

std::shared_ptr<LesionMask> WorkspaceVRT::vrtLesion() const
{
    const std::vector<ImageMeasurement> lesions = vrtLesions();
    if (lesions.empty()) return nullptr;
    // An id that is unset, or whose mark was deleted, emptied or drawn on another volume, falls
    // back to the first lesion in order.
    if (vrtLesionID())
        for (const ImageMeasurement& mark : lesions)
            if (mark.id == *vrtLesionID()) return mark.segmentation;
    return lesions.front().segmentation;
}

float WorkspaceVRT::displayedActivityPeak() const
{
    const std::shared_ptr<Volume>& nuclear = workspace_.nuclear();
    if (!nuclear) return sourceActivityPeak;
    // The stored peak is in the volume's own units and is scaled only for display: 5000 with a
    // factor of 0.002 reads as 10.
    return sourceActivityPeak * workspace_.windowing().suvDisplay(*nuclear).factor;
}

// ---- Saved workspaces -------------------------------------------------------------

VRTState WorkspaceVRT::captureVRTState() const
{
    // Must stay in step with applyVRTState: a field added to one has to be added to the other. The
    // camera orientation and a running snap are not part of the state.
    VRTState s;
    s.tissue = tissue();
    s.vrtCrop = vrtCrop();
    s.vrtLook = vrtLook();
    s.hotspotRadiusMM = hotspotRadiusMM();
    s.boneOpacity = boneOpacity();
    s.sourceActivityPeak = sourceActivityPeak;
    s.vrtActivityLimit = vrtActivityLimit;
    s.hardwareColor = hardwareColor();
    s.vrtLumenOrigin = vrtLumenOrigin();
    s.vrtLesionID = vrtLesionID();
    s.sculptCuts = sculpt_->sculptCuts();
    s.suppressTable = sculpt_->suppressTable();
    s.vrtExportPresented = vrtExportPresented();
    return s;
}

void WorkspaceVRT::applyVRTState(const VRTState& s)
{
    tissue.set(s.tissue);  // another tissue resets the look, which the saved look replaces
    vrtCrop.set(s.vrtCrop);
    // Replaces the whole look at once, including whatever the tissue change above reset. Without
    // filter stops the window is not touched after this.
    vrtLook.set(s.vrtLook);
    // A look with filter stops sets the CT window of every pane to theirs.
    if (s.vrtLook.colorCurve)
        if (const std::optional<WidthLevel> filter = s.vrtLook.colorCurve->filterWindow())
            workspace_.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::axial, true,
                                             filter->width, filter->level);
    hotspotRadiusMM.set(s.hotspotRadiusMM);
    boneOpacity.set(s.boneOpacity);
    // This and the limit below are plain fields, so assigning them announces nothing by itself.
    sourceActivityPeak = s.sourceActivityPeak;
    vrtActivityLimit = s.vrtActivityLimit;
    hardwareColor.set(s.hardwareColor);
    vrtLumenOrigin.set(s.vrtLumenOrigin);
    vrtLesionID.set(s.vrtLesionID);
    sculpt_->sculptCuts.set(s.sculptCuts);
    sculpt_->suppressTable.set(s.suppressTable);
    vrtExportPresented.set(s.vrtExportPresented);
}

}  // namespace cardenor
