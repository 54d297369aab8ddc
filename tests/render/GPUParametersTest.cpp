/*
 * Checks the parameter record handed to the shader: its byte layout, its defaults, and how
 * workspace state, camera and pane fill its fields. Each test prepares a workspace, builds a
 * record and compares single components, since several unrelated values share one Float4. Volumes
 * with known spacing make the expected step lengths easy to work out. A record is a snapshot, so
 * it has to be built again after every change to the workspace or the settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "preferences/StationPreferences.h"
#include "render/GPUParameters.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

using test::box;

// The numbers are chosen so that each one can be recognised in the record. With scale 0.5 the 200
// × 100 picture spans 100 by 50, so right becomes (100, 0, 0) and down (0, 0, -50).
Camera camera(Size size = {200, 100})
{
    Camera c;
    c.right = {1, 0, 0};
    c.down = {0, 0, -1};
    c.normal = {0, 1, 0};
    c.center = {1, 2, 3};
    c.scale = 0.5f;
    c.size = size;
    c.perspective = 700;
    return c;
}

// The three spacings differ, so a step length taken from the wrong axis shows. The smallest is the
// one passed in.
std::shared_ptr<Volume> spaced(const char* modality, float spacing)
{
    test::BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.spacing = {spacing, spacing * 2, spacing * 3};
    return box(recipe);
}

// The shader reads fields by byte position, so adding, resizing or moving one here needs the same
// change there. curveHigh is the last: 432 + 16 bytes = 448.
TEST(GPUParameters, LayoutIsTheShaderBlock)
{
    EXPECT_EQ(sizeof(GPUParameters), 448u);
    EXPECT_EQ(offsetof(GPUParameters, display), 192u);
    EXPECT_EQ(offsetof(GPUParameters, optics), 400u);
    EXPECT_EQ(offsetof(GPUParameters, curveHigh), 432u);

    GPUParameters a, b;
    EXPECT_EQ(a, b);
    b.lumen.w = -0.0f;
    EXPECT_EQ(a, b);  // as floats, not bytes
    // As with any float comparison, a record holding a NaN is not even equal to itself.
    b.curveHigh.w = NAN;
    EXPECT_NE(b, b);
}

TEST(GPUParameters, EmptyWorkspace)
{
    Workspace w;
    const GPUParameters p(w, camera(), Pane::axial);
    EXPECT_EQ(p.anatomy, Float4x4::identity());
    EXPECT_EQ(p.activity, Float4x4::identity());
    EXPECT_EQ(p.center, (Float4{1, 2, 3, 1}));
    EXPECT_EQ(p.right, (Float4{100, 0, 0, 0}));
    EXPECT_EQ(p.down, (Float4{0, 0, -50, 0}));
    EXPECT_EQ(p.ray, (Float4{0, 1, 0, 0}));
    EXPECT_EQ(p.flags.x, 0);
    EXPECT_EQ(p.flags.y, 0);
    EXPECT_EQ(p.flags.z, 0);
    // Without volumes there is no spacing to halve, so both step lengths fall back to 0.5.
    EXPECT_EQ(p.slab.y, 0.5f);
    EXPECT_EQ(p.blend.z, 0.5f);
    EXPECT_EQ(p.blend.w, 0);
    EXPECT_EQ(p.optics, (Float4{0, 1, 0, 0}));
    // Window width and level come first, then the lower and upper end of the emission range.
    EXPECT_EQ(p.display, (Float4{400, 40, 0, 10}));
    EXPECT_EQ(p.hardwareColor, (Float4{0.74f, 0.85f, 0.98f, 1.0f}));
    EXPECT_EQ(p.featureOffset, Float4{});
    EXPECT_EQ(p.featureScale, Float4{});
}

TEST(GPUParameters, RolesChooseVolumesAndBlend)
{
    Workspace w;
    const auto ct = spaced("CT", 2);
    const auto pet = spaced("PT", 4);
    w.anatomy.set(ct);
    w.nuclear.set(pet);
    w.windowing().alpha.set(0.3f);

    // Both matrices are filled whatever the pane shows. Only the flags tell which volume is
    // visible.
    const GPUParameters anatomy(w, camera(), Pane::anatomy);
    EXPECT_EQ(anatomy.anatomy, ct->worldToTexture());
    EXPECT_EQ(anatomy.activity, pet->worldToTexture());
    EXPECT_EQ((Float2{anatomy.flags.x, anatomy.flags.y}), (Float2{1, 0}));
    EXPECT_EQ(anatomy.blend.x, 0);
    EXPECT_EQ(anatomy.slab.y, 1);   // half the anatomy's smallest spacing
    EXPECT_EQ(anatomy.blend.z, 2);  // half the emission's

    const GPUParameters emission(w, camera(), Pane::emission);
    EXPECT_EQ((Float2{emission.flags.x, emission.flags.y}), (Float2{0, 1}));
    EXPECT_EQ(emission.blend.x, 1);

    const GPUParameters fused(w, camera(), Pane::fused);
    EXPECT_EQ((Float2{fused.flags.x, fused.flags.y}), (Float2{1, 1}));
    // The workspace's alpha counts only where both volumes are shown. The single-volume panes
    // above have a fixed blend of 0 or 1 in spite of the 0.3.
    EXPECT_EQ(fused.blend.x, 0.3f);
    EXPECT_EQ(fused.flags.z, 0);
    EXPECT_EQ(GPUParameters(w, camera(), Pane::mip).flags.z, 1);

    w.palettes.modify([](PanePalettes& p) { p.overrides[Pane::emission] = Palette::inverse; });
    const GPUParameters inverse(w, camera(), Pane::emission);
    // The override belongs to the emission pane, and flags.w is the row of its palette in the
    // colour table.
    EXPECT_EQ(inverse.flags.w, 1);
    EXPECT_EQ(inverse.slab.z, 1);
}

TEST(GPUParameters, VRTView)
{
    Workspace w;
    const auto ct = spaced("CT", 2);
    w.anatomy.set(ct);
    w.nuclear.set(spaced("PT", 4));
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::uptakeWindow);
    w.vrt().vrtLook.modify([](VRTLook& look) {
        look.tissueOpacity = 1.5f;
        look.depthShading = 0.25f;
        look.curve = std::vector<float>{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    });
    w.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.lower = {0.5f, 0, 0}; });  // not enabled: still clips

    const GPUParameters bone(w, camera(), Pane::fused);
    EXPECT_EQ(bone.flags.z, 9);
    EXPECT_EQ(bone.vrt.w, 18);  // the hotspot radius of the uptake look
    // The components come from three places: the camera's perspective, the look's opacity and
    // depth shading, and the kind of curve, here 1 for eight opacity values.
    EXPECT_EQ(bone.optics, (Float4{700, 1.5f, 0.25f, 1}));
    EXPECT_EQ(bone.curveLow, (Float4{0, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(bone.curveHigh, (Float4{0.4f, 0.5f, 0.6f, 0.7f}));
    const WidthLevel tissueWindow = window(Tissue::uptakeWindow, *ct);
    EXPECT_EQ(bone.materials, (Float4{tissueWindow.width, tissueWindow.level, 0, 0}));
    const VRTBounds bounds = *w.vrt().vrtBounds();
    // Crop values are fractions of the volume's bounds, not positions. With x running from -50 to
    // 50, a lower crop of 0.5 would clip at 0.
    EXPECT_EQ(bone.clipLower, (Float4{bounds.min.x + (bounds.max.x - bounds.min.x) * 0.5f, bounds.min.y,
                                      bounds.min.z, 1}));
    EXPECT_EQ(bone.clipUpper, (Float4{bounds.max.x, bounds.max.y, bounds.max.z, 0}));
    EXPECT_EQ(bone.rendering.y, 0);  // the zero veil is on by default

    // The emission pane of a VRT view follows the projection rules; the
    // look's optics and crop still apply, its materials do not.
    const GPUParameters emission(w, camera(), Pane::emission);
    EXPECT_EQ(emission.flags.z, 1);
    EXPECT_EQ(emission.vrt.w, 0);
    EXPECT_EQ(emission.materials, Float4{});
    EXPECT_EQ(emission.optics, bone.optics);
    EXPECT_EQ(emission.clipLower, bone.clipLower);

    // A curve of seven values is no curve.
    w.vrt().vrtLook.modify([](VRTLook& look) { look.curve = std::vector<float>(7, 0.5f); });
    const GPUParameters seven(w, camera(), Pane::fused);
    // The curve fills two Float4 fields, so it needs exactly eight values. A shorter one is
    // dropped as a whole, and curveLow stays zero too.
    EXPECT_EQ(seven.optics.w, 0);
    EXPECT_EQ(seven.curveLow, Float4{});
}

TEST(GPUParameters, HUColorCurveModes)
{
    const auto layer = HUColorCurve::Layer::fromPoints(QStringLiteral("soft"), QStringLiteral("Soft"),
                                                       {{-200, 0.0f}, {100, 0.5f}, {800, 1.0f}}, {1, 0.5f, 0.3f});
    // Two forms of the same layer: this one has neither window nor basis, the next has both.
    const HUColorCurve plain = *HUColorCurve::make({layer});
    const HUColorCurve native =
        *HUColorCurve::make({layer}, WidthLevel{1300, 850}, HUColorCurve::Basis::make(2, {layer}));

    Workspace w;
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::bone);
    w.anatomy.set(spaced("CT", 1));
    w.vrt().vrtLook.modify([&](VRTLook& look) { look.colorCurve = plain; });
    // optics.w tells the kinds of curve apart: 0 is none, 1 the opacity values, 2 a colour curve
    // and 4 a colour curve with a basis.
    EXPECT_EQ(GPUParameters(w, camera(), Pane::fused).optics.w, 2);

    w.vrt().vrtLook.modify([&](VRTLook& look) { look.colorCurve = native; });
    const GPUParameters withBasis(w, camera(), Pane::fused);
    EXPECT_EQ(withBasis.optics.w, 4);
    // The curve brings its own window, which takes the place of the pane's in the record.
    EXPECT_EQ((Float2{withBasis.display.x, withBasis.display.y}), (Float2{1300, 850}));

    // On MR the colour curve is ignored.
    w.anatomy.set(spaced("MR", 1));
    w.vrt().tissue.set(Tissue::mra);
    // The look still holds the colour curve set above, so the 0 comes from the modality and not
    // from an empty look.
    const GPUParameters mr(w, camera(), Pane::fused);
    EXPECT_EQ(mr.optics.w, 0);
    EXPECT_EQ(mr.materials.z, 1);
}

TEST(GPUParameters, LumenReachAndSettings)
{
    // Declared before the workspace that reads from it, so that it is destroyed after it.
    test::SettingsStore store;
    Workspace w(store.source());
    w.anatomy.set(spaced("CT", 2));
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::airway);
    w.vrt().vrtLumenOrigin.set(Float3{4, 5, 6});
    w.zoom.modify([&](PaneMap<float>& zoom) { zoom[w.syncedPlane(Pane::fused)] = 0.1f; });
    // Zoom is stored under the synced plane, not under the pane itself. The reach is 1.35 divided
    // by the zoom, which counts as at least 0.2: at 0.1 the result is 6.75, not 13.5. With no zoom
    // stored it counts as 1.
    EXPECT_EQ(GPUParameters(w, camera(), Pane::fused).lumen, (Float4{4, 5, 6, 1.35f / 0.2f}));
    w.zoom.modify([&](PaneMap<float>& zoom) { zoom.clear(); });
    EXPECT_EQ(GPUParameters(w, camera(), Pane::fused).lumen.w, 1.35f);

    // The settings are read afresh for every record.
    store.change([](StationConfiguration& s) {
        s.quality = QStringLiteral("Ultra-High Precision");
        s.zeroVeil = false;
    });
    const GPUParameters projection(w, camera(), Pane::fused);
    EXPECT_EQ(projection.rendering, (Float4{0, 1, 1, 0}));
    EXPECT_EQ(projection.slab.y, 0.5f);  // a quarter of the smallest spacing
    // No emission is loaded, so this is the fallback step of 0.5, halved by the higher quality.
    EXPECT_EQ(projection.blend.z, 0.25f);

    w.isVRT.set(false);
    const GPUParameters slice(w, camera(), Pane::axial);
    // The settings are unchanged, but a slice takes neither the quality nor the veil setting, and
    // its step is back to half the spacing: 2 / 2 = 1.
    EXPECT_EQ(slice.rendering, Float4{});
    EXPECT_EQ(slice.slab.y, 1);
}

}  // namespace
}  // namespace cardenor
