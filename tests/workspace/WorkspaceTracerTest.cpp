// Tracer administration edits across the volumes and workspaces of a window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "WorkspaceTesting.h"
#include "core/Failure.h"
#include "database/StudyAnnotations.h"
#include "database/StudyImport.h"
#include "measure/PatientNotes.h"
#include "volume/TracerCalibration.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {
namespace {

using test::ChangeCounter;

// The baseline administration of these tests: a dose of 400 MBq and an acquisition 3600 after the
// injection. Tests compare later states with a fresh call of this function, so changing a value
// here also changes the expected multipliers.
TracerAdministration documented()
{
    TracerAdministration a;
    a.doseMBq = 400;
    a.injection = Date{700000000};
    a.acquisition = Date{700003600};
    a.halfLife = 6586.2;
    a.correction = QStringLiteral("START");
    a.zone = QStringLiteral("+0100");
    return a;
}

// Builds a PET volume without voxels, enough for edits that act on the calibration only. Each call
// makes its own calibration object, so an edit reaches a second volume only when the workspace
// carries it there, never through shared state.
std::shared_ptr<Volume> emission(const char* unit, const char* stack, const TracerAdministration& administration,
                                 const char* study = "1.2.3")
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.study = QString::fromLatin1(study);
    p.size = {2, 2, 2};
    p.spacing = {1, 1, 1};
    p.unit = QString::fromLatin1(unit);
    p.sourceStack = QString::fromLatin1(stack);
    auto volume = Volume::make(std::move(p));
    volume->setAnnotationStudy(QString::fromLatin1(study));
    volume->setTracerCalibration(std::make_shared<TracerCalibration>(administration));
    return volume;
}

// Gives each test a window whose annotation files live in a temporary folder, so saved edits
// really go through the disk and vanish with the test.
class TracerEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(database.isValid());
        attach(window);
    }
    // Needed for every further workspace that should read what the window saved. The folder is
    // looked up through the fixture at call time, so the fixture must outlive the workspace.
    void attach(Workspace& w)
    {
        w.marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return database.path(); });
    }
    StudyAnnotations& store() { return window.marks().patientNotes->annotationFiles(); }

    // Declared before the window so that it is destroyed after it: the window's folder callback
    // reads this member.
    QTemporaryDir database;
    Workspace window;
};

TEST_F(TracerEdits, EveryVolumeKeepsTheMultiplierOfItsUnitLiveAndAfterReopening)
{
    const auto suv = emission("SUVbw", "1.2.3.3", documented());
    const auto bqml = emission("BQML", "1.2.3.4", documented());
    TracerAdministration other = documented();
    other.doseMBq = 380;
    // Same study but another dose, so it counts as a different administration and must stay
    // untouched; the next volume has the same administration but another study.
    const auto separate = emission("SUVbw", "1.2.3.5", other);
    const auto elsewhere = emission("SUVbw", "1.2.9.3", documented(), "1.2.9");
    window.volumes.set({suv, bqml, separate, elsewhere});
    const auto slot = window.makeSlot(0);
    ChangeCounter windowChanges(window);
    ChangeCounter slotChanges(*slot);

    // The edit enters through a slot, yet must reach the matching volumes of the whole window.
    slot->applyTracerAdministration(TracerField::dose, QStringLiteral("200"), QStringLiteral("MBq"), *suv);

    // SUV is inversely proportional to the dose: 400 / 200 = 2. The BQML volume takes the new dose
    // too but keeps 1, because activity concentration does not depend on it.
    EXPECT_FLOAT_EQ(suv->tracerCalibration()->multiplier(), 2.0f);
    EXPECT_EQ(bqml->tracerCalibration()->multiplier(), 1.0f);
    EXPECT_EQ(bqml->tracerCalibration()->current().doseMBq, 200);
    EXPECT_EQ(separate->tracerCalibration()->current(), other);
    EXPECT_EQ(elsewhere->tracerCalibration()->current(), documented());
    // One announcement per workspace, although two volumes changed.
    EXPECT_EQ(windowChanges.of(nullptr), 1);
    EXPECT_EQ(slotChanges.of(nullptr), 1);

    // Reopening the study gives each volume the same multiplier again.
    Workspace reopened;
    attach(reopened);
    StudyImport read;
    // Fresh volumes start from the documented dose, so a multiplier of 2 can only come from the
    // saved edit, found again by the same study and stack.
    read.volumes = {emission("SUVbw", "1.2.3.3", documented()), emission("BQML", "1.2.3.4", documented())};
    reopened.study().installStudyImport(read, database.path(), false);
    EXPECT_FLOAT_EQ(read.volumes[0]->tracerCalibration()->multiplier(), 2.0f);
    EXPECT_EQ(read.volumes[1]->tracerCalibration()->multiplier(), 1.0f);
    EXPECT_EQ(read.volumes[1]->tracerCalibration()->current().doseMBq, 200);
}

TEST_F(TracerEdits, AFailedSaveChangesNothing)
{
    const auto first = emission("SUVbw", "1.2.3.3", documented());
    const auto second = emission("SUVbw", "1.2.3.4", documented());
    window.volumes.set({first, second});

    // The first series keeps an earlier edit; the second series folder is a
    // file, so nothing can be written into it.
    TracerAdministration earlier = documented();
    earlier.doseMBq = 350;
    // Written to disk only: the volume in memory still holds 400 MBq while the file says 350.
    store().saveTracer(documented(), earlier, *first);
    const QString firstFile = *store().tracerFile(*first);
    QFile before(firstFile);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray earlierBytes = before.readAll();
    before.close();
    const QString blocked = *store().seriesFolder(*second);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocked).path()));
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ChangeCounter changes(window);

    // Both volumes share the administration, so the edit must save both, and the blocked second
    // one makes the whole edit fail.
    EXPECT_THROW(window.applyTracerAdministration(TracerField::dose, QStringLiteral("200"), QStringLiteral("MBq"), *first),
                 Failure);

    for (const auto& volume : {first, second}) {
        EXPECT_EQ(volume->tracerCalibration()->current(), documented());
        EXPECT_EQ(volume->tracerCalibration()->multiplier(), 1.0f);
    }
    QFile after(firstFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The file must hold the earlier edit byte for byte, not the refused dose of 200.
    EXPECT_EQ(after.readAll(), earlierBytes);
    // The failed edit still announces the workspace once.
    EXPECT_EQ(changes.of(nullptr), 1);
}

TEST_F(TracerEdits, RefusedEditsChangeNothing)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.study = QStringLiteral("1.2.3");
    p.size = {1, 1, 1};
    p.spacing = {1, 1, 1};
    // No calibration is attached, so there is no administration to edit.
    const auto undocumented = Volume::make(std::move(p));
    try {
        window.applyTracerAdministration(TracerField::dose, QStringLiteral("200"), QStringLiteral("MBq"), *undocumented);
        FAIL();
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "A single documented tracer administration is required.");
    }

    const auto pet = emission("SUVbw", "1.2.3.3", documented());
    window.volumes.set({pet});
    EXPECT_THROW(window.applyTracerAdministration(TracerField::dose, QStringLiteral("-5"), QStringLiteral("MBq"), *pet),
                 Failure);
    EXPECT_EQ(pet->tracerCalibration()->current(), documented());
    // The negative dose must be refused before anything is written.
    EXPECT_FALSE(QFile::exists(*store().tracerFile(*pet)));
}

}  // namespace
}  // namespace cardenor
