// The operations that change the look of the VRT panes (the tissue preset,
// custom presets, colour curves, the snap of the camera to a face) and the
// sculpt mode with its cuts.

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "volume/Volume.h"
#include "vrt/VRTCutSelection.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceTasks.h"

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
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float p = 1 - s, q = s;
    if (d < 0.9995f) {
        const float theta = std::acos(std::min(d, 1.0f));
        const float sine = std::sin(theta);
        p = std::sin((1 - s) * theta) / sine;
        q = std::sin(s * theta) / sine;
    }
    return Quaternion{p * a.x + q * b.x, p * a.y + q * b.y, p * a.z + q * b.z, p * a.w + q * b.w}.normalized();
}

constexpr int snapSteps = 16;
constexpr std::chrono::milliseconds snapPause{16};

void snapStep(QPointer<Workspace> model, CancellationToken token, Quaternion from, Quaternion to, int k)
{
    TaskScheduler::current().schedule(snapPause, [model, token, from, to, k] {
        if (token.isCancelled() || !model) return;
        if (k == snapSteps) {
            model->vrtOrientation.set(to);
            model->vrtSnap.reset();
            return;
        }
        const float s = float(k) / snapSteps;
        model->vrtOrientation.set(slerp(from, to, (3 - 2 * s) * s * s));
        snapStep(model, token, from, to, k + 1);
    });
}

// Three writes of the look, in this order, as the panel's views expect.
void clearLookOverrides(Workspace& m)
{
    m.vrtLook.modify([](VRTLook& look) { look.curve.reset(); });
    m.vrtLook.modify([](VRTLook& look) { look.colorCurve.reset(); });
    m.vrtLook.modify([](VRTLook& look) { look.filterID.reset(); });
}

}  // namespace

// ---- The preset and the look ------------------------------------------------

void Workspace::tissueDidChange(Tissue previous)
{
    if (!isVRT() || previous == tissue()) return;
    clearLookOverrides(*this);
    const WidthLevel w = presetWindow(tissue(), anatomy());
    applyVRTWindow(w.width, w.level, std::nullopt);
}

void Workspace::chooseTissue(Tissue chosen)
{
    if (chosen != tissue()) {
        tissue.set(chosen);  // its observer runs tissueDidChange
        return;
    }
    clearLookOverrides(*this);
    windowCurveAnchor.reset();
    const WidthLevel w = presetWindow(chosen, anatomy());
    applyVRTWindow(w.width, w.level, std::nullopt);
}

void Workspace::applyCustomTransfer(const CustomVRTTransfer& custom)
{
    const std::optional<Tissue> base = fromRawValue<Tissue>(custom.base);
    if (!base || !anatomy() || !accepts(*base, anatomy()->modality())) return;
    if (custom.curve.size() != vrtCurveAnchorsHU.size()) return;
    for (const float value : custom.curve)
        if (!(value >= 0 && value <= 1)) return;
    if (!std::isfinite(custom.opacity) || !std::isfinite(custom.depth)) return;

    tissue.set(*base);
    vrtLook.modify([&](VRTLook& look) { look.curve = custom.curve; });
    vrtLook.modify([&](VRTLook& look) { look.colorCurve = custom.colorCurve; });
    vrtLook.modify([](VRTLook& look) { look.filterID.reset(); });
    vrtLook.modify([&](VRTLook& look) { look.tissueOpacity = std::clamp(custom.opacity, 0.0f, 2.0f); });
    vrtLook.modify([&](VRTLook& look) { look.depthShading = std::clamp(custom.depth, 0.0f, 1.0f); });

    std::optional<WidthLevel> chosen;
    if (custom.colorCurve) chosen = custom.colorCurve->filterWindow();
    if (!chosen) chosen = custom.window;
    if (chosen && std::isfinite(chosen->width) && std::isfinite(chosen->level))
        applyVRTWindow(chosen->width, chosen->level, std::nullopt);
}

void Workspace::applyColorCurve(const std::optional<HUColorCurve>& curve, const std::optional<QString>& filterID)
{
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

    VRTLook look = vrtLook();
    look.curve.reset();
    look.filterID = filterID;
    look.colorCurve = stored;
    windowCurveAnchor.reset();
    vrtLook.set(std::move(look));

    // The curve's own window: it is not re-mapped here.
    std::optional<WidthLevel> w;
    if (stored) w = stored->filterWindow();
    if (!w && curve) w = curve->nativeWindow();
    if (!w && previous) w = previous->nativeWindow();
    if (!w) {
        if (curve) return;
        w = presetWindow(tissue(), anatomy());
    }
    windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true, w->width, w->level);
}

void Workspace::snapVRT(VRTFace face, Pane pane)
{
    if (!isVRT()) return;
    setPlaying(false, pane);
    const Quaternion from = rotation(pane);
    if (vrtSnap) vrtSnap->cancel();
    setProjectionAngle(0, pane);
    vrtOrientation.set(from);
    const CancellationToken token;
    vrtSnap = token;
    snapStep(this, token, from, orientation(face), 1);
}

// ---- Sculpting ------------------------------------------------------------------

void Workspace::finishSculptOutline()
{
    if (!isVRT() || !sculpting() || !sculptDraft() || !anatomy()) return;
    pendingCut.set(VRTCutSelection::make(*sculptDraft(), *anatomy()));
    cutPreview.set(VRTCutPreview::highlight);
}

void Workspace::applyPendingCut()
{
    if (!isVRT() || !sculpting() || !pendingCut()) return;
    const VRTMask cut = pendingCut()->mask;
    sculptCuts.modify([&](std::vector<VRTMask>& cuts) { cuts.push_back(cut); });
    sculptDraft.set(std::nullopt);
    pendingCut.set(std::nullopt);
    cutPreview.set(VRTCutPreview::highlight);
    sculpting.set(false);
}

void Workspace::restoreSculptedVolume()
{
    if (isVRT()) {
        sculptDraft.set(std::nullopt);
        pendingCut.set(std::nullopt);
        cutPreview.set(VRTCutPreview::highlight);
        sculpting.set(false);
    }
    sculptCuts.set({});
    suppressTable.set(false);
}

void Workspace::undoCut()
{
    setSculpting(false);
    if (!sculptCuts().empty()) sculptCuts.modify([](std::vector<VRTMask>& cuts) { cuts.pop_back(); });
}

}  // namespace cardenor
