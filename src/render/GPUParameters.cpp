/*
 * Collects what a pane's picture depends on into one flat record of floats, read from the
 * workspace, its settings and the camera. The constructor first fills the lanes that slices,
 * projections and looks share, returns early unless a VRT view is open, and then adds the crop and
 * the transfer curve. Later steps build on earlier ones: the render mode steers several lanes, and
 * a colour curve may overwrite the window that displayOf supplied. operator== tells whether two
 * records match.
 */
#include "render/GPUParameters.h"

#include <algorithm>
#include <cstring>

#include "scene/Camera.h"
#include "scene/Palette.h"
#include "scene/PaneIntensity.h"
#include "scene/SlabSettings.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr float flag(bool on) { return on ? 1.0f : 0.0f; }

Float4 point(Float3 p, float w) { return {p.x, p.y, p.z, w}; }

}  // namespace

// Only the emission bounds are converted: a lower bound of 5 at factor 0.5 becomes 10 stored
// units. Without an emission volume the factor is 1.
Float4 GPUParameters::displayOf(const Volume* emission, const PaneIntensity& intensity, const QString& normalization)
{
    // The model keeps the emission range in display units (SUV); the
    // textures hold stored units.
    const float scale = emission ? emission->suvDisplay(normalization).factor : 1.0f;
    const WidthLevel window = intensity.windowWidthLevel();
    return {window.width, window.level, intensity.emissionLowerBound() / scale,
            intensity.emissionUpperBound() / scale};
}

GPUParameters::GPUParameters(const Workspace& model, const Camera& camera, Pane pane)
{
    // Shared, not copied: this runs on every frame.
    const std::shared_ptr<const StationConfiguration> held = model.settings.current();
    // `held` keeps the configuration alive for this reference, so it must stay in scope to the
    // end.
    const StationConfiguration& configuration = *held;
    const Volume* anatomyVolume = model.anatomy().get();
    const Volume* emissionVolume = model.nuclear().get();
    const Pane paneRole = model.role(pane);
    const PaneIntensity intensity = model.windowing().intensity(pane);
    const auto slabEntry = model.slabs().find(pane);
    const SlabSettings slabSettings = slabEntry != model.slabs().end() ? slabEntry->second : SlabSettings();
    const bool vrtView = model.isVRT();
    // The emission pane of a VRT view is not drawn as a look; its render mode below is 0 or 1.
    const bool vrtPane = vrtView && pane != Pane::emission;
    const bool projection = model.isProjection(pane);
    const Tissue tissue = model.vrt().tissue();

    anatomy = anatomyVolume ? anatomyVolume->worldToTexture() : Float4x4::identity();
    activity = emissionVolume ? emissionVolume->worldToTexture() : Float4x4::identity();

    const float width = float(camera.size.width);
    const float height = float(camera.size.height);
    center = point(camera.center, 1);
    // Scaled to span the whole picture: 512 pixels at scale 0.5 multiply the camera vector by 256.
    right = point(camera.right * (width * camera.scale), 0);
    down = point(camera.down * (height * camera.scale), 0);
    ray = point(camera.normal, 0);

    display = displayOf(emissionVolume, intensity, configuration.normalization);

    const float renderMode = vrtPane ? renderCode(tissue) : flag(projection);
    flags = {flag(anatomyVolume && paneRole != Pane::emission), flag(emissionVolume && paneRole != Pane::anatomy),
             renderMode, float(tableIndex(model.palette(pane)))};

    const Workspace::VolumePtr primary = model.primaryVolume();
    // Half the smallest voxel spacing, halved again for projections in the highest quality:
    // spacing 2 gives a step of 1, then 0.5.
    float anatomyStep = primary ? primary->minimumSpacing() * 0.5f : 0.5f;
    float emissionStep = emissionVolume ? emissionVolume->minimumSpacing() * 0.5f : 0.5f;
    const bool highPrecision = projection && configuration.quality == u"Ultra-High Precision";
    if (highPrecision) {
        anatomyStep *= 0.5f;
        emissionStep *= 0.5f;
    }
    slab = {slabSettings.thickness, anatomyStep, flag(model.windowing().usesInversePalette(pane)), shaderCode(slabSettings.mode)};

    float weight = model.windowing().effectiveAlpha();
    // The pane's role overrides the chosen weight: full for MIP and emission, 0 for anatomy.
    if (paneRole == Pane::mip || paneRole == Pane::emission) weight = 1;
    if (paneRole == Pane::anatomy) weight = 0;
    blend = {weight, flag(anatomyVolume && anatomyVolume->inverted()), emissionStep,
             anatomyVolume ? float(anatomyVolume->depths().size()) : 0.0f};

    hardwareColor = model.vrt().hardwareColor();

    const WorkspaceSculpting& sculpt = model.vrt().sculpt();
    const bool highlight = sculpt.pendingCut().has_value() && sculpt.cutPreview() == VRTCutPreview::highlight;
    vrt = {model.vrt().boneOpacity(), 0, flag(highlight),
           emissionVolume && renderMode == renderCode(Tissue::uptakeWindow) ? model.vrt().hotspotRadiusMM() : 0.0f};

    rendering = {flag(anatomyVolume && anatomyVolume->mrSeriesKind() == u"ADC" &&
                      configuration.adcColor == u"Color LUT"),
                 flag(vrtView && !configuration.zeroVeil), flag(highPrecision), 0};

    if (vrtPane) {
        // Without an anatomy volume the preset's own window stands.
        const WidthLevel tissueWindow = anatomyVolume ? window(tissue, *anatomyVolume) : defaultWindow(tissue);
        materials = {tissueWindow.width, tissueWindow.level, flag(anatomyVolume && anatomyVolume->modality() == u"MR"),
                     0};
        if (isEndoluminal(tissue) && model.vrt().vrtLumenOrigin()) {
            const auto zoomEntry = model.zoom().find(model.syncedPlane(pane));
            // The zoom divides 1.35 and is held at 0.2 or more: zoom 2 gives 0.675, and 6.75 is
            // the largest result.
            const float zoom = zoomEntry != model.zoom().end() ? zoomEntry->second : 1.0f;
            lumen = point(*model.vrt().vrtLumenOrigin(), 1.35f / std::max(zoom, 0.2f));
        }
    }

    // Neutral optics: opacity 1, no perspective, depth shading or curve. Lanes assigned further
    // down keep their initial values, so anything slices or plain projections need must be set
    // before this return.
    if (!vrtView) {
        optics = {0, 1, 0, 0};
        return;
    }
    const VRTLook& look = model.vrt().vrtLook();

    const VRTCrop& crop = model.vrt().vrtCrop();
    if (const auto bounds = model.vrt().vrtBounds(); crop.isModified() && bounds) {
        // Crop limits are fractions of the bounds: between 0 and 200, a lower limit of 0.25 cuts
        // at 50. The 1 in clipLower.w signals that a crop applies.
        const Float3 extent = bounds->max - bounds->min;
        clipLower = point(bounds->min + extent * crop.lower, 1);
        clipUpper = point(bounds->min + extent * crop.upper, 0);
    }

    // 0 is no curve, 1 the look's plain curve, 2 a colour curve in the pane's window, 3 one with
    // its own window, 4 one that also has a basis. A colour curve wins over the plain one but
    // needs a CT and a look.
    float curveMode = 0;
    if (look.colorCurve && anatomyVolume && anatomyVolume->modality() == u"CT" && renderMode >= 2) {
        if (const auto& native = look.colorCurve->nativeWindow()) {
            display.x = native->width;
            display.y = native->level;
            curveMode = look.colorCurve->basis() ? 4 : 3;
        } else {
            curveMode = 2;
        }
    } else if (look.curve && look.curve->size() == vrtCurveAnchorsHU.size()) {
        // Indexes 0 to 7 are read, so the size test above relies on vrtCurveAnchorsHU having eight
        // entries.
        const std::vector<float>& values = *look.curve;
        curveMode = 1;
        curveLow = {values[0], values[1], values[2], values[3]};
        curveHigh = {values[4], values[5], values[6], values[7]};
    }
    optics = {camera.perspective, look.tissueOpacity, look.depthShading, curveMode};
}

bool operator==(const GPUParameters& a, const GPUParameters& b)
{
    // Float comparison lane by lane (not bytes): 0 equals −0, NaN nothing.
    static_assert(sizeof(GPUParameters) % sizeof(float) == 0);
    // Treats the record as an array of floats, so its members must stay floats without padding;
    // the assertion checks just the total size.
    constexpr std::size_t count = sizeof(GPUParameters) / sizeof(float);
    float x[count], y[count];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    for (std::size_t i = 0; i < count; ++i)
        if (!(x[i] == y[i])) return false;
    return true;
}

}  // namespace cardenor
