/*
 * Checks how the study store loads its catalogue and albums, writes them and answers for damage.
 * Most tests put bytes or records into a temporary folder, open a store on it, act, and then
 * compare the store's list with the file and with a newly opened store. Loading keeps what still
 * decodes, sets the damaged file aside and reports it; when no copy can be made, writing is
 * refused. The rest covers merging fresh imports into stored records, sharing of lists between
 * copies, two stores on one file, album edits and the building of the worklist.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <memory>

#include "core/Failure.h"
#include "database/CatalogueFile.h"
#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"
#include "platform/PlistJson.h"
#include "platform/UserDefaults.h"
#include "platform/ValueCoding.h"
#include "preferences/StationPreferences.h"
#include "support/FileSizeLimit.h"

namespace cardenor {
namespace {

using test::fileBytes;
using test::record;
using test::writeBytes;

// Unlike a mock, the store here works on real files below a temporary folder. Opening a second
// store on the same path is how the tests learn what was really written.
class StudyDatabaseTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath("db/Studies.json"); }
    QString albumsFile() const { return dir.filePath("db/Albums.json"); }

    // With copyFails the service that sets a damaged file aside reports failure, which is the
    // state in which the store must refuse to overwrite that file. Otherwise the service is left
    // at its default.
    std::unique_ptr<StudyDatabase> open(bool copyFails = false)
    {
        StudyDatabase::Services services;
        services.defaults = &defaults;
        if (copyFails) services.copyFile = [](const QString&, const QString&) { return false; };
        return std::make_unique<StudyDatabase>(file(), services);
    }

    // Files beside the catalogue whose names start with `name` + ".unreadable-".
    QStringList copiesOf(const QString& name) const
    {
        // Listing files alone leaves out a folder that happens to match. The list is empty when
        // the db folder does not exist.
        return QDir(dir.filePath("db")).entryList({name + ".unreadable-*"}, QDir::Files);
    }

    StudyRecord stamped(const QString& id, std::set<QString> files = {}, std::set<QString> modalities = {})
    {
        StudyRecord r = record(id, std::move(files), std::move(modalities));
        // A record without an import time is stamped and written back at start-up, which would
        // change both the record and the file under test.
        r.importedAt = Date{1000};
        return r;
    }

    // Must stay above the defaults, which are built from a path inside it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
};

// A missing catalogue is a first start, not an error. Opening must not leave an empty file behind,
// so both paths are checked afterwards.
TEST_F(StudyDatabaseTest, MissingCatalogueStartsEmptyAndWritesNothing)
{
    auto db = open();
    EXPECT_TRUE(db->records().empty());
    EXPECT_TRUE(db->albums().empty());
    EXPECT_FALSE(db->error());
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_FALSE(QFileInfo::exists(albumsFile()));
}

// The file is written first, then the list is replaced, then the signal goes out. A listener may
// therefore read the store from within the signal and find the new records.
TEST_F(StudyDatabaseTest, SaveWritesWholeFileThenPublishes)
{
    auto db = open();
    std::vector<StudyRecord> records{stamped("1"), stamped("2", {"/f"}, {"CT"})};
    records[1].series = SeriesMap{{"s", test::series("s", {{"k", {"/f", 1, 1}}})}};
    int notices = 0;
    QObject::connect(db.get(), &StudyDatabase::changed, [&] {
        ++notices;
        EXPECT_EQ(db->records(), records);  // stored before the signal
    });
    db->save(records);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(db->error());
    // Nothing is merged here, so the worklist equals the records one for one.
    EXPECT_EQ(db->worklist(), records);
    EXPECT_EQ(CatalogueFile::decode(fileBytes(file())), records);
    EXPECT_EQ(open()->records(), records);
}

// Three causes of failure, one rule: the file and the list stay as they were and the error says
// what went wrong. The causes are a folder in the file's place, a file in the folder's place, and
// a value that cannot be encoded.
TEST_F(StudyDatabaseTest, FailedSaveKeepsRecordsAndPublishesTheError)
{
    auto db = open();
    db->save({stamped("1")});
    const QByteArray before = fileBytes(file());
    // A folder where the file must go (file modes do not stop root).
    QFile::remove(file());
    ASSERT_TRUE(QDir().mkpath(file()));
    db->save({stamped("1"), stamped("2")});
    ASSERT_TRUE(db->error());
    EXPECT_TRUE(db->error()->contains(file())) << db->error()->toStdString();
    EXPECT_EQ(db->records().size(), 1u);

    // A file where the folder must be.
    QTemporaryDir other;
    // The path needs a folder named "blocker", but a file has that name, so the folders above the
    // catalogue cannot be made.
    writeBytes(other.filePath("blocker"), "x");
    StudyDatabase::Services services;
    services.defaults = &defaults;
    StudyDatabase elsewhere(other.filePath("blocker/db/Studies.json"), services);
    elsewhere.save({stamped("1")});
    ASSERT_TRUE(elsewhere.error());
    EXPECT_TRUE(elsewhere.error()->contains("could not be created")) << elsewhere.error()->toStdString();
    EXPECT_TRUE(elsewhere.records().empty());

    // A number JSON cannot hold.
    StudyRecord bad = stamped("3");
    bad.statusRGB = std::vector<double>{std::nan("")};
    // Clears the error left by the first failure, so that the check below sees the one raised by
    // this save.
    db->setError(std::nullopt);
    QDir(file()).removeRecursively();
    writeBytes(file(), before);
    db->save({bad});
    ASSERT_TRUE(db->error());
    // Encoding failed, and the old bytes are still there: the file is not emptied or begun before
    // the new content is known to be good.
    EXPECT_EQ(fileBytes(file()), before);
}

// A damaged catalogue is copied aside unchanged before anything may replace it, and opening leaves
// the file itself as it is. The albums are a separate file and go on working meanwhile.
TEST_F(StudyDatabaseTest, UnreadableCatalogueIsCopiedAsideBeforeAnySave)
{
    const QByteArray broken = R"([{"id":"1","patient":"p"}])";  // a record without its required keys
    writeBytes(file(), broken);
    writeBytes(albumsFile(), "[]");
    StudyAlbum album = StudyAlbum::makeNew();
    writeBytes(albumsFile(), writeJson(toPlist(std::vector<StudyAlbum>{album})));

    auto db = open();
    EXPECT_TRUE(db->records().empty());
    const QStringList copies = copiesOf("Studies.json");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileBytes(dir.filePath("db/" + copies[0])), broken);
    // Opening alone does not repair the file; it keeps its damaged bytes until the next save.
    EXPECT_EQ(fileBytes(file()), broken);
    ASSERT_TRUE(db->error());
    EXPECT_TRUE(db->error()->contains(copies[0])) << db->error()->toStdString();
    // The reason given by the decoder is part of the message, beside the name of the copy.
    EXPECT_TRUE(db->error()->contains("Missing key")) << db->error()->toStdString();

    // What decoded was kept, so the albums are read and saved as usual.
    ASSERT_EQ(db->albums().size(), 1u);
    db->saveAlbum(StudyAlbum::makeNew());
    EXPECT_EQ(open()->albums().size(), 2u);

    // With the copy kept, the catalogue may be replaced.
    db->save({stamped("2")});
    EXPECT_EQ(open()->records(), std::vector<StudyRecord>{stamped("2")});
}

// Each kind of damage must give its own reason with the place, and a count of the records that
// were kept. The message is compared whole, so a change of wording has to be made here as well.
TEST_F(StudyDatabaseTest, RefusedCataloguesKeepTheirSentenceAndAreCopiedAside)
{
    std::vector<StudyRecord> many;
    for (int i = 0; i < 200; ++i) {
        StudyRecord r = stamped(QString::number(i), {"/a/" + QString::number(i)}, {"CT"});
        r.series = SeriesMap{{"s", test::series("s", {{"k", {"/a/" + QString::number(i), 1, 1}}})}};
        many.push_back(std::move(r));
    }
    // The first case cuts off this text's last byte, the closing bracket. The 200 records before
    // it are complete and are kept; the missing bracket is reported at the offset where the
    // shortened text ends.
    const QByteArray whole = CatalogueFile::encode(many);
    // What still decodes is kept: here every record of a file that only
    // lost its closing bracket, none of the others.
    const struct {
        QByteArray bytes;
        // Offsets count from 0 in the whole file. The second case is 23 bytes long and its string
        // is still open at the end, hence byte 23. In the third the bad byte is at 8 and its
        // string closes at 9, so the report names 10. In the last the inner brackets start at byte
        // 6, and byte 517 holds the 512th of them.
        std::string reason;
        std::string kept;
    } cases[] = {
        {whole.chopped(1), "Expected ',' at byte " + std::to_string(whole.size() - 1), "200 study records were"},
        {R"([{"id":"1","patient":"p)", "Record 1: Key \"patient\": Unterminated string at byte 23", "0 study records were"},
        {"[{\"id\":\"\xC3\",", "Record 1: Key \"id\": Invalid UTF-8 in a string at byte 10", "0 study records were"},
        {R"([{"x":)" + QByteArray(600, '[') + QByteArray(600, ']') + "}]", "Record 1: Too deeply nested at byte 517",
         "0 study records were"},
    };
    for (const auto& c : cases) {
        // Clears the folder between cases; a copy left by the case before would spoil the count of
        // one.
        QDir(dir.filePath("db")).removeRecursively();
        writeBytes(file(), c.bytes);
        auto db = open();
        EXPECT_EQ(db->records().size(), c.kept.starts_with("200") ? 200u : 0u);
        const QStringList copies = copiesOf("Studies.json");
        ASSERT_EQ(copies.size(), 1) << c.reason;
        EXPECT_EQ(fileBytes(dir.filePath("db/" + copies[0])), c.bytes);
        ASSERT_TRUE(db->error());
        EXPECT_EQ(db->error()->toStdString(), "The study catalogue \u201C" + file().toStdString() +
                                                  "\u201D could not be read (" + c.reason + "). It was kept as \u201C" +
                                                  dir.filePath("db/" + copies[0]).toStdString() + "\u201D. " + c.kept +
                                                  " read from it and kept; the rest could not be read. To list the "
                                                  "missing studies again, import the folders they were imported "
                                                  "from again.");
    }
}

// Copying a record is meant to share its lists of files and instances until one side changes them.
// Large catalogues pass through saving, worklist and upsert as copies, so sharing is what keeps
// that cheap. The checks ask whether storage is the same, which equal content alone would not
// show.
TEST_F(StudyDatabaseTest, CopiesOfTheCatalogueShareTheirInstances)
{
    auto withSeries = [&](const QString& id, const QString& uid, const QString& path) {
        StudyRecord r = stamped(id, {path}, {"CT"});
        r.series = SeriesMap{{uid, test::series(uid, {{path, {path, 1, 1}}})}};
        return r;
    };
    std::vector<StudyRecord> catalogue{withSeries("A", "X", "/a"), withSeries("B", "Y", "/b"), withSeries("C", "Z", "/c")};
    // C becomes a source of B, so the worklist holds A as it is and B joined with C.
    catalogue[2].mergedInto = QStringLiteral("B");
    // Read through a const view: a non-const access would give the caller's
    // copy lists of its own.
    const std::vector<StudyRecord>& records = catalogue;
    auto db = open();
    db->save(records);
    ASSERT_FALSE(db->error());

    // Saved, the published records are the caller's lists, not copies of them.
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(db->records()[i].files.sharesWith(records[i].files));
        EXPECT_TRUE(db->records()[i].series->sharesWith(*records[i].series));
    }
    // The worklist too; a study with a merged source gains the source's
    // series while its own series' instances stay shared.
    const auto& worklist = db->worklist();
    ASSERT_EQ(worklist.size(), 2u);
    EXPECT_TRUE(worklist[0].files.sharesWith(records[0].files));
    EXPECT_TRUE(worklist[0].series->sharesWith(*records[0].series));
    // The joined list of files is new, since it holds those of both records.
    EXPECT_EQ(worklist[1].files, (std::set<QString>{"/b", "/c"}));
    EXPECT_TRUE(worklist[1].series->at("Y").images.sharesWith(records[1].series->at("Y").images));
    // The instances of Z come from C unchanged, so the joined entry can use C's list just as it
    // uses B's for Y.
    EXPECT_TRUE(worklist[1].series->at("Z").images.sharesWith(records[2].series->at("Z").images));
    // The first source record is the survivor itself, still sharing its files with the record that
    // was saved.
    EXPECT_TRUE((*worklist[1].sourceRecords)[0].files.sharesWith(records[1].files));

    // An upsert of another study leaves the stored ones shared.
    db->upsert({{"D", withSeries("D", "W", "/d")}});
    ASSERT_EQ(db->records().size(), 4u);
    EXPECT_TRUE(db->records()[0].files.sharesWith(records[0].files));
    // Adding D sorts and saves the list anew, but C was not altered and must not have received
    // lists of its own.
    EXPECT_TRUE(db->records()[2].series->sharesWith(*records[2].series));

    // Loaded, records and worklist share; an edit changes only its record.
    auto loaded = open();
    EXPECT_EQ(loaded->records(), db->records());
    EXPECT_TRUE(loaded->worklist()[0].files.sharesWith(loaded->records()[0].files));
    loaded->setComment(QStringLiteral("seen"), QStringLiteral("A"));
    EXPECT_EQ(open()->records()[0].comment, QStringLiteral("seen"));
    // The comment went into A's record; the file list beside it has to come through the write
    // complete.
    EXPECT_EQ(open()->records()[0].files, records[0].files);
}

// Records that are complete before the cut are kept and go on into the next write, so an import
// after the damage adds to them and does not start from nothing.
TEST_F(StudyDatabaseTest, ACatalogueCutInHalfKeepsItsWholeRecordsThroughTheNextWrite)
{
    std::vector<StudyRecord> three{stamped("A", {"/a"}, {"CT"}), stamped("B", {"/b"}, {"PT"}), stamped("C", {"/c"}, {"CT"})};
    three[1].comment = QStringLiteral("marked");
    const QByteArray whole = CatalogueFile::encode(three);
    // Cut inside the third record.
    const QByteArray half = whole.left(whole.lastIndexOf("{\"") + 5);
    // The text ends five bytes into its last object: brace, quote and three characters of a key.
    // Nothing of the third record can be used.
    writeBytes(file(), half);

    auto db = open();
    ASSERT_EQ(db->records().size(), 2u);
    EXPECT_EQ(db->records()[1].comment, QStringLiteral("marked"));
    ASSERT_TRUE(db->error());
    EXPECT_TRUE(db->error()->contains("2 study records were read from it and kept; the rest could not be read."))
        << db->error()->toStdString();
    ASSERT_EQ(copiesOf("Studies.json").size(), 1);
    // The copy is the cut file itself, so the broken rest of the third record is still to be found
    // there after the next write.
    EXPECT_EQ(fileBytes(dir.filePath("db/" + copiesOf("Studies.json")[0])), half);

    // An import after it adds to what was kept.
    ASSERT_TRUE(db->upsert({{"D", stamped("D", {"/d"}, {"MR"})}}));
    std::vector<QString> ids;
    const auto reopened = open();
    for (const StudyRecord& r : reopened->records()) ids.push_back(r.id);
    // A and B were kept, C was lost in the cut, and D came with the import.
    EXPECT_EQ(ids, (std::vector<QString>{"A", "B", "D"}));
}

// Damage inside one record costs that record alone: reading resumes at the next one. Restarting
// over the same damaged file must not pile up copies of it.
TEST_F(StudyDatabaseTest, ADamagedRecordIsPassedOverAndTheDamagedFileKeptAsideOnce)
{
    const std::vector<StudyRecord> four{stamped("A", {"/a"}), stamped("B", {"/b"}), stamped("C", {"/c"}),
                                        stamped("D", {"/d"})};
    QByteArray damaged = CatalogueFile::encode(four);
    // A byte that is not JSON inside the second record.
    const qsizetype at = damaged.indexOf("\"/b\"");
    ASSERT_GT(at, 0);
    // Overwrites the byte just before the path /b, so the text is broken within record B while C
    // and D after it are intact.
    damaged[at - 1] = '#';
    writeBytes(file(), damaged);

    const auto idsOf = [](const std::vector<StudyRecord>& records) {
        std::vector<QString> ids;
        for (const StudyRecord& r : records) ids.push_back(r.id);
        return ids;
    };
    // The file is not rewritten on opening, so each start meets the same damage and reports it
    // again, yet a single copy exists after the loop.
    for (int start = 0; start < 3; ++start) {
        auto db = open();
        EXPECT_EQ(idsOf(db->records()), (std::vector<QString>{"A", "C", "D"}));
        ASSERT_TRUE(db->error());
        EXPECT_TRUE(db->error()->contains("3 study records were read from it and kept")) << db->error()->toStdString();
        // Studies imported as links have no managed copies to import again.
        EXPECT_TRUE(db->error()->contains("import the folders they were imported from again."))
            << db->error()->toStdString();
    }
    EXPECT_EQ(copiesOf("Studies.json").size(), 1);

    // With the managed folder there, its import is the advice.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("db/DICOM")));
    auto db = open();
    ASSERT_TRUE(db->error());
    // The advice changes with the state of the disk: now that the managed folder exists the
    // message names it, where before it spoke of the original folders.
    EXPECT_TRUE(db->error()->contains("import the folder \u201C" + dir.filePath("db/DICOM") + "\u201D again."))
        << db->error()->toStdString();
    EXPECT_EQ(copiesOf("Studies.json").size(), 1);

    ASSERT_TRUE(db->upsert({{"E", stamped("E", {"/e"})}}));
    // The write after the damage drops B for good from the catalogue and adds E; B's remains are
    // in the copy.
    EXPECT_EQ(idsOf(open()->records()), (std::vector<QString>{"A", "C", "D", "E"}));
}

// Two stores may be open on one catalogue, each with the list it loaded. A write must therefore
// apply its change to what is on disk now, not put the store's own older list over it.
TEST_F(StudyDatabaseTest, TwoStoresOnOneCatalogueLoseNoRecordOfTheOther)
{
    open()->save({stamped("A", {"/a"}), stamped("B", {"/b"}), stamped("C", {"/c"})});
    auto first = open();
    // Both have loaded A, B and C before either changes anything, so each list is out of date as
    // soon as the other store writes.
    auto second = open();

    // The second adds Q and removes C; the first then opens A again and
    // comments B, from records read before either change.
    ASSERT_TRUE(second->upsert({{"Q", stamped("Q", {"/q"})}}));
    second->deleteStudies({"C"});
    ASSERT_FALSE(second->error());
    ASSERT_TRUE(first->upsert({{"A", stamped("A", {"/a", "/a2"})}}));
    first->setComment(QStringLiteral("seen"), QStringLiteral("B"));
    ASSERT_FALSE(first->error());

    const std::vector<StudyRecord> stored = open()->records();
    std::vector<QString> ids;
    for (const StudyRecord& r : stored) ids.push_back(r.id);
    // Q was added and C removed by the second store, and both changes survive two writes of the
    // first, whose own list still had C and lacked Q.
    EXPECT_EQ(ids, (std::vector<QString>{"A", "B", "Q"}));
    EXPECT_EQ(stored[0].files, (std::set<QString>{"/a", "/a2"}));
    EXPECT_EQ(stored[1].comment, QStringLiteral("seen"));
    // The first store publishes what it wrote, the other's study included.
    EXPECT_EQ(first->records(), stored);

    // Back the other way: the second's next write keeps the first's changes.
    second->setComment(QStringLiteral("read"), QStringLiteral("Q"));
    const std::vector<StudyRecord> after = open()->records();
    ASSERT_EQ(after.size(), 3u);
    // The second store last wrote before A gained /a2. Its comment on Q must not take that file
    // away again, nor the comment on B.
    EXPECT_EQ(after[0].files, (std::set<QString>{"/a", "/a2"}));
    EXPECT_EQ(after[1].comment, QStringLiteral("seen"));
    EXPECT_EQ(after[2].comment, QStringLiteral("read"));
}

// The catalogue holds patient data, so its file must be readable by its owner alone, whatever the
// surroundings would allow. The folder's mode is left to whoever made it.
TEST_F(StudyDatabaseTest, TheCatalogueIsPrivateWhateverTheUmaskAndFolderMode)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("db")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("db")).constData(), 0755), 0);
    // Under this mask a file created in the ordinary way would get 0644, so the 0600 below has to
    // be asked for by the store. The mask belongs to the whole process, hence the old one is put
    // back right after the save.
    const mode_t mask = ::umask(022);
    open()->save({stamped("A")});
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("db")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);  // a folder the reader chose keeps its mode
}

// Several things can fail before the reader sees an alert. The list keeps them until they are
// dismissed, while error() gives the latest.
TEST_F(StudyDatabaseTest, EveryFailureUntilDismissedIsKeptForTheAlert)
{
    auto db = open();
    db->setError(QStringLiteral("The mark could not be read."));
    db->setError(QStringLiteral("The saved workspace could not be read."));
    db->setError(QStringLiteral("The mark could not be read."));
    EXPECT_EQ(db->error(), QStringLiteral("The mark could not be read."));
    // The first sentence was set twice but is listed once, at its first place, even though it is
    // also the latest error.
    EXPECT_EQ(joinedErrors(db->errors()),
              QStringLiteral("The mark could not be read.\n\nThe saved workspace could not be read."));
    // Setting no error is the dismissal, and it empties the whole list, not just the latest entry.
    db->setError(std::nullopt);
    EXPECT_TRUE(db->errors().empty());
}

// A disk that takes only part of the catalogue (here a file size limit):
// the catalogue on disk stays whole as it was, nothing is left beside it,
// and the failure says why.
TEST_F(StudyDatabaseTest, ACatalogueTheDiskTakesOnlyPartOfStaysAsItWasAndSaysWhy)
{
    auto db = open();
    ASSERT_TRUE(db->save({stamped("1")}));
    const QByteArray before = fileBytes(file());
    // Taken with hidden entries, so that a half-written temporary file left in the folder would
    // show up in the second listing.
    const QStringList folder = QDir(dir.filePath("db")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::vector<StudyRecord> more;
    for (int k = 0; k < 40; ++k) more.push_back(stamped(QString::number(k), {QStringLiteral("/study/IM%1").arg(k)}, {"CT"}));
    {
        // Leaves room for 16 bytes more than the one-record file, far less than 40 records need,
        // so the write begins and then breaks off. The block ends the limit before the checks run.
        const test::FileSizeLimit limit(rlim_t(before.size()) + 16);
        db->save(more);
    }
    ASSERT_TRUE(db->error());
    EXPECT_EQ(*db->error(), QStringLiteral("The study catalogue could not be saved. \u201C%1\u201D could not be written: %2")
                                .arg(file(), test::FileSizeLimit::reason()));
    EXPECT_EQ(fileBytes(file()), before);
    EXPECT_EQ(QDir(dir.filePath("db")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), folder);
    // The list still holds the one record that is on disk; none of the 40 was taken over.
    EXPECT_EQ(db->records().size(), 1u);
}

// If the damaged file could not be copied, it is the last trace of the old records. Saving is then
// refused until a copy can be made, however the write is asked for.
TEST_F(StudyDatabaseTest, WhenNoCopyCanBeMadeEverySaveIsRefused)
{
    const QByteArray broken = "[{\"id\":";
    writeBytes(file(), broken);
    auto db = open(/*copyFails=*/true);
    ASSERT_TRUE(db->error());
    EXPECT_TRUE(db->error()->contains(file()));
    EXPECT_TRUE(copiesOf("Studies.json").isEmpty());

    // Dismissing the error must not lift the protection; the save that follows has to fail again.
    db->setError(std::nullopt);
    db->save({stamped("1")});
    ASSERT_TRUE(db->error());
    EXPECT_TRUE(db->error()->contains(file())) << db->error()->toStdString();
    db->upsert({{"2", stamped("2")}});
    // Save and upsert publish the refusal, while this call throws it.
    EXPECT_THROW(db->addDerivedSeries(stamped("1")), Failure);
    EXPECT_TRUE(db->records().empty());
    EXPECT_EQ(fileBytes(file()), broken);
}

// The same protection for the albums, in both forms: without a copy the save is refused, and once
// a copy can be made it goes through.
TEST_F(StudyDatabaseTest, UnreadableAlbumsAreCopiedAsideOrProtected)
{
    // Has no import time on purpose. Whether the store stamps it tells whether the later start-up
    // steps ran.
    StudyRecord unstamped = record("1");
    writeBytes(file(), CatalogueFile::encode({unstamped}));
    const QByteArray broken = R"([{"id":"not a uuid","name":"A","rules":{}}])";
    writeBytes(albumsFile(), broken);
    {
        auto db = open(/*copyFails=*/true);
        EXPECT_EQ(db->records().size(), 1u);
        EXPECT_TRUE(db->albums().empty());
        ASSERT_TRUE(db->error());
        EXPECT_TRUE(db->error()->contains(albumsFile()));
        // The later start-up steps do not run.
        EXPECT_FALSE(db->records()[0].importedAt);
        EXPECT_FALSE(defaults.object(StudyDatabase::statusColorsKey));
        try {
            db->saveAlbum(StudyAlbum::makeNew());
            ADD_FAILURE();
        } catch (const Failure& error) {
            EXPECT_NE(error.message().find(albumsFile().toStdString()), std::string::npos) << error.message();
        }
        EXPECT_EQ(fileBytes(albumsFile()), broken);
    }
    auto db = open();
    const QStringList copies = copiesOf("Albums.json");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileBytes(dir.filePath("db/" + copies[0])), broken);
    EXPECT_TRUE(db->error()->contains(copies[0]));
    // This start could copy the damaged file aside, so the albums may be replaced now.
    db->saveAlbum(StudyAlbum::makeNew());
    EXPECT_EQ(db->albums().size(), 1u);
}

// A cut album file keeps the albums that still read, as the catalogue
// does; the damaged file is set aside and the next save keeps them.
TEST_F(StudyDatabaseTest, ACutAlbumFileKeepsTheAlbumsThatStillRead)
{
    writeBytes(file(), CatalogueFile::encode({stamped("1")}));
    std::vector<StudyAlbum> albums;
    for (int i = 0; i < 18; ++i) {
        StudyAlbum album = StudyAlbum::makeNew();
        album.name = QStringLiteral("Album %1").arg(i + 1);
        album.includedStudyIDs = std::set<QString>{"1"};
        albums.push_back(album);
    }
    // Written by a store, not by hand, so the bytes that are cut next have the layout that saving
    // really gives.
    open()->writeAlbums(albums);
    const QByteArray whole = fileBytes(albumsFile());
    const QByteArray cut = whole.left(whole.size() * 2 / 3);
    writeBytes(albumsFile(), cut);

    auto db = open();
    const std::size_t kept = db->albums().size();
    // Those wholly before the cut, in order.
    EXPECT_GE(kept, 11u);
    // The albums are nearly equal in size, so two thirds of the bytes reach to about the end of
    // the twelfth of 18. That one may be broken, which leaves at least 11, and the last ones are
    // surely lost.
    EXPECT_LT(kept, 18u);
    // What is left is the beginning of the list in its old order, with no gap and no half-read
    // album.
    EXPECT_EQ(db->albums(), std::vector<StudyAlbum>(albums.begin(), albums.begin() + std::ptrdiff_t(kept)));
    const QStringList copies = copiesOf("Albums.json");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileBytes(dir.filePath("db/" + copies[0])), cut);
    ASSERT_TRUE(db->error());
    EXPECT_TRUE(db->error()->contains(QStringLiteral("%1 albums were read from it and kept").arg(kept)))
        << db->error()->toStdString();

    db->saveAlbum(StudyAlbum::makeNew());
    EXPECT_EQ(db->albums().size(), kept + 1);
    // A newly opened store finds the kept albums and the new one, so the damage has not cost them
    // with the next save.
    EXPECT_EQ(open()->albums().size(), kept + 1);
}

// Records from a file without import times are stamped when the store opens, and the result is
// written at once. The next start finds nothing to fill and must not write.
TEST_F(StudyDatabaseTest, MissingImportTimesAreFilledOnceAtStartUp)
{
    writeBytes(file(), CatalogueFile::encode({record("1"), stamped("2"), record("3")}));
    const Date before = Date::now();
    auto db = open();
    ASSERT_EQ(db->records().size(), 3u);
    EXPECT_GE(*db->records()[0].importedAt, before);
    // Both records get the same moment, as the time is taken once for the whole pass. The time
    // already present in record 2 stays.
    EXPECT_EQ(db->records()[0].importedAt, db->records()[2].importedAt);
    EXPECT_EQ(db->records()[1].importedAt, Date{1000});
    const QByteArray written = fileBytes(file());
    EXPECT_EQ(CatalogueFile::decode(written), db->records());

    QFile::remove(file());
    writeBytes(file(), written);
    const QDateTime modified = QFileInfo(file()).lastModified();
    {
        QFile touch(file());
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        // Moves the file's time back by 100 seconds, so that a rewrite shows even where the clock
        // of the file system is coarse.
        ASSERT_TRUE(touch.setFileTime(modified.addSecs(-100), QFileDevice::FileModificationTime));
    }
    auto again = open();
    EXPECT_EQ(QFileInfo(file()).lastModified(), modified.addSecs(-100));  // nothing written
}

// The stored map goes first and the records fill in the names it lacks. The completed map is
// written back to the defaults at start-up.
TEST_F(StudyDatabaseTest, StatusColoursAreCompletedFromTheRecords)
{
    defaults.set(StudyDatabase::statusColorsKey,
                 PlistValue(PlistDict{{"Read", PlistValue(PlistArray{PlistValue(1.0), PlistValue(0), PlistValue(0)})}}));
    StudyRecord read = stamped("1"), urgent = stamped("2"), urgent2 = stamped("3");
    read.statusName = "Read", read.statusRGB = std::vector<double>{0, 1, 0};
    urgent.statusName = "Urgent", urgent.statusRGB = std::vector<double>{0, 0, 1};
    // The same status with another colour. The first record that carries the name decides, so this
    // grey must not appear.
    urgent2.statusName = "Urgent", urgent2.statusRGB = std::vector<double>{0.5, 0.5, 0.5};
    writeBytes(file(), CatalogueFile::encode({read, urgent, urgent2}));
    auto db = open();
    // "Read" stays red as stored although its record says green. "Urgent" was not stored and takes
    // blue from record 2.
    const StudyDatabase::StatusColors expected{{"Read", {1, 0, 0}}, {"Urgent", {0, 0, 1}}};
    EXPECT_EQ(db->statusColors(), expected);
    const PlistDict stored = defaults.object(StudyDatabase::statusColorsKey)->dictValue();
    EXPECT_EQ(plistCast<std::vector<double>>(stored.at("Urgent")), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(plistCast<std::vector<double>>(stored.at("Read")), (std::vector<double>{1, 0, 0}));

    // A stored map with a value that is not an array of numbers is ignored.
    defaults.set(StudyDatabase::statusColorsKey, PlistValue(PlistDict{{"Read", PlistValue("red")}}));
    // With the stored map unusable, both colours come from the records, so "Read" is now the green
    // of record 1.
    EXPECT_EQ(db->statusColors(), (StudyDatabase::StatusColors{{"Read", {0, 1, 0}}, {"Urgent", {0, 0, 1}}}));
}

// Files and modalities are joined; what the reader has entered stays; descriptive fields come from
// the new reading and are then corrected again by the stored override. The detected type is
// replaced only when the reading covers the files already stored.
TEST_F(StudyDatabaseTest, UpsertMergesFreshRecordsIntoStoredOnes)
{
    auto db = open();
    db->upsert({});
    // With nothing to add, upsert does not write, so no empty catalogue appears.
    EXPECT_FALSE(QFileInfo::exists(file()));

    StudyRecord stored = stamped("1.2.9", {"/a", "/b"}, {"PT"});
    stored.detectedType = "PSMA";
    stored.statusName = "Read", stored.statusRGB = std::vector<double>{1, 0, 0};
    stored.comment = "keep";
    // A type override that is set but empty differs from none at all, and it has to survive the
    // merge as it is.
    stored.typeOverride = QString();
    stored.mergedInto = "9";
    stored.keyImageSeriesUID = "k";
    stored.reports = std::vector<StudyReport>{{"11111111-2222-4333-8444-555555555555", "r.pdf"}};
    StudyHeaderOverrides o;
    o.patient = "ROE^JANE", o.age = "050Y", o.sex = "F", o.patientID = "X", o.date = "2020-02-02";
    stored.metadataOverride = o;
    stored.series = SeriesMap{{"S", test::series("S", {{"i1", {"/a", 1, 1}}, {"i2", {"/b", 2, 1}}}, "PT")}};
    stored.series->at("S").info = AcquisitionInfo{"20240102", 600, ""};
    db->save({stored, stamped("1.2.10")});

    // A partial re-read: its files are a subset.
    StudyRecord fresh = record("1.2.9", {"/b", "/c"}, {"CT"});
    fresh.importedAt = Date{5000};
    fresh.detectedType = "FDG";
    fresh.sex = "M";
    fresh.title = "New title";
    fresh.classificationVersion = 2;
    SeriesIndex s = test::series("S", {{"i2", {"/b", 7, 3}}, {"i3", {"/c", 3, 1}}}, "CT");
    // The new name and the modality CT both contradict what is stored for S, to show which side
    // wins for a series already known.
    s.name = "Renamed";
    s.info = AcquisitionInfo{"20240101", 900, "Early"};
    fresh.series = SeriesMap{{"S", s}, {"T", test::series("T", {})}};
    StudyRecord brandNew = stamped("1.2.1");
    brandNew.metadataOverride = o;
    db->upsert({{"1.2.9", fresh}, {"1.2.1", brandNew}});
    ASSERT_FALSE(db->error());

    const auto& records = db->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, "1.2.1");
    EXPECT_EQ(records[1].id, "1.2.10");  // text order, not numeric
    EXPECT_EQ(records[2].id, "1.2.9");
    // A correction is something the reader adds to a catalogued study. One arriving with a study
    // not yet stored is dropped, while the stored one of 1.2.9 is kept.
    EXPECT_FALSE(records[0].metadataOverride);  // a new study loses it
    const StudyRecord& merged = records[2];
    EXPECT_EQ(merged.files, (std::set<QString>{"/a", "/b", "/c"}));
    EXPECT_EQ(merged.modalities, (std::set<QString>{"CT", "PT"}));
    // The reading brought /b and /c but not the stored /a. A type detected from part of the study
    // must not replace PSMA.
    EXPECT_EQ(merged.detectedType, "PSMA");
    EXPECT_EQ(merged.importedAt, Date{1000});
    EXPECT_EQ(merged.statusName, "Read");
    EXPECT_EQ(merged.statusRGB, stored.statusRGB);
    EXPECT_EQ(merged.comment, "keep");
    EXPECT_EQ(merged.typeOverride, QString());
    EXPECT_EQ(merged.mergedInto, "9");
    EXPECT_EQ(merged.keyImageSeriesUID, "k");
    EXPECT_EQ(merged.reports, stored.reports);
    EXPECT_EQ(merged.metadataOverride, o);
    // The reading carried the patient name from the files; the stored correction "ROE^JANE" was
    // applied over it, as were age, sex, identifier and date.
    EXPECT_EQ(merged.patient, "ROE JANE");
    EXPECT_EQ(merged.age, "050Y");
    EXPECT_EQ(merged.sex, "F");
    EXPECT_EQ(merged.patientID, "X");
    EXPECT_EQ(merged.date, "2020-02-02");
    EXPECT_EQ(merged.title, "New title");
    EXPECT_EQ(merged.classificationVersion, 2);
    const SeriesIndex& joined = merged.series->at("S");
    // A known series keeps its stored name and modality, while its instances are joined with the
    // new ones: i1 and i2 with i2 and i3 make three.
    EXPECT_EQ(joined.name, "Series of S");
    EXPECT_EQ(joined.modality, "PT");
    EXPECT_EQ(joined.images.size(), 3u);
    EXPECT_EQ(joined.images.at("i2"), (SeriesIndex::Instance{"/b", 7, 3}));  // incoming replaces
    // The stored info was 20240102, 600 and an empty text; the incoming one has the earlier date
    // and is what remains here.
    EXPECT_EQ(joined.info, (AcquisitionInfo{"20240101", 900, "Early"}));
    EXPECT_TRUE(merged.series->count("T"));
    EXPECT_EQ(open()->records(), records);

    // A full re-read (all stored files) brings its own type.
    StudyRecord full = record("1.2.9", {"/a", "/b", "/c"});
    full.detectedType = "FDG";
    db->upsert({{"1.2.9", full}});
    // /a, /b and /c are the files stored by now, so this reading covers them and its type FDG
    // takes the place of PSMA.
    EXPECT_EQ(db->records()[2].detectedType, "FDG");
}

// Two records with one id cannot be told apart by later edits. The loading accepts them, and the
// next upsert of that id leaves one.
TEST_F(StudyDatabaseTest, UpsertSurvivesDuplicateIdsInAHandEditedFile)
{
    StudyRecord first = stamped("1", {"/first"}), second = stamped("1", {"/second"});
    // Written straight to the file, as a hand edit would be, without passing through the store.
    writeBytes(file(), CatalogueFile::encode({first, second}));
    auto db = open();
    EXPECT_EQ(db->records().size(), 2u);
    db->upsert({{"1", record("1", {"/new"})}});
    ASSERT_EQ(db->records().size(), 1u);
    // The first of the two is taken as the stored record and joined with the new one; the second
    // goes, and /second with it.
    EXPECT_EQ(db->records()[0].files, (std::set<QString>{"/first", "/new"}));
}

// A series made from a study is added to the record already in the catalogue. It cannot create a
// study, so an unknown id is refused before anything is written.
TEST_F(StudyDatabaseTest, AddDerivedSeries)
{
    auto db = open();
    StudyRecord study = stamped("1", {"/a"}, {"PT"});
    study.keyImageSeriesUID = "old";
    db->save({study});
    const QByteArray before = fileBytes(file());

    StudyRecord derived = record("2", {"/k"}, {"OT"});
    try {
        db->addDerivedSeries(derived);
        ADD_FAILURE();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "Current study is missing from the launcher.");
    }
    EXPECT_EQ(fileBytes(file()), before);

    derived.id = "1";
    derived.series = SeriesMap{{"K", test::series("K", {{"k", {"/k", 1, 1}}}, "OT")}};
    db->addDerivedSeries(derived);
    const StudyRecord& after = db->records()[0];
    EXPECT_EQ(after.files, (std::set<QString>{"/a", "/k"}));
    EXPECT_EQ(after.modalities, (std::set<QString>{"OT", "PT"}));
    // The derived record marks no key image series, so the study's own mark stays. A mark given
    // with the series, as below, replaces it.
    EXPECT_EQ(after.keyImageSeriesUID, "old");
    EXPECT_EQ(after.series->size(), 1u);
    derived.keyImageSeriesUID = "K";
    // The same series a second time; it joins the entry already there, and what changes is the
    // mark.
    db->addDerivedSeries(derived);
    EXPECT_EQ(db->records()[0].keyImageSeriesUID, "K");
    EXPECT_EQ(open()->records(), db->records());
}

// An album keeps the studies added by hand and those taken out by hand in two sets, and a study
// stands in one of them at a time. The JSON is read directly, because a missing key and an empty
// list would look alike through the store.
TEST_F(StudyDatabaseTest, AlbumsHoldHandEditsAsTheRulesSay)
{
    auto db = open();
    StudyAlbum album = StudyAlbum::makeNew();
    album.name = "Lymphoma";
    db->saveAlbum(album);
    QJsonObject written = QJsonDocument::fromJson(fileBytes(albumsFile())).array()[0].toObject();
    EXPECT_EQ(written["automaticallyIncludesMatches"], QJsonValue(false));
    // Sets that were never filled are left out of the file, not written as empty lists.
    EXPECT_FALSE(written.contains("includedStudyIDs"));
    EXPECT_FALSE(written.contains("excludedStudyIDs"));
    EXPECT_EQ(written["id"].toString(), album.id);
    EXPECT_EQ(album.id, album.id.toUpper());

    // Ids are stored in upper case but found in either case, so a lower-case id still reaches the
    // album.
    db->addStudies({"A", "B"}, album.id.toLower());
    written = QJsonDocument::fromJson(fileBytes(albumsFile())).array()[0].toObject();
    EXPECT_EQ(written["includedStudyIDs"].toArray(), (QJsonArray{"A", "B"}));
    EXPECT_FALSE(written.contains("excludedStudyIDs"));

    db->removeStudies({"B", "C"}, album.id);
    written = QJsonDocument::fromJson(fileBytes(albumsFile())).array()[0].toObject();
    EXPECT_EQ(written["includedStudyIDs"].toArray(), (QJsonArray{"A"}));
    // B moves from the included to the excluded set. C was not included, yet it is noted as
    // excluded too, so that the album's rules cannot bring it in.
    EXPECT_EQ(written["excludedStudyIDs"].toArray(), (QJsonArray{"B", "C"}));

    db->addStudies({"C"}, album.id);
    written = QJsonDocument::fromJson(fileBytes(albumsFile())).array()[0].toObject();
    EXPECT_EQ(written["includedStudyIDs"].toArray(), (QJsonArray{"A", "C"}));
    // Adding C takes it off the excluded set again, and B stays there.
    EXPECT_EQ(written["excludedStudyIDs"].toArray(), (QJsonArray{"B"}));
    EXPECT_EQ(open()->albums(), db->albums());

    // An album without included ids gains only excluded ones.
    StudyAlbum rules = StudyAlbum::makeNew();
    db->saveAlbum(rules);
    db->removeStudies({"X"}, rules.id);
    // Taking a study out must not create an empty included set, which would differ from having
    // none.
    EXPECT_FALSE(db->albums()[1].includedStudyIDs);
    EXPECT_EQ(db->albums()[1].excludedStudyIDs, std::set<QString>{"X"});

    db->deleteAlbum(rules.id);
    try {
        db->addStudies({"A"}, rules.id);
        ADD_FAILURE();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "This album was removed.");
    }
    EXPECT_EQ(db->albums().size(), 1u);
    // Deleting an unknown album passes quietly, whereas adding studies to one that is gone throws.
    db->deleteAlbum("unknown");
    EXPECT_EQ(open()->albums().size(), 1u);

    // A failed write changes neither the file nor the list.
    const QByteArray before = fileBytes(albumsFile());
    // A copy of the list, to be compared after the failed save.
    const auto albums = db->albums();
    QFile::remove(albumsFile());
    ASSERT_TRUE(QDir().mkpath(albumsFile()));
    EXPECT_THROW(db->saveAlbum(StudyAlbum::makeNew()), Failure);
    EXPECT_EQ(db->albums(), albums);
}

// The worklist shows one entry for each record not merged into another, joined with its direct
// sources. Sorting compares ids as text and keeps records with equal ids in their order.
TEST(Catalogue, SortAndWorklist)
{
    std::vector<StudyRecord> records{record("1.2.9"), record("1.2.10"), record("1.2.10", {"/dup"})};
    StudyDatabase::sortCatalogue(records);
    EXPECT_EQ(records[0].id, "1.2.10");
    // "1.2.10" sorts before "1.2.9" because 1 comes before 9 as a character. Of the two with that
    // id, the one without files came first and still does.
    EXPECT_TRUE(records[0].files.empty());  // stable
    EXPECT_EQ(records[2].id, "1.2.9");
    EXPECT_EQ(StudyDatabase::makeWorklist(records), records);

    StudyRecord a = record("A", {"/a"}, {"CT"}), b = record("B", {"/b"}, {"PT"}), c = record("C", {"/c"}, {"MR"});
    StudyRecord orphan = record("D", {"/d"});
    // D names A, which is itself merged into B. Sources are taken from one step away, so D appears
    // neither as an entry nor among B's sources, and /d is missing from the files below.
    a.mergedInto = "B", c.mergedInto = "B", orphan.mergedInto = "A";
    a.reports = std::vector<StudyReport>{{"11111111-2222-4333-8444-555555555551", "a"}};
    c.reports = std::vector<StudyReport>{{"11111111-2222-4333-8444-555555555553", "c"}};
    b.reports = std::vector<StudyReport>{{"11111111-2222-4333-8444-555555555552", "b"}};
    b.series = SeriesMap{{"X", test::series("X", {{"k", {"/b", 1, 1}}})}};
    b.series->at("X").info = AcquisitionInfo{"20240102", std::nullopt, ""};
    a.series = SeriesMap{{"X", test::series("X", {{"k", {"/a", 1, 1}}, {"k2", {"/a2", 2, 1}}})}};
    a.series->at("X").info = AcquisitionInfo{"20240101", 30, "Early"};
    const auto worklist = StudyDatabase::makeWorklist({a, b, c, orphan});
    ASSERT_EQ(worklist.size(), 1u);
    const StudyRecord& entry = worklist[0];
    EXPECT_EQ(entry.id, "B");
    // The entry's own record leads, followed by its sources in list order. The reports follow the
    // same order.
    EXPECT_EQ(entry.sourceRecords, (std::vector<StudyRecord>{b, a, c}));
    EXPECT_EQ(entry.files, (std::set<QString>{"/a", "/b", "/c"}));
    EXPECT_EQ(entry.modalities, (std::set<QString>{"CT", "MR", "PT"}));
    std::vector<QString> reports;
    for (const StudyReport& report : *entry.reports) reports.push_back(report.filename);
    EXPECT_EQ(reports, (std::vector<QString>{"b", "a", "c"}));
    const SeriesIndex& x = entry.series->at("X");
    // Both records have an instance k in series X, with different files. The survivor's own wins;
    // k2, found only in the source, is added.
    EXPECT_EQ(x.images.at("k").file, "/b");  // the entry's own instance stays
    EXPECT_EQ(x.images.at("k2").file, "/a2");
    // The source's info has the earlier date as well as the two values the entry's own info
    // lacked, and it is what the entry shows.
    EXPECT_EQ(x.info, (AcquisitionInfo{"20240101", 30, "Early"}));
}

// Equality ignores the order of files, which are a set, but not the order of reports, which are a
// list. An empty type override is not equal to an unset one, so setting it counts as a change.
TEST(Catalogue, RecordEquality)
{
    StudyRecord a = record("1", {"/x", "/y"});
    StudyRecord b = record("1", {"/y", "/x"});
    EXPECT_EQ(a, b);
    b.importedAt = Date{1};
    EXPECT_NE(a, b);
    a.reports = std::vector<StudyReport>{{"11111111-2222-4333-8444-555555555551", "a"},
                                         {"11111111-2222-4333-8444-555555555552", "b"}};
    b = a;
    std::swap((*b.reports)[0], (*b.reports)[1]);
    EXPECT_NE(a, b);
    b = a;
    b.typeOverride = QString();
    EXPECT_NE(a, b);
}

// The catalogue's path is the configured database folder with the file name Studies.json; the
// folder need not exist to ask for it.
TEST(Catalogue, DefaultCatalogueInTheDatabaseFolder)
{
    StationConfiguration settings;
    settings.databasePath = QStringLiteral("/srv/cardenor/database");
    EXPECT_EQ(StudyDatabase::defaultCatalogURL(settings), QStringLiteral("/srv/cardenor/database/Studies.json"));
}

}  // namespace
}  // namespace cardenor
