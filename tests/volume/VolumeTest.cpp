// The volume's derived values (windows, MR kind, thickness, geometry),
// sampling with and without a depth table, the copy with new voxels, the
// display calibration and the metal-reduction slot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

#include "VolumeFixtures.h"
#include "mar/MetalReduction.h"
#include "preferences/StationPreferences.h"
#include "support/SettingsStore.h"
#include "volume/TracerCalibration.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor::test {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

// Both ends are included, so 0 to 100 gives 101 samples. The container is a parameter because
// voxels are also needed as a VoxelArray.
template <class Samples = std::vector<float>>
Samples range(int first, int last)
{
    Samples values;
    for (int v = first; v <= last; ++v) values.push_back(float(v));
    return values;
}

// Lays the samples out along x. The extent is kept at one or more, so an empty list makes a volume
// that has a size but no samples.
std::shared_ptr<Volume> row(const QString& modality, std::vector<float> voxels,
                            std::optional<WidthLevel> window = std::nullopt)
{
    Volume::Parameters p = grid(modality, {std::int64_t(std::max<std::size_t>(voxels.size(), 1)), 1, 1});
    p.voxels.assign(voxels.begin(), voxels.end());
    p.window = window;
    return Volume::make(std::move(p));
}

// The window by a full sort, as the definition reads.
std::optional<WidthLevel> percentileBySorting(std::vector<float> samples)
{
    // NaN compares false with everything and would break the ordering that std::sort relies on, so
    // it is removed first.
    std::erase_if(samples, [](float v) { return std::isnan(v); });
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // For 101 samples the ranks are round(0.02 * 100) = 2 and round(0.98 * 100) = 98.
    const float lo = samples[std::size_t(std::round(0.02 * double(n - 1)))];
    const float hi = samples[std::size_t(std::round(0.98 * double(n - 1)))];
    if (!(hi > lo)) return std::nullopt;
    return WidthLevel{hi - lo, (lo + hi) / 2};
}

TEST(Volume, DefaultWindowByModalityAndSamples)
{
    struct Case {
        const char* name;
        const char* modality;
        std::vector<float> voxels;
        std::optional<WidthLevel> given;
        WidthLevel expected;
    };
    // Expected windows are width, then level. A DICOM window wins for CT and MR, and CT without
    // one takes 400/40 whatever its samples. The others span their range: 2 to 10 is width 8 at
    // level 6. A constant series gets width 1 around its value, so the width does not become zero.
    const std::vector<Case> cases = {
        {"CT without a DICOM window", "CT", {-1000, 3000}, std::nullopt, {400, 40}},
        {"CT with a DICOM window", "CT", {-1000, 3000}, WidthLevel{350, 50}, {350, 50}},
        {"PT constant", "PT", {3, 3, 3, 3}, std::nullopt, {1, 3}},
        {"PT without samples", "PT", {}, std::nullopt, {1, 0.5f}},
        {"NM range", "NM", {2, 10, 4}, std::nullopt, {8, 6}},
        {"NaN after the first sample is passed over", "PT", {5, nan, 1, nan, 9}, std::nullopt, {8, 5}},
        {"MR range", "MR", range(0, 100), std::nullopt, {100, 50}},
        {"MR with a DICOM window", "MR", range(0, 100), WidthLevel{20, 10}, {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row(c.modality, c.voxels, c.given)->defaultWindow(), c.expected);
    }
}

TEST(Volume, PercentileWindowOfMR)
{
    std::vector<float> samples = range(0, 100);
    // The samples are shuffled because an ordered list would hide a selection that depends on
    // their order. The fixed seed keeps a failure repeatable.
    std::shuffle(samples.begin(), samples.end(), std::mt19937(7));
    const auto mr = row("MR", samples);
    // Ranks 2 and 98 hold the values 2 and 98: width 96 at level 50. The default window still
    // spans the full range of 100.
    EXPECT_EQ(mr->percentileWindow(), (WidthLevel{96, 50}));
    EXPECT_EQ(mr->defaultWindow(), (WidthLevel{100, 50}));

    EXPECT_EQ(row("MR", {4, 4, 4, 4})->percentileWindow(), std::nullopt);
    EXPECT_EQ(row("MR", {})->percentileWindow(), std::nullopt);
    EXPECT_EQ(row("CT", range(0, 100))->percentileWindow(), std::nullopt);
}

// Compares the selection used for large series with the plain sort above, which is slow but easy
// to verify. Results have to be equal and not merely close, since both pick actual samples.
TEST(Volume, PercentileWindowBySelectionEqualsFullSort)
{
    // All generators draw from this one engine, so adding, removing or reordering a distribution
    // or size changes the samples of those that follow.
    std::mt19937 random(2024);
    std::normal_distribution<float> normal(100, 40);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<float> unit(0, 1);
    const float infinity = std::numeric_limits<float>::infinity();
    // Each generator makes one sample; the sizes reach past the histogram
    // of the selection (65536 bins) so that both of its paths run.
    struct Distribution {
        const char* name;
        std::function<float()> next;
    };
    const std::vector<Distribution> distributions = {
        // Few distinct values, so that both statistics fall inside runs of
        // ties, with both signs of zero among them.
        {"ties and signed zeros",
         [&] {
             const int k = small(random);
             return k == 0 ? ((random() & 1) ? 0.0f : -0.0f) : float(k) * 0.25f;
         }},
        {"continuous", [&] { return normal(random); }},
        {"integers", [&] { return std::round(normal(random)); }},
        {"narrow range", [&] { return 1.0f + float(small(random)) * 1e-7f; }},
        // A far outlier puts both ranks in one bin of the histogram.
        {"outlier", [&] { return unit(random) < 1e-5f ? 1e30f : normal(random); }},
        {"infinite ends",
         [&] { return unit(random) < 1e-4f ? (random() & 1 ? infinity : -infinity) : normal(random); }},
        {"NaN among numbers", [&] { return unit(random) < 0.1f ? nan : normal(random); }},
    };
    // The first sizes are those where rounding the ranks matters: with one sample both ranks fall
    // on it and there is no window, with two they fall on the first and the last.
    for (const std::size_t n : {1, 2, 3, 49, 50, 51, 101, 1000, 70001, 300007}) {
        for (const Distribution& distribution : distributions) {
            SCOPED_TRACE(testing::Message() << distribution.name << ", " << n << " samples");
            std::vector<float> samples(n);
            for (float& v : samples) v = distribution.next();
            EXPECT_EQ(Volume::percentileWindowOf(samples), percentileBySorting(samples));
        }
    }
}

TEST(Volume, PercentileWindowLeavesNaNOut)
{
    // 101 numbers among 60 NaNs: the indices count the numbers only.
    std::vector<float> samples = range(0, 100);
    for (int i = 0; i < 60; ++i) samples.insert(samples.begin() + 2 * i, nan);
    std::shuffle(samples.begin(), samples.end(), std::mt19937(3));
    // The same window as for the 101 numbers alone. Had the NaNs been counted, the ranks would
    // have been taken from 161 samples and moved.
    EXPECT_EQ(Volume::percentileWindowOf(samples), (WidthLevel{96, 50}));
    EXPECT_EQ(row("MR", samples)->percentileWindow(), (WidthLevel{96, 50}));

    EXPECT_EQ(Volume::percentileWindowOf(std::vector<float>{nan, nan}), std::nullopt);
    // The two numbers left are 1 and 5, with ranks round(0.02) = 0 and round(0.98) = 1, hence
    // width 4 at level 3.
    EXPECT_EQ(Volume::percentileWindowOf(std::vector<float>{nan, 1, nan, 5}), (WidthLevel{4, 3}));
}

TEST(Volume, LargestSamplePassesOverNaNAndInfinities)
{
    std::vector<float> samples = range(-5000, 20000);
    // Replaces the value -4877, so the largest sample, 20000, is still there to be found.
    samples[123] = nan;
    std::shuffle(samples.begin(), samples.end(), std::mt19937(5));
    const auto volume = row("PT", samples);
    EXPECT_EQ(volume->largestSample(), 20000);
    EXPECT_EQ(volume->largestSample(), 20000);  // kept
    EXPECT_EQ(row("PT", {nan, -3})->largestSample(), -3);
    // A positive infinity must not win: the largest finite sample is 2. If no sample is finite, or
    // there is none, the result is negative infinity, as the next two cases show.
    EXPECT_EQ(row("PT", {2, INFINITY, nan, 1, 1, 1, 1, 1, 1, 1, 1.5f})->largestSample(), 2);
    EXPECT_EQ(row("PT", {nan, -INFINITY, INFINITY})->largestSample(), -INFINITY);  // no finite sample
    EXPECT_EQ(row("PT", {})->largestSample(), -INFINITY);
}

TEST(Volume, MRSeriesKindFromNameAndProtocol)
{
    struct Case {
        const char* modality;
        const char* name;
        const char* protocol;
        std::optional<QString> expected;
    };
    // The cases fix the precedence where several words match: "Apparent Diffusion Coefficient" is
    // ADC before diffusion, "DIFFUSION T1" is DWI before T1, and "T2 FLAIR" is FLAIR before T2.
    // Letter case is ignored, the protocol helps when the name says nothing, and other modalities
    // have no kind.
    const std::vector<Case> cases = {
        {"MR", "Ax DWI b1000", "", QStringLiteral("DWI")},
        {"MR", "ADC map", "", QStringLiteral("ADC")},
        {"MR", "Apparent Diffusion Coefficient", "", QStringLiteral("ADC")},
        {"MR", "T2 FLAIR", "", QStringLiteral("FLAIR")},
        {"MR", "DIFFUSION T1", "", QStringLiteral("DWI")},
        {"MR", "Series 4", "ep2d_diff TRACEW", QStringLiteral("DWI")},
        {"MR", "sag t1 mprage", "", QStringLiteral("T1")},
        {"MR", "Ax", "t2_tse_tra", QStringLiteral("T2")},
        {"MR", "Localizer", "", std::nullopt},
        {"CT", "T1 vertebra", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume::Parameters p = grid(c.modality, {1, 1, 1});
        p.name = c.name;
        p.protocol = c.protocol;
        EXPECT_EQ(Volume::make(std::move(p))->mrSeriesKind(), c.expected);
    }
}

TEST(Volume, NominalThicknessIsThePositiveDICOMThicknessElseSpacing)
{
    // The slice spacing is 3. A thickness of zero or below is treated like a missing one, since it
    // cannot describe a slice.
    for (const auto& [given, expected] : std::vector<std::pair<std::optional<float>, float>>{
             {2.5f, 2.5f}, {0.0f, 3.0f}, {-1.0f, 3.0f}, {std::nullopt, 3.0f}}) {
        Volume::Parameters p = grid("CT", {1, 1, 2}, {1, 1, 3});
        p.sliceThickness = given;
        EXPECT_EQ(Volume::make(std::move(p))->nominalThickness(), expected);
    }
}

// An oblique stack: rows turned 30° about z, the slice direction tilted
// as by a gantry, unequal spacing.
Volume::Parameters obliqueStack()
{
    Volume::Parameters p = grid("CT", {4, 5, 6}, {0.7f, 0.8f, 2.5f}, {-10, 20, 30});
    const float c = std::cos(std::numbers::pi_v<float> / 6), s = std::sin(std::numbers::pi_v<float> / 6);
    // The slice direction leans towards y and is at right angles to neither rows nor columns. The
    // inverse of these axes is therefore not their transpose, and code that takes that shortcut
    // fails on this stack.
    p.axes = Float3x3({c, s, 0}, {-s, c, 0}, normalize({0, 0.2f, 1}));
    return p;
}

TEST(Volume, GeometryOfAnObliqueStack)
{
    const auto volume = Volume::make(obliqueStack());
    // Inverse times axes has to be the identity, compared column by column with a default matrix.
    const Float3x3 product = volume->inverseAxes() * volume->axes();
    for (int column = 0; column < 3; ++column) expectNear(product.columns[column], Float3x3().columns[column], 1e-6f);

    // Texture coordinates run from the outer face before the first voxel
    // (0) to the face after the last (1).
    const Float3 size = toFloat3(volume->size());
    // Two opposite outer corners, a voxel centre and a point between slices. Index (1, 2, 3) in a
    // 4 x 5 x 6 grid maps to (1.5 / 4, 2.5 / 5, 3.5 / 6).
    for (const Float3 index : {Float3{-0.5f, -0.5f, -0.5f}, Float3{3.5f, 4.5f, 5.5f}, Float3{1, 2, 3}, Float3{0, 4, 2.25f}}) {
        const Float3 world = volume->worldPoint(index);
        expectNear(volume->worldToTexture().transformPoint(world), (index + Float3{0.5f, 0.5f, 0.5f}) / size, 1e-5f);
        expectNear(volume->linearVoxelCoordinate(world), index, 1e-4f);
    }

    // The extent counts whole voxels, not the distance between outer centres: 4 * 0.7, 5 * 0.8 and
    // 6 * 2.5.
    expectNear(volume->physicalExtent(), {2.8f, 4.0f, 15.0f}, 1e-6f);
    expectNear(volume->worldCenter(), volume->worldPoint({1.5f, 2, 2.5f}), 1e-5f);
    EXPECT_EQ(volume->minimumSpacing(), 0.7f);
    // The corner number is a bit pattern: bit 0 picks the far side in x, bit 1 in y and bit 2 in
    // z. Corner 6 is thus near in x and far in y and z.
    const auto corners = volume->worldCorners();
    expectNear(corners[0], volume->worldPoint({-0.5f, -0.5f, -0.5f}), 1e-5f);
    expectNear(corners[1], volume->worldPoint({3.5f, -0.5f, -0.5f}), 1e-5f);
    expectNear(corners[6], volume->worldPoint({-0.5f, 4.5f, 5.5f}), 1e-5f);
    expectNear(corners[7], volume->worldPoint({3.5f, 4.5f, 5.5f}), 1e-5f);
}

TEST(Volume, TrilinearSampling)
{
    // A linear function of the index, which trilinear interpolation
    // reproduces.
    Volume::Parameters p = grid("PT", {3, 4, 5}, {2, 1, 0.5f}, {1, 2, 3});
    // Voxels are stored with x running fastest, then y, then z. Each digit of the value names one
    // index, so a swapped axis shows in the result: voxel (2, 3, 4) holds 432.
    for (std::int64_t z = 0; z < 5; ++z)
        for (std::int64_t y = 0; y < 4; ++y)
            for (std::int64_t x = 0; x < 3; ++x) p.voxels[std::size_t(x + 3 * (y + 4 * z))] = float(x + 10 * y + 100 * z);
    const auto volume = Volume::make(std::move(p));
    EXPECT_EQ(volume->voxel(2, 3, 4), 432.0f);
    // 1.25 + 10 * 2.5 + 100 * 3.75 = 401.25.
    EXPECT_NEAR(*volume->sample(volume->worldPoint({1.25f, 2.5f, 3.75f})), 401.25f, 1e-3f);
    EXPECT_EQ(volume->sample({1, 2, 3}), 0.0f);

    // The box reaches half a voxel beyond the outer centres, and values
    // there are those of the outer voxels.
    EXPECT_EQ(volume->sample({0, 2, 3}), 0.0f);      // index x = -0.5
    EXPECT_EQ(volume->sample({-0.02f, 2, 3}), std::nullopt);  // -0.51
    EXPECT_EQ(volume->sample({6, 5.5f, 5.25f}), 432.0f);      // (2.5, 3.5, 4.5)
    EXPECT_EQ(volume->sample({6.02f, 5.5f, 5.25f}), std::nullopt);
    // Comparisons with NaN are false, so a range check written as "below or above" would let this
    // point through.
    EXPECT_EQ(volume->sample({nan, 2, 3}), std::nullopt);
}

TEST(Volume, SamplingASingleSliceAndAnEmptyVolume)
{
    Volume::Parameters p = grid("PT", {2, 2, 1}, {1, 1, 3});
    p.voxels = {1, 2, 3, 4};
    const auto slice = Volume::make(std::move(p));
    // Halfway between all four voxels the value is their mean, 2.5. The slice is 3 mm thick, so
    // the same value holds up to 1.5 mm on either side, and 1.6 mm is outside.
    EXPECT_EQ(slice->sample({0.5f, 0.5f, 1.4f}), 2.5f);
    EXPECT_EQ(slice->sample({0.5f, 0.5f, -1.4f}), 2.5f);
    EXPECT_EQ(slice->sample({0.5f, 0.5f, 1.6f}), std::nullopt);

    Volume::Parameters none = grid("PT", {1, 1, 1});
    // The size still says one voxel, so the point is inside the box; sampling has to notice that
    // nothing is stored there.
    none.voxels.clear();
    EXPECT_EQ(Volume::make(std::move(none))->sample({0, 0, 0}), std::nullopt);
}

TEST(Volume, DepthTableOfAnUnevenStack)
{
    Volume::Parameters p = grid("CT", {1, 1, 4}, {1, 1, 2}, {0, 0, 10});
    // Depths are counted in units of the slice spacing. Between index 1 at depth 1 and index 2 at
    // depth 3, index 1.5 lies at depth 2, which is 10 + 2 * 2 = 14 mm.
    p.depths = {0, 1, 3, 4};
    const auto volume = Volume::make(std::move(p));
    expectNear(volume->worldPoint({0, 0, 1.5f}), {0, 0, 14});  // depth 2
    EXPECT_EQ(volume->sliceIndexForDepth(2), 1.5f);
    EXPECT_EQ(volume->sliceIndexForDepth(0.5f), 0.5f);
    // The ends are compared with the last index, not the table's last entry.
    for (const float d : {0.0f, 3.0f, 3.5f, 4.0f, -1.0f, 7.0f}) EXPECT_EQ(volume->sliceIndexForDepth(d), d);
    EXPECT_EQ(volume->voxelCoordinate({0, 0, 14}).z, 1.5f);

    // Sampling goes through the table: the depth half way between slices 1
    // and 2 of a table that ends at the last index, like the builder's.
    Volume::Parameters q = grid("CT", {1, 1, 4}, {1, 1, 2});
    q.depths = {0, 0.5f, 2, 3};
    q.voxels = {0, 10, 20, 30};
    const auto uneven = Volume::make(std::move(q));
    // 2.5 mm at a spacing of 2 is depth 1.25, halfway from 0.5 to 2. The value lies halfway from
    // 10 to 20; without the table, index 1.25 would give 12.5.
    EXPECT_EQ(uneven->sample({0, 0, 2.5f}), 15.0f);  // depth 1.25, index 1.5
    // Going from index to world and back has to return the index, on the slices as well as between
    // them.
    for (const float z : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 2.75f, 3.0f})
        EXPECT_NEAR(uneven->voxelCoordinate(uneven->worldPoint({0, 0, z})).z, z, 1e-6f);
}

TEST(Volume, SmoothKernel)
{
    // The kernel's name decides, in either letter case. A series without a kernel name does not
    // count as smooth.
    for (const auto& [kernel, smooth] : std::vector<std::pair<const char*, bool>>{
             {"b30f", true}, {"FC03 SOFT", true}, {"Br30d", true}, {"STANDARD", true}, {"smooth", true},
             {"B70f", false}, {"LUNG", false}, {"", false}}) {
        Volume::Parameters p = grid("CT", {1, 1, 1});
        p.reconstructionKernel = kernel;
        EXPECT_EQ(Volume::make(std::move(p))->hasSmoothKernel(), smooth) << kernel;
    }
}

// A copy with new voxels keeps what describes the scan, such as geometry, frames, corrections and
// source stack. It drops what was found in or attached to the original: metal slices, tracer
// calibration and detector view.
TEST(Volume, CopyWithNewVoxels)
{
    Volume::Parameters p = obliqueStack();
    p.window = WidthLevel{350, 50};
    p.sliceThickness = 2;
    p.metalSliceIndices = std::vector<std::int64_t>{2, 3};
    p.clinicalFrames.resize(6);
    p.clinicalFrames[1].series = QStringLiteral("Thorax");
    p.petCorrections = {QStringLiteral("ATTN")};
    const auto ct = Volume::make(std::move(p));
    ct->setAnnotationStudy(QStringLiteral("merged"));
    ct->setTracerCalibration(std::make_shared<TracerCalibration>(TracerAdministration{}));
    ct->setDetectorView(Volume::DetectorView{QStringLiteral("s"), QStringLiteral("ANT"), true, false});

    VoxelArray corrected(ct->voxels().size(), 7.0f);
    const auto copy = ct->withVoxels(corrected);
    EXPECT_NE(copy->id(), ct->id());
    EXPECT_EQ(copy->voxels(), corrected);
    EXPECT_EQ(copy->metalSliceIndices(), std::nullopt);
    EXPECT_EQ(copy->tracerCalibration(), nullptr);
    EXPECT_FALSE(copy->detectorView().has_value());
    // The original was reassigned to "merged", but the copy starts again from its own study.
    EXPECT_EQ(copy->annotationStudy(), ct->study());
    EXPECT_EQ(copy->defaultWindow(), (WidthLevel{350, 50}));
    EXPECT_EQ(copy->nominalThickness(), 2.0f);
    EXPECT_EQ(copy->worldToTexture(), ct->worldToTexture());
    EXPECT_EQ(copy->inverseAxes(), ct->inverseAxes());
    EXPECT_EQ(copy->clinicalFrames(), ct->clinicalFrames());
    EXPECT_EQ(copy->petCorrections(), ct->petCorrections());
    EXPECT_EQ(copy->sourceStack(), ct->sourceStack());

    // A window derived from the samples stays that of the original.
    const auto pt = row("PT", {0, 10});
    // The new samples reach 1000, yet the window stays at the 0 to 10 of the original, so a
    // corrected series opens with the same contrast as its source.
    EXPECT_EQ(pt->withVoxels({0, 1000})->defaultWindow(), (WidthLevel{10, 5}));

    // MR: the kind is taken from the name alone, the percentile window from
    // the new samples.
    Volume::Parameters m = grid("MR", {101, 1, 1});
    m.name = QStringLiteral("Ax T2");
    m.protocol = QStringLiteral("FLAIR");
    m.voxels = range<VoxelArray>(0, 100);
    const auto mr = Volume::make(std::move(m));
    EXPECT_EQ(mr->mrSeriesKind(), QStringLiteral("FLAIR"));
    VoxelArray doubled = range<VoxelArray>(0, 100);
    for (float& v : doubled) v *= 2;
    const auto mrCopy = mr->withVoxels(doubled);
    EXPECT_EQ(mrCopy->mrSeriesKind(), QStringLiteral("T2"));
    // The doubled samples run from 0 to 200 and ranks 2 and 98 hold 4 and 196, so the width is 192
    // at level 100. The default window below is still the original's.
    EXPECT_EQ(mrCopy->percentileWindow(), (WidthLevel{192, 100}));
    EXPECT_EQ(mrCopy->defaultWindow(), (WidthLevel{100, 50}));
}

// Without a multiplier the volume gets no calibration at all, which differs from one whose
// multiplier is 1.
std::shared_ptr<Volume> suvVolume(const QString& unit, std::optional<SUVNormalizations> normalizations,
                                  std::optional<float> multiplier)
{
    Volume::Parameters p = grid("PT", {1, 1, 1});
    p.unit = unit;
    p.normalizations = normalizations;
    const auto volume = Volume::make(std::move(p));
    if (multiplier) {
        auto calibration = std::make_shared<TracerCalibration>(TracerAdministration{});
        // Sets the multiplier directly, so the expected factors do not depend on decay or dose
        // arithmetic.
        calibration->update(TracerAdministration{}, *multiplier);
        volume->setTracerCalibration(calibration);
    }
    return volume;
}

TEST(Volume, SUVDisplayCalibration)
{
    const SUVNormalizations ratios{0.75f, 0.025f};
    struct Case {
        const char* name;
        std::shared_ptr<Volume> volume;
        const char* normalization;
        Calibration expected;
    };
    // The factor is the chosen ratio times the tracer multiplier, so SUL gives 0.75 * 0.8. If the
    // ratio is missing, body weight is used and the unit says so. Other units, and series without
    // normalisations, keep factor 1 and ignore the multiplier.
    const std::vector<Case> cases = {
        {"SUL with an edited tracer", suvVolume("SUVbw", ratios, 0.8f), "SUVlbm / SUL",
         {0.75f * 0.8f, QStringLiteral("SUL"), 0.8f}},
        {"SUVbsa with an edited tracer", suvVolume("SUVbw", ratios, 0.8f), "SUVbsa",
         {0.025f * 0.8f, QStringLiteral("SUVbsa"), 0.8f}},
        {"SUVbw with an edited tracer", suvVolume("SUVbw", ratios, 0.8f), "SUVbw", {0.8f, QStringLiteral("SUVbw"), 1 * 0.8f}},
        {"SUL without a tracer calibration", suvVolume("SUVbw", ratios, std::nullopt), "SUVlbm / SUL",
         {0.75f, QStringLiteral("SUL"), 1}},
        {"SUL missing: body weight", suvVolume("SUVbw", SUVNormalizations{}, 0.5f), "SUVlbm / SUL",
         {0.5f, QStringLiteral("SUVbw"), 0.5f}},
        {"BQML whatever the multiplier", suvVolume("BQML", ratios, 0.8f), "SUVlbm / SUL", {1, QStringLiteral("BQML"), 1}},
        {"without normalisations", suvVolume("SUVbw", std::nullopt, 0.8f), "SUVlbm / SUL",
         {1, QStringLiteral("SUVbw"), 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calibration calibration = c.volume->suvDisplay(c.normalization);
        // Exact comparison works because the expected values are written as the same float
        // products.
        EXPECT_EQ(calibration.factor, c.expected.factor);
        EXPECT_EQ(calibration.unit, c.expected.unit);
        EXPECT_EQ(calibration.administrationFactor, c.expected.administrationFactor);
    }
}

// A workspace shows a volume under the normalisation its settings hold at
// the moment: a change reaches the next read.
TEST(Volume, SUVDisplayFollowsTheNormalizationSetting)
{
    test::SettingsStore store;
    Workspace w(store.source());
    const auto volume = suvVolume("SUVbw", SUVNormalizations{0.75f, 0.025f}, 0.5f);
    EXPECT_EQ(w.windowing().suvDisplay(*volume).unit, QStringLiteral("SUVbw"));
    // The same volume and workspace are read again after this change, so a normalisation
    // remembered from the first read would show up here.
    store.change([](StationConfiguration& c) { c.normalization = QStringLiteral("SUVbsa"); });
    const Calibration calibration = w.windowing().suvDisplay(*volume);
    EXPECT_EQ(calibration.unit, QStringLiteral("SUVbsa"));
    EXPECT_EQ(calibration.factor, 0.025f * 0.5f);
}

TEST(Volume, SeriesKeyOfADynamicDetectorView)
{
    const auto volume = gridVolume("NM", {2, 2, 3});
    EXPECT_EQ(volume->seriesKey(), QStringLiteral("stack"));
    volume->setDetectorView(Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, false});
    EXPECT_EQ(volume->seriesKey(), QStringLiteral("stack"));
    // Only the last flag differs from the view above. The key moves from the source stack to the
    // text that grid() sets as the frame, which lets such views be grouped together.
    volume->setDetectorView(Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, true});
    EXPECT_EQ(volume->seriesKey(), QStringLiteral("1.2.3.4"));
}

TEST(Volume, MetalReductionIsCreatedOnceAndReleasedOnTheMainThread)
{
    auto volume = gridVolume("CT", {2, 2, 2});
    // A QPointer turns null when its object is deleted, which makes the deletion observable
    // without touching freed memory.
    QPointer<MetalReduction> reduction = &volume->metalReduction();
    EXPECT_EQ(&volume->metalReduction(), reduction.data());
    // The copy has a state object of its own, so a reduction running on one volume does not show
    // up on the other.
    EXPECT_NE(&volume->withVoxels(volume->voxels())->metalReduction(), reduction.data());

    // The last holder lets go on a worker thread: the state object is
    // deleted on the main thread, not there.
    std::thread([held = std::move(volume)]() mutable { held.reset(); }).join();
    EXPECT_FALSE(reduction.isNull());
    // No event loop is running here, so the deferred deletion has to be delivered explicitly.
    // Until then the object is still alive, as the check before shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(reduction.isNull());
}

// The first to ask may be a worker: the state is still made once, and
// lives on the main thread, where its queued calls and deletion go.
TEST(Volume, MetalReductionMadeOffTheMainThreadLivesOnIt)
{
    const auto volume = gridVolume("CT", {2, 2, 2});
    MetalReduction* made = nullptr;
    // Joining before the pointer is read makes the worker's write visible here and ends the
    // worker, so the object must not depend on that thread.
    std::thread([&] { made = &volume->metalReduction(); }).join();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    // The later call from the main thread gets the object the worker made, not a second one.
    EXPECT_EQ(&volume->metalReduction(), made);
}

}  // namespace
}  // namespace cardenor::test
