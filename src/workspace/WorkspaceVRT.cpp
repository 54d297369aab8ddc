// The operations that change the look of the VRT panes (the tissue preset,
// custom presets, colour curves, the snap of the camera to a face) and the
// sculpt mode with its cuts.

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "workspace/WorkspaceVRT.h"

#include "volume/Volume.h"
#include "vrt/VRTMaskGeometry.h"
#include "workspace/Workspace.h"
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

void chooseTissue(Workspace& m, Tissue chosen)
{
    if (chosen != m.tissue()) {
        m.tissue.set(chosen);  // its observer runs tissueDidChange
        return;
    }
    clearLookOverrides(m);
    m.windowCurveAnchor.reset();
    const WidthLevel w = presetWindow(chosen, m.anatomy());
    m.applyVRTWindow(w.width, w.level, std::nullopt);
}

void applyCustomTransfer(Workspace& m, const CustomVRTTransfer& custom)
{
    const std::optional<Tissue> base = fromRawValue<Tissue>(custom.base);
    if (!base || !m.anatomy() || !accepts(*base, m.anatomy()->modality())) return;
    if (custom.curve.size() != vrtCurveAnchorsHU.size()) return;
    for (const float value : custom.curve)
        if (!(value >= 0 && value <= 1)) return;
    if (!std::isfinite(custom.opacity) || !std::isfinite(custom.depth)) return;

    m.tissue.set(*base);
    m.vrtLook.modify([&](VRTLook& look) { look.curve = custom.curve; });
    m.vrtLook.modify([&](VRTLook& look) { look.colorCurve = custom.colorCurve; });
    m.vrtLook.modify([](VRTLook& look) { look.filterID.reset(); });
    m.vrtLook.modify([&](VRTLook& look) { look.tissueOpacity = std::clamp(custom.opacity, 0.0f, 2.0f); });
    m.vrtLook.modify([&](VRTLook& look) { look.depthShading = std::clamp(custom.depth, 0.0f, 1.0f); });

    std::optional<WidthLevel> chosen;
    if (custom.colorCurve) chosen = custom.colorCurve->filterWindow();
    if (!chosen) chosen = custom.window;
    if (chosen && std::isfinite(chosen->width) && std::isfinite(chosen->level))
        m.applyVRTWindow(chosen->width, chosen->level, std::nullopt);
}

void applyColorCurve(Workspace& m, const std::optional<HUColorCurve>& curve, const std::optional<QString>& filterID)
{
    if (curve && curve->basis()) {
        for (const Tissue candidate : allCases<Tissue>()) {
            if (int(renderCode(candidate)) != curve->basis()->mode()) continue;
            if (candidate != m.tissue()) m.tissue.set(candidate);
            break;
        }
    }
    const std::optional<HUColorCurve> previous = m.vrtLook().colorCurve;
    // A curve that is only its base curve counts as no colour curve.
    std::optional<HUColorCurve> stored = curve;
    if (curve && !curve->basis() && curve->nativeWindow() && curve->filterLayers().empty()) stored.reset();

    VRTLook look = m.vrtLook();
    look.curve.reset();
    look.filterID = filterID;
    look.colorCurve = stored;
    m.windowCurveAnchor.reset();
    m.vrtLook.set(std::move(look));

    // The curve's own window: it is not re-mapped here.
    std::optional<WidthLevel> w;
    if (stored) w = stored->filterWindow();
    if (!w && curve) w = curve->nativeWindow();
    if (!w && previous) w = previous->nativeWindow();
    if (!w) {
        if (curve) return;
        w = presetWindow(m.tissue(), m.anatomy());
    }
    m.storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true, w->width, w->level);
}

void snapVRT(Workspace& m, VRTFace face, Pane pane)
{
    if (!m.isVRT()) return;
    m.setPlaying(false, pane);
    const Quaternion from = m.rotation(pane);
    if (m.vrtSnap) m.vrtSnap->cancel();
    m.setProjectionAngle(0, pane);
    m.vrtOrientation.set(from);
    const CancellationToken token;
    m.vrtSnap = token;
    snapStep(&m, token, from, orientation(face), 1);
}

// ---- Sculpting ------------------------------------------------------------------

void finishSculptOutline(Workspace& m, const Camera& camera)
{
    if (!m.isVRT() || !m.sculpting() || !m.sculptDraft() || !m.anatomy()) return;
    m.pendingCut.set(makeCutSelection(m.sculptDraft()->points, camera, *m.anatomy()));
    m.cutPreview.set(VRTCutPreview::highlight);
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

void restoreSculptedVolume(Workspace& m)
{
    if (m.isVRT()) {
        m.sculptDraft.set(std::nullopt);
        m.pendingCut.set(std::nullopt);
        m.cutPreview.set(VRTCutPreview::highlight);
        m.sculpting.set(false);
    }
    m.sculptCuts.set({});
    m.suppressTable.set(false);
}

void undoCut(Workspace& m)
{
    m.setSculpting(false);
    if (!m.sculptCuts().empty()) m.sculptCuts.modify([](std::vector<VRTMask>& cuts) { cuts.pop_back(); });
}

}  // namespace cardenor
