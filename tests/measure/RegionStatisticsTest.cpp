/*
 * Checks the figures measured in circles, squares, spheres and along paths, and the texts shown
 * for them. makeGrid turns a Grid and a value function into a volume, circleMark and sphereRegion
 * give the shape, computeMeasurements samples it, and rowsOf formats the result. Helpers such as
 * latticeCount and peakSubPoints count the same points by brute force, so that expected numbers
 * come by another route than the code under test. The last tests cover cancelled sampling, scaling
 * for display, detector views and a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/NumberText.h"
#include "measure/ImageMeasurement.h"
#include "measure/RegionSampling.h"
#include "support/MarkTesting.h"
#include "support/ValueTesting.h"
#include "volume/Volume.h"

// Every expected figure here is derived from the definitions (lattice
// counts, brute force, closed forms), never read back from the sampler.
namespace cardenor {
namespace {

using Rows = std::vector<Measurements::Row>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The defaults describe a PET in SUVbw with 1 mm voxels, so a test states just what it changes.
// The single spacing applies to x, y and z.
struct Grid {
    Int3 size;
    float spacing = 1;
    Float3 origin;
    QString modality = QStringLiteral("PT");
    QString unit = QStringLiteral("SUVbw");
    QStringList tracerRows;
    // One number per slice where a test fills it, which makes the stack count as uneven.
    std::vector<float> depths;
    std::optional<Volume::DetectorView> detector;
};

// A volume with identity axes whose voxel values are value(world centre, index).
template <class Value>
std::shared_ptr<Volume> makeGrid(const Grid& grid, Value value)
{
    Volume::Parameters p;
    p.name = QStringLiteral("grid");
    p.modality = grid.modality;
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.9");
    p.size = grid.size;
    p.spacing = {grid.spacing, grid.spacing, grid.spacing};
    p.origin = grid.origin;
    p.unit = grid.unit;
    p.tracerRows = grid.tracerRows;
    p.depths = grid.depths;
    p.sourceStack = QStringLiteral("1.2.3.1/PT/1");
    // x runs innermost because voxels are stored with x fastest, then y, then z. Another nesting
    // would put the values at the wrong places.
    for (std::int64_t z = 0; z < grid.size.z; ++z)
        for (std::int64_t y = 0; y < grid.size.y; ++y)
            for (std::int64_t x = 0; x < grid.size.x; ++x) {
                const Float3 world = grid.origin + Float3{float(x), float(y), float(z)} * grid.spacing;
                p.voxels.push_back(value(world, Int3{x, y, z}));
            }
    auto volume = Volume::make(std::move(p));
    volume->setDetectorView(grid.detector);
    return volume;
}

// a is the centre and b a point on the edge, so their distance is the radius. With the measure
// tool the same mark is a length of that size, which the locale test uses.
ImageMeasurement circleMark(DrawTool tool, Float3 center, float radius)
{
    ImageMeasurement mark;
    mark.tool = tool;
    mark.normal = {0, 0, 1};
    mark.a = center;
    mark.b = center + Float3{radius, 0, 0};
    return mark;
}

Region sphereRegion(Float3 center, float radius) { return *circleMark(DrawTool::voi, center, radius).region(); }

// The hot sphere: 48³ voxels of 2 mm, voxel (24, 24, 24) at the origin,
// 8 within 10 mm of the origin and 1 elsewhere.
Grid hotSphereGrid()
{
    Grid grid;
    grid.size = {48, 48, 48};
    grid.spacing = 2;
    grid.origin = {-48, -48, -48};
    grid.tracerRows = {QStringLiteral("F-18 FDG")};
    return grid;
}

// The coordinates are even whole millimetres, so the squared distance is exact, and a centre at
// just 10 mm gives 100 and counts as hot.
float hotValue(Float3 world, Int3) { return lengthSquared(world) <= 100 ? 8.0f : 1.0f; }

// Voxel centres of the hot sphere grid within `radius` of the origin, and
// how many of them lie within 10 mm.
std::pair<int, int> latticeCount(float radius)
{
    int inside = 0;
    int hot = 0;
    // Indices −24 … 23 stand for the grid's 0 … 47, with the origin at voxel 24.
    for (int z = -24; z < 24; ++z)
        for (int y = -24; y < 24; ++y)
            for (int x = -24; x < 24; ++x) {
                // Voxels are 2 mm wide, so a squared index distance counts four times: a radius of
                // 20 mm takes the points up to 100, the hot 10 mm those up to 25.
                const float d2 = float(4 * (x * x + y * y + z * z));
                if (d2 <= radius * radius) {
                    ++inside;
                    if (d2 <= 100) ++hot;
                }
            }
    return {inside, hot};
}

Rows rowsOf(const ImageMeasurement& mark, const Measurements& m, const QString& unit,
           const QString& lengthUnit = QStringLiteral("mm"))
{
    return Measurements::statisticsRows(mark, m, unit, lengthUnit);
}

TEST(RegionStatistics, HotSphereVOIReadsItsFigures)
{
    const auto volume = makeGrid(hotSphereGrid(), hotValue);
    const auto [taken, hot] = latticeCount(20);
    ASSERT_EQ(taken, 4169);
    ASSERT_EQ(hot, 515);

    const ImageMeasurement mark = circleMark(DrawTool::voi, {0, 0, 0}, 20);
    // The last two arguments ask for the peak and set the MTV threshold. 2.5 lies between the
    // values 1 and 8, so the MTV takes the hot voxels alone.
    const Measurements m = ImageMeasurement::computeMeasurements(*volume, *mark.region(), true, 2.5f);
    ASSERT_TRUE(m.distribution);
    EXPECT_EQ(m.distribution->count, taken);
    // 8 · 515 + 3654 = 7774, and 7774 / 4169 gives the 1.86 of the SUVmean row.
    EXPECT_DOUBLE_EQ(m.distribution->sum, 8.0 * hot + (taken - hot));
    EXPECT_NEAR(m.distribution->mean, (8.0 * hot + (taken - hot)) / taken, 1e-12);
    EXPECT_EQ(m.distribution->maximum, 8);
    EXPECT_EQ(m.distribution->minimum, 1);
    // The first 8 met in z, y, x order: the lowest slice of the hot ball.
    EXPECT_EQ(m.distribution->maximumPoint, (Float3{0, 0, -10}));
    EXPECT_EQ(m.peak, 8.0f);
    // A voxel has 8 mm³ or 0.008 cm³, so 515 of them make 4.12 cm³, and times their mean of 8 the
    // TLG is 32.96 g.
    EXPECT_FLOAT_EQ(*m.mtv, hot * 0.008f);
    EXPECT_DOUBLE_EQ(*m.tlg, double(0.008f) * 8 * hot);  // the voxel volume is single precision
    EXPECT_TRUE(m.profile.empty());

    // The volume comes from the radius, 4/3 · π · 20³, and not from the voxels taken, which would
    // give 4169 · 8 = 33352 mm³.
    EXPECT_EQ(rowsOf(mark, m, QStringLiteral("SUVbw")),
              (Rows{{"Volume", "33510.32 mm³"},
                    {"SUVmax", "8.00 SUVbw"},
                    {"SUVmean", "1.86 SUVbw"},
                    {"SUVpeak", "8.00 SUVbw"},
                    {"MTV", "4.12 cm³"},
                    {"TLG", "32.96 g"}}));

    // The analytic volume of a 10 mm sphere beside the 515 voxel centres it holds.
    const ImageMeasurement small = circleMark(DrawTool::voi, {0, 0, 0}, 10);
    const Rows smallRows = rowsOf(small, ImageMeasurement::computeMeasurements(*volume, *small.region(), true, 2.5f),
                                  QStringLiteral("SUVbw"));
    EXPECT_EQ(smallRows[0].second, "4188.79 mm³");
    EXPECT_EQ(smallRows[4].second, "4.12 cm³");

    // Centimetres change the size row only.
    const Rows cm = rowsOf(mark, m, QStringLiteral("SUVbw"), QStringLiteral("cm"));
    EXPECT_EQ(cm[0].second, "33.51 cm³");
    EXPECT_EQ(cm[4].second, "4.12 cm³");
}

TEST(RegionStatistics, TLGNeedsFDGInSUVbwAndMTVCountsFromTheThreshold)
{
    struct Case {
        const char* unit;
        const char* tracer;
        bool tlg;
    };
    // Unit and tracer both decide: FDG is recognised under either spelling, while SUL or another
    // tracer leaves the TLG out.
    for (const Case c : {Case{"SUVbw", "F-18 FDG", true}, Case{"SUVbw", "Fluorodeoxyglucose F^18^", true},
                         Case{"SUL", "F-18 FDG", false}, Case{"SUVbw", "Ga-68 DOTATATE", false}}) {
        Grid grid = hotSphereGrid();
        grid.unit = QString::fromUtf8(c.unit);
        grid.tracerRows = {QString::fromUtf8(c.tracer)};
        const auto volume = makeGrid(grid, hotValue);
        const ImageMeasurement mark = circleMark(DrawTool::voi, {0, 0, 0}, 20);
        const Measurements m = ImageMeasurement::computeMeasurements(*volume, *mark.region(), false, 2.5f);
        EXPECT_EQ(m.tlg.has_value(), c.tlg) << c.unit << " " << c.tracer;
        EXPECT_TRUE(m.mtv);
        EXPECT_FALSE(m.peak);
        // The SUVpeak row stays, with a dash, when no peak was asked for, so the TLG row alone
        // makes the difference between 6 and 5.
        EXPECT_EQ(rowsOf(mark, m, grid.unit).size(), c.tlg ? 6u : 5u);
    }

    const auto volume = makeGrid(hotSphereGrid(), hotValue);
    const ImageMeasurement mark = circleMark(DrawTool::voi, {0, 0, 0}, 20);
    // A threshold of 9 lies above the hottest value. That gives an MTV and a TLG of zero, whereas
    // a figure that was not computed shows a dash, as SUVpeak does here.
    const Rows above = rowsOf(mark, ImageMeasurement::computeMeasurements(*volume, *mark.region(), false, 9),
                              QStringLiteral("SUVbw"));
    EXPECT_EQ(above[4], (Measurements::Row{"MTV", "0.00 cm³"}));
    EXPECT_EQ(above[5], (Measurements::Row{"TLG", "0.00 g"}));
    EXPECT_EQ(above[3], (Measurements::Row{"SUVpeak", "—"}));

    // Circles on SUV volumes have no MTV or TLG.
    const ImageMeasurement circle = circleMark(DrawTool::roi, {0, 0, 0}, 20);
    const Measurements m = ImageMeasurement::computeMeasurements(*volume, *circle.region(), true, 2.5f);
    EXPECT_TRUE(m.distribution);
    EXPECT_FALSE(m.mtv);
    EXPECT_FALSE(m.tlg);
    EXPECT_TRUE(m.peak);
}

// The number of points of a 0.5 mm grid offset by 0.25 mm inside the peak sphere.
int peakSubPoints()
{
    int count = 0;
    // The points run from −9.75 to 9.75 mm, past the sphere's radius of about 6.2 mm. Each stands
    // for 0.125 mm³, so 8024 of them make 1003 mm³, close to 1 mL.
    for (int k = -20; k < 20; ++k)
        for (int j = -20; j < 20; ++j)
            for (int i = -20; i < 20; ++i) {
                const Float3 p{0.25f + 0.5f * float(i), 0.25f + 0.5f * float(j), 0.25f + 0.5f * float(k)};
                if (lengthSquared(p) <= suvPeakRadius * suvPeakRadius) ++count;
            }
    return count;
}

TEST(SUVPeak, FollowsTheSphereDefinition)
{
    // One hot voxel: a partial-volume mean over the 1 mL sphere.
    Grid grid;
    grid.size = {16, 16, 16};
    grid.spacing = 2;
    const auto single = makeGrid(grid, [](Float3, Int3 v) { return v == Int3{8, 8, 8} ? 1000.0f : 0.0f; });
    const int points = peakSubPoints();
    ASSERT_EQ(points, 8024);
    const Measurements m =
        ImageMeasurement::computeMeasurements(*single, sphereRegion({16, 16, 16}, 6), true, 2.5f);
    EXPECT_EQ(m.distribution->maximum, 1000);
    // A 2 mm voxel holds 4³ = 64 of the points, so a voxel of 1000 lying wholly in the sphere adds
    // 64000. Over 8024 points that is about 7.98.
    EXPECT_FLOAT_EQ(*m.peak, float(64000.0 / points));

    // A linear ramp: a symmetric kernel returns the centre value, and the
    // last centre far enough from every face is index 33.
    Grid ramp;
    ramp.size = {40, 40, 40};
    const auto linear = makeGrid(ramp, [](Float3, Int3 v) { return float(v.x) + 100; });
    // The radius of 40 mm reaches past the outermost voxel centres, 33.8 mm away at the corners,
    // so the whole volume is taken.
    const Measurements r = ImageMeasurement::computeMeasurements(*linear, sphereRegion({19.5f, 19.5f, 19.5f}, 40),
                                                                 true, 2.5f);
    EXPECT_EQ(r.distribution->count, 40 * 40 * 40);
    // At index 33 the face at 39.5 mm is 6.5 mm away, more than the sphere's 6.2 mm; at 34 it
    // would be 5.5 mm. The value there is 33 + 100.
    EXPECT_NEAR(*r.peak, 133, 1e-4);

    // The sphere fits nowhere in 6³ voxels of 2 mm, and in 8³ it does.
    for (const auto& [side, fits] : {std::pair{6, false}, std::pair{8, true}}) {
        Grid small;
        small.size = {side, side, side};
        small.spacing = 2;
        const auto volume = makeGrid(small, [](Float3, Int3) { return 3.0f; });
        const Measurements s = ImageMeasurement::computeMeasurements(*volume, sphereRegion({7, 7, 7}, 30), true, 2.5f);
        EXPECT_EQ(s.peak.has_value(), fits) << side;
        if (fits) {
            EXPECT_FLOAT_EQ(*s.peak, 3);
        }
    }
}

TEST(SUVPeak, UnevenStacksUseThePointGrid)
{
    // Counts a grid of 17 points a side, with 8 steps from the centre to the surface of the
    // sphere.
    int lattice = 0;
    for (int k = -8; k <= 8; ++k)
        for (int j = -8; j <= 8; ++j)
            for (int i = -8; i <= 8; ++i) lattice += i * i + j * j + k * k <= 64;
    ASSERT_EQ(lattice, 2109);

    Grid grid = hotSphereGrid();
    for (int z = 0; z < 48; ++z) grid.depths.push_back(float(z));
    const auto volume = makeGrid(grid, hotValue);
    const Measurements m = ImageMeasurement::computeMeasurements(*volume, sphereRegion({0, 0, 0}, 20), true, 2.5f);
    EXPECT_EQ(m.distribution->count, latticeCount(20).first);
    EXPECT_EQ(m.peak, 8.0f);

    // One hot voxel among zeros: its share of the 2109 points, by counting
    // the points nearest to it.
    Grid one;
    one.size = {16, 16, 16};
    one.spacing = 2;
    for (int z = 0; z < 16; ++z) one.depths.push_back(float(z));
    // The hot voxel has the value 2109, the number of points, so the mean over the points is
    // simply how many of them fall on that voxel.
    const auto hotVoxel = makeGrid(one, [](Float3, Int3 v) { return v == Int3{8, 8, 8} ? 2109.0f : 0.0f; });
    int nearest = 0;
    const float step = suvPeakRadius / 8;
    for (int k = -8; k <= 8; ++k)
        for (int j = -8; j <= 8; ++j)
            for (int i = -8; i <= 8; ++i) {
                const Float3 o{float(i) * step, float(j) * step, float(k) * step};
                if (lengthSquared(o) > suvPeakRadius * suvPeakRadius) continue;
                // Turns an offset in millimetres into an index about voxel 8 and rounds it. A step
                // is about 0.78 mm, so one step either way stays on the voxel and two leave it: 3³
                // = 27 points.
                const auto at = [](float v) { return std::round(8 + v / 2) == 8; };
                nearest += at(o.x) && at(o.y) && at(o.z);
            }
    const std::vector<Int3> centre{{8, 8, 8}};
    EXPECT_FLOAT_EQ(*suvPeak(*hotVoxel, centre), float(nearest));
}

TEST(SUVPeak, ReportsEachQualifyingCandidateInOrder)
{
    Grid grid;
    grid.size = {20, 20, 20};
    grid.spacing = 2;
    const auto volume = makeGrid(grid, [](Float3, Int3 v) { return float(v.x + v.y + v.z); });
    std::vector<Int3> candidates;
    // x runs downwards, so a report sorted by index would not match the candidates' sequence.
    for (std::int64_t z = 0; z < 20; ++z)
        for (std::int64_t x = 19; x >= 0; --x) candidates.push_back({x, 10, z});
    std::vector<Int3> reported;
    float best = -1;
    const auto peak = suvPeak(*volume, candidates, [&](Int3 v, float mean) {
        reported.push_back(v);
        best = std::max(best, mean);
    });
    std::vector<Int3> expected;
    // Index 3 lies 7 mm from the outer face and index 2 just 5 mm, too little for the sphere; 16
    // and 17 mirror this. That leaves 14 · 14 = 196 candidates.
    for (Int3 v : candidates)
        if (v.x >= 3 && v.x <= 16 && v.z >= 3 && v.z <= 16) expected.push_back(v);
    EXPECT_EQ(reported.size(), expected.size());
    EXPECT_TRUE(reported == expected);
    // The value returned is the largest mean reported. On this linear volume it belongs to (16,
    // 10, 16), hence 42.
    EXPECT_EQ(peak, best);
    EXPECT_NEAR(*peak, 16 + 10 + 16, 1e-4);
}

TEST(RegionStatistics, CirclesTakeOneSliceAndSquaresTheirInside)
{
    Grid ct;
    ct.size = {21, 21, 5};
    ct.origin = {-10, -10, -2};
    ct.modality = QStringLiteral("CT");
    ct.unit = QStringLiteral("HU");
    const auto volume = makeGrid(ct, [](Float3, Int3) { return 40.0f; });
    // At 1.2 mm the centre and its four neighbours count. The voxels above and below are 1 mm away
    // and would make 7, so the 5 shows that one slice is taken.
    for (const auto& [radius, voxels, area] :
         {std::tuple{1.2f, 5, "4.52 mm²"}, std::tuple{1.5f, 9, "7.07 mm²"}, std::tuple{10.0f, 317, "314.16 mm²"}}) {
        const ImageMeasurement mark = circleMark(DrawTool::roi, {0, 0, 0}, radius);
        int expected = 0;
        for (int y = -10; y <= 10; ++y)
            for (int x = -10; x <= 10; ++x) expected += float(x * x + y * y) <= radius * radius;
        ASSERT_EQ(expected, voxels);
        const Measurements m = ImageMeasurement::computeMeasurements(*volume, *mark.region(), true, 2.5f);
        EXPECT_EQ(m.distribution->count, voxels) << radius;
        EXPECT_EQ(m.distribution->sd, 0);
        // The peak was asked for, but this volume in HU gives none.
        EXPECT_FALSE(m.peak);
        const Rows rows = rowsOf(mark, m, QStringLiteral("HU"));
        EXPECT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[0], (Measurements::Row{"Area", area}));
        EXPECT_EQ(rows[1], (Measurements::Row{"Mean", "40.00 HU"}));
        EXPECT_EQ(rows[6].second, QString::fromStdString(fixedText(40.0 * voxels, 2)) + " HU");
    }
    const ImageMeasurement ten = circleMark(DrawTool::roi, {0, 0, 0}, 10);
    // Without measurements the area is still known, because it comes from the mark. The other rows
    // keep their labels and show a dash.
    const Rows before = Measurements::statisticsRows(ten, std::nullopt, QStringLiteral("HU"), QStringLiteral("mm"));
    EXPECT_EQ(before, (Rows{{"Area", "314.16 mm²"}, {"Mean", "—"}, {"Median", "—"}, {"SD", "—"}, {"Min", "—"},
                            {"Max", "—"}, {"Sum", "—"}}));
    EXPECT_EQ(Measurements::statisticsRows(ten, std::nullopt, QStringLiteral("HU"), QStringLiteral("cm"))[0].second,
              "3.14 cm²");

    // A square over 2 × 2 voxels of 1, 2, 3, 4.
    Grid four;
    four.size = {2, 2, 1};
    four.modality = QStringLiteral("CT");
    four.unit = QStringLiteral("HU");
    const auto small = makeGrid(four, [](Float3, Int3 v) { return float(1 + v.x + 2 * v.y); });
    ImageMeasurement square;
    square.tool = DrawTool::square;
    square.normal = {0, 0, 1};
    // a and b are opposite corners on the outer edges of the voxels, half a millimetre beyond the
    // centres at 0 and 1.
    square.a = {-0.5f, -0.5f, 0};
    square.b = {1.5f, 1.5f, 0};
    const Measurements m = ImageMeasurement::computeMeasurements(*small, *square.region(), false, 2.5f);
    ASSERT_TRUE(m.distribution);
    EXPECT_EQ(m.distribution->count, 4);
    EXPECT_DOUBLE_EQ(m.distribution->median, 2.5);
    // The squared deviations 2.25, 0.25, 0.25 and 2.25 are divided by the count 4 and not by 3.
    EXPECT_DOUBLE_EQ(m.distribution->sd, std::sqrt(1.25));
    EXPECT_EQ(m.distribution->maximumPoint, (Float3{1, 1, 0}));
    EXPECT_EQ(m.distribution->minimum, 1);
}

TEST(RegionStatistics, NonFiniteVoxelsAreLeftOutOfEveryFigure)
{
    // NaN, +∞ and −∞ among 1s and 3s inside a sphere.
    Grid grid;
    grid.size = {12, 12, 12};
    grid.spacing = 2;
    const auto volume = makeGrid(grid, [](Float3, Int3 v) {
        if (v == Int3{5, 5, 5}) return nan;
        if (v == Int3{6, 5, 5}) return infinity;
        if (v == Int3{5, 6, 5}) return -infinity;
        return v.z % 2 == 0 ? 1.0f : 3.0f;
    });
    // The centre lies between voxels 5 and 6 on each axis, so offsets are ±1, ±3 mm and so on.
    // Squared distances of 3 and 11 stay under 12.25, which takes 8 + 24 = 32 voxels, 29 of them
    // finite.
    const Region region = sphereRegion({11, 11, 11}, 3.5f);
    int finite = 0;
    double sum = 0;
    int atLeastTwo = 0;
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const Float3 d = Float3{float(x), float(y), float(z)} * 2.0f - Float3{11, 11, 11};
                if (lengthSquared(d) > 3.5f * 3.5f) continue;
                if (z == 5 && ((y == 5 && (x == 5 || x == 6)) || (y == 6 && x == 5))) continue;
                ++finite;
                // Of the 29, 13 lie on odd slices with a 3 and 16 on even ones with a 1. That
                // makes a sum of 55 and 13 voxels for the MTV.
                const float v = z % 2 == 0 ? 1.0f : 3.0f;
                sum += v;
                atLeastTwo += v >= 2;
            }
    const Measurements m = ImageMeasurement::computeMeasurements(*volume, region, true, 2);
    ASSERT_TRUE(m.distribution);
    EXPECT_EQ(m.distribution->count, finite);
    EXPECT_DOUBLE_EQ(m.distribution->sum, sum);
    EXPECT_EQ(m.distribution->maximum, 3);
    EXPECT_EQ(m.distribution->minimum, 1);
    EXPECT_TRUE(std::isfinite(m.distribution->sd));
    EXPECT_FLOAT_EQ(*m.mtv, float(atLeastTwo) * 0.008f);
    for (const auto& [label, text] : rowsOf(circleMark(DrawTool::voi, {11, 11, 11}, 3.5f), m, QStringLiteral("SUVbw")))
        EXPECT_FALSE(text.contains(u"nan") || text.contains(u"inf")) << label.toStdString();

    // A peak sphere touching a NaN does not qualify.
    Grid big;
    big.size = {16, 16, 16};
    big.spacing = 2;
    const auto withGap = makeGrid(big, [](Float3, Int3 v) { return v == Int3{8, 8, 9} ? nan : 5.0f; });
    // (8, 8, 8) has the NaN as its neighbour in z. (8, 8, 4) is 10 mm away from it, beyond the
    // sphere's reach.
    const std::vector<Int3> candidates{{8, 8, 8}, {8, 8, 4}};
    std::vector<Int3> reported;
    EXPECT_EQ(suvPeak(*withGap, candidates, [&](Int3 v, float) { reported.push_back(v); }), 5.0f);
    EXPECT_TRUE((reported == std::vector<Int3>{{8, 8, 4}}));
    EXPECT_FALSE(suvPeak(*withGap, std::vector<Int3>{{8, 8, 8}}));
}

TEST(RegionProfile, SamplesAlongThePath)
{
    // Profile statistics of 1, 2, 3, 4.
    const auto stats = RegionStatistics::make({{0, 4}, {1, 1}, {2, 3}, {3, 2}});
    ASSERT_TRUE(stats);
    EXPECT_DOUBLE_EQ(stats->median, 2.5);
    EXPECT_DOUBLE_EQ(stats->mean, 2.5);
    EXPECT_DOUBLE_EQ(stats->sd, std::sqrt(1.25));
    EXPECT_EQ(stats->count, 4);
    // Pairs carry no position in the volume, so there is no maximum point here. For a path
    // computeMeasurements supplies it, as the test of the hottest crossed voxel shows.
    EXPECT_FALSE(stats->maximumPoint);
    EXPECT_FALSE(RegionStatistics::make({}));

    Grid grid;
    grid.size = {10, 10, 10};
    grid.spacing = 2;
    const auto ramp = makeGrid(grid, [](Float3 w, Int3) { return w.x; });
    const auto path = [](std::vector<Float3> points) {
        // Braces evaluate from left to right, so the first point is read before the vector is
        // moved away. Turned round, front() would be called on a moved-from vector.
        return Region{points.front(), {0, 0, 1}, 0, DrawTool::openPolygon, std::move(points)};
    };

    // Half a millimetre on 2 mm voxels: two samples, at 0 and at 0.5 mm.
    const auto shortPath = path({{4, 4, 4}, {4.5f, 4, 4}}).profile(*ramp);
    ASSERT_EQ(shortPath.size(), 2u);
    EXPECT_EQ(shortPath[0], (Float2{0, 4}));
    // The value is interpolated between the voxels at 4 and 6 mm.
    EXPECT_EQ(shortPath[1], (Float2{0.5f, 4.5f}));

    // Leaving the volume (x > 19 mm) keeps the distances of the samples inside.
    const auto leaving = path({{10, 4, 4}, {30, 4, 4}}).profile(*ramp);
    ASSERT_EQ(leaving.size(), 5u);  // 10, 12, 14, 16, 18 mm; 20 … 30 are outside
    for (std::size_t i = 0; i < leaving.size(); ++i) EXPECT_EQ(leaving[i], (Float2{2.0f * i, 10 + 2.0f * i}));

    // Coincident points have no profile and no distribution.
    const Region still = path({{4, 4, 4}, {4, 4, 4}, {4, 4, 4}});
    EXPECT_TRUE(still.profile(*ramp).empty());
    EXPECT_FALSE(ImageMeasurement::computeMeasurements(*ramp, still, true, 2.5f).distribution);

    // A sample next to a NaN voxel is dropped like one outside the volume.
    const auto gap = makeGrid(grid, [](Float3 w, Int3 v) { return v.x == 5 ? nan : w.x; });
    // (The samples at 8 and 10 mm interpolate with the NaN at 10 mm.)
    std::vector<float> distances;
    // At 8 mm the NaN neighbour has a weight of zero, but zero times NaN is still NaN, so that
    // sample goes as well.
    for (Float2 s : path({{0, 4, 4}, {18, 4, 4}}).profile(*gap)) {
        EXPECT_TRUE(std::isfinite(s.y));
        distances.push_back(s.x);
    }
    EXPECT_EQ(distances, (std::vector<float>{0, 2, 4, 6, 12, 14, 16, 18}));
}

TEST(RegionProfile, HottestCrossedVoxel)
{
    Grid grid;
    grid.size = {10, 10, 3};
    grid.spacing = 2;
    grid.unit = QStringLiteral("SUVbw");
    // Two crossed voxels of equal maximum: (7, 4, 1) and (2, 4, 1); the
    // smaller linear index wins whatever the direction.
    const auto volume = makeGrid(grid, [](Float3, Int3 v) {
        if (v.y == 4 && v.z == 1 && (v.x == 7 || v.x == 2)) return 9.0f;
        if (v.y == 4 && v.z == 1 && v.x == 4) return nan;
        return 1.0f;
    });
    // The path runs once in each direction, so the hot voxel met first differs while the answer
    // stays x = 2, at 4 mm. The NaN between the two must neither win nor end the search.
    for (const auto& points : {std::vector<Float3>{{0, 8, 2}, {18, 8, 2}}, std::vector<Float3>{{18, 8, 2}, {0, 8, 2}}}) {
        const Region line{points.front(), {0, 0, 1}, 0, DrawTool::openPolygon, points};
        EXPECT_EQ(line.hottestPathPoint(*volume), (Float3{4, 8, 2}));
        const Measurements m = ImageMeasurement::computeMeasurements(*volume, line, true, 2.5f);
        ASSERT_TRUE(m.distribution);
        EXPECT_EQ(m.distribution->maximumPoint, (Float3{4, 8, 2}));
        // A path gets no peak and no MTV, although the volume is in SUVbw and the peak was asked
        // for.
        EXPECT_FALSE(m.peak);
        EXPECT_FALSE(m.mtv);
    }
    const Region outside{{}, {0, 0, 1}, 0, DrawTool::openPolygon, {{-50, -50, -50}, {-40, -50, -50}}};
    EXPECT_FALSE(outside.hottestPathPoint(*volume));
}

TEST(RegionStatistics, CancelledCallsGiveNothing)
{
    const auto volume = makeGrid(hotSphereGrid(), hotValue);
    const Region sphere = sphereRegion({0, 0, 0}, 20);
    const CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(sampleRegion(sphere, *volume, cancelled));
    EXPECT_EQ(ImageMeasurement::computeMeasurements(*volume, sphere, true, 2.5f, cancelled), Measurements{});
    const Region path{{}, {0, 0, 1}, 0, DrawTool::openPolygon, {{-10, 0, 0}, {10, 0, 0}}};
    EXPECT_TRUE(path.profile(*volume, cancelled).empty());
    EXPECT_EQ(ImageMeasurement::computeMeasurements(*volume, path, true, 2.5f, cancelled), Measurements{});

    // Cancelled while sampling: nothing, not the part already taken.
    const CancellationToken midway;
    int visited = 0;
    // The visitor cancels at the 100th of 4169 voxels, so a run that kept its part would report
    // success here.
    EXPECT_FALSE(sampleRegion(sphere, *volume, [&](Int3, float) {
        if (++visited == 100) midway.cancel();
    }, midway));
    // Voxel 24 lies deep inside the volume and would give a peak, so the empty result comes from
    // the token.
    const std::vector<Int3> candidates(50, Int3{24, 24, 24});
    EXPECT_FALSE(suvPeak(*volume, candidates, {}, cancelled));
}

TEST(Measurements, ScaledForDisplay)
{
    Measurements m;
    m.profile = {{1, 2}, {3, 4}};
    m.distribution = RegionStatistics{3, 2, 2, 1, 1, 3, 6, Float3{1, 2, 3}};
    m.peak = 2.5f;
    m.mtv = 4;
    m.tlg = 10;
    // Factors of 1 change nothing, and without a unit the factors are not applied.
    EXPECT_EQ(m.scaled(1, QStringLiteral("SUL"), 1), m);
    EXPECT_EQ(m.scaled(2, std::nullopt, 3), m);
    // The first factor applies to the values, the last one to the TLG alone. Distances, the count,
    // the maximum point and the MTV stay as they are.
    const Measurements s = m.scaled(2, QStringLiteral("SUL"), 3);
    EXPECT_EQ(s.profile, (std::vector<Float2>{{1, 4}, {3, 8}}));
    EXPECT_EQ(*s.distribution, (RegionStatistics{3, 4, 4, 2, 2, 6, 12, Float3{1, 2, 3}}));
    EXPECT_EQ(s.peak, 5.0f);
    EXPECT_EQ(s.mtv, 4.0f);
    EXPECT_EQ(s.tlg, 30.0);
}

TEST(Measurements, DetectorViewRows)
{
    Grid grid;
    grid.size = {10, 10, 1};
    grid.modality = QStringLiteral("NM");
    grid.unit = QStringLiteral("counts");
    grid.detector = Volume::DetectorView{QStringLiteral("1.2.3.4"), QStringLiteral("ANT"), false, false};
    ImageMeasurement mark = circleMark(DrawTool::roi, {4, 4, 0}, 2);
    // rowsOf is given no volume, so the mark has to carry it for the detector view to be seen.
    mark.targetVolume = makeGrid(grid, [](Float3, Int3) { return 7.0f; });
    const Measurements m = ImageMeasurement::computeMeasurements(*mark.targetVolume, *mark.region(), false, 2.5f);
    // A radius of 2 takes 13 pixels: 13 · 7 = 91 counts in total, beside an area of π · 2² =
    // 12.57.
    const Rows rows = rowsOf(mark, m, QStringLiteral("counts"));
    EXPECT_EQ(rows, (Rows{{"Area", "12.57 px²"},
                          {"Total Counts", "91.00 counts"},
                          {"Mean Counts", "7.00 counts"},
                          {"Max Counts", "7.00 counts"},
                          {"SD", "0.00 counts"}}));
    EXPECT_EQ(rowsOf(mark, m, QStringLiteral("BQML"))[1].first, "Total");
    mark.tool = DrawTool::voi;
    EXPECT_EQ(rowsOf(mark, m, QStringLiteral("counts"))[0], (Measurements::Row{"Volume", "33.51 px²"}));
}

TEST(Measurements, TextsKeepTheirPointUnderACommaLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next call, so it is copied before the
    // locale is changed.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale leaves the old locale in force, and Qt's default is not yet touched, so
    // skipping here needs no restoring.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const QLocale savedLocale;
    // Both the C locale and Qt's default are changed, since either could put a comma into a
    // formatted number.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const auto volume = makeGrid(hotSphereGrid(), hotValue);
    const ImageMeasurement mark = circleMark(DrawTool::voi, {0, 0, 0}, 20);
    const Rows rows = rowsOf(mark, ImageMeasurement::computeMeasurements(*volume, *mark.region(), true, 2.5f),
                             QStringLiteral("SUVbw"));
    const QString length = circleMark(DrawTool::measure, {0, 0, 0}, 25).valueText(QStringLiteral("mm"));

    // Both locales are put back before the checks, so the texts are made under the German settings
    // but compared, and later tests started, under the old ones.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(savedLocale);
    EXPECT_EQ(rows[0].second, "33510.32 mm³");
    EXPECT_EQ(rows[2].second, "1.86 SUVbw");
    EXPECT_EQ(length, "25.0 mm");
}

}  // namespace
}  // namespace cardenor
