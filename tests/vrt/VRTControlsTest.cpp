/*
 * Checks the functions that decide what the VRT controls show and edit: which blocks appear, how a
 * filter curve is titled, which presets and names are accepted, which curve is edited, and how
 * voxels become a histogram. They take a look, a volume or lists and return plain values, so no
 * widget or workspace is needed. Small helpers build the inputs. Several tests change one look
 * step by step, so each check depends on the assignments before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/VRTPhantoms.h"
#include "vrt/Tissue.h"
#include "vrt/VRTControls.h"

using namespace cardenor;

namespace {

// The callers vary the modality alone, so a few voxels of 0 are enough.
std::shared_ptr<Volume> volumeOf(const QString& modality)
{
    return test::fieldVolume(modality, {4, 4, 2}, {1, 1, 1}, [](Float3) { return 0.0f; });
}

// The result of baseCurve is dereferenced unchecked, so the opacity must be one it accepts; the
// calls here stay between 0.1 and 1. Different opacities give unequal curves, which is how the
// tests tell one curve from another.
HUColorCurve baseOf(float opacity)
{
    return *HUColorCurve::baseCurve({{-1024, {1, 1, 1, 0}}, {3071, {1, 1, 1, opacity}}});
}

// The base is stored as the tissue's raw string, not as the enum, so a preset can also hold a base
// that names no tissue.
CustomVRTTransfer preset(const QString& name, Tissue base)
{
    CustomVRTTransfer p;
    p.name = name;
    p.base = rawValue(base);
    return p;
}

}  // namespace

TEST(VRTControls, CTBlockAndResetCropFollowTheirRules)
{
    // The temporary shared_ptr lives until the end of the full expression, so the raw pointer is
    // valid during the call but must not be kept.
    EXPECT_TRUE(showsCTBlock(volumeOf(QStringLiteral("CT")).get()));
    EXPECT_FALSE(showsCTBlock(volumeOf(QStringLiteral("ct")).get()));  // the comparison is exact
    EXPECT_FALSE(showsCTBlock(volumeOf(QStringLiteral("MR")).get()));
    EXPECT_FALSE(showsCTBlock(nullptr));

    VRTCrop crop;
    EXPECT_FALSE(showsResetCrop(crop));
    crop.setFace(VRTFace::superior, 0.5f);
    EXPECT_TRUE(showsResetCrop(crop));  // off, but the box was moved
    EXPECT_TRUE(showsResetCrop(VRTCrop{.enabled = true}));
}

TEST(VRTControls, FilterTitleNamesTheCurveAndMarksAnEdit)
{
    const VRTFilterCurve& builtIn = VRTFilterCurve::builtIn().front();
    const VRTFilterCurve saved{QStringLiteral("5E8C1D2A-0000-4000-8000-000000000001"), QStringLiteral("My Curve"),
                               baseOf(0.5f)};
    VRTLook look;
    EXPECT_EQ(filterCurveTitle(look, {saved}), QStringLiteral("Material Default"));
    // Eight values without a filter id: there is a curve but nothing to name it after.
    look.curve = std::vector<float>(8, 0.5f);
    EXPECT_EQ(filterCurveTitle(look, {saved}), QStringLiteral("Edited Curve"));

    // Starting afresh drops the eight values, so the next titles rest on the filter id and the
    // colour curve.
    look = {};
    look.filterID = builtIn.id;
    look.colorCurve = builtIn.curve;
    EXPECT_EQ(filterCurveTitle(look, {saved}), builtIn.name);
    look.colorCurve = baseOf(0.25f);  // one edit in the graph
    EXPECT_EQ(filterCurveTitle(look, {saved}), builtIn.name + QStringLiteral(" \u2022"));

    // The id is looked up in the list passed in. The same look is therefore "My Curve" while the
    // list holds the entry and "Edited Curve" once it doesn't.
    look.filterID = saved.id;
    look.colorCurve = saved.curve;
    EXPECT_EQ(filterCurveTitle(look, {saved}), QStringLiteral("My Curve"));
    EXPECT_TRUE(namedSavedCurve(look, {saved}));
    EXPECT_EQ(filterCurveTitle(look, {}), QStringLiteral("Edited Curve"));  // deleted meanwhile
    EXPECT_FALSE(namedSavedCurve(look, {}));
    // The colour curve still equals the saved one here, so a matching curve without the matching
    // id is not enough.
    look.filterID = builtIn.id;
    EXPECT_FALSE(namedSavedCurve(look, {saved}));  // a built-in is not a saved curve
}

TEST(VRTControls, OnlyPresetsThatTakeTheAnatomyAreOffered)
{
    CustomVRTTransfer unknown = preset(QStringLiteral("Old"), Tissue::bone);
    // Overwrites the valid base with a string that is no tissue; this preset must drop out for CT
    // and MR alike.
    unknown.base = QStringLiteral("Nonsense");
    const std::vector<CustomVRTTransfer> presets = {preset(QStringLiteral("Bones"), Tissue::bone),
                                                    preset(QStringLiteral("Vessels"), Tissue::mra),
                                                    preset(QStringLiteral("Deep"), Tissue::minIP), unknown};
    const auto names = [](const std::vector<CustomVRTTransfer>& list) {
        QStringList result;
        for (const CustomVRTTransfer& p : list) result << p.name;
        return result.join(QLatin1Char(','));
    };
    // Joining the names checks the order as well: the list is filtered, not sorted. The minIP
    // preset takes either modality and so appears in both results.
    EXPECT_EQ(names(applicablePresets(presets, volumeOf(QStringLiteral("CT")).get())), QStringLiteral("Bones,Deep"));
    EXPECT_EQ(names(applicablePresets(presets, volumeOf(QStringLiteral("MR")).get())), QStringLiteral("Vessels,Deep"));
    EXPECT_TRUE(applicablePresets(presets, nullptr).empty());
}

TEST(VRTControls, PercentagesAndNameRules)
{
    EXPECT_EQ(percentText(2.0), QStringLiteral("200%"));
    EXPECT_EQ(percentText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(percentText(0.52), QStringLiteral("52%"));

    // The saved list is empty, so this refusal comes from a name outside that list.
    EXPECT_EQ(curveNameRefusal(QStringLiteral("bone + soft tissue"), {}), QStringLiteral("Choose a different curve name."));
    const VRTFilterCurve saved{QStringLiteral("A"), QStringLiteral("My Curve"), baseOf(1)};
    // Outer spaces and case are ignored: "  MY CURVE " compares as "my curve".
    EXPECT_EQ(curveNameRefusal(QStringLiteral("  MY CURVE "), {saved}), QStringLiteral("Choose a different curve name."));
    EXPECT_FALSE(curveNameRefusal(QStringLiteral("My Other Curve"), {saved}));

    const std::vector<CustomVRTTransfer> presets = {preset(QStringLiteral("Lung Cut"), Tissue::lungs)};
    EXPECT_EQ(presetNameRefusal(QStringLiteral("lung cut"), presets),
              QStringLiteral("A custom preset already uses that name."));
    EXPECT_FALSE(presetNameRefusal(QStringLiteral("Lung Cut 2"), presets));
    EXPECT_FALSE(presetNameRefusal(QStringLiteral("bone + soft tissue"), presets));  // curves are another list
}

TEST(VRTControls, EditingCurveAndNativeWindow)
{
    const WidthLevel anatomy{400, 40};
    std::vector<WidthLevel> asked;
    // Records each window it is asked for, so the test can tell whether the preset's curve was
    // consulted and for which window.
    const auto windowCurve = [&](WidthLevel w) {
        asked.push_back(w);
        return baseOf(0.75f);
    };

    // An eight-value curve: one warm-white base layer at the anchors.
    VRTLook look;
    look.curve = std::vector<float>{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    HUColorCurve curve = editingCurve(look, windowCurve, anatomy);
    ASSERT_EQ(curve.layers().size(), 1u);
    EXPECT_EQ(curve.layers()[0].name, QStringLiteral("Base Curve"));
    ASSERT_EQ(curve.layers()[0].stops.size(), 8u);
    EXPECT_EQ(curve.layers()[0].stops[7].hu, 3000);
    EXPECT_EQ(curve.layers()[0].stops[7].rgba, (Float4{1.0f, 0.94f, 0.81f, 0.7f}));
    EXPECT_FALSE(editingNativeWindow(look, anatomy));
    EXPECT_TRUE(asked.empty());

    // A value that makes no base curve, and a look with neither curve: the
    // preset's curve for the anatomy pane's window.
    look.curve->back() = 1.2f;
    EXPECT_EQ(editingCurve(look, windowCurve, anatomy), baseOf(0.75f));
    look.curve.reset();
    EXPECT_EQ(editingCurve(look, windowCurve, anatomy), baseOf(0.75f));
    EXPECT_EQ(editingNativeWindow(look, anatomy), anatomy);
    // One entry for each of the two editingCurve calls above; editingNativeWindow takes no
    // callback and adds none.
    EXPECT_EQ(asked, (std::vector<WidthLevel>{anatomy, anatomy}));

    // A curve of its own window keeps its filter layers over rebuilt base layers.
    const HUColorCurve::Layer filter =
        HUColorCurve::Layer::fromPoints(QStringLiteral("f"), QStringLiteral("Tent"), {{0, 0}, {200, 0.5f}, {400, 0}}, {1, 0, 0});
    // The base layer starts at opacity 0.1 and the callback returns 0.75, so a base layer that was
    // kept instead of rebuilt would show.
    std::vector<HUColorCurve::Layer> layers = baseOf(0.1f).layers();
    layers.push_back(filter);
    look.colorCurve = HUColorCurve::make(layers, WidthLevel{1000, 300});
    ASSERT_TRUE(look.colorCurve);
    asked.clear();
    curve = editingCurve(look, windowCurve, anatomy);
    // The curve's own window is asked for, not the anatomy's 400/40.
    EXPECT_EQ(asked, (std::vector<WidthLevel>{{1000, 300}}));
    ASSERT_EQ(curve.layers().size(), 2u);
    EXPECT_EQ(curve.layers()[0], baseOf(0.75f).layers()[0]);
    EXPECT_EQ(curve.layers()[1], filter);
    EXPECT_EQ(curve.nativeWindow(), (WidthLevel{1000, 300}));
    EXPECT_FALSE(editingNativeWindow(look, anatomy));

    // Without a native window the look's curve is the editing curve.
    look.colorCurve = HUColorCurve::make({filter});
    EXPECT_EQ(editingCurve(look, windowCurve, anatomy), *look.colorCurve);
}

TEST(VRTControls, HistogramCountsTheRangeWithinItsBudget)
{
    // 100 × 100 × 10 voxels: all counted, the ends in the first and last bin.
    std::vector<float> voxels(100000, 0);
    // One voxel at each end of the range, and two that must not count: NaN and a value below
    // -1024. That leaves 100000 - 4 = 99996 voxels of 0 HU.
    voxels[0] = -1024;
    voxels[1] = 3071;
    voxels[2] = NAN;
    voxels[3] = -2000;
    std::vector<float> h = volumeHistogram(voxels);
    ASSERT_EQ(h.size(), 80u);
    EXPECT_GT(h[0], 0);
    EXPECT_GT(h[79], 0);
    // The 80 bins span 4095 HU from -1024, so 0 HU falls in bin 80 * 1024 / 4095 = 20 by integer
    // division. Heights are log1p of the count divided by that of the fullest bin, hence 1 here
    // and log1p(1) / log1p(99996), about 0.06, in bin 0.
    EXPECT_EQ(h[80 * 1024 / 4095], 1.0f);  // 0 HU, the fullest bin
    EXPECT_FLOAT_EQ(h[0], float(std::log1p(1.0) / std::log1p(99996.0)));

    // 400,000 voxels: every second one is read.
    std::vector<float> large(400000, 0);
    // The high values sit at odd indices, so a read of every second voxel from index 0 misses them
    // and the last bin stays empty.
    for (std::size_t i = 1; i < large.size(); i += 2) large[i] = 3071;
    h = volumeHistogram(large);
    EXPECT_EQ(h[79], 0);

    // With nothing counted, the fullest bin is 0 and dividing by log1p(0) would give NaN; the
    // result must be 80 zeros instead.
    EXPECT_EQ(volumeHistogram(std::vector<float>(1000, NAN)), std::vector<float>(80, 0));
    EXPECT_EQ(volumeHistogram(std::vector<float>(1000, -1500)), std::vector<float>(80, 0));
}
