// Status, type, comment, deletion, series removal, header corrections and
// merging of catalogued studies.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

#include "core/Failure.h"
#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "platform/UserDefaults.h"
#include "platform/ValueCoding.h"
#include "support/StackTesting.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

using test::fileBytes;
using test::record;
using test::tag32;

using RGB = std::vector<double>;

// Each test gets a folder of its own, with a defaults file beside the catalogue, so no state
// passes between tests. The usual course is to let openWith put records on disk, edit through the
// returned store, and then compare three views: the store's list, what a second open() reads back,
// and the number of signals.
class StudyDatabaseEditsTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath("db/Studies.json"); }

    // The signal is connected once the constructor has loaded the catalogue, so a write made
    // during loading goes uncounted. Stores opened in one test share the counter: a write through
    // a temporary store adds to it as well.
    std::unique_ptr<StudyDatabase> open()
    {
        StudyDatabase::Services services;
        services.defaults = &defaults;
        auto db = std::make_unique<StudyDatabase>(file(), services);
        QObject::connect(db.get(), &StudyDatabase::changed, [this] { ++notices; });
        return db;
    }

    // A catalogue of the records, saved and loaded.
    std::unique_ptr<StudyDatabase> openWith(std::vector<StudyRecord> records)
    {
        // The store fills in missing import times when it loads, using the current time. A fixed
        // time keeps that step from running, so loaded records can be compared with the ones a
        // test built.
        for (StudyRecord& r : records) r.importedAt = Date{1000};
        // This store is gone at the end of the statement, and the next one has nothing but the
        // file to read. The records a test works on have therefore been through encoding and
        // decoding once.
        open()->save(std::move(records));
        auto db = open();
        EXPECT_FALSE(db->error());
        // The save above has already raised the counter to 1; tests count from here.
        notices = 0;
        return db;
    }

    // Replaces the catalogue file by a folder, so that writing it fails
    // (file modes do not stop root).
    void blockCatalogue()
    {
        // The file has to go first, since mkpath cannot make a folder where a file stands. A
        // failed ASSERT here leaves just this helper, not the test that called it.
        QFile::remove(file());
        ASSERT_TRUE(QDir().mkpath(file()));
    }

    // Reads the defaults directly instead of asking the store for its status colours, because the
    // store's answer is completed from the records and would hide whether a colour was really
    // stored. A missing value or one that is no dictionary gives an empty map.
    StudyDatabase::StatusColors storedColors() const
    {
        StudyDatabase::StatusColors colors;
        const auto stored = defaults.object(StudyDatabase::statusColorsKey);
        if (stored && stored->isDict())
            for (const auto& [name, rgb] : stored->dictValue()) colors.emplace(name, PlistCoding<RGB>::decode(rgb));
        return colors;
    }

    // Declared before the defaults, whose initialiser asks it for a path; members are built in
    // this order and destroyed in the reverse one.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    // A published error raises the signal too, so a failed edit also counts 1 although nothing was
    // written.
    int notices = 0;  // `changed` signals: one per successful write
};

// Builds a series whose instance keys join the UID and the file: X with /s1/1 gives the key
// "X//s1/1". The same series UID can thus be given to several studies without their instances
// sharing a key. A file listed twice collapses into one instance.
SeriesIndex seriesOf(const QString& uid, const QString& modality, std::vector<QString> files)
{
    std::map<QString, SeriesIndex::Instance> images;
    for (const QString& f : files) images[uid + u'/' + f] = {f, 1, 1};
    return test::series(uid, std::move(images), modality);
}

// Builds a record whose files and modalities are derived from its series, which is the state
// series removal must restore after taking one out. Files added by hand afterwards, such as a
// report, belong to no series.
StudyRecord study(const QString& id, std::vector<SeriesIndex> series, std::optional<QString> mergedInto = {})
{
    StudyRecord r = record(id);
    r.importedAt = Date{1000};
    r.mergedInto = std::move(mergedInto);
    // The series map is optional; creating it here makes it present even for a study given no
    // series, and the assignment in the loop needs it to exist.
    r.series.emplace();
    for (SeriesIndex& s : series) {
        // Files and modality are read before the series is moved into the map; after the move
        // there would be nothing left to read.
        for (const auto& [key, instance] : s.images) r.files.insert(instance.file);
        // A CR series counts as XR among the study's modalities while the series itself keeps CR.
        // A study with one CT and one CR series gets CT and XR.
        r.modalities.insert(s.modality == u"CR" ? QStringLiteral("XR") : s.modality);
        (*r.series)[s.id] = std::move(s);
    }
    return r;
}

// Returns the first record with the id, or null. Tests that dereference the result directly rely
// on the record being there. The pointer leads into the store's own list, so fetch it again after
// an edit, which may replace that list.
const StudyRecord* find(const StudyDatabase& db, const QString& id)
{
    for (const StudyRecord& r : db.records())
        if (r.id == id) return &r;
    return nullptr;
}

// Keeps the list's order, so comparing the result checks the order of the records as well as which
// ones are left.
std::vector<QString> ids(const std::vector<StudyRecord>& records)
{
    std::vector<QString> result;
    for (const StudyRecord& r : records) result.push_back(r.id);
    return result;
}

// A status given to a study also goes to the records merged into it, and its colour is remembered
// in the defaults under the status name. Studies neither named nor merged into a named one stay as
// they are, which M shows.
TEST_F(StudyDatabaseEditsTest, StatusActsOnTheWholeStudyAndKeepsTheColourMap)
{
    auto db = openWith({record("A"), record("B"), record("M"), record("N")});
    {
        std::vector<StudyRecord> records = db->records();
        records[1].mergedInto = "A";  // B is merged into A
        records[3].statusName = "Urgent";
        records[3].statusRGB = RGB{1, 0.5, 0};
        db->save(records);
    }
    // Stores blue for "Read" before the edit gives green. If the edit merely filled gaps in the
    // map, blue would survive and the comparison below would fail.
    defaults.set(StudyDatabase::statusColorsKey, PlistValue(PlistDict{{"Read", toPlist(RGB{0, 0, 1})}}));
    notices = 0;

    db->setStatus(QStringLiteral("Read"), RGB{0, 1, 0}, QStringLiteral("A"));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(find(*db, "A")->statusName, u"Read");
    EXPECT_EQ(find(*db, "B")->statusRGB, (RGB{0, 1, 0}));
    EXPECT_FALSE(find(*db, "M")->statusName);
    // B is folded into A in the worklist, so the front entry is A with the status just given.
    EXPECT_EQ(db->worklist().front().statusName, u"Read");
    // The given colour replaces the stored one; colours of the records complete the map.
    EXPECT_EQ(storedColors(), (StudyDatabase::StatusColors{{"Read", {0, 1, 0}}, {"Urgent", {1, 0.5, 0}}}));
    EXPECT_EQ(open()->records(), db->records());

    // Clearing keeps the stored colour; a name without a colour is stored bare.
    db->setStatus(std::nullopt, std::nullopt, std::set<QString>{"A", "M"});
    EXPECT_FALSE(find(*db, "A")->statusName);
    // B was not in the set; it is cleared because it is merged into A, just as it was set along
    // with A.
    EXPECT_FALSE(find(*db, "B")->statusRGB);
    db->setStatus(QStringLiteral("Pending"), std::nullopt, QStringLiteral("M"));
    EXPECT_EQ(find(*db, "M")->statusName, u"Pending");
    EXPECT_FALSE(find(*db, "M")->statusRGB);
    EXPECT_EQ(storedColors().at("Read"), (RGB{0, 1, 0}));
    // A status without a colour must not enter the map, where it would need some invented value.
    EXPECT_FALSE(storedColors().contains("Pending"));
    // Three calls, three signals: the call with two ids, which touched A, B and M, still counts as
    // one write.
    EXPECT_EQ(notices, 3);

    // An unknown study still writes the catalogue.
    QFile::remove(file());
    db->setStatus(QStringLiteral("Read"), RGB{0, 1, 0}, QStringLiteral("unknown"));
    // The file was removed beforehand, so finding it again proves that a write took place even
    // though no record matched.
    EXPECT_EQ(notices, 4);
    EXPECT_EQ(CatalogueFile::decode(fileBytes(file())), db->records());
}

// Unlike a status, a type or comment is written only when it alters the record it names, and it
// stays with that one record. The file is removed before the calls without effect, so a needless
// write would bring it back.
TEST_F(StudyDatabaseEditsTest, TypeAndCommentWriteOnlyWhatChanges)
{
    StudyRecord a = record("A");
    a.detectedType = "FDG";
    StudyRecord b = record("B");
    b.mergedInto = "A";
    StudyRecord c = record("C");
    c.metadataOverride = StudyHeaderOverrides{};
    // C starts with a corrected patient name, so the test can tell an update inside the override
    // from a replacement of the whole override.
    c.metadataOverride->patient = "ROE^RICHARD";
    auto db = openWith({a, b, c});
    QFile::remove(file());

    db->setType("FDG", "A");        // the detected type, shown already
    db->setType("PSMA", "unknown");
    db->setComment("", "A");         // the comment as it is
    db->setComment("seen", "unknown");
    EXPECT_EQ(notices, 0);
    // Four calls without effect: A already shows FDG, its comment is already empty, and the other
    // two name a study that does not exist. None recreates the file.
    EXPECT_FALSE(QFileInfo::exists(file()));

    db->setType("PSMA", "A");
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(find(*db, "A")->typeOverride, u"PSMA");
    EXPECT_EQ(find(*db, "A")->detectedType, u"FDG");
    // The new type goes into typeOverride beside the detected one. A has no header override, and
    // the edit must not create one.
    EXPECT_FALSE(find(*db, "A")->metadataOverride);
    EXPECT_FALSE(find(*db, "B")->typeOverride);  // the record with the id alone
    // The type shown is now PSMA, so giving it again changes nothing and the count stays at 1.
    db->setType("PSMA", "A");
    EXPECT_EQ(notices, 1);

    db->setType("Bone", "C");
    db->setComment("Compare with 2023", "C");
    EXPECT_EQ(notices, 3);
    const StudyRecord& edited = *find(*db, "C");
    EXPECT_EQ(edited.typeOverride, u"Bone");
    EXPECT_EQ(edited.comment, u"Compare with 2023");
    // C does have a header override, so type and comment are repeated inside it and both places
    // agree. The patient name already there stays.
    EXPECT_EQ(edited.metadataOverride->type, u"Bone");
    EXPECT_EQ(edited.metadataOverride->comment, u"Compare with 2023");
    EXPECT_EQ(edited.metadataOverride->patient, u"ROE^RICHARD");
    EXPECT_EQ(open()->records(), db->records());
}

// Deleting a study takes the records merged into it: A and E are named, and B goes with A. C stays
// because the study it is merged into, D, was not named.
TEST_F(StudyDatabaseEditsTest, DeletionTakesMergedRecordsAlong)
{
    StudyRecord b = record("B");
    b.mergedInto = "A";
    StudyRecord c = record("C");
    c.mergedInto = "D";
    auto db = openWith({record("A"), b, c, record("D"), record("E")});
    db->deleteStudies({"A", "E"});
    EXPECT_EQ(ids(db->records()), (std::vector<QString>{"C", "D"}));
    EXPECT_EQ(ids(open()->records()), (std::vector<QString>{"C", "D"}));

    QFile::remove(file());
    db->deleteStudies({"unknown"});
    // One signal for each call. The second call found no record to delete but wrote the file
    // again, as its two records below show.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(CatalogueFile::decode(fileBytes(file())).size(), 2u);
}

// Removal is given a study and works on that study together with the records merged into it. A
// record left without files goes, unless others are still merged into it. The same series UID in
// an unrelated study is not touched.
TEST_F(StudyDatabaseEditsTest, SeriesRemoval)
{
    // Stand-alone studies: one whose every file is in the series goes; one
    // with a file outside its index stays, empty.
    StudyRecord alone = study("S1", {seriesOf("X", "CT", {"/s1/1"})});
    StudyRecord extra = study("S2", {seriesOf("X", "CT", {"/s2/1"})});
    // This file belongs to no series, so taking X out leaves it behind and keeps the record alive.
    extra.files.insert("/s2/report.pdf");
    // A target T and its sources: M1 holds only X, M2 also a CR series.
    StudyRecord target = study("T", {seriesOf("Y", "PT", {"/t/1"})});
    target.keyImageSeriesUID = "X";  // T has no X entry: left as it is
    StudyRecord m1 = study("T1", {seriesOf("X", "CT", {"/t1/1", "/t1/2"})}, "T");
    StudyRecord m2 = study("T2", {seriesOf("X", "CT", {"/t2/1"}), seriesOf("R", "CR", {"/t2/2"})}, "T");
    m2.keyImageSeriesUID = "X";
    // U holds a series X too but is not part of T's group, so it must come through unchanged.
    StudyRecord other = study("U", {seriesOf("X", "CT", {"/u/1"})});
    auto db = openWith({alone, extra, target, m1, m2, other});

    db->removeSeries("X", "S1");
    db->removeSeries("X", "S2");
    // T itself has no X; its sources do. T1 loses both its files and goes, while T2 loses /t2/1
    // and keeps /t2/2 from its series R.
    db->removeSeries("X", "T");
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(ids(db->records()), (std::vector<QString>{"S2", "T", "T2", "U"}));
    const StudyRecord& kept = *find(*db, "S2");
    EXPECT_EQ(kept.files, std::set<QString>{"/s2/report.pdf"});
    EXPECT_TRUE(kept.series->empty());
    EXPECT_TRUE(kept.modalities.empty());
    // The whole record is compared. T keeps the key image UID "X" because the series was not in
    // T's own index, whereas T2, which did hold X, has that mark cleared.
    EXPECT_EQ(*find(*db, "T"), target);
    const StudyRecord& source = *find(*db, "T2");
    EXPECT_EQ(source.files, std::set<QString>{"/t2/2"});
    // The modalities are worked out again from the series left over. Only R remains, and its CR
    // counts as XR.
    EXPECT_EQ(source.modalities, std::set<QString>{"XR"});
    EXPECT_FALSE(source.keyImageSeriesUID);
    EXPECT_EQ(*find(*db, "U"), other);
    EXPECT_EQ(open()->records(), db->records());

    // Unknown series or study: nothing changes, the catalogue is written.
    QFile::remove(file());
    db->removeSeries("unknown", "T");
    db->removeSeries("X", "unknown");
    EXPECT_EQ(notices, 5);
    EXPECT_EQ(CatalogueFile::decode(fileBytes(file())), db->records());

    // The target stays while a source is merged into it, and goes with the last one.
    db->removeSeries("Y", "T");
    ASSERT_TRUE(find(*db, "T"));
    // Y was T's only series, so T is now empty. It stays because T2 is merged into it and would
    // otherwise point at nothing.
    EXPECT_TRUE(find(*db, "T")->files.empty());
    db->removeSeries("R", "T");
    // R was the last series of T2, so T2 goes, and with it T, which is empty and has no source
    // left.
    EXPECT_EQ(ids(db->records()), (std::vector<QString>{"S2", "U"}));
}

// These edits publish a failed write through the store's error instead of throwing, and leave the
// list as it was. A folder in the file's place makes the write fail even when the tests run as
// root.
TEST_F(StudyDatabaseEditsTest, AFailedWriteChangesNothingAndIsPublished)
{
    StudyRecord a = study("A", {seriesOf("X", "CT", {"/a/1"})});
    a.detectedType = "FDG";
    auto db = openWith({a, record("B")});
    // A copy, not a reference: it has to keep the old list while the edits run.
    const std::vector<StudyRecord> before = db->records();
    blockCatalogue();

    const std::vector<std::pair<const char*, std::function<void()>>> edits{
        {"status", [&] { db->setStatus(QStringLiteral("Signed"), RGB{1, 1, 0}, QStringLiteral("A")); }},
        {"type", [&] { db->setType("PSMA", "A"); }},
        {"comment", [&] { db->setComment("seen", "A"); }},
        {"deletion", [&] { db->deleteStudies({"A"}); }},
        {"series removal", [&] { db->removeSeries("X", "A"); }},
    };
    for (const auto& [name, edit] : edits) {
        db->setError(std::nullopt);
        // Reset after the error is cleared, because clearing may raise the signal too and just the
        // edit is to be counted.
        notices = 0;
        edit();
        ASSERT_TRUE(db->error()) << name;
        // The message must name the catalogue's path, so that the reader can tell which file could
        // not be written.
        EXPECT_TRUE(db->error()->contains(file())) << name << ": " << db->error()->toStdString();
        EXPECT_EQ(db->records(), before) << name;
        EXPECT_EQ(notices, 1) << name;  // the error alone
        EXPECT_TRUE(QFileInfo(file()).isDir()) << name;
    }
    // The status colour was stored before the write.
    EXPECT_EQ(storedColors().at("Signed"), (RGB{1, 1, 0}));

    // A colour the catalogue cannot hold: the file stays as it was.
    QDir(file()).removeRecursively();
    db->save(before);
    const QByteArray written = fileBytes(file());
    // JSON has no form for NaN, so this edit fails although the path can be written again. The
    // bytes on disk must be the same as before it.
    db->setStatus(QStringLiteral("Odd"), RGB{std::nan(""), 0, 0}, QStringLiteral("A"));
    EXPECT_TRUE(db->error());
    EXPECT_EQ(db->records(), before);
    EXPECT_EQ(fileBytes(file()), written);
}

// A header correction is given to the study and the records merged into it in one write. It is
// stored as a value of its own, and the fields it sets are copied into the record for display. Its
// failures are thrown, unlike those of the edits above.
TEST_F(StudyDatabaseEditsTest, HeaderEditingCorrectsTheStudyAndItsMergedRecords)
{
    StudyRecord a = record("A");
    a.detectedType = "FDG";
    a.sex = "M";
    StudyRecord b = record("B");
    b.mergedInto = "A";
    StudyRecord c = record("C");
    c.mergedInto = "A";
    auto db = openWith({a, b, c, record("D")});

    StudyHeaderOverrides name;
    name.patient = "DOE^JANE";
    name.type = "PSMA";
    db->editStudy("A", name);
    EXPECT_EQ(notices, 1);
    for (const QString id : {"A", "B", "C"}) {
        const StudyRecord& r = *find(*db, id);
        EXPECT_EQ(r.metadataOverride, name) << id.toStdString();
        // The override keeps the name as "DOE^JANE", while the record shows it with a space for
        // the caret.
        EXPECT_EQ(r.patient, u"DOE JANE");
        EXPECT_EQ(r.typeOverride, u"PSMA");
        // The correction leaves the age unset, and an unset field leaves the record's own value
        // alone.
        EXPECT_EQ(r.age, u"045Y");
    }
    EXPECT_EQ(find(*db, "A")->detectedType, u"FDG");
    EXPECT_EQ(find(*db, "A")->sex, u"M");
    EXPECT_EQ(find(*db, "D")->patient, u"DOE JOHN");
    EXPECT_EQ(db->worklist().front().patient, u"DOE JANE");
    EXPECT_EQ(open()->records(), db->records());

    // The whole value replaces the stored one; modalities change no field.
    StudyHeaderOverrides modalities;
    modalities.modalities = std::vector<QString>{"MR"};
    // An empty comment is a set value, not the same as leaving the comment out, and the override
    // has to keep that difference.
    modalities.comment = "";
    db->editStudy("A", modalities);
    const StudyRecord& edited = *find(*db, "A");
    EXPECT_EQ(edited.metadataOverride, modalities);
    // The new override no longer holds a name, yet the record still shows the one copied in by the
    // earlier edit: replacing the override does not bring back the name the record had before it.
    EXPECT_EQ(edited.patient, u"DOE JANE");
    // The corrected modalities appear in the text alone. The set on the record stays as the files
    // gave it.
    EXPECT_EQ(edited.modalities, a.modalities);
    EXPECT_EQ(edited.modalitiesText(), u"MR");

    // A study removed meanwhile, and a failed write: thrown, nothing changes, `error` unset.
    const std::vector<StudyRecord> before = db->records();
    const QByteArray written = fileBytes(file());
    try {
        db->editStudy("gone", name);
        // Reached only when nothing was thrown; without it a call that passed quietly would pass
        // the test.
        ADD_FAILURE();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "The study was removed from the database.");
    }
    EXPECT_EQ(fileBytes(file()), written);
    blockCatalogue();
    EXPECT_THROW(db->editStudy("A", name), Failure);
    EXPECT_EQ(db->records(), before);
    EXPECT_FALSE(db->error());
}

// Studies of real DICOM files in a folder, catalogued by reading it.
class StudyFilesTest : public StudyDatabaseEditsTest {
protected:
    struct Series {
        std::string study, series, modality;
        std::vector<std::string> sops;
    };

    QString folder() const { return dir.filePath("dicom"); }

    // Writes one file per instance, named after its SOP UID, with the patient given.
    void write(const Series& s, const std::string& patientID = "P1", const std::string& name = "DOE^JOHN")
    {
        // Studies share patient P1 and one name unless a test says otherwise, so they may be
        // merged by default. The folder is made on first use; a later call finds it there.
        QDir().mkpath(folder());
        for (std::size_t k = 0; k < s.sops.size(); ++k) {
            test::ImageFile file = test::slice(s.modality, s.sops[k], double(k), {0, 1, 2, 3}, 2, 2, s.series);
            file.text(tag32(tags::studyInstanceUID), s.study)
                .text(tag32(tags::patientID), patientID)
                .text(tag32(tags::patientName), name);
            file.write(path(s.sops[k]).toStdString());
        }
    }
    // The SOP UID is the file name, so writing one UID twice would overwrite the first file. A
    // test that needs a repeated UID has to choose another name by hand.
    QString path(const std::string& sop) const { return folder() + u'/' + QString::fromStdString(sop); }

    // The catalogue of everything in the folder.
    std::unique_ptr<StudyDatabase> catalogue()
    {
        StudyImport::ReadOptions options;
        options.indexOnly = true;
        const StudyImport read = StudyImport::readFolder(folder(), options);
        // A file that could not be read would quietly shrink the catalogue and mislead the test,
        // so it counts as a failure here.
        EXPECT_TRUE(read.issues.isEmpty()) << read.issues.join('\n').toStdString();
        auto db = open();
        // Goes through upsert, as an import does. Upsert sorts by id, which is why tests can use
        // positions: 1.1 is record 0, 1.2 is record 1.
        db->upsert(read.catalog);
        EXPECT_FALSE(db->error());
        notices = 0;
        return db;
    }

    // Takes path and bytes of the files directly in the folder. Two equal snapshots show that
    // nothing was added, removed or altered between them.
    std::map<QString, QByteArray> dicomFiles() const
    {
        std::map<QString, QByteArray> files;
        for (QDirIterator it(folder(), QDir::Files); it.hasNext();) {
            const QString f = it.next();
            files[f] = fileBytes(f);
        }
        return files;
    }

    // Runs the merge to its end; the failure's message, or nothing.
    // `meanwhile` runs on this thread after the merge started.
    std::optional<std::string> merge(StudyDatabase& db, const std::vector<QString>& ids,
                                     const std::function<void()>& meanwhile = {})
    {
        QEventLoop loop;
        // Tells three states apart: no value while the merge runs, a null pointer after success,
        // and an exception after failure.
        std::optional<std::exception_ptr> outcome;
        db.mergeStudies(ids, [&](std::exception_ptr failure) {
            EXPECT_FALSE(outcome) << "completed twice";
            // The files may be read elsewhere, but the outcome must arrive on the application's
            // thread.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            outcome = failure;
            loop.quit();
        });
        if (meanwhile) meanwhile();
        // The completion may already have come. Its quit would then have had no loop to end, and
        // entering the loop now would wait for the timeout.
        if (!outcome) {
            // Ends the wait after 60 seconds, so a merge that does not complete fails the test
            // instead of hanging the run.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!outcome) return "the merge never ended";
        if (!*outcome) return std::nullopt;
        try {
            // Rethrowing is the way to reach the message inside the pointer. An exception that is
            // no Failure passes through and fails the test.
            std::rethrow_exception(*outcome);
        } catch (const Failure& error) {
            return error.message();
        }
    }
};

const std::string selectionChanged = "The selection changed. Select the studies again.";
const std::string patientsDiffer = "The patient identifiers must match before these studies can be merged.";
const std::string sourceMissing = "A source series is missing or unreadable. Restore its files before merging.";

// The first id chosen survives; the others point to it through mergedInto. The joined study exists
// in the worklist alone, while the catalogue keeps the records apart and the DICOM files keep
// their bytes.
TEST_F(StudyFilesTest, MergeJoinsTheStudiesOfOnePatientWithoutTouchingFiles)
{
    write({"1.1", "1.1.1", "CT", {"1.1.1.1", "1.1.1.2"}}, "P1");
    write({"1.2", "1.2.1", "PT", {"1.2.1.1"}}, "P1");
    write({"1.2", "1.2.2", "CT", {"1.2.2.1"}}, "P1");
    write({"1.3", "1.3.1", "CT", {"1.3.1.1"}}, "P2");
    auto db = catalogue();
    {
        std::vector<StudyRecord> records = db->records();
        records[0].reports = std::vector<StudyReport>{{"6A1F2C3D-0000-4000-8000-000000000001", "a.docx"}};
        records[0].series.reset();  // rebuilt by the merge
        records[1].patientID = " P1\n";  // identifiers compared without outer blanks
        db->save(records);
        notices = 0;
    }
    const auto files = dicomFiles();
    const StudyRecord a = db->records()[0], b = db->records()[1];

    // 1.2 comes first and survives although it sorts after 1.1. Its repetition is dropped, leaving
    // two distinct studies.
    ASSERT_EQ(merge(*db, {"1.2", "1.1", "1.2"}), std::nullopt);
    EXPECT_EQ(notices, 1);  // one write
    EXPECT_FALSE(db->error());
    EXPECT_EQ(dicomFiles(), files);
    ASSERT_EQ(db->records().size(), 3u);
    EXPECT_EQ(db->records()[0].mergedInto, u"1.2");
    // The series index was removed before the merge, so this one series was found by reading the
    // files again.
    EXPECT_EQ(db->records()[0].series->size(), 1u);
    EXPECT_FALSE(db->records()[1].mergedInto);
    // The survivor's own record is unchanged, down to the blanks around its patient identifier.
    EXPECT_EQ(db->records()[1], b);
    EXPECT_EQ(open()->records(), db->records());

    ASSERT_EQ(db->worklist().size(), 2u);
    const StudyRecord& merged = db->worklist()[0];
    EXPECT_EQ(merged.id, u"1.2");
    // Two files from 1.1 and one from each of the two series of 1.2 make four, in three series.
    EXPECT_EQ(merged.files.size(), 4u);
    EXPECT_EQ(merged.modalities, (std::set<QString>{"CT", "PT"}));
    EXPECT_EQ(merged.series->size(), 3u);
    EXPECT_EQ(merged.reports, a.reports);
    EXPECT_EQ(merged.sourceRecords->size(), 2u);

    // The merged study opens as one.
    const StudyImport read = merged.readImport();
    EXPECT_TRUE(read.issues.isEmpty()) << read.issues.join('\n').toStdString();
    EXPECT_EQ(read.volumes.size(), 3u);
}

// A refused merge must leave records, file, error and signal count alone; its message reaches the
// completion and nowhere else.
TEST_F(StudyFilesTest, RefusedSelectionsChangeNothing)
{
    write({"1.1", "1.1.1", "CT", {"1.1.1.1"}}, "P1", "DOE^JOHN");
    write({"1.2", "1.2.1", "CT", {"1.2.1.1"}}, "P2", "DOE^JOHN");
    write({"1.3", "1.3.1", "CT", {"1.3.1.1"}}, "", "doe^john");
    write({"1.4", "1.4.1", "CT", {"1.4.1.1"}}, "", "DOE^JOHN");
    write({"1.5", "1.5.1", "CT", {"1.5.1.1"}}, "", "");
    write({"1.6", "1.6.1", "CT", {"1.6.1.1"}}, "", "");
    write({"1.7", "1.7.1", "CT", {"1.7.1.1"}}, "P1");
    auto db = catalogue();
    {
        std::vector<StudyRecord> records = db->records();
        records[6].mergedInto = "1.1";
        // 1.3 is written in lower case and now has outer blanks as well, so the accepted merge at
        // the end depends on both being ignored.
        records[2].patient = " " + records[2].patient + "\t";
        db->save(records);
        notices = 0;
    }
    const std::vector<StudyRecord> before = db->records();
    const QByteArray written = fileBytes(file());

    // 1.2 with 1.7 shows the order of the checks: their patient identifiers differ too, but the
    // selection is judged first and its message wins.
    const std::vector<std::pair<std::vector<QString>, std::string>> refusals{
        {{"1.1"}, selectionChanged},
        {{"1.1", "1.1"}, selectionChanged},
        {{"1.1", "gone"}, selectionChanged},
        {{"1.2", "1.7"}, selectionChanged},  // 1.7 is merged into 1.1
        {{"1.1", "1.2"}, patientsDiffer},    // two identifiers
        {{"1.1", "1.3"}, patientsDiffer},    // an identifier and none
        {{"1.5", "1.6"}, patientsDiffer},    // neither identifiers nor names
    };
    for (const auto& [selection, message] : refusals) {
        EXPECT_EQ(merge(*db, selection), message) << selection.front().toStdString();
        EXPECT_EQ(db->records(), before);
        EXPECT_EQ(fileBytes(file()), written);
        EXPECT_FALSE(db->error());
        EXPECT_EQ(notices, 0);
    }

    // Without identifiers, names that differ in case and outer blanks match.
    EXPECT_EQ(merge(*db, {"1.3", "1.4"}), std::nullopt);
    EXPECT_EQ(find(*db, "1.4")->mergedInto, u"1.3");
}

// The merge reads its files again and checks them against the catalogue. Contradictions between
// studies and files that no longer hold what was catalogued are refused with different messages.
TEST_F(StudyFilesTest, MergeRefusesFilesThatAreGoneOrContradictEachOther)
{
    write({"1.1", "1.1.1", "CT", {"1.1.1.1", "1.1.1.2"}});
    write({"1.2", "1.2.1", "CT", {"1.2.1.1"}});
    write({"1.3", "1.1.1", "PT", {"1.3.1.1"}});   // series 1.1.1 again, as PET
    write({"1.4", "1.1.1", "CT", {"1.4.1.1"}});   // series 1.1.1 again, as CT
    // The SOP UID 1.1.1.2 again, under another series of another study.
    test::ImageFile twin = test::slice("CT", "1.1.1.2", 0, {0, 1, 2, 3}, 2, 2, "1.5.1");
    // Written by hand under the name "twin", because the usual helper would name it after its SOP
    // UID and overwrite the file of study 1.1.
    twin.text(tag32(tags::studyInstanceUID), "1.5").text(tag32(tags::patientID), "P1");
    twin.write(path("twin").toStdString());
    auto db = catalogue();
    const std::vector<StudyRecord> before = db->records();

    EXPECT_EQ(merge(*db, {"1.1", "1.3"}), "Conflicting modalities share a series identifier.");
    EXPECT_EQ(merge(*db, {"1.1", "1.5"}), "A DICOM instance belongs to two different series.");
    EXPECT_EQ(db->records(), before);
    EXPECT_EQ(notices, 0);

    // One series in two studies with one modality is fine.
    EXPECT_EQ(merge(*db, {"1.1", "1.4"}), std::nullopt);

    // A member file replaced by a file of another study, or deleted.
    const QByteArray original = fileBytes(path("1.2.1.1"));
    const QByteArray foreign = fileBytes(path("1.3.1.1"));
    // The replacement is readable DICOM, but of study 1.3. That the file exists and can be read is
    // therefore not enough.
    test::writeBytes(path("1.2.1.1"), foreign);
    EXPECT_EQ(merge(*db, {"1.1", "1.2"}), sourceMissing);
    QFile::remove(path("1.2.1.1"));
    EXPECT_EQ(merge(*db, {"1.1", "1.2"}), sourceMissing);
    // 1.2 is whole again, so the refusal below can come only from the file of 1.4, which was
    // merged into 1.1 above.
    test::writeBytes(path("1.2.1.1"), original);
    QFile::remove(path("1.4.1.1"));
    EXPECT_EQ(merge(*db, {"1.2", "1.1"}), sourceMissing);  // a study merged earlier is read again
    EXPECT_FALSE(db->error());
}

// A survivor can later be merged away itself. Its sources are then pointed at the new survivor, so
// that one step leads from a source to its study.
TEST_F(StudyFilesTest, MergeGroupsStayFlatAndEmptySurvivorsAreNotRead)
{
    write({"1.1", "1.1.1", "CT", {"1.1.1.1"}});
    write({"1.2", "1.2.1", "CT", {"1.2.1.1"}});
    write({"1.3", "1.3.1", "CT", {"1.3.1.1"}});
    auto db = catalogue();
    StudyRecord empty = record("1.0");
    empty.patientID = "P1";
    empty.series = SeriesMap{{"K", test::series("K", {}, "OT")}};
    empty.importedAt = Date{1000};
    {
        std::vector<StudyRecord> records = db->records();
        // Placed in front to keep the list sorted by id, since this goes through save and not
        // through upsert.
        records.insert(records.begin(), empty);
        db->save(records);
    }

    ASSERT_EQ(merge(*db, {"1.2", "1.1"}), std::nullopt);
    ASSERT_EQ(merge(*db, {"1.3", "1.2"}), std::nullopt);
    // 1.1 was merged into 1.2, and 1.2 then into 1.3. Both now name 1.3; there is no chain from
    // 1.1 through 1.2.
    EXPECT_EQ(find(*db, "1.1")->mergedInto, u"1.3");
    EXPECT_EQ(find(*db, "1.2")->mergedInto, u"1.3");

    EXPECT_EQ(merge(*db, {"1.3", "1.0"}), sourceMissing);  // a member without files
    // The same pair was refused the other way round. A study without files may receive others but
    // cannot be merged into one.
    ASSERT_EQ(merge(*db, {"1.0", "1.3"}), std::nullopt);
    EXPECT_EQ(*find(*db, "1.0"), empty);
    EXPECT_EQ(db->worklist().size(), 1u);
    // The three files come from 1.1, 1.2 and 1.3; the survivor adds none.
    EXPECT_EQ(db->worklist()[0].files.size(), 3u);
}

// The merge is worked out from the records as they were when it began. It must not be written over
// an edit made since then, so a changed catalogue refuses it.
TEST_F(StudyFilesTest, MergeCommitsOnlyOverTheCatalogueItRead)
{
    write({"1.1", "1.1.1", "CT", {"1.1.1.1"}});
    write({"1.2", "1.2.1", "CT", {"1.2.1.1"}});
    auto db = catalogue();

    // An edit lands while the files are read: it stays, the merge is refused.
    EXPECT_EQ(merge(*db, {"1.1", "1.2"}, [&] { db->setComment("edited", "1.2"); }),
              "The worklist changed during the merge. Select the studies again.");
    EXPECT_EQ(find(*db, "1.2")->comment, u"edited");
    EXPECT_FALSE(find(*db, "1.2")->mergedInto);

    // The catalogue cannot be written: the write error is thrown, not published.
    const std::vector<StudyRecord> before = db->records();
    blockCatalogue();
    const auto failure = merge(*db, {"1.1", "1.2"});
    ASSERT_TRUE(failure);
    // The outcome carries the write error with the file's path, and the store's own error stays
    // unset, so the failure is not reported twice.
    EXPECT_NE(failure->find(file().toStdString()), std::string::npos) << *failure;
    EXPECT_EQ(db->records(), before);
    EXPECT_FALSE(db->error());
}

// The correction is applied to what is read for display and the files keep the name they were
// written with. A new import reads the old name from them, so the stored override has to win
// again.
TEST_F(StudyFilesTest, HeaderCorrectionReachesTheDatasetsReadForDisplayOnly)
{
    write({"1.1", "1.1.1", "CT", {"1.1.1.1", "1.1.1.2"}}, "P1", "DOE^JOHN");
    auto db = catalogue();
    const auto files = dicomFiles();

    StudyHeaderOverrides correction;
    correction.patient = "ROE^RICHARD";
    db->editStudy("1.1", correction);
    const StudyRecord& stored = db->records()[0];
    EXPECT_EQ(stored.metadataOverride, correction);
    EXPECT_EQ(stored.patient, u"ROE RICHARD");
    EXPECT_EQ(open()->records()[0], stored);

    const StudyImport read = db->worklist()[0].readImport();
    ASSERT_EQ(read.volumes.size(), 1u);
    for (const ClinicalMetadata& slice : read.volumes[0]->clinicalFrames()) EXPECT_EQ(slice.patient, u"ROE RICHARD");
    EXPECT_EQ(dicomFiles(), files);

    // A later import of the same files keeps the correction.
    StudyImport::ReadOptions options;
    options.indexOnly = true;
    db->upsert(StudyImport::readFolder(folder(), options).catalog);
    // The files still say "DOE^JOHN", so this name can only come from the correction, which upsert
    // applied again.
    EXPECT_EQ(db->records()[0].patient, u"ROE RICHARD");
}

// The sex comes from the record when set there, even as an empty text; otherwise the files are
// searched, and those that are gone or unreadable are passed over.
TEST(StudyRecordSex, ResolvedFromTheRecordOrOneOfItsFiles)
{
    QTemporaryDir dir;
    StudyRecord r = record("1.2.3");
    r.sex = "";
    r.series = SeriesMap{{"S", test::series("S", {{"k", {dir.filePath("missing"), 1, 1}}})}};
    EXPECT_EQ(r.resolvedSex(), u"");  // set, even empty: no file is read
    r.sex.reset();
    EXPECT_EQ(r.resolvedSex(), u"");  // its files are gone

    test::writeBytes(dir.filePath("junk"), "not DICOM");
    test::ImageFile female = test::slice("CT", "1.2.3.1.1", 0, {0, 0, 0, 0});
    female.text(tag32(tags::patientSex), "F");
    female.write(dir.filePath("f").toStdString());
    (*r.series)["T"] = test::series("T", {{"a", {dir.filePath("junk"), 1, 1}}});
    (*r.series)["U"] = test::series("U", {{"b", {dir.filePath("f"), 2, 1}}, {"c", {dir.filePath("junk"), 3, 1}}});
    (*r.series)["V"] = test::series("V", {});
    // S names a missing file, T a junk file and V none at all. In U one file is junk and the other
    // says F, so none of the useless ones may end the search early.
    EXPECT_EQ(r.resolvedSex(), u"F");
}

}  // namespace
}  // namespace cardenor
