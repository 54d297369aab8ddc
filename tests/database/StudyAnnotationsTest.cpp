/*
 * Checks how saved marks, reference readings, statistics boxes, assessments and tracer edits reach
 * a study's folder on disk and come back from it. A test builds a volume in memory, saves through
 * StudyAnnotations, then looks at the files themselves or loads them into a second notes object
 * that stands for another window. Much of it turns on the set of committed destinations: a plain
 * write skips a path in that set, a forced one does not. Failures are expected as messages to a
 * report callback or, for some calls, as a thrown Failure. Background writes need finishWrites, or
 * another call that waits for them, before a test looks at the disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/Failure.h"
#include "database/SavedAnnotation.h"
#include "database/SavedTracer.h"
#include "database/StudyAnnotations.h"
#include "database/UnsavedMarks.h"
#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "support/MarkTesting.h"
#include "volume/TracerCalibration.h"

namespace cardenor {
namespace {

using test::makeVolume;
using test::sampleMark;
using test::VolumeRecipe;

// A patient-notes object whose store writes into a temporary database
// folder and collects its reports.
class AnnotationStore : public ::testing::Test {
protected:
    // Both callbacks must be in place before a test uses the store: without a folder seriesFolder
    // returns nothing, and without a report callback messages are held back instead of reaching
    // reports.
    void SetUp() override
    {
        ASSERT_TRUE(database.isValid());
        store().setDatabaseFolder([this] { return database.path(); });
        store().setReportError([this](const QString& message) { reports.push_back(message); });
    }

    // The store belongs to the notes object, so a change made through notes, such as
    // setAssessment, reaches the same store that the tests inspect here.
    StudyAnnotations& store() { return notes.annotationFiles(); }

    // Dereferences the optional without a check, so the volume must have a source stack and the
    // store a database folder.
    QString seriesFolder(const Volume& volume) { return *store().seriesFolder(volume); }
    // Builds the path from the id in its own letter case. It asks the store for the folder but
    // creates nothing, so it can also name files that should not exist.
    QString markFile(const ImageMeasurement& m, const Volume& volume)
    {
        return seriesFolder(volume) + u'/' + m.id + QStringLiteral(".mark");
    }

    // Loads a volume's records and returns the ids handed over, in order.
    std::vector<QString> load(const std::shared_ptr<Volume>& volume, std::optional<std::set<QString>> only = {},
                              std::set<QString> excluding = {})
    {
        // The callback builds the measurement before it keeps the id. A record that makes
        // makeMeasurement throw is therefore missing from the result, just like one that could not
        // be decoded.
        std::vector<QString> ids;
        store().loadStudy(volume, notes, only, excluding, [&](const SavedAnnotation& record) {
            record.makeMeasurement(volume);
            ids.push_back(record.id);
        });
        return ids;
    }

    // Puts bytes on disk without going through the store, so the path does not become a committed
    // destination. ASSERT_TRUE needs a void function and leaves just this helper, not the calling
    // test.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Declared first and so destroyed last: the folder on disk is still there while the notes and
    // their store are torn down.
    QTemporaryDir database;
    std::shared_ptr<PatientNotes> sharedNotes = makePatientNotes();
    // Bound to the object held by sharedNotes, which must stay declared above it.
    PatientNotes& notes = *sharedNotes;
    std::vector<QString> reports;
};

// The path is Annotations, then the digest of the study, then the digest of the source stack.
// Hashing gives names of fixed length and plain characters whatever the identifiers contain.
TEST_F(AnnotationStore, FoldersAreNamedByDigests)
{
    const auto volume = makeVolume();
    volume->setAnnotationStudy("S1");
    const QString series = seriesFolder(*volume);
    EXPECT_EQ(series, QDir::cleanPath(database.path()) + "/Annotations/" + sha256HexOfText("S1") + u'/' +
                          sha256HexOfText(volume->sourceStack()));
    // A SHA-256 digest has 32 bytes, written as two hex digits each, which makes 64 characters.
    // The pattern below also pins them to lower case.
    EXPECT_EQ(StudyAnnotations::hashedName("S1").size(), 64);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(StudyAnnotations::hashedName("S1")).hasMatch());
    EXPECT_EQ(store().workspaceFile("S1"), QFileInfo(series).path() + "/Workspace.plist");
    // Asking for a path must not create folders, otherwise just looking at a study would leave
    // empty ones behind.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(series).path()));

    // Two series of one study share the study folder.
    VolumeRecipe other;
    other.stack = QStringLiteral("another stack");
    const auto second = makeVolume(other);
    second->setAnnotationStudy("S1");
    EXPECT_EQ(QFileInfo(seriesFolder(*second)).path(), QFileInfo(series).path());
    EXPECT_NE(seriesFolder(*second), series);

    // Without a source stack there is no folder to name, and seriesFolder answers with an empty
    // optional. workspaceFile has no such answer and throws on an empty study.
    VolumeRecipe noStack;
    noStack.stack.clear();
    EXPECT_FALSE(store().seriesFolder(*makeVolume(noStack)));
    EXPECT_THROW(store().workspaceFile(""), Failure);
    StudyAnnotations unconfigured;
    EXPECT_FALSE(unconfigured.seriesFolder(*volume));
    // ADD_FAILURE is reached when nothing is thrown. The try block is used in place of
    // EXPECT_THROW because the message text is checked too.
    try {
        unconfigured.workspaceFile("S1");
        ADD_FAILURE();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "Open a study before saving the workspace.");
    }
    try {
        unconfigured.writeMeasurement(sampleMark(DrawTool::roi), *volume, true);
        ADD_FAILURE();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "A measurement has no source series in the database.");
    }
}

TEST_F(AnnotationStore, BackgroundWritesKeepTheirOrderAndReportFailures)
{
    // The circle goes to the same file twice, so the second write has to land last. The final
    // note, "later", shows that it did.
    const auto volume = makeVolume();
    ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    store().saveMeasurementInBackground(circle, *volume);
    circle.note = QStringLiteral("later");
    store().saveMeasurementInBackground(circle, *volume);
    // A removal waits for the writes handed over before it.
    const ImageMeasurement line = sampleMark(DrawTool::measure, 2);
    store().saveMeasurementInBackground(line, *volume);
    // If the removal overtook the queued write of the line, that write would bring the file back
    // afterwards. No finishWrites is needed before the checks, as the circle's two writes were
    // also handed over earlier.
    store().deleteMeasurement(line, *volume);
    EXPECT_FALSE(QFileInfo::exists(markFile(line, *volume)));
    EXPECT_EQ(load(volume), std::vector<QString>{circle.id});
    QFile file(markFile(circle, *volume));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(SavedAnnotation::decode(PropertyList::read(file.readAll())).note, QStringLiteral("later"));

    // A folder that cannot be made: reported once, and no longer committed.
    VolumeRecipe blocked;
    blocked.stack = QStringLiteral("1.2.840.1.5/PT/9");
    const auto other = makeVolume(blocked);
    const QString series = seriesFolder(*other);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(series).path()));
    // A plain file in the place of the series folder makes creating that folder fail whatever
    // rights the user running the test has, which a read-only folder would not do for root.
    QFile obstacle(series);
    ASSERT_TRUE(obstacle.open(QIODevice::WriteOnly));
    obstacle.close();
    store().saveMeasurementInBackground(circle, *other);
    // The failure happens in the background, so the report can be counted once the queue has been
    // worked off.
    store().finishWrites();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Study annotations: ")));
    // Were the path still listed as committed, a later plain save would skip it and the mark would
    // never reach the disk.
    EXPECT_FALSE(store().committedDestinations().contains(series + u'/' + circle.id + QStringLiteral(".mark")));
}

TEST_F(AnnotationStore, MeasurementsWriteLoadAndStayCommitted)
{
    const auto volume = makeVolume();
    ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    ImageMeasurement line = sampleMark(DrawTool::measure, 2);
    store().saveMeasurement(circle, *volume);
    store().saveMeasurement(line, *volume);
    ASSERT_TRUE(QFileInfo::exists(markFile(circle, *volume)));
    // The lambda opens and reads the file inside the expression. The point is that a mark is
    // stored as a property list with a dictionary at its top.
    EXPECT_TRUE(PropertyList::read([&] {
                    QFile file(markFile(circle, *volume));
                    file.open(QIODevice::ReadOnly);
                    return file.readAll();
                }()).isDict());

    // A new store (a new window) restores both and takes them as current:
    // a workspace save right after writes nothing.
    const std::shared_ptr<PatientNotes> otherNotes = makePatientNotes();
    PatientNotes& other = *otherNotes;
    other.annotationFiles().setDatabaseFolder([this] { return database.path(); });
    // Both lists are sorted before they are compared, so the order in which files are found in the
    // folder does not matter.
    std::vector<QString> ids;
    other.annotationFiles().loadStudy(volume, other, std::nullopt, {},
                                      [&](const SavedAnnotation& record) { ids.push_back(record.id); });
    std::sort(ids.begin(), ids.end());
    std::vector<QString> expected{circle.id, line.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The file is removed behind the store's back, so a skipped write shows as a missing file.
    // With false, writeMeasurement trusts the committed set that loadStudy filled and does not
    // look at the disk.
    ASSERT_TRUE(QFile::remove(markFile(circle, *volume)));
    other.annotationFiles().writeMeasurement(circle, *volume, false);
    EXPECT_FALSE(QFileInfo::exists(markFile(circle, *volume)));
    // A forced save rewrites it.
    other.annotationFiles().saveMeasurement(circle, *volume);
    EXPECT_TRUE(QFileInfo::exists(markFile(circle, *volume)));

    // Filters by id, in either letter case of the file name.
    ASSERT_TRUE(QFile::rename(markFile(line, *volume), seriesFolder(*volume) + u'/' + line.id.toLower() + ".mark"));
    // The id handed over keeps the letter case of the record although the file name is now in
    // lower case. The first call picks the line by its id, the second leaves it out and so returns
    // the circle.
    EXPECT_EQ(load(volume, std::set<QString>{line.id}), std::vector<QString>{line.id});
    EXPECT_EQ(load(volume, std::nullopt, {line.id}), std::vector<QString>{circle.id});
    EXPECT_TRUE(reports.empty());
}

// A removal has to drop the committed destination together with the file. If the entry stayed, the
// plain write of a restored mark would be taken as already done.
TEST_F(AnnotationStore, DeletingAMeasurementLetsAPlainSaveWriteItAgain)
{
    const auto volume = makeVolume();
    const ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    store().writeMeasurement(circle, *volume, false);
    // The box file carries the measurement's id and lies beside its mark, so deleting the
    // measurement has to take both.
    store().saveBox(circle.id, *volume, Pane::axial, false, Point{0.5, 0.5}, false);
    ASSERT_TRUE(store().committedDestinations().count(markFile(circle, *volume)));

    store().deleteMeasurement(circle, *volume);
    EXPECT_FALSE(QFileInfo::exists(markFile(circle, *volume)));
    EXPECT_FALSE(QFileInfo::exists(seriesFolder(*volume) + u'/' + circle.id + ".boxes"));
    EXPECT_FALSE(store().committedDestinations().count(markFile(circle, *volume)));

    // The mark comes back (undo, paste) with the same id: the workspace
    // save writes it.
    store().writeMeasurement(circle, *volume, false);
    EXPECT_TRUE(QFileInfo::exists(markFile(circle, *volume)));

    // The same after the study's files were deleted.
    store().deleteStudy(volume->annotationStudy());
    EXPECT_FALSE(QFileInfo::exists(markFile(circle, *volume)));
    store().writeMeasurement(circle, *volume, false);
    EXPECT_TRUE(QFileInfo::exists(markFile(circle, *volume)));
    EXPECT_TRUE(reports.empty());
}

// Three kinds of damage lie next to one good mark: a value that is not a number, an edit without
// points, and bytes that cannot be parsed. None of them may keep the good mark from loading.
TEST_F(AnnotationStore, ABadRecordIsReportedAndSkipped)
{
    const auto volume = makeVolume();
    const ImageMeasurement good = sampleMark(DrawTool::measure, 1);
    store().saveMeasurement(good, *volume);

    // A circle with NaN in a, written as a file of another program might.
    ImageMeasurement circle = sampleMark(DrawTool::roi, 2);
    SavedAnnotation nan = SavedAnnotation::make(circle, *volume);
    // The value is spoiled after make has built the record from a valid circle, and the file is
    // then written directly, so the store first meets the NaN when it loads.
    nan.a.y = std::numeric_limits<float>::quiet_NaN();
    writeFile(markFile(circle, *volume), PropertyList::writeBinary(nan.encode()));

    // A segmentation whose freehand edit has no points.
    ImageMeasurement segmented = sampleMark(DrawTool::segment, 3);
    auto mask = std::make_shared<LesionMask>();
    mask->source = volume;
    mask->cells = {1};
    FreehandSlice edit;
    edit.normal = {0, 0, 1};
    mask->edits = {edit};
    // This record goes through the ordinary save, unlike the other two, which are placed on disk
    // by writeFile.
    segmented.segmentation = mask;
    store().saveMeasurement(segmented, *volume);

    // And a file that is no property list at all.
    writeFile(seriesFolder(*volume) + "/0F8FAD5B-D9CB-469F-A165-70867728950E.mark", "not a plist");

    // One good id and three reports account for the four files in the folder.
    EXPECT_EQ(load(volume), std::vector<QString>{good.id});
    ASSERT_EQ(reports.size(), 3u);
    for (const QString& report : reports) EXPECT_TRUE(report.startsWith("Study annotations: ")) << report.toStdString();
    // The files stay where they are, and are not taken as current.
    EXPECT_TRUE(QFileInfo::exists(markFile(circle, *volume)));
    EXPECT_FALSE(store().committedDestinations().count(markFile(circle, *volume)));
}

// The callback that restores a record may throw as well. loadStudy has to catch that for the
// single record, report its message with the usual prefix and go on with the next.
TEST_F(AnnotationStore, RestoreFailuresAreReported)
{
    const auto volume = makeVolume();
    const ImageMeasurement first = sampleMark(DrawTool::roi, 1);
    const ImageMeasurement second = sampleMark(DrawTool::roi, 2);
    store().saveMeasurement(first, *volume);
    store().saveMeasurement(second, *volume);
    std::vector<QString> restored;
    store().loadStudy(volume, notes, std::nullopt, {}, [&](const SavedAnnotation& record) {
        // The record is chosen by id and not by position, so the test holds whichever file is read
        // first.
        if (record.id == first.id) throw Failure("Saved annotation does not match the loaded series.");
        restored.push_back(record.id);
    });
    EXPECT_EQ(restored, std::vector<QString>{second.id});
    EXPECT_EQ(reports, std::vector<QString>{"Study annotations: Saved annotation does not match the loaded series."});
}

// A reference reading is filed above the series folders under a digest of the volume's annotation
// key, not under its own id. That lets another series with the same key find it.
TEST_F(AnnotationStore, LiverReadingIsAStudyLevelFile)
{
    const auto pet = makeVolume();
    ImageMeasurement liver = sampleMark(DrawTool::voi, 4);
    // Setting the organ changes where the measurement is stored: a save now writes the ".ref" file
    // and no ".mark".
    liver.referenceOrgan = ReferenceOrgan::liver;
    store().saveMeasurement(liver, *pet);

    const QString studyFolder = QFileInfo(seriesFolder(*pet)).path();
    const QString path = studyFolder + u'/' + sha256HexOfText(annotationKey(*pet)) + "-LIVER_REF.ref";
    EXPECT_TRUE(QRegularExpression("/Annotations/[0-9a-f]{64}/[0-9a-f]{64}-LIVER_REF\\.ref$").match(path).hasMatch());
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(markFile(liver, *pet)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PlistDict dict = PropertyList::read(file.readAll()).dictValue();
    EXPECT_EQ(dict.at("organ"), PlistValue("LIVER_REF"));
    EXPECT_EQ(dict.at("referenceFrame"), PlistValue(pet->frame()));
    // An exact count, so a key added to or dropped from the encoding has to be followed here.
    EXPECT_EQ(dict.size(), 27u);  // every key but "mask"

    // A second PET series with the same frame of reference restores it.
    VolumeRecipe second;
    second.stack = QStringLiteral("1.2.840.1.7/PT/2");
    const auto otherPet = makeVolume(second);
    std::vector<std::optional<ReferenceOrgan>> organs;
    store().loadStudy(otherPet, notes, std::nullopt, {}, [&](const SavedAnnotation& record) {
        // The record was made from the first series and is turned into a measurement on the
        // second. If it did not fit there, the exception would leave organs empty.
        organs.push_back(record.makeMeasurement(otherPet).referenceOrgan);
    });
    EXPECT_EQ(organs, (std::vector<std::optional<ReferenceOrgan>>{ReferenceOrgan::liver}));

    // A CT volume of the study does not look for it.
    int handed = 0;
    store().loadStudy(test::ctVolume(), notes, std::nullopt, {}, [&](const SavedAnnotation&) { ++handed; });
    EXPECT_EQ(handed, 0);

    // Removing the reading removes the file.
    store().deleteReference(ReferenceOrgan::liver, *otherPet);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(reports.empty());
}

// Readings once lay in the series folder under the organ's name alone. Loading the series moves
// such a file to the study-level name and hands the reading over once, not once for each place.
TEST_F(AnnotationStore, OlderReadingsMoveToTheStudyFolder)
{
    const auto pet = makeVolume();
    ImageMeasurement blood = sampleMark(DrawTool::voi, 5);
    blood.referenceOrgan = ReferenceOrgan::blood;
    const QString older = seriesFolder(*pet) + "/MBP_REF.ref";
    writeFile(older, PropertyList::writeBinary(SavedAnnotation::make(blood, *pet).encode()));

    std::vector<SavedAnnotation> handed;
    store().loadStudy(pet, notes, std::nullopt, {}, [&](const SavedAnnotation& record) { handed.push_back(record); });
    const QString target = QFileInfo(seriesFolder(*pet)).path() + u'/' + sha256HexOfText(annotationKey(*pet)) +
                           "-MBP_REF.ref";
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(older));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].organ, ReferenceOrgan::blood);
    EXPECT_EQ(handed[0].id, blood.id);

    // With the study-level file present, an older one is only removed.
    writeFile(older, PropertyList::writeBinary(SavedAnnotation::make(blood, *pet).encode()));
    handed.clear();
    store().loadStudy(pet, notes, std::nullopt, {}, [&](const SavedAnnotation& record) { handed.push_back(record); });
    EXPECT_EQ(handed.size(), 1u);  // the study-level reading
    EXPECT_FALSE(QFileInfo::exists(older));
    EXPECT_TRUE(reports.empty());
}

// Setting an assessment writes a file once loadStudy has given the volume a destination. Before
// that the change stays in the notes.
TEST_F(AnnotationStore, AssessmentsAreSavedForLoadedVolumes)
{
    const auto pet = makeVolume();
    const QString path = seriesFolder(*pet) + "/Deauville.plist";
    DeauvilleAssessment on;
    on.enabled = true;

    // Not loaded: the notes change, no file is written.
    notes.setAssessment(pet->id(), on);
    EXPECT_EQ(notes.assessments().at(pet->id()), on);
    EXPECT_FALSE(QFileInfo::exists(path));

    load(pet);
    // The destinations map goes from volume id to file path. It is filled by loading even though
    // no assessment file exists yet.
    EXPECT_EQ(store().destinations().at(pet->id()), path);
    DeauvilleAssessment confirmed = on;
    confirmed.confirmedFDG = true;
    notes.setAssessment(pet->id(), confirmed);
    ASSERT_TRUE(QFileInfo::exists(path));

    // The same assessment again writes nothing.
    ASSERT_TRUE(QFile::remove(path));
    notes.setAssessment(pet->id(), confirmed);
    EXPECT_FALSE(QFileInfo::exists(path));
    notes.setAssessment(pet->id(), on);
    ASSERT_TRUE(QFileInfo::exists(path));

    // A new window loads it into its notes without writing it back.
    const std::shared_ptr<PatientNotes> otherNotes = makePatientNotes();
    PatientNotes& other = *otherNotes;
    other.annotationFiles().setDatabaseFolder([this] { return database.path(); });
    // Counts the change signals while the stored assessment is put into the notes. Exactly one is
    // expected, and the loading flag must be down again when loadStudy returns.
    int changes = 0;
    QObject::connect(&other, &PatientNotes::changed, [&] { ++changes; });
    other.annotationFiles().loadStudy(pet, other, std::nullopt, {}, [](const SavedAnnotation&) {});
    EXPECT_EQ(other.assessments().at(pet->id()), on);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(other.annotationFiles().loadingAssessment());

    // Removing the assessment removes its file.
    notes.setAssessment(pet->id(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AnnotationStore, ACorruptAssessmentStopsTheSeries)
{
    const auto pet = makeVolume();
    store().saveMeasurement(sampleMark(DrawTool::roi, 1), *pet);
    // An empty dictionary is a readable property list that lacks the assessment's keys, so it
    // fails in decoding and not in parsing.
    writeFile(seriesFolder(*pet) + "/Deauville.plist", PropertyList::writeBinary(PlistValue(PlistDict{})));
    // The sound mark saved above is held back too: a bad assessment ends the load of the whole
    // series with one report, unlike a bad mark, which is skipped alone.
    EXPECT_TRUE(load(pet).empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith("Study annotations: ")) << reports[0].toStdString();
    EXPECT_TRUE(notes.assessments().empty());
}

// The boxes of one measurement share a file, a dictionary keyed by view. Pane::axial with false
// gives "MPR/Axial", and Pane::mip with true gives "MIP/3D MIP".
TEST_F(AnnotationStore, StatisticsBoxes)
{
    const auto volume = makeVolume();
    const QString id = sampleMark(DrawTool::roi).id;
    // A measurement without a box file is a normal case and gives an empty map, not an exception.
    EXPECT_TRUE(store().loadBoxes(id, *volume).empty());
    store().saveBox(id, *volume, Pane::axial, false, Point{0.25, 0.5}, false);
    store().saveBox(id, *volume, Pane::mip, true, std::nullopt, true);
    // The second axial save replaces the first, moving x from 0.25 to 0.75 and turning collapsed
    // on. The MIP entry must survive, so saveBox has to merge with what the file already holds.
    store().saveBox(id, *volume, Pane::axial, false, Point{0.75, 0.5}, true);
    const StudyAnnotations::Boxes boxes = store().loadBoxes(id, *volume);
    EXPECT_EQ(boxes, (StudyAnnotations::Boxes{{"MPR/Axial", {Point{0.75, 0.5}, true}},
                                              {"MIP/3D MIP", {std::nullopt, true}}}));
    QFile file(seriesFolder(*volume) + u'/' + id + ".boxes");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PlistDict stored = PropertyList::read(file.readAll()).dictValue();
    // A box without a position has no key for it in the file. Reading gives back an empty
    // optional.
    EXPECT_EQ(stored.at("MIP/3D MIP"), PlistValue(PlistDict{{"collapsed", PlistValue(true)}}));

    // An unreadable box file is reported and left alone.
    writeFile(file.fileName(), "garbage");
    EXPECT_THROW(store().loadBoxes(id, *volume), Failure);
    // Saving must not throw here, nor replace a file it cannot read, since that would lose the
    // boxes of the other views.
    store().saveBox(id, *volume, Pane::coronal, false, std::nullopt, false);
    EXPECT_EQ(reports.size(), 1u);
}

// Deleting a study takes ordinary marks and their boxes. Reference readings, the workspace, tracer
// and assessment files stay.
TEST_F(AnnotationStore, DeletingAStudyKeepsReadingsAndSessionFiles)
{
    const auto pet = makeVolume();
    const ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    store().saveMeasurement(circle, *pet);
    store().saveBox(circle.id, *pet, Pane::axial, false, std::nullopt, false);
    ImageMeasurement liver = sampleMark(DrawTool::voi, 2);
    liver.referenceOrgan = ReferenceOrgan::liver;
    store().saveMeasurement(liver, *pet);
    // An older reading stored as a ".mark" keeps its file.
    const QString olderMark = seriesFolder(*pet) + u'/' + liver.id + ".mark";
    writeFile(olderMark, PropertyList::writeBinary(SavedAnnotation::make(liver, *pet).encode()));
    const QString session = store().workspaceFile(pet->annotationStudy());
    // These three hold plain text that is no property list. Deleting must leave them alone without
    // a report, so it cannot depend on reading them.
    writeFile(session, "session");
    writeFile(seriesFolder(*pet) + "/Tracer.plist", "tracer");
    writeFile(seriesFolder(*pet) + "/Deauville.plist", "assessment");

    store().deleteStudy(pet->annotationStudy());
    QStringList left;
    // Walks the whole tree and lists files alone, so emptied folders do not count but a stray
    // leftover would make the comparison fail.
    QDirIterator walk(database.path() + "/Annotations", QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) left << QFileInfo(walk.next()).fileName();
    left.sort();
    QStringList expected{"Deauville.plist", "Tracer.plist", "Workspace.plist", liver.id + ".mark",
                         sha256HexOfText(annotationKey(*pet)) + "-LIVER_REF.ref"};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(reports.empty());
}

// An edit is stored together with the administration it started from. restoreTracer applies it to
// a volume whose own original is equal to the stored one.
TEST_F(AnnotationStore, TracerEdits)
{
    const auto pet = makeVolume();
    TracerAdministration original;
    original.doseMBq = 300;
    original.injection = Date{700000000};
    original.acquisition = Date{700003600};
    original.halfLife = 6586.2;
    original.correction = QStringLiteral("START");
    original.zone = QStringLiteral("+0100");
    pet->setTracerCalibration(std::make_shared<TracerCalibration>(original));
    // Just the dose differs, halved from 300 to 150, so the multiplier has to move away from 1.
    TracerAdministration edited = original;
    edited.doseMBq = 150;
    store().saveTracer(original, edited, *pet);
    store().restoreTracer(*pet);
    EXPECT_EQ(pet->tracerCalibration()->current(), edited);
    EXPECT_FLOAT_EQ(pet->tracerCalibration()->multiplier(), edited.suvMultiplier(original));
    EXPECT_NE(pet->tracerCalibration()->multiplier(), 1.0f);

    // An edit of other DICOM data is ignored without a report.
    TracerAdministration otherOriginal = original;
    otherOriginal.zone = QStringLiteral("+0200");
    pet->setTracerCalibration(std::make_shared<TracerCalibration>(otherOriginal));
    store().restoreTracer(*pet);
    EXPECT_EQ(pet->tracerCalibration()->current(), otherOriginal);
    EXPECT_TRUE(reports.empty());

    // A dose that is no number is reported and not applied.
    pet->setTracerCalibration(std::make_shared<TracerCalibration>(original));
    edited.doseMBq = std::numeric_limits<double>::quiet_NaN();
    store().saveTracer(original, edited, *pet);
    store().restoreTracer(*pet);
    EXPECT_EQ(pet->tracerCalibration()->current(), original);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AnnotationStore, MarksAndBoxesAreTheOwnersAloneInAChosenFolderOpenToOthers)
{
    // Under umask 022 new files would normally get 0644 and new folders 0755, so the stricter
    // modes found below must come from the store. The mask belongs to the whole process and is put
    // back afterwards.
    const mode_t umask = ::umask(022);
    // QTemporaryDir makes its folder private to the owner, which would hide the case tested here,
    // so it is opened to others first.
    ASSERT_EQ(::chmod(QFile::encodeName(database.path()).constData(), 0755), 0);
    const auto volume = makeVolume();
    const ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    store().saveMeasurement(circle, *volume);
    // Goes through the background path, so both ways of writing a mark are covered. finishWrites
    // must come before the mask is put back, or this file could be created under another mask.
    store().saveMeasurementInBackground(sampleMark(DrawTool::measure, 2), *volume);
    store().finishWrites();
    store().saveBox(circle.id, *volume, Pane::axial, false, std::nullopt, true);
    ::umask(umask);
    ASSERT_TRUE(reports.empty());
    const auto mode = [](const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky
        // bits, so the comparison is exact.
        return info.st_mode & 07777;
    };
    const QString series = seriesFolder(*volume);
    // Hidden files are included so that a temporary file left behind would be counted too.
    QDirIterator files(series, QDir::Files | QDir::Hidden);
    int count = 0;
    while (files.hasNext()) {
        EXPECT_EQ(mode(files.next()), 0600u) << files.filePath().toStdString();
        ++count;
    }
    EXPECT_EQ(count, 3);  // two marks, one box file
    for (const QString& folder : {series, QFileInfo(series).path(), database.path() + QStringLiteral("/Annotations")})
        EXPECT_EQ(mode(folder), 0700u) << folder.toStdString();
    // The folder chosen by the user keeps its own mode. The store restricts what it creates below
    // it.
    EXPECT_EQ(mode(database.path()), 0755u);
}

// A series whose folder cannot be made while `obstacle` (a file in its
// place) exists, as on a full disk: every write of its marks fails.
struct BlockedSeries {
    std::shared_ptr<Volume> volume;
    QString folder;

    // Makes the study folder but puts an empty file where the series folder belongs. The source
    // stack is fixed, so two objects made with one store block the same path.
    explicit BlockedSeries(StudyAnnotations& store)
    {
        VolumeRecipe recipe;
        recipe.stack = QStringLiteral("1.2.840.1.5/PT/9");
        volume = makeVolume(recipe);
        folder = *store.seriesFolder(*volume);
        QDir().mkpath(QFileInfo(folder).path());
        QFile obstacle(folder);
        obstacle.open(QIODevice::WriteOnly);
    }
    // Removes just the obstacle. The series folder itself has to be created by the store at its
    // next write.
    void unblock() const { QFile::remove(folder); }
    QString mark(const ImageMeasurement& m) const { return folder + u'/' + m.id + QStringLiteral(".mark"); }
};

// A record whose background write failed stays in the store's memory, is listed by its label and
// is tried again whenever another mark is saved.
TEST_F(AnnotationStore, AFailedWriteIsKeptAndWrittenAtTheNextSave)
{
    const BlockedSeries blocked(store());
    ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    store().saveMeasurementInBackground(circle, *blocked.volume);
    store().finishWrites();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("could not be created")));
    EXPECT_EQ(store().unsavedMeasurements(), std::vector<QString>{circle.label()});

    // The next save retries it; failing the same way, it is not told again.
    const auto volume = makeVolume();
    const ImageMeasurement line = sampleMark(DrawTool::measure, 2);
    store().saveMeasurementInBackground(line, *volume);
    store().finishWrites();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(store().hasUnsavedMeasurements());

    // Once the folder can be made, the next save (background or not) writes it.
    blocked.unblock();
    // The line is already committed, so true forces the write. The call returns with the kept
    // circle written as well, without finishWrites.
    store().writeMeasurement(line, *volume, true);
    EXPECT_FALSE(store().hasUnsavedMeasurements());
    QFile file(blocked.mark(circle));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(SavedAnnotation::decode(PropertyList::read(file.readAll())).id, circle.id);
    EXPECT_TRUE(store().committedDestinations().contains(blocked.mark(circle)));
    EXPECT_EQ(reports.size(), 1u);
}

// A kept record is bound to its destination. A removal drops it, and a newer save to the same file
// takes its place, so a retry can neither revive a deleted mark nor bring back older content.
TEST_F(AnnotationStore, AFailedWriteGivesWayToANewerRecordOrARemoval)
{
    const BlockedSeries blocked(store());
    ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    const ImageMeasurement gone = sampleMark(DrawTool::measure, 2);
    store().saveMeasurementInBackground(circle, *blocked.volume);
    store().saveMeasurementInBackground(gone, *blocked.volume);
    store().finishWrites();
    EXPECT_EQ(store().unsavedMeasurements().size(), 2u);

    // The deleted measurement is not written back by a retry.
    store().deleteMeasurement(gone, *blocked.volume);
    blocked.unblock();
    circle.note = QStringLiteral("newer");
    store().saveMeasurementInBackground(circle, *blocked.volume);
    // The file is read right after this call, so the background write handed over just before must
    // be done when it returns.
    store().retryFailedWrites();
    EXPECT_FALSE(store().hasUnsavedMeasurements());
    EXPECT_FALSE(QFileInfo::exists(blocked.mark(gone)));
    QFile file(blocked.mark(circle));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(SavedAnnotation::decode(PropertyList::read(file.readAll())).note, QStringLiteral("newer"));
}

// mayCloseStudy tries the kept writes once more and asks the reader if some still fail. Closing is
// refused unless nothing is left unsaved or the reader agrees to the loss.
TEST_F(AnnotationStore, AStudyWithUnsavedMarksClosesOnlyWhenTheReaderLosesThem)
{
    const BlockedSeries blocked(store());
    const ImageMeasurement circle = sampleMark(DrawTool::roi, 1);
    const ImageMeasurement line = sampleMark(DrawTool::measure, 2);
    store().saveMeasurementInBackground(circle, *blocked.volume);
    store().saveMeasurementInBackground(line, *blocked.volume);

    std::vector<UnsavedMarksQuestion> asked;
    UnsavedMarksAnswer answer = UnsavedMarksAnswer::keepOpen;
    // Captures answer by reference, so the same callback gives the new answer after the variable
    // is changed further down.
    const auto ask = [&](const UnsavedMarksQuestion& question) {
        asked.push_back(question);
        return answer;
    };
    // There is no finishWrites before this call. The question names both marks, so mayCloseStudy
    // has to wait for the queue itself.
    EXPECT_FALSE(mayCloseStudy(store(), ask));
    ASSERT_EQ(asked.size(), 1u);
    // The question lists labels in sorted order, whichever write failed first.
    std::vector<QString> labels{circle.label(), line.label()};
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(asked[0].text, QStringLiteral("2 measurements could not be saved: %1, %2.").arg(labels[0], labels[1]));
    EXPECT_EQ(asked[0].keepOpen, QStringLiteral("Keep Open"));
    EXPECT_EQ(asked[0].closeAndLose, QStringLiteral("Close and Lose Them"));
    EXPECT_FALSE(mayCloseStudy(store(), {}));  // nobody to ask: kept
    EXPECT_TRUE(store().hasUnsavedMeasurements());

    answer = UnsavedMarksAnswer::closeAndLose;
    EXPECT_TRUE(mayCloseStudy(store(), ask));
    EXPECT_FALSE(store().hasUnsavedMeasurements());
    // With the obstacle gone a retry would succeed, so the missing file proves that the kept
    // records were dropped and not just hidden.
    blocked.unblock();
    store().retryFailedWrites();
    EXPECT_FALSE(QFileInfo::exists(blocked.mark(circle)));

    // Space again before the close: the retry writes it and nobody is asked.
    const BlockedSeries again(store());
    store().saveMeasurementInBackground(circle, *again.volume);
    store().finishWrites();
    again.unblock();
    asked.clear();
    EXPECT_TRUE(mayCloseStudy(store(), ask));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(QFileInfo::exists(again.mark(circle)));
    // A single label gets the singular sentence, without a count.
    EXPECT_EQ(unsavedMarksQuestion({QStringLiteral("ROI1")}).text, QStringLiteral("The measurement ROI1 could not be saved."));
}

// Uses a bare store because the fixture installs a report callback in SetUp, and here the reports
// have to arise before one exists.
TEST(StudyAnnotations, ReportsBeforeASinkWaitForIt)
{
    StudyAnnotations store;
    QTemporaryDir database;
    store.setDatabaseFolder([&] { return database.path(); });
    const auto volume = makeVolume();
    // Two failing removals: each ".mark" is a folder.
    const QString series = *store.seriesFolder(*volume);
    const ImageMeasurement first = sampleMark(DrawTool::roi);
    const ImageMeasurement second = sampleMark(DrawTool::roi);
    // The mark's path is a folder with another folder inside, so it can be removed neither as a
    // file nor as an empty folder.
    QDir().mkpath(series + u'/' + first.id + ".mark/inside");
    QDir().mkpath(series + u'/' + second.id + ".mark/inside");
    store.deleteMeasurement(first, *volume);
    store.deleteMeasurement(second, *volume);

    std::vector<QString> received;
    // Setting the callback hands over the held reports at once, in the order in which they arose.
    // They are then gone, so the second callback receives nothing.
    store.setReportError([&](const QString& message) { received.push_back(message); });
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].contains(first.id));
    EXPECT_TRUE(received[1].contains(second.id));
    std::vector<QString> later;
    store.setReportError([&](const QString& message) { later.push_back(message); });
    EXPECT_TRUE(later.empty());
}

}  // namespace
}  // namespace cardenor
