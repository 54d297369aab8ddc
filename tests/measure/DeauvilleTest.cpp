/*
 * Checks the rules behind a Deauville score, from the bare scoring function up to the stored
 * assessment. The tests follow the order in which the values are needed: whether a volume
 * qualifies, what uptake a mark reports, where the two reference spheres lie and are drawn, and
 * how the chosen finding and target survive encoding. They share no state, and each one builds its
 * own volumes, marks and cameras. Results that may be absent are compared as optionals, so "no
 * score" and "no reading" are outcomes in their own right rather than errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/AnnotationKey.h"
#include "measure/DeauvilleAssessment.h"
#include "measure/DeauvilleScore.h"
#include "measure/ImageMeasurement.h"
#include "measure/ReferenceOrgan.h"
#include "scene/Camera.h"
#include "segmentation/LesionMask.h"
#include "support/MarkTesting.h"

namespace cardenor {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(Deauville, ScoreRule)
{
    // One row per call. An empty score means that the function must refuse to score, which differs
    // from any number.
    struct Case {
        VisualFinding finding;
        double lesion;
        double bloodPool;
        double liver;
        std::optional<int> score;
    };
    const auto compare = VisualFinding::compare;
    // With blood pool 1.5 and liver 2.0 the limits are inclusive on the lower score: 1.5 gives 2,
    // 2.0 gives 3, and 3.99 gives 4. Twice the liver, 4.0, already gives 5. Background and new
    // lesion override the comparison with 1 and 5, but they still need valid inputs: a negative
    // lesion, a blood pool of zero or not below the liver, or a value that is not finite yields no
    // score.
    const Case cases[] = {
        {compare, 3.0, 1.5, 2.0, 4},
        {compare, 4.0, 1.5, 2.0, 5},
        {compare, 3.99, 1.5, 2.0, 4},
        {compare, 2.0, 1.5, 2.0, 3},
        {compare, 1.5, 1.5, 2.0, 2},
        {compare, 0.0, 1.5, 2.0, 2},
        {compare, -0.1, 1.5, 2.0, std::nullopt},
        {VisualFinding::background, -0.1, 1.5, 2.0, std::nullopt},
        {VisualFinding::newLesion, -0.1, 1.5, 2.0, std::nullopt},
        {VisualFinding::background, 9.0, 1.5, 2.0, 1},
        {VisualFinding::newLesion, 0.5, 1.5, 2.0, 5},
        {compare, 3.0, 2.0, 2.0, std::nullopt},
        {VisualFinding::background, 3.0, 2.0, 2.0, std::nullopt},
        {compare, 3.0, 0.0, 2.0, std::nullopt},
        {compare, 3.0, 1.5, infinity, std::nullopt},
        {VisualFinding::newLesion, 3.0, 1.5, nan, std::nullopt},
        {compare, nan, 1.5, 2.0, std::nullopt},
        {compare, infinity, 1.5, 2.0, std::nullopt},
        {compare, 3.0, nan, 2.0, std::nullopt},
    };
    // The streamed inputs identify the failing row, since each row runs through the same
    // expectation.
    for (const Case& c : cases)
        EXPECT_EQ(deauvilleScore(c.finding, c.lesion, c.bloodPool, c.liver), c.score)
            << rawValue(c.finding).toStdString() << " " << c.lesion << " " << c.bloodPool << " " << c.liver;
}

TEST(Deauville, EligibilityOfPetVolumes)
{
    // The voxel array must match the size, so 2 × 2 × 2 needs 8 values. Their content is
    // irrelevant here, because modality, unit and tracer names are what vary.
    const auto make = [](QString modality, QString unit, QStringList tracers) {
        Volume::Parameters p;
        p.modality = std::move(modality);
        p.unit = std::move(unit);
        p.tracerNames = std::move(tracers);
        p.size = {2, 2, 2};
        p.spacing = {1, 1, 1};
        p.voxels.assign(8, 0.0f);
        return Volume::make(std::move(p));
    };
    // The final argument is a confirmation that stands in for missing tracer names. It cannot
    // rescue a volume in BQML, even one whose tracer is named.
    EXPECT_FALSE(allowsDeauville(*make("PT", "BQML", {"Fluorodeoxyglucose"}), true));
    EXPECT_TRUE(allowsDeauville(*make("PT", "SUVbw", {"Fluorodeoxyglucose"}), false));
    // Different spellings of the tracer are accepted together, and SUL counts as a usable unit.
    EXPECT_TRUE(allowsDeauville(*make("PT", "SUL", {"18F-FDG", "Fluorodeoxy glucose"}), false));
    // One foreign tracer in the list is enough to refuse, and the confirmation does not override
    // it.
    EXPECT_FALSE(allowsDeauville(*make("PT", "SUVbw", {"FDG", "PSMA-11"}), true));
    // With no tracer names the confirmation decides: this call is refused without it, and the next
    // one is allowed with it.
    EXPECT_FALSE(allowsDeauville(*make("PT", "SUVbw", {}), false));
    EXPECT_TRUE(allowsDeauville(*make("PT", "SUVbsa", {}), true));
    EXPECT_FALSE(allowsDeauville(*make("NM", "SUVbw", {"FDG"}), true));
    EXPECT_FALSE(hasFDGTracer(*make("PT", "SUVbw", {})));
}

TEST(Deauville, AnnotationKey)
{
    test::VolumeRecipe recipe;
    auto volume = test::makeVolume(recipe);
    // The study is set on the volume and not through the recipe, so it has to be set again after
    // every rebuild.
    volume->setAnnotationStudy("S1");
    EXPECT_EQ(annotationKey(*volume), "S1|1.2.840.1.9");
    // The recipe is changed step by step, and each removal exposes the next fallback of the key:
    // first the frame, then the stack, and finally the volume's own id. The frame stays empty when
    // the stack is cleared further down.
    recipe.frame.clear();
    volume = test::makeVolume(recipe);
    volume->setAnnotationStudy("S1");
    EXPECT_EQ(annotationKey(*volume), "S1|1.2.840.1.5/PT/1");
    recipe.stack.clear();
    volume = test::makeVolume(recipe);
    volume->setAnnotationStudy("S1");
    EXPECT_EQ(annotationKey(*volume), "S1|" + volume->id());
    EXPECT_EQ(volume->id(), volume->id().toUpper());
}

TEST(Deauville, UptakeReading)
{
    ImageMeasurement m;
    EXPECT_FALSE(m.uptakeReading(1));
    RegionStatistics statistics;
    statistics.count = 12;
    statistics.maximum = 4.5;
    statistics.mean = 2.25;
    m.stats.distribution = statistics;
    // The factor scales both numbers, the maximum first and then the mean: 4.5 × 2 = 9 and 2.25 ×
    // 2 = 4.5.
    EXPECT_EQ(m.uptakeReading(2), (UptakeReading{9, 4.5}));
    // A factor that is not finite gives no reading instead of an infinite one.
    EXPECT_FALSE(m.uptakeReading(std::numeric_limits<float>::infinity()));

    // An empty mask falls back to the statistics; a mask with cells is read.
    auto mask = std::make_shared<LesionMask>();
    mask->maximum = 7;
    mask->mean = 3;
    m.segmentation = mask;
    EXPECT_EQ(m.uptakeReading(1), (UptakeReading{4.5, 2.25}));
    // The mark shares this mask, so filling its cells here changes the next reading without
    // assigning it again.
    mask->cells = {5};
    EXPECT_EQ(m.uptakeReading(1), (UptakeReading{7, 3}));
    // Changing the local copy is not enough: it must be stored in the mark again. The mask has to
    // go too, since its cells would still supply a reading.
    statistics.count = 0;
    m.stats.distribution = statistics;
    m.segmentation.reset();
    EXPECT_FALSE(m.uptakeReading(1));
}

TEST(Deauville, ReferenceOrgans)
{
    EXPECT_EQ(rawValue(ReferenceOrgan::liver), "LIVER_REF");
    EXPECT_EQ(rawValue(ReferenceOrgan::blood), "MBP_REF");
    EXPECT_EQ(title(ReferenceOrgan::blood), "Mediastinal BP Reference");
    EXPECT_EQ(shortTitle(ReferenceOrgan::liver), "Liver Ref");
    EXPECT_EQ(sphereRadius(ReferenceOrgan::liver), 15.0f);
    EXPECT_EQ(allCases<ReferenceOrgan>()[0], ReferenceOrgan::liver);

    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = {0, 0, 0};
    camera.scale = 0.5f;
    camera.size = {100, 100};
    // The blood pool sphere has radius 6, so a centre 6 from the plane merely touches it, and that
    // counts as no section.
    EXPECT_FALSE(sphereSection(ReferenceOrgan::blood, {0, 0, 6}, camera, false));
    const auto section = sphereSection(ReferenceOrgan::blood, {10, 0, -5}, camera, false);
    ASSERT_TRUE(section);
    // At depth 5 the section's radius is √(36 − 25) = √11. Dividing by the scale of 0.5 turns it
    // into view points, about 13.27 across. The centre lies 10 / 0.5 = 20 points right of the
    // view's middle at 50.
    const double side = 2 * std::sqrt(11.0) / 0.5;
    EXPECT_NEAR(section->width, side, 1e-5);
    EXPECT_NEAR(section->x, 50 + 20 - side / 2, 1e-5);
    EXPECT_NEAR(section->y, 50 - side / 2, 1e-5);
    // With the last argument true the depth is ignored and the full diameter is drawn: 2 × 6 / 0.5
    // = 24, even from 600 away.
    EXPECT_EQ(sphereSection(ReferenceOrgan::blood, {0, 0, 600}, camera, true)->width, 24.0);
}

TEST(Deauville, SphereInsideTheVolume)
{
    test::VolumeRecipe recipe;
    recipe.size = {40, 40, 40};
    const auto volume = test::makeVolume(recipe);
    // The volume reaches half a voxel beyond its outer voxel centres, from −0.5 to 39.5. A sphere
    // may touch that limit: 14.5 − 15 = −0.5 fits and 14.49 does not, and likewise 24.5 + 15 =
    // 39.5 at the far side.
    EXPECT_TRUE(containsSphere(*volume, {14.5f, 20, 20}, 15));
    EXPECT_FALSE(containsSphere(*volume, {14.49f, 20, 20}, 15));
    EXPECT_TRUE(containsSphere(*volume, {20, 20, 24.5f}, 15));
    EXPECT_FALSE(containsSphere(*volume, {20, 20, 24.6f}, 15));
}

TEST(DeauvilleAssessment, TargetAndCoding)
{
    DeauvilleAssessment assessment;
    EXPECT_EQ(assessment.finding, VisualFinding::compare);
    EXPECT_TRUE(assessment.expanded);
    assessment.finding = VisualFinding::newLesion;
    // The target was already absent, so nothing changes and the finding is kept. The finding
    // returns to compare when the target really changes, as the next call shows, because it
    // described the previous lesion.
    assessment.setTarget(std::nullopt);
    EXPECT_EQ(assessment.finding, VisualFinding::newLesion);
    assessment.setTarget(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    EXPECT_EQ(assessment.finding, VisualFinding::compare);
    assessment.finding = VisualFinding::background;
    // Setting the same target again must not discard the finding chosen for it.
    assessment.setTarget(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    EXPECT_EQ(assessment.finding, VisualFinding::background);

    // Absent optionals are absent keys; the three others are required.
    DeauvilleAssessment plain;
    EXPECT_EQ(plain.encode().dictValue().size(), 3u);
    EXPECT_EQ(DeauvilleAssessment::decode(plain.encode()), plain);
    assessment.enabled = true;
    assessment.confirmedFDG = true;
    const PlistDict dict = assessment.encode().dictValue();
    EXPECT_EQ(dict.at("finding"), PlistValue("No uptake above local background"));
    EXPECT_EQ(DeauvilleAssessment::decode(assessment.encode()), assessment);
    for (const char* key : {"finding", "confirmedFDG", "expanded"}) {
        PlistDict missing = dict;
        missing.erase(key);
        EXPECT_THROW(DeauvilleAssessment::decode(PlistValue(missing)), CodingError) << key;
    }
    // A target in lower case decodes to the same value as the upper-case one, so that comparing
    // targets does not depend on how the text was written.
    PlistDict lower = dict;
    lower["target"] = PlistValue("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    EXPECT_EQ(DeauvilleAssessment::decode(PlistValue(lower)).target, assessment.target);
    // The target in this dictionary has just decoded without error, so the exception comes from
    // the finding, whose text must match a known raw value exactly.
    lower["finding"] = PlistValue("compare uptake");
    EXPECT_THROW(DeauvilleAssessment::decode(PlistValue(lower)), CodingError);
}

}  // namespace
}  // namespace cardenor
