/*
 * Reads one pane's state from the workspace and packs it into a request for the CPU ray caster,
 * and keeps the cache of feature fields that such requests name. makeCPUProjectionRequest fills a
 * GPUParameters record, adjusts it for the pending cut, then derives both the comparable identity
 * and the ray scene from it. A feature field is not computed on the way: the request carries a
 * key, which CPUFieldCache::field later turns into a grid under its lock.
 */
#include "render/CPUProjectionRequest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/VolumeRayFields.h"
#include "scene/Camera.h"
#include "scene/Palette.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "vrt/VRTMask.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

namespace {

constexpr std::int64_t uptakeMode = 9;
constexpr std::int64_t marrowMode = 11;
constexpr std::int64_t lesionMode = 31;

Float3 xyz(Float4 v) { return {v.x, v.y, v.z}; }

// The whole pixels of a camera side, at least 1. A side that is no finite
// number gives 1 rather than an undefined conversion.
std::int64_t pixels(double side)
{
    // The negated test catches NaN, which fails the comparison, along with zero and negative
    // sides. 511.9 passes and is truncated to 511; from 2147483647 up, infinity included, the
    // result is held at that number.
    if (!(side >= 1)) return 1;
    return side >= double(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
                                                                     : std::int64_t(side);
}

// The table's colours as red, green and blue, or a grey ramp when the table data is absent or the
// index out of range. `inverse` turns the ramp around but has no effect on a table that was read.
std::array<std::array<std::uint8_t, 3>, 256> paletteEntries(int table, bool inverse)
{
    std::array<std::array<std::uint8_t, 3>, 256> entries{};
    const std::optional<QByteArray>& data = paletteTableData();
    if (data && table >= 0 && table < paletteCount) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->constData()) + table * paletteTableByteCount;
        for (std::size_t k = 0; k < 256; ++k) entries[k] = {bytes[4 * k], bytes[4 * k + 1], bytes[4 * k + 2]};
        return entries;
    }
    for (std::size_t k = 0; k < 256; ++k) {
        const auto g = std::uint8_t(inverse ? 255 - k : k);
        entries[k] = {g, g, g};
    }
    return entries;
}

}  // namespace

std::vector<VRTMask> activeVRTMasks(const Workspace& model)
{
    std::vector<VRTMask> masks;
    if (!model.isVRT()) return masks;
    const WorkspaceSculpting& sculpt = model.vrt().sculpt();
    if (sculpt.suppressTable() && sculpt.tableMask()) masks.push_back(*sculpt.tableMask());
    for (const VRTMask& cut : sculpt.sculptCuts()) masks.push_back(cut);
    if (sculpt.pendingCut() && sculpt.cutPreview() != VRTCutPreview::original)
        masks.push_back(sculpt.pendingCut()->mask);
    return masks;
}

std::vector<VRTMask> paneVRTMasks(const Workspace& model, const GPUParameters& params, bool leavePendingOut)
{
    std::vector<VRTMask> masks;
    // Modes 0 and 1 are slices and plain projections. The emission pane of a VRT view has one of
    // these too, so it takes no cuts.
    if (params.flags.z < 2) return masks;
    const std::optional<VRTCutSelection>& pending = model.vrt().sculpt().pendingCut();
    // activeVRTMasks returns a fresh vector, so moving masks out of it leaves the sculpting state
    // as it was. The pending cut is recognised by its id.
    for (VRTMask& mask : activeVRTMasks(model))
        if (!leavePendingOut || !pending || mask.id != pending->mask.id) masks.push_back(std::move(mask));
    return masks;
}

std::optional<HUColorCurve> paneColorCurve(const Workspace& model, const GPUParameters& params)
{
    return params.optics.w >= 2 ? model.vrt().vrtLook().colorCurve : std::nullopt;
}

CPUProjectionRequest makeCPUProjectionRequest(const Workspace& model, Pane pane, const Camera& camera,
                                              bool showsPendingCut)
{
    GPUParameters p(model, camera, pane);

    const std::vector<VRTMask> masks = paneVRTMasks(model, p, !showsPendingCut);
    // Clears the highlight flag along with the mask. This must come before the record is copied,
    // so that the identity and scene.previewCut agree.
    if (!showsPendingCut) p.vrt.z = 0;

    const auto mode = std::int64_t(p.flags.z);
    std::shared_ptr<const LesionMask> lesion = mode == lesionMode ? model.vrt().vrtLesion() : nullptr;
    const Workspace::VolumePtr anatomy = p.flags.x > 0 ? model.displayedAnatomy() : nullptr;
    // A hotspot radius in vrt.w needs the emission volume even in a pane whose emission flag is
    // off; the fusion weight below is then 0.
    const Workspace::VolumePtr emission = p.flags.y > 0 || p.vrt.w > 0 ? model.nuclear() : nullptr;
    std::optional<HUColorCurve> colorCurve = paneColorCurve(model, p);

    CPUProjectionRequest request;
    CPUProjectionRequest::Identity& identity = request.identity;
    identity.params = p;
    // A window the picture does not use is no part of it: a CT window change
    // leaves an emission-only projection as it is.
    if (mode < 2 && !anatomy) identity.params.display.x = identity.params.display.y = 0;
    if (mode < 2 && !emission) identity.params.display.z = identity.params.display.w = 0;
    identity.width = pixels(camera.size.width);
    identity.height = pixels(camera.size.height);
    if (anatomy) identity.anatomy = anatomy->id();
    if (emission) identity.emission = emission->id();
    identity.colorCurve = colorCurve;
    for (const VRTMask& mask : masks) identity.masks.push_back(mask.id);
    identity.lesion = lesion;
    if (model.isProjection(pane) && model.cine().isPlaying(pane)) request.turn = model.cine().projectionAngle(pane);

    // The uptake field depends on the lower emission bound, so a new cutoff makes a new key. The
    // marrow key holds a fixed 0 and stays the same while windows change. Without the volume no
    // field is asked for.
    if (mode == uptakeMode && emission)
        request.field = CPUFieldKey{emission->id(), uptakeMode, p.display.z};
    else if (mode == marrowMode && anatomy)
        request.field = CPUFieldKey{anatomy->id(), marrowMode, 0};

    RayScene& scene = request.scene;
    if (anatomy) scene.anatomy = RayVolume::of(anatomy);
    if (emission) scene.emission = RayVolume::of(emission, false);
    scene.center = xyz(p.center);
    scene.right = xyz(p.right);
    scene.down = xyz(p.down);
    scene.direction = xyz(p.ray);
    scene.window = p.display;
    scene.reference = p.materials;
    scene.mode = mode;
    scene.palette = paletteEntries(int(p.flags.w), p.slab.z > 0);
    scene.inverted = p.blend.y > 0;
    scene.inverseBackground = p.slab.z > 0;
    scene.adcColor = p.rendering.x > 0;
    scene.slabMode = std::int64_t(p.slab.w);
    scene.highPrecision = p.rendering.z > 0;
    scene.fusion = p.flags.y > 0 ? p.blend.x : 0;
    scene.step = p.slab.y;
    scene.emissionStep = p.blend.z;
    scene.eyeDistance = p.optics.x;
    if (p.clipLower.w > 0) scene.clipping = RayClip{xyz(p.clipLower), xyz(p.clipUpper)};
    scene.opacity = p.optics.y;
    scene.depth = p.optics.z;
    if (p.optics.w > 0) scene.curve = model.vrt().vrtLook().curve;
    scene.hardware = xyz(p.hardwareColor);
    scene.boneOpacity = p.vrt.x;
    scene.hotspotRadius = p.vrt.w;
    scene.lumen = p.lumen;
    for (const VRTMask& mask : masks) scene.masks.push_back(RayMask::of(mask));
    scene.previewCut = p.vrt.z > 0;
    if (lesion) scene.contour = RayContour({lesion->cells.begin(), lesion->cells.end()});
    scene.colorCurve = std::move(colorCurve);
    // rendering.y is 1 only in a VRT view with the zero veil setting off, so slices and plain
    // projections get the strict cutoff.
    scene.strictCutoff = p.rendering.y == 0;
    return request;
}

CPUFieldCache& CPUFieldCache::shared()
{
    // Never destroyed: renders still running at exit may use it.
    static CPUFieldCache* cache = new CPUFieldCache;
    return *cache;
}

RayGrid CPUFieldCache::field(const CPUFieldKey& key, const RayVolume& volume, const RayCancellation& token)
{
    // Held while computing: a second caller of the same key then finds it.
    const std::lock_guard guard(lock_);
    // Tested once the lock is held, so a caller cancelled while it waited for another computation
    // stops here.
    token.throwIfCancelled();
    // A hit does not move its entry, so age counts from insertion and not from the last use.
    for (const auto& [storedKey, grid] : stored_)
        if (storedKey == key) return grid;
    RayGrid grid = key.mode == uptakeMode ? VolumeRayFields::uptakeField(volume, key.cutoff, token)
                                          : VolumeRayFields::marrowField(volume, token);
    // Evicts after the new field exists, so a computation that throws costs no entry. With A, B
    // and C held, adding D leaves B, C and D.
    if (stored_.size() >= capacity) stored_.erase(stored_.begin());
    stored_.emplace_back(key, grid);
    return grid;
}

std::vector<CPUFieldKey> CPUFieldCache::keys() const
{
    const std::lock_guard guard(lock_);
    std::vector<CPUFieldKey> result;
    for (const auto& entry : stored_) result.push_back(entry.first);
    return result;
}

}  // namespace cardenor
