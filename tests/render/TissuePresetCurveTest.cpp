/*
 * Tests the conversion of tissue presets into editable HU colour curves, and the cached curve that
 * a workspace hands out for its current preset. The first tests build curves directly from a
 * render code, a name, two windows and a hardware colour, then read opacities back from the
 * curve's table at chosen HU values. The last goes through a Workspace and compares table
 * addresses, which tell a reused curve from a rebuilt one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ValueCoding.h"
#include "render/RayMath.h"
#include "render/TissuePresetCurve.h"
#include "scene/HUColorCurve.h"
#include "vrt/Tissue.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

// Entry 0 of the table is −1024 HU, so 600 HU reads entry 1624. There is no range check: hu must
// not be below −1024 or past the table's end.
float opacityAt(const HUColorCurve& curve, int hu) { return curve.table()[std::size_t(hu + 1024)].w; }

TEST(TissuePresetCurve, EveryPresetBecomesAValidCurveWithItsBasis)
{
    // Relies on the Tissue values running from 0 to 32 without gaps. The render code is a separate
    // number, which the layer ids and the basis carry.
    for (int k = 0; k < 33; ++k) {
        const auto tissue = Tissue(k);
        const int code = int(renderCode(tissue));
        const WidthLevel window = defaultWindow(tissue);
        const HUColorCurve curve =
            tissuePresetCurve(code, rawValue(tissue), window, window, {0.74f, 0.85f, 0.98f});
        SCOPED_TRACE(rawValue(tissue).toStdString());
        ASSERT_TRUE(curve.nativeWindow());
        EXPECT_EQ(*curve.nativeWindow(), window);
        ASSERT_TRUE(curve.basis());
        EXPECT_EQ(curve.basis()->mode(), code);
        EXPECT_EQ(curve.basis()->layers(), curve.layers());
        EXPECT_EQ(curve.basis()->table().size(), 4096u);
        // Samples 43 entries, from 0 to 4074, instead of comparing all 4096.
        for (std::size_t i = 0; i < 4096; i += 97) EXPECT_EQ(curve.basis()->table()[i], curve.renderTable()[i]);
        EXPECT_FALSE(curve.layers().empty());
        for (std::size_t n = 0; n < curve.layers().size(); ++n) {
            const auto& layer = curve.layers()[n];
            EXPECT_EQ(layer.id, QStringLiteral("material-%1-%2").arg(code).arg(n));
            EXPECT_FALSE(layer.extendEnds);
            ASSERT_GE(layer.stops.size(), 2u);
            // Strictly rising stops leave no two at the same HU, so no segment has zero width.
            for (std::size_t s = 1; s < layer.stops.size(); ++s) EXPECT_LT(layer.stops[s - 1].hu, layer.stops[s].hu);
            // Code 8 yields two layers with names of their own, tested below.
            if (code != 8) {
                EXPECT_EQ(layer.name, rawValue(tissue));
            }
        }
    }
}

TEST(TissuePresetCurve, RadiographAndMinimumIntensityRampOverTheWindow)
{
    // Window (2000, 300): lower edge −700; 0.35 of the width is 700 HU.
    const HUColorCurve radiograph = tissuePresetCurve(32, "Radiograph", {2000, 300}, {2000, 300}, {});
    // Table opacities are stored raised to 1 / 2.2; this undoes it, so the ramp can be checked as
    // linear. At −350 HU the ramp is 350 / 700 = 0.5, stored as about 0.73.
    const auto o = [](const HUColorCurve& c, int hu) { return std::pow(opacityAt(c, hu), 2.2f); };
    EXPECT_EQ(opacityAt(radiograph, -800), 0);
    EXPECT_NEAR(o(radiograph, -350), 0.5f, 0.02f);
    EXPECT_NEAR(o(radiograph, 0), 1, 0.02f);
    EXPECT_NEAR(o(radiograph, 2500), 1, 0.02f);
    const Float4 white = radiograph.table()[std::size_t(500 + 1024)];
    EXPECT_FLOAT_EQ(white.x, 1);
    EXPECT_FLOAT_EQ(white.y, 1);
    EXPECT_FLOAT_EQ(white.z, 1);

    // Minimum intensity: opaque up to 0.65 of the width above the lower
    // edge (600 HU), transparent from the upper edge (1300 HU).
    const HUColorCurve minIP = tissuePresetCurve(34, "MinIP", {2000, 300}, {2000, 300}, {});
    EXPECT_NEAR(o(minIP, -1024), 1, 0.02f);
    EXPECT_NEAR(o(minIP, 500), 1, 0.02f);
    // Midway between 600 and 1300 HU.
    EXPECT_NEAR(o(minIP, 950), 0.5f, 0.02f);
    EXPECT_EQ(opacityAt(minIP, 1400), 0);
}

TEST(TissuePresetCurve, ProsthesisSplitsIntoHardwareAndGhostBone)
{
    const HUColorCurve curve =
        tissuePresetCurve(8, "Prosthesis & Ghost Bone", {2900, 1650}, {2900, 1650}, {0.74f, 0.85f, 0.98f});
    std::vector<QString> names;
    for (const auto& layer : curve.layers()) names.push_back(layer.name);
    EXPECT_EQ(names, (std::vector<QString>{"Ghost Bone", "Prosthesis"}));
    // The hardware colour above 2200 HU, nearly opaque.
    const Float4 hardware = curve.table()[std::size_t(2600 + 1024)];
    EXPECT_NEAR(hardware.x, 0.74f, 1e-4f);
    EXPECT_NEAR(hardware.z, 0.98f, 1e-4f);
    // 1800 HU lies in the gap between the two layers, which must not be bridged by a ramp.
    EXPECT_EQ(opacityAt(curve, 1800), 0);
}

TEST(TissuePresetCurve, LayersFollowTheSampledMaterialsClosely)
{
    // The bone preset: opacity rises from the lower window edge (200 HU).
    const HUColorCurve bone = tissuePresetCurve(2, "Bone", {1300, 850}, {1300, 850}, {});
    EXPECT_EQ(opacityAt(bone, 100), 0);
    EXPECT_GT(opacityAt(bone, 600), 0.3f);
    // The curve draws what the preset draws within the simplification's tolerance.
    const float density = 0.58f * RayMath::smooth(((600.0f - 850) / 1300 + 0.5f) / 0.56f);
    // Density becomes opacity by exponential absorption, is scaled so that 0.35 counts as opaque,
    // then raised to 1 / 2.2 like the table. The clamp takes hold from a density of about 0.287.
    const float expected = std::pow(std::clamp((1 - std::exp(-1.5f * density)) / 0.35f, 0.0f, 1.0f), 1 / 2.2f);
    EXPECT_NEAR(opacityAt(bone, 600), expected, 0.013f);
}

// The gallery curve of the workspace's preset is built once per preset,
// window, reference window and hardware colour (red, green, blue).
TEST(TissueColorCurve, IsBuiltOnceUntilItsInputsChange)
{
    Workspace w;
    w.vrt().tissue.set(Tissue::metal);
    const HUColorCurve first = tissueColorCurve(w, {900, 2650});
    const HUColorCurve second = tissueColorCurve(w, {900, 2650});
    // The curves are separate objects, so equal addresses mean that both refer to one table.
    EXPECT_EQ(&first.table(), &second.table());  // the cached one, shared

    w.vrt().hardwareColor.modify([](Float4& colour) { colour.w = 0.5f; });
    // Only red, green and blue count as inputs; a change of alpha must not cause a rebuild.
    EXPECT_EQ(&tissueColorCurve(w, {900, 2650}).table(), &first.table());
    w.vrt().hardwareColor.modify([](Float4& colour) { colour.x = 0.2f; });
    const HUColorCurve red = tissueColorCurve(w, {900, 2650});
    // `first` still holds its table, so a rebuilt one cannot reuse that address.
    EXPECT_NE(&red.table(), &first.table());
    EXPECT_NE(&tissueColorCurve(w, {901, 2650}).table(), &red.table());
    // NaN never equals itself, so such a window misses the cache each time. Both temporaries live
    // to the end of the statement, which keeps their addresses distinct.
    EXPECT_NE(&tissueColorCurve(w, {NAN, 2650}).table(), &tissueColorCurve(w, {NAN, 2650}).table());

    // The anatomy pane's window by default.
    w.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true, 900, 2650);
    // Compares the curves by value, so this holds whether or not the table is shared.
    EXPECT_EQ(tissueColorCurve(w), tissueColorCurve(w, {900, 2650}));
}

}  // namespace
}  // namespace cardenor
