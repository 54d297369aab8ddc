// The Deauville actions on the chest phantom: automatic reference spheres,
// the reference commands, moving a sphere, and the score row.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "WorkspaceTesting.h"
#include "database/StudyAnnotations.h"
#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "support/ChestPhantom.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

struct Chest {
    QTemporaryDir database;
    test::ChestPhantom phantom = test::chestPhantom();
    test::SettingsStore store;
    Workspace w{store.source()};
    std::vector<QString> reports;

    explicit Chest(bool withCT = true)
    {
        StudyAnnotations& files = w.marks().patientNotes->annotationFiles();
        files.setDatabaseFolder([path = database.path()] { return path; });
        files.setReportError([this](const QString& report) { reports.push_back(report); });
        if (withCT) {
            w.volumes.set({phantom.ct, phantom.pet});
            w.loading().install(phantom.ct, phantom.pet, phantom.pet->worldCenter());
        } else {
            w.volumes.set({phantom.pet});
            w.loading().install(nullptr, phantom.pet, phantom.pet->worldCenter());
        }
    }

    PatientNotes& notes() { return *w.marks().patientNotes; }
    QString key() const { return annotationKey(*phantom.pet); }
    const PatientNotes::Spheres* spheres()
    {
        const auto found = notes().references().find(key());
        return found == notes().references().end() ? nullptr : &found->second;
    }
    // The PET's assessment as its "Deauville.plist" holds it, read as a new
    // window would.
    DeauvilleAssessment savedAssessment()
    {
        const std::shared_ptr<PatientNotes> reader = makePatientNotes();
        reader->annotationFiles().setDatabaseFolder([path = database.path()] { return path; });
        reader->annotationFiles().loadStudy(phantom.pet, *reader, std::nullopt, {}, [](const SavedAnnotation&) {});
        const auto found = reader->assessments().find(phantom.pet->id());
        return found == reader->assessments().end() ? DeauvilleAssessment() : found->second;
    }
    // Waits until no placement runs.
    [[nodiscard]] bool settled() { return QTest::qWaitFor([&] { return notes().locating().empty(); }, 30000); }
    // The reference files of the PET's study.
    QStringList referenceFiles()
    {
        const QString study = database.path() + QStringLiteral("/Annotations/") +
                              StudyAnnotations::hashedName(phantom.pet->annotationStudy());
        QStringList names = QDir(study).entryList({QStringLiteral("*.ref")}, QDir::Files);
        for (QString& name : names) name = name.section(u'-', 1);
        names.sort();
        return names;
    }

    // A target lesion of the PET with the given maximum, enabled for scoring.
    ImageMeasurement target(double maximum)
    {
        ImageMeasurement lesion;
        lesion.tool = DrawTool::roi;
        lesion.stats.distribution = RegionStatistics{1, maximum, maximum, 0, maximum, maximum, maximum, {}};
        DeauvilleAssessment assessment;
        assessment.enabled = true;
        assessment.target = lesion.id;
        notes().setAssessment(phantom.pet->id(), assessment);
        return lesion;
    }
};

using Rows = std::vector<Measurements::Row>;

TEST(WorkspaceDeauville, SwitchingOnPlacesBothSpheresAndScoresTheTarget)
{
    Chest c;
    EXPECT_EQ(c.w.marks().petVolume(), c.phantom.pet);
    c.w.marks().toggleDeauville(c.phantom.pet);
    EXPECT_EQ(c.notes().assessments().at(c.phantom.pet->id()).enabled, std::optional(true));
    EXPECT_EQ(c.notes().locating().at(c.key()),
              (std::set<ReferenceOrgan>{ReferenceOrgan::liver, ReferenceOrgan::blood}));
    ASSERT_TRUE(c.settled());
    ASSERT_TRUE(c.spheres());
    ASSERT_EQ(c.spheres()->size(), 2u);
    EXPECT_EQ(c.referenceFiles(), (QStringList{"LIVER_REF.ref", "MBP_REF.ref"}));
    EXPECT_TRUE(c.reports.empty());
    const ImageMeasurement liver = c.spheres()->at(ReferenceOrgan::liver);
    EXPECT_EQ(liver.tool, DrawTool::voi);
    EXPECT_NEAR(liver.length(), 15, 1e-4);
    EXPECT_EQ(liver.emissionSourceID, c.phantom.pet->id());
    EXPECT_EQ(liver.stats.distribution->maximum, 2.0);
    EXPECT_EQ(c.spheres()->at(ReferenceOrgan::blood).stats.distribution->maximum, 1.5);
    // Only the first switch searches; switching off places nothing.
    EXPECT_TRUE(c.w.marks().referenceVolume(Pane::anatomy) == c.phantom.pet);

    // SUVmax 3.0 against liver 2.0 and blood pool 1.5.
    const ImageMeasurement lesion = c.target(3.0);
    EXPECT_EQ(c.w.marks().deauvilleRows(lesion, *c.phantom.pet), (Rows{{"Deauville", "Score 4"}}));
    c.store.change([](StationConfiguration& s) { s.showDeauville = false; });
    EXPECT_TRUE(c.w.marks().deauvilleRows(lesion, *c.phantom.pet).empty());
    c.store.change([](StationConfiguration& s) { s.showDeauville = true; });
    ImageMeasurement other = lesion;
    other.id = newMeasurementID();
    EXPECT_TRUE(c.w.marks().deauvilleRows(other, *c.phantom.pet).empty());  // not the target

    // A blood pool as hot as the liver: the references need review.
    c.w.marks().setReferenceSphere(ReferenceOrgan::blood, c.phantom.pet, liver.a, std::nullopt, false);
    EXPECT_EQ(c.w.marks().deauvilleRows(lesion, *c.phantom.pet), (Rows{{"Deauville", "Review references"}}));

    // The liver command removes its sphere and file: no row.
    c.notes().selectedReference.set(
        PatientNotes::SelectedReference{liver.id, ReferenceOrgan::liver, c.phantom.pet});
    c.w.marks().placeReference(ReferenceOrgan::liver, c.phantom.pet);
    EXPECT_FALSE(c.spheres()->contains(ReferenceOrgan::liver));
    EXPECT_FALSE(c.notes().selectedReference());
    EXPECT_EQ(c.referenceFiles(), QStringList{"MBP_REF.ref"});
    EXPECT_TRUE(c.w.marks().deauvilleRows(lesion, *c.phantom.pet).empty());

    // Off and on again: only the missing liver is searched.
    c.w.marks().toggleDeauville(c.phantom.pet);
    EXPECT_TRUE(c.notes().locating().empty());
    c.w.marks().toggleDeauville(c.phantom.pet);
    EXPECT_EQ(c.notes().locating().at(c.key()), std::set<ReferenceOrgan>{ReferenceOrgan::liver});
    ASSERT_TRUE(c.settled());
    EXPECT_TRUE(c.spheres()->contains(ReferenceOrgan::liver));
}

// An export preview restored with a saved workspace reads the assessment
// into notes of its own over the window's store; a click beside the marks
// there cleared that copy's target and wrote it over the reader's.
TEST(WorkspaceDeauville, TheTargetIsWrittenByTheWindowOnlyNeverByAnExportPreview)
{
    Chest c;
    const ImageMeasurement lesion = c.target(3.0);
    ASSERT_EQ(c.savedAssessment().target, lesion.id);

    c.w.exporting().openExportTab(c.w);
    const std::shared_ptr<Workspace> preview = c.w.tabs().exportTab();
    ASSERT_TRUE(preview && preview->nuclear() == c.phantom.pet);
    preview->marks().loadSavedMeasurements();  // as the restore of a saved workspace does
    ASSERT_EQ(preview->marks().patientNotes->assessments().at(c.phantom.pet->id()).target, lesion.id);
    preview->marks().selectMeasurement(std::nullopt);
    EXPECT_FALSE(preview->marks().patientNotes->assessments().at(c.phantom.pet->id()).target);  // its copy only
    EXPECT_EQ(c.savedAssessment().target, lesion.id);
    EXPECT_EQ(c.notes().assessments().at(c.phantom.pet->id()).target, lesion.id);

    // The window's own selection still moves and saves the target.
    c.w.marks().selectMeasurement(std::nullopt);
    EXPECT_FALSE(c.savedAssessment().target);
    EXPECT_EQ(c.savedAssessment().enabled, std::optional(true));
    EXPECT_TRUE(c.reports.empty());
}

TEST(WorkspaceDeauville, TheCommandSearchesOnceAndShowsTheSphere)
{
    Chest c;
    c.w.focus(Pane::axial);
    c.w.marks().placeReference(ReferenceOrgan::liver, c.phantom.pet);
    const auto locating = c.notes().locating();
    const auto messages = c.notes().referenceMessages();
    c.w.marks().placeReference(ReferenceOrgan::liver, c.phantom.pet);  // a search runs: nothing
    EXPECT_EQ(c.notes().locating(), locating);
    EXPECT_EQ(c.notes().referenceMessages(), messages);
    ASSERT_TRUE(c.settled());
    ASSERT_TRUE(c.spheres() && c.spheres()->contains(ReferenceOrgan::liver));
    EXPECT_EQ(c.spheres()->size(), 1u);
    EXPECT_EQ(c.w.location(Pane::axial), c.spheres()->at(ReferenceOrgan::liver).a);  // revealed
}

TEST(WorkspaceDeauville, WithoutARegisteredCTTheSearchIsRefused)
{
    Chest c(false);
    c.w.marks().placeReference(ReferenceOrgan::blood, c.phantom.pet);
    EXPECT_TRUE(c.notes().locating().empty());
    EXPECT_EQ(c.notes().referenceMessages().at(c.key()).at(ReferenceOrgan::blood),
              QStringLiteral("Registered CT required"));
}

TEST(WorkspaceDeauville, ASphereNeverLeavesThePETGrid)
{
    Chest c(false);
    const Float3 corner = c.phantom.pet->worldPoint({1, 1, 1});
    c.w.marks().setReferenceSphere(ReferenceOrgan::liver, c.phantom.pet, corner, std::nullopt, true);
    EXPECT_FALSE(c.spheres());

    const Float3 inside = c.phantom.pet->worldCenter();
    c.w.marks().setReferenceSphere(ReferenceOrgan::liver, c.phantom.pet, inside, std::nullopt, false);
    ASSERT_TRUE(c.spheres());
    const ImageMeasurement placed = c.spheres()->at(ReferenceOrgan::liver);
    EXPECT_EQ(placed.referenceOrgan, std::optional(ReferenceOrgan::liver));
    EXPECT_EQ(placed.b, (inside + Float3{15, 0, 0}));
    EXPECT_TRUE(c.referenceFiles().isEmpty());  // not saved while dragged

    // Dragged towards the corner it stays where it was.
    c.w.marks().setReferenceSphere(ReferenceOrgan::liver, c.phantom.pet, corner, placed, false);
    EXPECT_EQ(c.spheres()->at(ReferenceOrgan::liver).a, inside);
    const Float3 nearby = inside + Float3{4, 0, 0};
    c.w.marks().setReferenceSphere(ReferenceOrgan::liver, c.phantom.pet, nearby, placed, false);
    EXPECT_EQ(c.spheres()->at(ReferenceOrgan::liver).a, nearby);
    EXPECT_EQ(c.spheres()->at(ReferenceOrgan::liver).id, placed.id);
}

}  // namespace
}  // namespace cardenor
