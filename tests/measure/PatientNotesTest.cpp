/*
 * Checks how PatientNotes registers marks, serves reference readings on other volumes and shares
 * one landmark search per CT. The Register fixture holds one register, two workspaces and a volume
 * for the tests that hand marks in and take them away. There a mark goes in through reconcile,
 * gets an order number and comes out through entries, emissionEntries and maximumPoints. The steps
 * within a test depend on each other, because later expectations count on the numbers, owners and
 * notifications left by earlier ones.
 */
#include <gtest/gtest.h>

#include <memory>

#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "support/ChestPhantom.h"
#include "support/MarkTesting.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {
namespace {

using test::makeVolume;
using test::VolumeRecipe;

// A mark of the tool with a fixed id, so that ids sort against the order
// in which the marks are made.
ImageMeasurement markOf(DrawTool tool, const char* id)
{
    ImageMeasurement mark;
    mark.id = QString::fromLatin1(id);
    mark.tool = tool;
    mark.normal = {0, 0, 1};
    mark.a = {1, 1, 1};
    mark.b = {3, 1, 1};
    return mark;
}

// The view is left at its defaults, since the cases that use it depend on its being set and not on
// its content.
std::shared_ptr<Volume> detectorView()
{
    auto volume = makeVolume();
    volume->setDetectorView(Volume::DetectorView{});
    return volume;
}

TEST(PatientNotes, RegistrationRule)
{
    const auto plain = makeVolume();
    struct Case {
        const char* what;
        ImageMeasurement mark;
        bool registered;
    };
    // Starts from a fresh mark for each case, so a change made for one row cannot reach the next.
    // std::function fixes the auto& of the table's lambdas to ImageMeasurement&.
    const auto with = [](DrawTool tool, const std::function<void(ImageMeasurement&)>& change) {
        ImageMeasurement mark = markOf(tool, "M");
        change(mark);
        return mark;
    };
    const auto none = [](ImageMeasurement&) {};
    // Annotations and plain arrows count by their tool alone. A projection arrow or a length is
    // registered through a PET source or a detector view, and a length also through a
    // segmentation.
    const Case cases[] = {
        {"annotation", with(DrawTool::annotate, none), true},
        {"arrow", with(DrawTool::arrow, none), true},
        {"arrow not projected", with(DrawTool::arrow, [](auto& m) { m.projectionArrow = false; }), true},
        {"projection arrow", with(DrawTool::arrow, [](auto& m) { m.projectionArrow = true; }), false},
        {"projection arrow on PET", with(DrawTool::arrow, [](auto& m) {
             m.projectionArrow = true;
             // The id belongs to no volume made here, so a source id that is set is enough for the
             // rule.
             m.emissionSourceID = QStringLiteral("P");
         }), true},
        {"projection arrow on a detector view", with(DrawTool::arrow, [](auto& m) {
             m.projectionArrow = true;
             m.targetVolume = detectorView();
         }), true},
        {"length", with(DrawTool::measure, [&](auto& m) { m.targetVolume = plain; }), false},
        {"length on PET", with(DrawTool::measure, [](auto& m) { m.emissionSourceID = QStringLiteral("P"); }), true},
        {"length on a detector view", with(DrawTool::measure, [](auto& m) { m.targetVolume = detectorView(); }), true},
        {"segmentation", with(DrawTool::measure, [](auto& m) { m.segmentation = std::make_shared<LesionMask>(); }),
         true},
        {"sphere on CT", with(DrawTool::voi, none), false},
    };
    for (const Case& c : cases) EXPECT_EQ(PatientNotes::isRegistered(c.mark), c.registered) << c.what;
}

// Holds two workspaces so that a test can tell whose marks a call touches. They are held by
// unique_ptr so that one can be closed while its entries are still in the register.
class Register : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda keeps a pointer to the fixture. The sender is a member of the same fixture,
        // so the connection cannot outlive it.
        QObject::connect(&notes, &PatientNotes::changed, [this] { ++changes; });
    }

    // Gives the ids in the sequence emissionEntries returns them, unsorted, so that the order
    // numbers show and not the order of the ids.
    std::vector<QString> order(const QString& volumeID) const
    {
        std::vector<QString> ids;
        for (const PatientNotes::Entry& entry : notes.emissionEntries(volumeID)) ids.push_back(entry.mark.id);
        return ids;
    }

    // The PET source makes the circle a registered mark and ties it to that volume's entries.
    ImageMeasurement roiOn(const char* id) const
    {
        ImageMeasurement mark = markOf(DrawTool::roi, id);
        mark.emissionSourceID = pet->id();
        return mark;
    }

    PatientNotes notes;
    std::unique_ptr<Workspace> first = std::make_unique<Workspace>();
    std::unique_ptr<Workspace> second = std::make_unique<Workspace>();
    std::shared_ptr<Volume> pet = makeVolume();
    int changes = 0;
};

TEST_F(Register, ReconcileKeepsOrdersAndOtherWorkspaces)
{
    // Nothing registered on either side: no entry, no notification.
    const ImageMeasurement length = markOf(DrawTool::measure, "L");
    notes.reconcile({}, {length}, first.get());
    notes.reconcile({length}, {}, first.get());
    EXPECT_TRUE(notes.entries().empty());
    EXPECT_EQ(changes, 0);

    ImageMeasurement z = roiOn("Z");
    const ImageMeasurement a = roiOn("A");
    // The length comes first in the list but takes no number, so Z gets 0 and A gets 1. Two new
    // entries give one notification.
    notes.reconcile({}, {length, z, a}, first.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notes.entries().at("Z").order, 0);
    EXPECT_EQ(notes.entries().at("A").order, 1);
    EXPECT_EQ(notes.entries().at("A").owner, first.get());

    const ImageMeasurement m = roiOn("M");
    notes.reconcile({}, {m}, second.get());
    EXPECT_EQ(notes.entries().size(), 3u);  // the first workspace's stay

    // A moved mark keeps its place; a deleted one drawn again takes the next.
    ImageMeasurement moved = z;
    moved.a = {5, 5, 1};
    // A stands in the first list and not in the second, so it is dropped, while Z stands in both
    // and is updated. Both happen in one call and give one notification, the third so far.
    notes.reconcile({z, a}, {moved}, first.get());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(notes.entries().at("Z").order, 0);
    EXPECT_EQ(notes.entries().at("Z").mark.a, (Float3{5, 5, 1}));
    EXPECT_FALSE(notes.entries().contains("A"));
    notes.reconcile({moved}, {moved, a}, first.get());
    // Z, A and M took 0, 1 and 2, so A comes back with 3 and its old number is not given out
    // again.
    EXPECT_EQ(notes.entries().at("A").order, 3);
    EXPECT_EQ(notes.nextOrder(), 4);

    // Reconciling the first never removes what the second holds.
    notes.reconcile({m, moved, a}, {}, first.get());
    EXPECT_EQ(notes.entries().size(), 1u);
    EXPECT_EQ(notes.entries().at("M").owner, second.get());

    // A mark handed to another workspace keeps its order under the new owner.
    notes.reconcile({}, {m}, first.get());
    EXPECT_EQ(notes.entries().at("M").owner, first.get());
    EXPECT_EQ(notes.entries().at("M").order, 2);

    notes.functionalSelection.set(PatientNotes::Selection{first.get(), "M", pet->id()});
    // Clearing also resets the selection, which would otherwise name a mark without an entry. The
    // counter stays at 4, so later marks still sort after earlier ones.
    notes.clearEntries();
    EXPECT_TRUE(notes.entries().empty());
    EXPECT_FALSE(notes.functionalSelection());
    EXPECT_EQ(notes.nextOrder(), 4);
}

TEST_F(Register, EmissionEntriesAndMaxima)
{
    // Made in the order Z, A, M: ids sort the other way.
    ImageMeasurement z = roiOn("Z");
    z.stats.distribution = RegionStatistics{.count = 1, .maximumPoint = Float3{1, 0, 0}};
    ImageMeasurement a = roiOn("A");
    a.stats.distribution = RegionStatistics{.count = 1, .maximumPoint = Float3{2, 0, 0}};
    ImageMeasurement lesion = markOf(DrawTool::measure, "M");
    lesion.segmentation = std::make_shared<LesionMask>();
    // The lesion has no emissionSourceID: it is found through the source of its segmentation, and
    // its maximum is read from there.
    lesion.segmentation->source = pet;
    lesion.segmentation->maximumPoint = Float3{3, 0, 0};
    ImageMeasurement annotation = markOf(DrawTool::annotate, "B");
    annotation.emissionSourceID = pet->id();  // no statistics tool
    ImageMeasurement ct = markOf(DrawTool::measure, "C");
    ct.segmentation = std::make_shared<LesionMask>();
    // Registered by its segmentation, but the source is the CT, so it stays out of the PET's list.
    ct.segmentation->source = test::ctVolume();

    notes.reconcile({}, {z, annotation}, first.get());
    notes.reconcile({}, {a, lesion, ct}, second.get());
    EXPECT_EQ(order(pet->id()), (std::vector<QString>{"Z", "A", "M"}));
    EXPECT_EQ(notes.maximumPoints(pet->id()).size(), 3u);

    // A live maximum without a point hides the mark's; one of another
    // volume changes nothing; one with a point replaces the mark's.
    notes.liveMaxima.set({{"Z", {pet->id(), std::nullopt}}, {"A", {"other", std::nullopt}}, {"M", {pet->id(), Float3{9, 9, 9}}}});
    const std::vector<Float3> points = notes.maximumPoints(pet->id());
    // Z is hidden, A keeps {2, 0, 0} and M reads {9, 9, 9}. The points are searched for, as their
    // sequence is not part of the check.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NE(std::find(points.begin(), points.end(), Float3{2, 0, 0}), points.end());
    EXPECT_NE(std::find(points.begin(), points.end(), Float3{9, 9, 9}), points.end());

    // A closed workspace's entries stay but are passed over.
    second.reset();
    EXPECT_EQ(notes.entries().size(), 5u);
    EXPECT_EQ(order(pet->id()), (std::vector<QString>{"Z"}));
}

// A PET of a value gradient along x (value = x index) in study S1, frame F.
std::shared_ptr<Volume> gradientPET(Int3 size, Float3 origin)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.unit = QStringLiteral("SUVbw");
    p.study = QStringLiteral("S1");
    p.frame = QStringLiteral("F");
    p.size = size;
    p.spacing = {2, 2, 2};
    p.origin = origin;
    p.voxels.resize(std::size_t(size.x * size.y * size.z));
    // Voxels are stored with x running fastest, so the remainder by size.x is the x index: with 40
    // columns voxel 83 lies at x = 3.
    for (std::size_t i = 0; i < p.voxels.size(); ++i) p.voxels[i] = float(std::int64_t(i) % size.x);
    auto volume = Volume::make(std::move(p));
    volume->setAnnotationStudy(QStringLiteral("S1"));
    return volume;
}

TEST(PatientNotes, ReferenceReadingsOnOtherReconstructions)
{
    PatientNotes notes;
    // Voxel centres run from 0 to 78 mm here and from 1 to 59 mm on b. A sphere from 15 to 45 mm
    // fits into both but meets other centres.
    const auto a = gradientPET({40, 40, 40}, {0, 0, 0});
    const auto b = gradientPET({30, 30, 30}, {1, 1, 1});  // another reconstruction, same study and frame
    ASSERT_EQ(annotationKey(*a), annotationKey(*b));

    ImageMeasurement sphere = markOf(DrawTool::voi, "LIVER");
    sphere.referenceOrgan = ReferenceOrgan::liver;
    sphere.a = {30, 30, 30};
    sphere.b = {45, 30, 30};
    sphere.emissionSourceID = a->id();
    sphere.stats = sphere.measurements(*a, false, 0);
    notes.references.set({{annotationKey(*a), {{ReferenceOrgan::liver, sphere}}}});

    EXPECT_FALSE(notes.referenceMeasurements(ReferenceOrgan::blood, *a));
    // On the volume it was drawn on, the sphere's own figures come back and no reading is stored.
    const auto onA = notes.referenceMeasurements(ReferenceOrgan::liver, *a);
    ASSERT_TRUE(onA);
    EXPECT_EQ(onA->stats, sphere.stats);
    EXPECT_TRUE(notes.referenceReadings().empty());

    const auto onB = notes.referenceMeasurements(ReferenceOrgan::liver, *b);
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->emissionSourceID, b->id());
    const Measurements expected = sphere.measurements(*b, false, 0);
    EXPECT_EQ(onB->stats, expected);
    // Both grids are symmetric about the centre at x = 30, which is index 15 on a and 14.5 on b,
    // so the means differ by 0.5.
    EXPECT_NE(onB->stats, sphere.stats);
    const PatientNotes::Reading& reading = notes.referenceReadings().at(b->id()).at(ReferenceOrgan::liver);
    EXPECT_EQ(reading.markID, sphere.id);
    EXPECT_EQ(reading.center, sphere.a);
    // The stored sphere is left as it was.
    EXPECT_EQ(notes.references().at(annotationKey(*a)).at(ReferenceOrgan::liver).emissionSourceID, a->id());

    // The reading holds while id and centre do: a sphere that only grew is
    // served from it, a moved one is measured again.
    ImageMeasurement grown = sphere;
    grown.b = {40, 30, 30};
    // The radius goes from 15 to 10 mm while id and centre stay, and the call below still returns
    // the figures of the 15 mm sphere.
    notes.references.modify([&](auto& references) { references[annotationKey(*a)][ReferenceOrgan::liver] = grown; });
    EXPECT_EQ(notes.referenceMeasurements(ReferenceOrgan::liver, *b)->stats, expected);
    ImageMeasurement moved = grown;
    moved.a = {32, 30, 30};
    moved.b = {47, 30, 30};
    notes.references.modify([&](auto& references) { references[annotationKey(*a)][ReferenceOrgan::liver] = moved; });
    EXPECT_EQ(notes.referenceMeasurements(ReferenceOrgan::liver, *b)->stats, moved.measurements(*b, false, 0));
    EXPECT_EQ(notes.referenceReadings().at(b->id()).at(ReferenceOrgan::liver).center, moved.a);

    // A 15 mm sphere reaching outside the other volume gives nothing there.
    const auto small = gradientPET({20, 20, 20}, {1, 1, 1});  // up to 39 mm
    // The stored sphere is by now the moved one, which reaches 47 mm along x.
    EXPECT_FALSE(notes.referenceMeasurements(ReferenceOrgan::liver, *small));
}

TEST(PatientNotes, OneChestTaskPerCT)
{
    PatientNotes notes;
    const auto chest = test::chestPhantom();
    PatientNotes::ChestTask task = notes.chestTask(chest.ct);
    PatientNotes::ChestTask again = notes.chestTask(chest.ct);
    // The second call finds the CT's task and adds no other, hence one location for two calls.
    EXPECT_EQ(notes.chestLocations().size(), 1u);
    const std::vector<ReferenceLocator::Chest> landmarks = task.result();
    EXPECT_EQ(landmarks, ReferenceLocator::chestLandmarks(*chest.ct));
    EXPECT_EQ(again.result(), landmarks);

    // The two share one state: cancelling one shows in the other.
    const auto other = test::chestPhantom({.lungs = {}});
    PatientNotes::ChestTask third = notes.chestTask(other.ct);
    // Waiting first lets the empty result be read from a finished run. The cancel that follows
    // goes through a handle fetched later and still reaches this one.
    third.waitForFinished();
    EXPECT_TRUE(third.result().empty());
    notes.chestTask(other.ct).cancel();
    EXPECT_TRUE(third.isCanceled());
    EXPECT_FALSE(task.isCanceled());
}

}  // namespace
}  // namespace cardenor
