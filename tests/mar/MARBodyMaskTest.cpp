#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "MARPhantom.h"
#include "mar/MARBodyMask.h"

namespace cardenor::test {
namespace {

using Index = std::int64_t;

// A W × H slice of HU samples drawn in pixel coordinates (x = column,
// y = row): air, then shapes painted over it.
struct SliceBuilder {
    Index width, height;
    Float2 spacing;
    std::vector<float> samples;

    SliceBuilder(Index w, Index h, Float2 s = {1, 1}, float fill = -1000)
        : width(w), height(h), spacing(s), samples(std::size_t(w * h), fill)
    {
    }
    Index at(Index column, Index row) const { return row * width + column; }
    SliceBuilder& ellipse(float cx, float cy, float rx, float ry, float hu)
    {
        for (Index r = 0; r < height; ++r)
            for (Index c = 0; c < width; ++c) {
                const float u = (float(c) - cx) / rx, v = (float(r) - cy) / ry;
                if (u * u + v * v <= 1) samples[std::size_t(at(c, r))] = hu;
            }
        return *this;
    }
    // Columns c0 … c1 and rows r0 … r1, inclusive.
    SliceBuilder& rect(Index c0, Index r0, Index c1, Index r1, float hu)
    {
        for (Index r = r0; r <= r1; ++r)
            for (Index c = c0; c <= c1; ++c) samples[std::size_t(at(c, r))] = hu;
        return *this;
    }
    SliceBuilder& pixel(Index c, Index r, float hu)
    {
        samples[std::size_t(at(c, r))] = hu;
        return *this;
    }
    std::optional<MARBodyMask> mask() const { return MARBodyMask::make(samples, width, height, spacing); }
};

// 96 × 96 at 1 mm: a 40 HU ellipse of 70 × 50 mm in air.
SliceBuilder bodySlice() { return SliceBuilder(96, 96).ellipse(47.5f, 47.5f, 35, 25, 40); }
// The same with a 4 × 4 metal core in its middle.
SliceBuilder coreSlice(float metal = 3000) { return bodySlice().rect(46, 46, 49, 49, metal); }

std::set<Index> pixelSet(const auto& container) { return std::set<Index>(container.begin(), container.end()); }

TEST(MARBodyMask, InputChecksAndMetalThreshold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SliceBuilder good = coreSlice();
    const std::vector<float> narrow(2 * 512, 40.0f);
    EXPECT_FALSE(MARBodyMask::make(narrow, 2, 512, {1, 1}));
    EXPECT_FALSE(MARBodyMask::make(std::span(good.samples).first(96 * 95), 96, 96, {1, 1}));
    for (const float bad : {0.0f, -0.5f, nan, inf, -inf}) {
        EXPECT_FALSE(MARBodyMask::make(good.samples, 96, 96, {bad, 1})) << bad;
        EXPECT_FALSE(MARBodyMask::make(good.samples, 96, 96, {1, bad})) << bad;
    }
    ASSERT_TRUE(good.mask());

    const struct {
        float core;
        float metalHU;
    } thresholds[] = {{2500.0f, 2100}, {2500.1f, 2500}, {3000, 2500}};
    for (const auto& c : thresholds) {
        const auto mask = coreSlice(c.core).mask();
        ASSERT_TRUE(mask) << c.core;
        EXPECT_EQ(mask->metalHU, c.metalHU) << c.core;
    }

    // −600 HU exactly is body; −600.1 is air, and a slice without a body has no mask.
    EXPECT_TRUE(SliceBuilder(96, 96).ellipse(47.5f, 47.5f, 35, 25, -600).rect(46, 46, 49, 49, 3000).mask());
    EXPECT_FALSE(SliceBuilder(96, 96).ellipse(47.5f, 47.5f, 35, 25, -600.1f).rect(46, 46, 49, 49, 3000).mask());
}

TEST(MARBodyMask, BoxMorphologyAndRadius)
{
    // A 5 × 5 mask with a 3 × 3 block: erosion by 1 keeps its centre only,
    // dilation by 1 fills the clipped window of every set pixel.
    std::vector<std::uint8_t> mask(25, 0);
    for (Index r = 1; r <= 3; ++r)
        for (Index c = 1; c <= 3; ++c) mask[std::size_t(r * 5 + c)] = 1;
    const auto eroded = MARBodyMask::boxMorphology(mask, 1, 1, true, 5, 5);
    EXPECT_EQ(std::count(eroded.begin(), eroded.end(), 1), 1);
    EXPECT_EQ(eroded[12], 1);
    const auto dilated = MARBodyMask::boxMorphology(mask, 1, 1, false, 5, 5);
    EXPECT_EQ(std::count(dilated.begin(), dilated.end(), 1), 25);
    // A full mask erodes to nothing within the radius of the edge.
    const std::vector<std::uint8_t> full(25, 1);
    const auto edge = MARBodyMask::boxMorphology(full, 2, 1, true, 5, 5);
    EXPECT_EQ(std::count(edge.begin(), edge.end(), 1), 3);  // row 1 … 3 of column 2

    EXPECT_EQ(MARBodyMask::pixelRadius(4, 1, 96), 4);
    EXPECT_EQ(MARBodyMask::pixelRadius(4, 0.7f, 96), 6);
    EXPECT_EQ(MARBodyMask::pixelRadius(16, 0.5f, 20), 20);
    EXPECT_EQ(MARBodyMask::pixelRadius(2, 5, 96), 1);
}

TEST(MARBodyMask, BodyPartSizeAndShape)
{
    // An 11 × 12 block erodes to 3 × 4 = 12 pixels, a part; without its
    // corner pixel the eroded region has 11 pixels and is never a part.
    const auto block = [](bool corner) {
        SliceBuilder s(96, 96);
        s.rect(40, 40, 50, 51, 40).rect(47, 42, 48, 47, 3000);
        if (!corner) s.pixel(40, 40, -1000);
        return s.mask();
    };
    EXPECT_TRUE(block(true));
    EXPECT_FALSE(block(false));

    // 18 columns by 67 or 78 rows: eroded spans of 10 × 59 mm qualify,
    // 10 × 70 mm do not.
    const auto strip = [](Index rows) {
        return SliceBuilder(96, 96).rect(39, 9, 56, 9 + rows - 1, 40).rect(46, 40, 49, 42, 3000).mask();
    };
    EXPECT_TRUE(strip(67));
    EXPECT_FALSE(strip(78));
}

TEST(MARBodyMask, PartnerLegs)
{
    // Two 29 × 29 legs (eroded heights 21): the leg nearer the centre is
    // best; the other joins while the centroid rows differ by less than
    // 0.4 × 21 = 8.4.
    const struct {
        Index leftColumn, leftRow, rightColumn, rightRow;
        bool left, right;
    } cases[] = {
        {30, 48, 67, 56, true, true},
        {30, 48, 67, 57, true, false},
        {30, 57, 67, 48, false, true},
    };
    for (const auto& c : cases) {
        SliceBuilder s(96, 96);
        s.rect(c.leftColumn - 14, c.leftRow - 14, c.leftColumn + 14, c.leftRow + 14, 40);
        s.rect(c.rightColumn - 14, c.rightRow - 14, c.rightColumn + 14, c.rightRow + 14, 40);
        s.rect(c.leftColumn - 1, c.leftRow - 1, c.leftColumn + 2, c.leftRow + 1, 3000);
        s.rect(c.rightColumn - 1, c.rightRow - 1, c.rightColumn + 2, c.rightRow + 1, 3000);
        const auto mask = s.mask();
        ASSERT_TRUE(mask) << c.rightRow;
        EXPECT_EQ(mask->body[std::size_t(s.at(c.leftColumn, c.leftRow - 10))], c.left) << c.rightRow;
        EXPECT_EQ(mask->body[std::size_t(s.at(c.rightColumn, c.rightRow - 10))], c.right) << c.rightRow;
        EXPECT_EQ(mask->compactCores.size(), std::size_t(c.left + c.right)) << c.rightRow;
    }
}

TEST(MARBodyMask, MetalBearingPartJoinsTheBody)
{
    // Beside the body and 17 rows lower, a 17 × 49 strip (eroded 9 × 41 mm:
    // no partner, tall enough to bear metal) joins the body only with 12
    // metal pixels of its own.
    for (const bool metal : {false, true}) {
        SliceBuilder s(128, 96);
        s.ellipse(63.5f, 47.5f, 35, 25, 40).rect(62, 46, 65, 48, 3000).rect(108, 41, 124, 89, 40);
        if (metal) s.rect(115, 64, 118, 66, 3000);
        const auto mask = s.mask();
        ASSERT_TRUE(mask) << metal;
        EXPECT_EQ(mask->body[std::size_t(s.at(116, 50))], metal);
        EXPECT_EQ(mask->compactCores.size(), metal ? 2u : 1u);
    }
}

TEST(MARBodyMask, HolesAndOutsideMetal)
{
    // A lung-like hole is filled; a slot open to the image border is not.
    SliceBuilder s = coreSlice();
    s.ellipse(62, 48, 4, 4, -900).rect(0, 60, 30, 62, -1000);
    const auto mask = s.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->body[std::size_t(s.at(62, 48))], 1);
    EXPECT_EQ(mask->body[std::size_t(s.at(20, 61))], 0);
    EXPECT_EQ(mask->body[std::size_t(s.at(20, 55))], 1);

    // A clamp outside the body: alone no mask; beside an internal core it
    // is no implant, but the taper distance counts it.
    SliceBuilder clamp = bodySlice();
    clamp.rect(46, 5, 49, 8, 3000);
    EXPECT_FALSE(clamp.mask());
    clamp.rect(46, 46, 49, 49, 3000);
    const auto both = clamp.mask();
    ASSERT_TRUE(both);
    EXPECT_EQ(both->implant[std::size_t(clamp.at(47, 6))], 0);
    EXPECT_EQ(both->body[std::size_t(clamp.at(47, 6))], 0);
    EXPECT_EQ(both->taperDistanceSquared[std::size_t(clamp.at(47, 6))], 0);
    EXPECT_EQ(both->taperDistanceSquared[std::size_t(clamp.at(47, 11))], 9);
    EXPECT_EQ(both->distanceSquared[std::size_t(clamp.at(47, 6))], 26);
}

TEST(MARBodyMask, CoresAndFragmentCandidates)
{
    // 12 pixels make a core, 11 only a fragment; two 6-pixel blobs touching
    // diagonally are one 12-pixel core.
    EXPECT_TRUE(bodySlice().rect(40, 40, 43, 42, 3000).mask());
    EXPECT_FALSE(bodySlice().rect(40, 40, 43, 42, 3000).pixel(43, 42, 40).mask());
    const auto diagonal = bodySlice().rect(40, 40, 42, 41, 3000).rect(43, 42, 45, 43, 3000).mask();
    ASSERT_TRUE(diagonal);
    ASSERT_EQ(diagonal->compactCores.size(), 1u);
    EXPECT_EQ(diagonal->compactCores[0].size(), 12u);

    // A rod disc of radius 3 is compact; so is a 2 × 6 bar, whose major
    // spread is below 4 mm².
    for (const SliceBuilder& s : {bodySlice().ellipse(47, 47, 3, 3, 3000), bodySlice().rect(40, 40, 45, 41, 3000)}) {
        const auto mask = s.mask();
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->compactCores.size(), 1u);
        EXPECT_TRUE(mask->nativeShafts.empty());
        EXPECT_TRUE(mask->shaftAxes.empty());
        EXPECT_TRUE(mask->screwDisplayProtection.empty());
        EXPECT_TRUE(mask->rodNeighborhood.empty());
        EXPECT_EQ(pixelSet(mask->compactCores[0]).size(),
                  std::size_t(std::count(mask->implant.begin(), mask->implant.end(), 1)));
    }
}

TEST(MARBodyMask, ShaftSectionAndTerminalQuarters)
{
    // 3 × 40 mm, horizontal: positions run over columns 28 … 67.
    const SliceBuilder s = bodySlice().rect(28, 47, 67, 49, 3000);
    const auto mask = s.mask();
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->nativeShafts.size(), 1u);
    EXPECT_TRUE(mask->compactCores.empty());
    const auto& shaft = mask->nativeShafts[0];
    EXPECT_EQ(shaft.points.size(), 120u);
    EXPECT_EQ(shaft.start, 28);
    EXPECT_EQ(shaft.length, 39);
    std::set<Index> quarters;
    for (Index r = 47; r <= 49; ++r)
        for (Index c = 28; c <= 67; ++c)
            if (c <= 37 || c >= 58) quarters.insert(s.at(c, r));
    EXPECT_EQ(pixelSet(shaft.terminalPixels(96)), quarters);
    EXPECT_EQ(pixelSet(mask->terminalPixels), quarters);
    EXPECT_EQ(mask->shaftAxes.size(), 120u);
    EXPECT_FALSE(mask->screwDisplayProtection.empty());
    // Protection is full within 8 mm plus a pixel diagonal of the shaft and
    // gone beyond 3 mm more.
    EXPECT_EQ(mask->screwDisplayProtection[std::size_t(s.at(47, 57))], 1.0f);
    EXPECT_EQ(mask->screwDisplayProtection[std::size_t(s.at(47, 62))], 0.0f);
    EXPECT_EQ(std::count(mask->rodNeighborhood.begin(), mask->rodNeighborhood.end(), 1), 0);

    // A zero-length section has no terminal pixel.
    const std::vector<Index> one{s.at(10, 10)};
    EXPECT_TRUE(MARBodyMask::ShaftSection(one, 96, {1, 0}, {1, 1}).terminalPixels(96).empty());
}

TEST(MARBodyMask, PrincipalAxes)
{
    // The same 45° set of points, x + y from 66 to 126 mm, on square
    // pixels and on pixels of 0.5 × 1 mm (even columns only, so the set
    // is the same in millimetres).
    const auto band = [](Index columnsPerMm) {
        std::vector<Index> points;
        const Index width = 96 * columnsPerMm;
        for (Index y = 0; y < 96; ++y)
            for (Index x = 0; x < 96; ++x)
                if (std::abs(x - y) <= 1 && x + y >= 66 && x + y <= 126) points.push_back(y * width + x * columnsPerMm);
        return points;
    };
    std::vector<Index> horizontal;
    for (Index r = 47; r <= 49; ++r)
        for (Index c = 28; c <= 67; ++c) horizontal.push_back(r * 96 + c);
    const struct {
        std::vector<Index> points;
        Index width;
        Float2 spacing;
        Float2 axis;
    } cases[] = {
        {horizontal, 96, {1, 1}, {1, 0}},
        {band(1), 96, {1, 1}, {1, 1}},
        {band(2), 192, {0.5f, 1}, {1, 0.5f}},
    };
    for (const auto& c : cases) {
        const auto axis = MARBodyMask::principalAxis(c.points, c.width, c.spacing);
        ASSERT_TRUE(axis);
        EXPECT_NEAR(axis->x, c.axis.x, 1e-5);
        EXPECT_NEAR(axis->y, c.axis.y, 1e-5);
    }
    // The builder measures in millimetres: a connected 45° band on 0.5 × 1 mm
    // pixels (every column within 1 mm of the diagonal, so a little wider
    // across than along the rows) is a shaft with an axis near (1, 0.5).
    SliceBuilder s(192, 96, {0.5f, 1});
    s.ellipse(95.5f, 47.5f, 70, 25, 40);
    for (Index r = 33; r <= 63; ++r)
        for (Index c = 2 * r - 2; c <= 2 * r + 2; ++c) s.pixel(c, r, 3000);
    const auto mask = s.mask();
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->nativeShafts.size(), 1u);
    EXPECT_EQ(mask->nativeShafts[0].axis.x, 1);
    EXPECT_NEAR(mask->nativeShafts[0].axis.y, 0.5f, 0.01);
}

TEST(MARBodyMask, ThreadFragmentsFollowTheNearestShaft)
{
    // Shaft A horizontal (rows 40 … 42, columns 30 … 55); shaft B vertical
    // (columns b … b + 2, rows 44 … 65) when present.
    const struct {
        Index column, row, bColumn;  // bColumn 0: no shaft B
        bool takesA;
    } cases[] = {
        {50, 44, 53, true},  // d² 4 to A, 9 to B
        {50, 44, 52, false},  // d² 4 to both
        {56, 44, 0, true},  // d² 5
        {56, 45, 0, false},  // d² 10
    };
    for (const auto& c : cases) {
        SliceBuilder s = bodySlice();
        s.rect(30, 40, 55, 42, 3000).pixel(c.column, c.row, 3000);
        if (c.bColumn) s.rect(c.bColumn, 44, c.bColumn + 2, 65, 3000);
        const auto mask = s.mask();
        ASSERT_TRUE(mask) << c.column << "," << c.row;
        ASSERT_TRUE(mask->shaftAxes.contains(s.at(40, 41)));
        const auto found = mask->threadFragmentAxes.find(s.at(c.column, c.row));
        EXPECT_EQ(found != mask->threadFragmentAxes.end(), c.takesA) << c.column << "," << c.row;
        if (c.takesA && found != mask->threadFragmentAxes.end()) {
            EXPECT_EQ(found->second, mask->shaftAxes.at(s.at(40, 41)));
        }
    }
}

TEST(MARBodyMask, CappedDistances)
{
    const SliceBuilder s = coreSlice();  // core in columns 46 … 49
    const auto mask = s.mask();
    ASSERT_TRUE(mask);
    const struct {
        Index offset;
        int distance, taper;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {5, 25, 25}, {6, 26, 36}, {10, 26, 100}, {11, 26, 101}};
    for (const auto& c : cases) {
        const auto p = std::size_t(s.at(49 + c.offset, 47));
        EXPECT_EQ(mask->distanceSquared[p], c.distance) << c.offset;
        EXPECT_EQ(mask->taperDistanceSquared[p], c.taper) << c.offset;
    }
    EXPECT_EQ(mask->distanceSquared[std::size_t(s.at(49 + 3, 49 + 4))], 25);
}

// A hand-made mask of a W × H patch: body everywhere but the outermost
// ring, the given implant, metal = implant.
MARBodyMask patchMask(Index width, Index height, const std::vector<std::uint8_t>& implant)
{
    MARBodyMask m;
    m.metalHU = 2500;
    m.body.assign(std::size_t(width * height), 1);
    for (Index r = 0; r < height; ++r)
        for (Index c = 0; c < width; ++c)
            if (r == 0 || c == 0 || r == height - 1 || c == width - 1) m.body[std::size_t(r * width + c)] = 0;
    m.implant = implant;
    m.distanceSquared = MARBodyMask::cappedDistanceSquared(implant, width, height, 5);
    m.taperDistanceSquared = MARBodyMask::cappedDistanceSquared(implant, width, height, 10);
    return m;
}

std::vector<std::uint8_t> block(Index width, Index height, Index c0, Index r0, Index c1, Index r1)
{
    std::vector<std::uint8_t> m(std::size_t(width * height), 0);
    for (Index r = r0; r <= r1; ++r)
        for (Index c = c0; c <= c1; ++c) m[std::size_t(r * width + c)] = 1;
    return m;
}

TEST(MARBodyMask, MaskedSamplesAndPrior)
{
    // One implant pixel at (10, 10) of a 20 × 20 patch: its window holds
    // 40 values at 2 to 5 pixels (100 … 139 in raster order); the ring
    // right beside it is excluded.
    const Index w = 20;
    MARBodyMask m = patchMask(w, w, block(w, w, 10, 10, 10, 10));
    std::vector<float> samples(std::size_t(w * w), 0);
    float next = 100;
    for (Index r = 7; r <= 13; ++r)
        for (Index c = 7; c <= 13; ++c) {
            const auto p = std::size_t(r * w + c);
            samples[p] = m.distanceSquared[p] >= 4 ? next++ : 2000;
        }
    samples[10 * w + 10] = 3000;
    samples[0] = 55;  // outside the body
    EXPECT_EQ(m.maskedSamples(samples)[0], -1000);
    const auto prior = m.inpaintedPrior(samples, w, w);
    EXPECT_EQ(prior[0], -1000);
    EXPECT_EQ(prior[10 * w + 10], 120);  // the upper of the two middle values
    EXPECT_EQ(prior[10 * w + 11], 2000);

    // A 9 × 9 implant: its centre has no window value and grows from the
    // filled rim; without usable tissue every implant pixel keeps 40 HU.
    const Index big = 24;
    MARBodyMask walled = patchMask(big, big, block(big, big, 7, 7, 15, 15));
    std::vector<float> tissue(std::size_t(big * big), 75);
    for (Index p = 0; p < big * big; ++p)
        if (walled.implant[std::size_t(p)]) tissue[std::size_t(p)] = 3000;
    EXPECT_EQ(walled.inpaintedPrior(tissue, big, big)[11 * big + 11], 75);
    for (Index p = 0; p < big * big; ++p)
        if (!walled.implant[std::size_t(p)]) tissue[std::size_t(p)] = std::numeric_limits<float>::quiet_NaN();
    const auto empty = walled.inpaintedPrior(tissue, big, big);
    EXPECT_EQ(empty[11 * big + 11], 40);
    EXPECT_EQ(empty[7 * big + 7], 40);
}

TEST(MARBodyMask, AdoptsCompactCoresAtNeighbouringShaftEnds)
{
    // A neighbour's shaft of 3 rows (10 … 12) from column 10; a 20-pixel
    // core with `inside` of its pixels in columns 10 … 14 of the shaft.
    const Index w = 32;
    const auto run = [&](Index shaftColumns, int inside) {
        std::vector<Index> core;
        for (Index r = 10; r <= 12; ++r)
            for (Index c = 10; c <= 14; ++c)
                if (int(core.size()) < inside) core.push_back(r * w + c);
        for (Index c = 10; c <= 25 && core.size() < 20; ++c) core.push_back(9 * w + c);
        std::vector<std::uint8_t> implant(std::size_t(w * w), 0);
        for (const Index p : core) implant[std::size_t(p)] = 1;
        MARBodyMask m = patchMask(w, w, implant);
        m.compactCores = {core};
        std::vector<Index> shaft;
        for (Index r = 10; r <= 12; ++r)
            for (Index c = 10; c < 10 + shaftColumns; ++c) shaft.push_back(r * w + c);
        const std::vector<MARBodyMask::ShaftSection> neighbours{{shaft, w, {1, 0}, {1, 1}}};
        m.adoptShaftEnds(neighbours, w, w, {1, 1});
        return m;
    };
    const MARBodyMask adopted = run(20, 14);
    EXPECT_EQ(adopted.terminalPixels.size(), 20u);
    EXPECT_FALSE(adopted.screwDisplayProtection.empty());
    EXPECT_TRUE(adopted.shaftAxes.empty());
    for (const auto& [columns, inside] : {std::pair{20, 13}, std::pair{13, 14}}) {
        const MARBodyMask kept = run(columns, inside);
        EXPECT_TRUE(kept.terminalPixels.empty()) << columns << " " << inside;
        EXPECT_TRUE(kept.screwDisplayProtection.empty());
        EXPECT_TRUE(kept.rodNeighborhood.empty());
    }
}

TEST(MARBodyMask, TaperKeepsMetalAndFadesBrightening)
{
    const Index w = 32;
    const MARBodyMask m = patchMask(w, w, block(w, w, 14, 14, 17, 17));
    std::vector<float> acquired(std::size_t(w * w), 40);
    for (Index p = 0; p < w * w; ++p)
        if (m.implant[std::size_t(p)]) acquired[std::size_t(p)] = 3000;
    // Brightened by 32 everywhere.
    std::vector<float> corrected(acquired);
    for (float& v : corrected) v += 32;
    m.taperNearMetal(acquired, corrected, w, w);
    for (Index p = 0; p < w * w; ++p) {
        const auto i = std::size_t(p);
        const int t = m.taperDistanceSquared[i];
        float expected = 72;
        if (!m.body[i] || t < 2) {
            expected = acquired[i];
        } else if (t == 4) {
            expected = 45;
        } else if (t == 9) {
            expected = 56;
        } else if (t < 25) {
            continue;
        }
        EXPECT_EQ(corrected[i], expected) << p << " t " << t;
    }
    // A deterministic mix of darkening and brightening never ends below
    // the acquired value within 10 pixels of metal.
    std::vector<float> mixed(acquired);
    for (Index p = 0; p < w * w; ++p) mixed[std::size_t(p)] += float((p * 37) % 101 - 50);
    m.taperNearMetal(acquired, mixed, w, w);
    for (Index p = 0; p < w * w; ++p) {
        const auto i = std::size_t(p);
        const int t = m.taperDistanceSquared[i];
        if (!m.body[i] || t < 2) {
            EXPECT_EQ(mixed[i], acquired[i]) << p;
        } else if (t <= 100) {
            EXPECT_GE(mixed[i], acquired[i]) << p;
        }
    }
}

TEST(MARBodyMask, RimLimitAndProtection)
{
    const Index w = 32;
    MARBodyMask m = patchMask(w, w, block(w, w, 14, 14, 17, 17));
    std::vector<float> acquired(std::size_t(w * w), -100);
    for (Index p = 0; p < w * w; ++p)
        if (m.implant[std::size_t(p)]) acquired[std::size_t(p)] = 3000;
    // Tested pixels at 40 HU darkened to −200: beside the implant (d = 1)
    // the acquired value returns; at d = 25 the robust floor of −100 holds.
    const Index beside = 15 * w + 18, far = 15 * w + 22;
    acquired[std::size_t(beside)] = acquired[std::size_t(far)] = 40;
    std::vector<float> corrected(acquired);
    corrected[std::size_t(beside)] = corrected[std::size_t(far)] = -200;
    m.limitRimDarkening(acquired, corrected, w, w);
    EXPECT_EQ(corrected[std::size_t(beside)], 40);
    EXPECT_EQ(corrected[std::size_t(far)], -100);

    // Fewer than 3 usable window values: the acquired value at any d.
    std::vector<float> lonely(std::size_t(w * w), std::numeric_limits<float>::quiet_NaN());
    lonely[std::size_t(far)] = 40;
    std::vector<float> darker(lonely);
    darker[std::size_t(far)] = -200;
    m.limitRimDarkening(lonely, darker, w, w);
    EXPECT_EQ(darker[std::size_t(far)], 40);

    // Protection weights 1, 0.5 and 0 on pixels far from metal darkened by 40.
    m.screwDisplayProtection.assign(std::size_t(w * w), 0);
    const Index pixels[] = {2 * w + 2, 2 * w + 3, 2 * w + 4};
    const float weights[] = {1, 0.5f, 0}, expected[] = {-100, -120, -140};
    std::vector<float> flat(std::size_t(w * w), -100), dark(flat);
    for (int k = 0; k < 3; ++k) {
        m.screwDisplayProtection[std::size_t(pixels[k])] = weights[k];
        dark[std::size_t(pixels[k])] = -140;
    }
    m.taperNearMetal(flat, dark, w, w);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(dark[std::size_t(pixels[k])], expected[k]) << weights[k];
}

TEST(MARBodyMask, ShaftTermLiftsAirAlongOneShaft)
{
    // A 45° shaft (column − row 0 or 1), tissue at 100 HU, and one air
    // pixel p at (17, 14) two diagonal steps off it (t = 2), brightened by
    // 300. Its walk along the shaft meets tissue on both sides.
    const Index w = 32;
    std::vector<std::uint8_t> shaft(std::size_t(w * w), 0);
    for (Index r = 4; r <= 27; ++r)
        for (Index c = r; c <= r + 1; ++c) shaft[std::size_t(r * w + c)] = 1;
    const Index p = 14 * w + 17;
    const auto lifted = [&](float behind, bool axes, bool ringShaft) {
        MARBodyMask m = patchMask(w, w, shaft);
        if (axes)
            for (Index q = 0; q < w * w; ++q)
                if (shaft[std::size_t(q)] && (ringShaft || q != 15 * w + 16)) m.shaftAxes[q] = {1, 1};
        std::vector<float> acquired(std::size_t(w * w), 100);
        for (Index q = 0; q < w * w; ++q)
            if (shaft[std::size_t(q)]) acquired[std::size_t(q)] = 3000;
        for (Index j = 1; j <= 6; ++j) acquired[std::size_t(p - j * (w + 1))] = behind;
        acquired[std::size_t(p)] = -500;
        std::vector<float> corrected(acquired);
        corrected[std::size_t(p)] = -200;
        m.taperNearMetal(acquired, corrected, w, w);
        return corrected[std::size_t(p)];
    };
    const float baseline = lifted(100, false, true);
    EXPECT_GT(baseline, -500);
    EXPECT_GT(lifted(100, true, true), baseline + 50);
    EXPECT_GT(lifted(250, true, true), baseline + 50);  // medians 150 apart
    EXPECT_EQ(lifted(300, true, true), baseline);  // 200 apart
    EXPECT_EQ(lifted(100, true, false), baseline);  // the ring's metal is no shaft
}

TEST(MARBodyMask, ShaftEndBrighteningFollowsAirNeighbours)
{
    const Index w = 32;
    MARBodyMask m = patchMask(w, w, std::vector<std::uint8_t>(std::size_t(w * w), 0));
    m.rodNeighborhood.assign(std::size_t(w * w), 0);
    std::vector<float> acquired(std::size_t(w * w), 40);
    const Index q = 12 * w + 12, air = 12 * w + 13;
    acquired[std::size_t(air)] = -500;
    std::vector<float> corrected(acquired);
    corrected[std::size_t(q)] = 140;
    corrected[std::size_t(air)] = -470;
    std::vector<float> untouched(corrected);
    m.limitShaftEndBrightening(acquired, untouched, w, w);
    EXPECT_EQ(untouched, corrected);
    m.terminalPixels = {10 * w + 10};
    m.limitShaftEndBrightening(acquired, corrected, w, w);
    EXPECT_EQ(corrected[std::size_t(q)], 70);
    EXPECT_EQ(corrected[std::size_t(air)], -470);
}

// Every pixel where `mask` and `truth` differ lies within `reach` pixels
// of a pixel where `truth` is set (reach along the outline: of a pixel
// where it changes).
bool withinReach(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& truth, Index size,
                 Index reach, bool outline)
{
    for (Index p = 0; p < size * size; ++p) {
        if (bool(mask[std::size_t(p)]) == bool(truth[std::size_t(p)])) continue;
        bool near = false;
        const Index row = p / size, column = p % size;
        for (Index r = std::max<Index>(0, row - reach); r <= std::min(row + reach, size - 1); ++r)
            for (Index c = std::max<Index>(0, column - reach); c <= std::min(column + reach, size - 1); ++c) {
                const bool set = truth[std::size_t(r * size + c)];
                if (outline ? set != bool(truth[std::size_t(p)]) : set) near = true;
            }
        if (!near) return false;
    }
    return true;
}

TEST(MARBodyMask, HipPhantom)
{
    const auto phantom = phantom::hipPhantom(128, 1.5f);
    const Float2 spacing{phantom.spacing, phantom.spacing};
    const auto streaked = MARBodyMask::make(phantom.streaked, 128, 128, spacing);
    ASSERT_TRUE(streaked);
    EXPECT_EQ(streaked->metalHU, 2500);
    EXPECT_EQ(streaked->compactCores.size(), 2u);
    EXPECT_TRUE(streaked->nativeShafts.empty());
    for (const Index centre : phantom.metalCentres) EXPECT_EQ(streaked->implant[std::size_t(centre)], 1);
    EXPECT_TRUE(withinReach(streaked->implant, phantom.trueMetal, 128, 2, false));
    EXPECT_TRUE(withinReach(streaked->body, phantom.trueBody, 128, 2, true));
    // The streaks darken the band between the rods, not the far water.
    const auto mean = [](const std::vector<float>& image, const std::vector<Index>& pixels) {
        double sum = 0;
        for (const Index p : pixels) sum += image[std::size_t(p)];
        return sum / double(pixels.size());
    };
    EXPECT_LT(mean(phantom.streaked, phantom.waterBetweenMetal), -150);
    EXPECT_NEAR(mean(phantom.clean, phantom.waterBetweenMetal), 0, 30);
    EXPECT_NEAR(mean(phantom.streaked, phantom.waterFarFromMetal), 0, 30);

    const auto clean = MARBodyMask::make(phantom.clean, 128, 128, spacing);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->compactCores.size(), 2u);
}

TEST(MARBodyMask, ScrewPhantomHasOneShaft)
{
    const auto phantom = phantom::screwPhantom(128, 1.5f);
    const auto mask = MARBodyMask::make(phantom.streaked, 128, 128, {phantom.spacing, phantom.spacing});
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->nativeShafts.size(), 1u);
    // 30° in pixel steps: (1, tan 30°).
    EXPECT_NEAR(mask->nativeShafts[0].axis.x, 1, 1e-3);
    EXPECT_NEAR(mask->nativeShafts[0].axis.y, std::tan(std::numbers::pi / 6), 0.05);
    EXPECT_FALSE(mask->terminalPixels.empty());
}

}  // namespace
}  // namespace cardenor::test
