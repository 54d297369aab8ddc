/*
 * Checks the search for reference spheres in the liver and the blood, from lung landmarks on a CT
 * to a centre on the PET. The tests follow that path: chestLandmarks gives a run of slices, locate
 * turns it into a centre, and scoreCandidate keeps the best centre seen so far. The choice of CT
 * by registeredCTs is checked on small made-up volumes, the other steps on a phantom whose recipe
 * is changed one property at a time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "measure/DeauvilleScore.h"
#include "measure/ImageMeasurement.h"
#include "measure/ReferenceLocator.h"
#include "support/ChestPhantom.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

using ReferenceLocator::Chest;
using test::ChestRecipe;
using test::chestPhantom;

// The statistics of the organ's sphere about `centre` on the PET.
RegionStatistics sphereReading(const Volume& pet, ReferenceOrgan organ, Float3 centre)
{
    const Region region{centre, {0, 0, 1}, sphereRadius(organ), DrawTool::voi, {}};
    const Measurements stats = ImageMeasurement::computeMeasurements(pet, region, false, 0);
    // A function that returns a value cannot use ASSERT_TRUE, so a missing distribution is
    // recorded as a failure and default figures keep the caller running.
    EXPECT_TRUE(stats.distribution);
    return stats.distribution.value_or(RegionStatistics{});
}

TEST(ReferenceLocator, PlacesBothSpheresOnTheChestPhantom)
{
    const auto chest = chestPhantom();
    const std::vector<Chest> landmarks = ReferenceLocator::chestLandmarks(*chest.ct);
    ASSERT_GE(landmarks.size(), 7u);
    for (std::size_t i = 1; i < landmarks.size(); ++i) {
        EXPECT_GT(landmarks[i].z, landmarks[i - 1].z);
        // The slices lie 10 mm apart, so a step of up to 22 mm lets one slice be missing between
        // neighbours, but not two.
        EXPECT_LE(landmarks[i].z - landmarks[i - 1].z, 22);
    }
    EXPECT_LT(landmarks[0].right.x, -60);  // the right lung has the smaller x
    EXPECT_GT(landmarks[0].left.x, 60);

    const auto liver = ReferenceLocator::locate(ReferenceOrgan::liver, landmarks, *chest.ct, *chest.pet);
    ASSERT_TRUE(liver);
    const RegionStatistics liverReading = sphereReading(*chest.pet, ReferenceOrgan::liver, *liver);
    EXPECT_EQ(liverReading.maximum, 2.0);  // wholly inside the liver
    EXPECT_EQ(liverReading.mean, 2.0);
    EXPECT_EQ(liverReading.minimum, 2.0);

    const auto blood = ReferenceLocator::locate(ReferenceOrgan::blood, landmarks, *chest.ct, *chest.pet);
    ASSERT_TRUE(blood);
    // Just x and y are compared, so the sphere may lie at another height along the aorta.
    EXPECT_LE(std::hypot(blood->x - test::aortaX, blood->y - test::aortaY), 6.0f);
    const RegionStatistics bloodReading = sphereReading(*chest.pet, ReferenceOrgan::blood, *blood);

    struct Case {
        double lesion;
        int score;
    };
    // The liver's maximum is 2.0. A lesion equal to it still scores 3, one above it at 3.0 scores
    // 4, and 4.0, twice the liver, scores 5.
    for (const Case c : {Case{3.0, 4}, Case{4.0, 5}, Case{2.0, 3}, Case{1.5, 2}})
        EXPECT_EQ(deauvilleScore(VisualFinding::compare, c.lesion, bloodReading.maximum, liverReading.maximum), c.score)
            << c.lesion;
}

TEST(ReferenceLocator, LandmarksNeedTwoLungsOnSevenSlices)
{
    EXPECT_TRUE(ReferenceLocator::chestLandmarks(*chestPhantom({.lungs = {}}).ct).empty());

    // Slices lie at z = 6, 16, 26 …: lungs over 120–190 mm show on the 7
    // slices 126 … 186, over 120–180 mm on 6.
    EXPECT_EQ(ReferenceLocator::chestLandmarks(*chestPhantom({.lungs = {{120, 190}}}).ct).size(), 7u);
    EXPECT_TRUE(ReferenceLocator::chestLandmarks(*chestPhantom({.lungs = {{120, 180}}}).ct).empty());

    // A gap of 30 mm splits the runs; the longer one is kept.
    const auto split = ReferenceLocator::chestLandmarks(*chestPhantom({.lungs = {{20, 50}, {80, 170}}}).ct);
    // The lungs over 20–50 mm show on the slices 26, 36 and 46, those over 80–170 mm on the nine
    // slices 86 … 166.
    ASSERT_EQ(split.size(), 9u);
    EXPECT_EQ(split.front().z, 86);

    // 31 columns of 4 mm: 124 mm, fewer than 20 grid columns.
    EXPECT_TRUE(ReferenceLocator::chestLandmarks(*chestPhantom({.size = {31, 64, 60}}).ct).empty());

    CancellationToken cancelled;
    // Cancelled before the call, the search gives an empty list and not a partial one.
    cancelled.cancel();
    EXPECT_TRUE(ReferenceLocator::chestLandmarks(*chestPhantom().ct, cancelled).empty());
}

TEST(ReferenceLocator, RegisteredCTs)
{
    const auto make = [](const char* modality, QString study, std::int64_t slices, float spacing, QString kernel) {
        Volume::Parameters p;
        p.modality = QString::fromLatin1(modality);
        p.study = std::move(study);
        p.frame = QStringLiteral("1.2.840.77.9");
        // The extent along z is slices times spacing, which is where the millimetres noted below
        // come from.
        p.size = {4, 4, slices};
        p.spacing = {10, 10, spacing};
        p.origin = {-15, -15, 0};
        p.unit = p.modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
        p.reconstructionKernel = std::move(kernel);
        return Volume::make(std::move(p));
    };
    const QString study = QStringLiteral("1.2.840.77");
    const auto pet = make("PT", study, 40, 5, {});
    const auto sharpLong = make("CT", study, 100, 3, QStringLiteral("B70f"));  // 300 mm
    const auto smoothShort = make("CT", study, 50, 5, QStringLiteral("B30f"));  // 250 mm
    const auto otherStudy = make("CT", QStringLiteral("1.2.840.78"), 100, 3, {});
    const auto mr = make("MR", study, 100, 3, {});

    using Volumes = std::vector<std::shared_ptr<Volume>>;
    // For the blood the smooth kernel comes first, although that CT is shorter and stands later in
    // the list. The CT of the other study and the MR are left out.
    EXPECT_EQ(ReferenceLocator::registeredCTs(*pet, ReferenceOrgan::blood, {sharpLong, otherStudy, smoothShort, mr}),
              (Volumes{smoothShort, sharpLong}));
    // For the liver the longer extent wins, 300 mm over 250 mm, whatever the kernel. The volume
    // passed twice comes back once.
    EXPECT_EQ(ReferenceLocator::registeredCTs(*pet, ReferenceOrgan::liver, {smoothShort, sharpLong, smoothShort}),
              (Volumes{sharpLong, smoothShort}));
    EXPECT_TRUE(ReferenceLocator::registeredCTs(*pet, ReferenceOrgan::liver, {otherStudy}).empty());

    // Within 10 mm of each other the one with more slices comes first.
    const auto thinner = make("CT", study, 84, 3, {});  // 252 mm
    // 252 and 250 mm count as equal here, so 84 slices go before 50.
    EXPECT_EQ(ReferenceLocator::registeredCTs(*pet, ReferenceOrgan::liver, {smoothShort, thinner}),
              (Volumes{thinner, smoothShort}));
}

TEST(ReferenceLocator, LocateNeedsOneStudyAndFrame)
{
    const auto chest = chestPhantom();
    const auto landmarks = ReferenceLocator::chestLandmarks(*chest.ct);
    // The phantoms differ in one identifier and not in shape, so the refusal comes from the study
    // or the frame and not from the anatomy.
    const auto other = chestPhantom({.study = QStringLiteral("1.2.840.78")});
    EXPECT_FALSE(ReferenceLocator::locate(ReferenceOrgan::liver, landmarks, *chest.ct, *other.pet));
    const auto elsewhere = chestPhantom({.frame = QStringLiteral("1.2.840.77.10")});
    EXPECT_FALSE(ReferenceLocator::locate(ReferenceOrgan::liver, landmarks, *chest.ct, *elsewhere.pet));
    EXPECT_FALSE(ReferenceLocator::locate(ReferenceOrgan::liver, {}, *chest.ct, *chest.pet));
}

TEST(ReferenceLocator, TheFirstOfEqualCandidatesStays)
{
    const auto chest = chestPhantom();
    // Two centres deep in the liver: both pass with no spread, so their
    // costs are their penalties.
    std::optional<ReferenceLocator::Candidate> best;
    ReferenceLocator::scoreCandidate({-80, -10, 90}, 0.1f, ReferenceOrgan::liver, *chest.ct, *chest.pet, best);
    ASSERT_TRUE(best);
    EXPECT_FLOAT_EQ(best->cost, 0.1f);
    // An equal cost of 0.1 does not replace the stored centre. It takes a lower one, like the 0.05
    // below.
    ReferenceLocator::scoreCandidate({-84, -10, 90}, 0.1f, ReferenceOrgan::liver, *chest.ct, *chest.pet, best);
    EXPECT_EQ(best->centre, (Float3{-80, -10, 90}));
    ReferenceLocator::scoreCandidate({-84, -10, 90}, 0.05f, ReferenceOrgan::liver, *chest.ct, *chest.pet, best);
    EXPECT_EQ(best->centre, (Float3{-84, -10, 90}));

    // Outside the PET, or in the lung: never.
    std::optional<ReferenceLocator::Candidate> none;
    // With a penalty of 0 it cannot be the cost that keeps these two centres out.
    ReferenceLocator::scoreCandidate({-80, -10, 5}, 0, ReferenceOrgan::liver, *chest.ct, *chest.pet, none);
    ReferenceLocator::scoreCandidate({-80, -10, 200}, 0, ReferenceOrgan::liver, *chest.ct, *chest.pet, none);
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace cardenor
