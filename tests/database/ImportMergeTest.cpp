// Imports that meet a catalogued study: files of another patient under its
// Study Instance UID, copies of its instances, and what the readers of its
// instances (exports, opening) then take.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <filesystem>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "database/DatabaseFolderChange.h"
#include "database/DatabaseImport.h"
#include "database/DatabaseTesting.h"
#include "database/ImportMerge.h"
#include "database/ImportTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyExport.h"
#include "database/StudyImport.h"
#include "dicom/DICOMReader.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

// Who a file names.
struct Person {
    std::string name, id, birth;
};

// A 2 × 2 CT slice k of study 1.2.3 with its own pixels (or zeros), of
// series `series`, naming the person.
Bytes ctSlice(int k, const Person& person, bool zeroed = false, const std::string& series = "1.2.3.1")
{
    const int base = zeroed ? 0 : 10 * k;
    ImageFile file = slice("CT", series + "." + std::to_string(k), k, {base, base + 1, base + 2, base + 3}, 2, 2, series);
    file.text(tag32(tags::studyInstanceUID), series.substr(0, series.rfind('.')))
        .text(tag32(tags::patientName), person.name)
        .text(tag32(tags::patientID), person.id)
        .text(tag32(tags::patientBirthDate), person.birth);
    return file.bytes();
}

class ImportMergeTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    QString catalogue() const { return q(root() / "db" / "Studies.json"); }
    std::unique_ptr<StudyDatabase> open() { return std::make_unique<StudyDatabase>(catalogue()); }

    // Slices `first` … `last` of the person in a folder, as "IM<k>".
    fs::path folder(const std::string& name, int first, int last, const Person& person, bool zeroed = false,
                    const std::string& series = "1.2.3.1")
    {
        const fs::path path = root() / name;
        for (int k = first; k <= last; ++k) put(path / ("IM" + std::to_string(k)), ctSlice(k, person, zeroed, series));
        return path;
    }

    // The import of a folder as the launcher runs it: judged against the
    // store's records, then written.
    ImportMerge import(StudyDatabase& db, const fs::path& source, bool copy = false)
    {
        const StudyImport study = DatabaseFiles::importDICOM(q(source), importSettings(root() / "db", copy));
        return importJudged(db, study, judgeRepointedInstances(study.catalog, db.records(), study.origins.repeated));
    }

    static ImportMerge importJudged(StudyDatabase& db, StudyImport study, const RepointVerdicts& verdicts)
    {
        std::optional<ImportMerge> merged;
        study.verdicts = verdicts;
        EXPECT_TRUE(db.upsertImport(study, [&](const ImportMerge& merge) { merged = merge; }));
        EXPECT_TRUE(merged.has_value());
        return merged.value_or(ImportMerge());
    }

    // The catalogue as an older program wrote it: without "filesPatient".
    void forgetFilesPatients() const
    {
        QJsonArray records = QJsonDocument::fromJson(fileBytes(catalogue())).array();
        for (auto value : records) {
            QJsonObject record = value.toObject();
            record.remove(QStringLiteral("filesPatient"));
            value = record;
        }
        writeBytes(catalogue(), QJsonDocument(records).toJson());
    }

    // The patient ID in the header of each file.
    static std::set<std::string> patientIDs(const StudyRecord& study)
    {
        std::set<std::string> ids;
        for (const QString& file : study.files)
            ids.insert(DICOMReader(readFile(file.toStdString())).readDataset().string(tags::patientID));
        return ids;
    }

    // The files in the managed folder.
    std::set<QString> managedFiles() const
    {
        std::set<QString> files;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root() / "db" / "DICOM", error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file()) files.insert(q(it->path()));
        return files;
    }

    // Instance key → the file the catalogue's series index names.
    static std::map<QString, QString> indexedFiles(const StudyRecord& study)
    {
        std::map<QString, QString> files;
        for (const auto& [uid, series] : study.series.value_or(SeriesMap()))
            for (const auto& [key, instance] : series.images) files[key] = instance.file;
        return files;
    }

    QTemporaryDir dir;
};

TEST_F(ImportMergeTest, FilesOfAnotherPatientUnderACataloguedStudyUIDAreNotMergedIntoIt)
{
    const Person john{"DOE^JOHN", "P1", "19600101"};
    const Person other{"OTHER^PATIENT", "OTHER999", "19700101"};
    const Person johnNoID{"DOE^JOHN", "", "19600101"};
    const Person misspelt{"DOE^JON", "P1", "19600101"};
    struct Case {
        const char* name;
        Person catalogued;
        std::optional<StudyHeaderOverrides> correction;  // made in the program before the import
        Person incoming;
        QString refusedAs;  // the notice's text; empty: the files merge
        QString admittedAs = {};  // the notice of merged files; empty: none
    };
    StudyHeaderOverrides corrected;
    corrected.patient = QStringLiteral("DOE^JOHN");
    corrected.patientID = QStringLiteral("P100");
    const QString notice = QStringLiteral("Not imported: this study is catalogued for another patient (%1); this file has %2.");
    const Case cases[] = {
        {"same patient", john, {}, john, {}},
        {"same ID, the name spelt otherwise", john, {}, {"DOE^JOHNNY", "P1", "19600101"}, {},
         QStringLiteral("Imported for the study\u2019s patient by Patient ID (DOE JOHN, P1); this file has the name "
                        "DOE JOHNNY.")},
        {"other ID", john, {}, other, notice.arg("DOE JOHN, P1", "the Patient ID OTHER999")},
        {"empty IDs, the same name in other case and blanks", johnNoID, {}, {"doe^john ", "", "19600101"}, {}},
        {"empty IDs, other name", johnNoID, {}, {"ROE^JANE", "", "19600101"}, notice.arg("DOE JOHN", "the name ROE JANE")},
        {"empty IDs, same name, other birth date", johnNoID, {}, {"DOE^JOHN", "", "19710203"},
         notice.arg("DOE JOHN, born 1960-01-01", "the birth date 1971-02-03")},
        {"corrected study, files as the modality wrote them", misspelt, corrected, misspelt, {}},
        {"corrected study, files with the corrected header", misspelt, corrected, {"DOE^JOHN", "P100", "19600101"}, {}},
        {"corrected study, other patient", misspelt, corrected, other, notice.arg("DOE JOHN, P100", "the Patient ID OTHER999")},
    };
    // A catalogue written before records kept their files' patient: the
    // rule reads the stored files, as it did.
    for (const bool older : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(older ? ", older catalogue" : ""));
        fs::remove_all(root());
        fs::create_directories(root());
        auto db = open();
        import(*db, folder("catalogued", 1, 3, c.catalogued));
        db->setComment(QStringLiteral("seen"), QStringLiteral("1.2.3"));
        db->setStatus(QStringLiteral("Read"), std::vector<double>{1, 0, 0}, QStringLiteral("1.2.3"));
        if (c.correction) db->editStudy(QStringLiteral("1.2.3"), *c.correction);
        ASSERT_FALSE(db->error());
        if (older) forgetFilesPatients();
        const StudyRecord before = open()->records().at(0);
        ASSERT_EQ(before.filesPatient.has_value(), !older);

        const fs::path incoming = folder("incoming", 1, 5, c.incoming, false, "1.2.3.2");
        const ImportMerge merge = import(*db, incoming);
        const std::vector<StudyRecord> after = open()->records();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(db->records(), after);
        if (c.refusedAs.isEmpty()) {
            QStringList expected;
            if (!c.admittedAs.isEmpty())
                for (int k = 1; k <= 5; ++k) expected << QStringLiteral("IM%1 \u00B7 ").arg(k) + c.admittedAs;
            EXPECT_EQ(merge.notices, expected);
            EXPECT_TRUE(merge.refused.empty());
            EXPECT_EQ(after[0].files.size(), 8u);
            EXPECT_EQ(after[0].series->size(), 2u);
            EXPECT_EQ(after[0].patientID, before.patientID);
            EXPECT_EQ(after[0].comment, QStringLiteral("seen"));
        } else {
            EXPECT_EQ(after[0], before);
            EXPECT_EQ(merge.refused, std::set<QString>{"1.2.3"});
            QStringList expected;
            for (int k = 1; k <= 5; ++k) expected << QStringLiteral("IM%1 \u00B7 ").arg(k) + c.refusedAs;
            EXPECT_EQ(merge.notices, expected);
        }
    }
}

// Two stores on one database folder, as two processes on one profile: the
// stale one began its import before the other catalogued the study, then
// imports zeroed copies of 5 of its 20 instances.
TEST_F(ImportMergeTest, TheInstanceRuleIsDecidedAgainstTheCatalogueAsItIsWhenWritten)
{
    const Person john{"DOE^JOHN", "P1", "19600101"};
    auto a = open();
    auto b = open();
    const fs::path good = folder("good", 1, 20, john);
    const StudyImport zeroed =
        DatabaseFiles::importDICOM(q(folder("zeroed", 1, 5, john, true)), importSettings(root() / "db"));
    // Judged against what B holds when its import starts: nothing yet.
    const RepointVerdicts stale = judgeRepointedInstances(zeroed.catalog, b->records());

    ASSERT_TRUE(import(*a, good).notices.isEmpty());
    const ImportMerge merge = importJudged(*b, zeroed, stale);

    const StudyRecord study = open()->records().at(0);
    const std::map<QString, QString> files = indexedFiles(study);
    ASSERT_EQ(files.size(), 20u);
    int inGood = 0;
    for (const auto& [key, file] : files) inGood += fs::path(file.toStdString()).parent_path() == good;
    EXPECT_EQ(inGood, 20);
    EXPECT_EQ(merge.kept, 5);
    EXPECT_EQ(merge.repointed, 0);
    ASSERT_EQ(merge.notices.size(), 5);
    EXPECT_EQ(merge.notices[0], "IM1 \u00B7 Kept the catalogued instance: another window catalogued it while this "
                                "file was read; import the file again to compare their pixels.");

    // Imported again, the copies are judged against the catalogue as it now is.
    const ImportMerge again = import(*b, root() / "zeroed");
    EXPECT_EQ(again.kept, 5);
    EXPECT_EQ(again.notices[0], "IM1 \u00B7 Kept the catalogued instance: this file has the same UID and different pixels.");
    EXPECT_EQ(indexedFiles(open()->records().at(0)), files);
}

TEST_F(ImportMergeTest, TheRepointNoticeNamesTheFolderTheInstancesCameFrom)
{
    const Person john{"DOE^JOHN", "P1", "19600101"};
    auto db = open();
    const fs::path first = folder("first", 1, 3, john);
    import(*db, first);
    // IM1 moves to a copy; the study's folder is then the copy's.
    ASSERT_EQ(import(*db, folder("second", 1, 1, john)).repointed, 1);
    ASSERT_EQ(db->records().at(0).folder, q(root() / "second"));

    const ImportMerge merge = import(*db, folder("third", 2, 3, john));
    EXPECT_EQ(merge.repointed, 2);
    EXPECT_EQ(merge.notices, QStringList{"2 catalogued instances now point at the imported files instead of files in "
                                         "\u201C" + q(first) + "\u201D."});
}

// A zeroed copy kept out of the index, in a folder whose paths sort before
// the catalogued files': every reader of the study's instances takes the
// files the index names.
TEST_F(ImportMergeTest, ExportsAndOpeningTakeTheFilesTheSeriesIndexNames)
{
    const Person john{"DOE^JOHN", "P1", "19600101"};
    auto db = open();
    const fs::path good = folder("b-good", 1, 3, john);
    import(*db, good);
    const ImportMerge kept = import(*db, folder("a-zeroed", 2, 2, john, true));
    ASSERT_EQ(kept.notices,
              QStringList{"IM2 \u00B7 Kept the catalogued instance: this file has the same UID and different pixels."});
    const StudyRecord study = db->records().at(0);
    ASSERT_EQ(study.files.size(), 3u);

    const fs::path out = root() / "out";
    fs::create_directories(out);
    using DatabaseFiles::exportStudies;
    const QString plain = exportStudies({study}, q(out), {});
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(readFile((plain + QStringLiteral("/Study 1/Image %1.dcm").arg(k)).toStdString()),
                  readFile(good / ("IM" + std::to_string(k))))
            << k;
    EXPECT_FALSE(fs::exists((plain + "/Study 1/Image 4.dcm").toStdString()));

    // Anonymised: three images, none of them zeroed.
    const QString anonymised = exportStudies({study}, q(out), {.anonymize = true, .chosenFields = {tags::patientName}});
    for (int k = 1; k <= 3; ++k) {
        const Dataset image =
            DICOMReader(readFile((anonymised + QStringLiteral("/Study 1/Image %1.dcm").arg(k)).toStdString())).readDataset();
        EXPECT_EQ(image.string(tags::sopInstanceUID), "1.2.3.1." + std::to_string(k));
        EXPECT_EQ((*image.value(tags::pixelData))[0], std::uint8_t(10 * k)) << k;
    }
    EXPECT_FALSE(fs::exists((anonymised + "/Study 1/Image 4.dcm").toStdString()));

    // Opened, the study shows the catalogued pixels.
    const StudyImport opened = study.readImport();
    ASSERT_EQ(opened.volumes.size(), 1u);
    ASSERT_EQ(opened.volumes[0]->size().z, 3);
    EXPECT_EQ(opened.volumes[0]->voxel(0, 0, 1), 20.0f);
}

// A merge reads its members' files again into their series indexes: the
// zeroed copy, whose path sorts after the catalogued file's, stays out.
TEST_F(ImportMergeTest, AMergeKeepsTheFilesTheSeriesIndexNames)
{
    const Person john{"DOE^JOHN", "P1", "19600101"};
    auto db = open();
    import(*db, folder("a-good", 1, 3, john));
    ASSERT_EQ(import(*db, folder("z-zeroed", 2, 2, john, true)).kept, 1);
    import(*db, folder("other", 1, 1, john, false, "1.2.4.1"));
    const std::map<QString, QString> files = indexedFiles(db->records().at(0));

    QEventLoop loop;
    std::optional<std::exception_ptr> outcome;
    db->mergeStudies({"1.2.3", "1.2.4"}, [&](std::exception_ptr failure) {
        outcome = failure;
        loop.quit();
    });
    if (!outcome) loop.exec();
    ASSERT_TRUE(outcome && !*outcome);
    ASSERT_EQ(db->records().at(1).mergedInto, QStringLiteral("1.2.3"));
    EXPECT_EQ(indexedFiles(db->records().at(0)), files);
}

// Instances moved to copies leave their old files in the record; once those
// are gone, an export still writes every instance, and a file it cannot read
// is named.
TEST_F(ImportMergeTest, AnExportPassesOverFilesInstancesMovedAwayFromAndNamesAFileItCannotRead)
{
    const Person john{"DOE^JOHN", "P1", "19600101"};
    auto db = open();
    const fs::path first = folder("first", 1, 3, john);
    import(*db, first);
    const fs::path copies = folder("copies", 1, 3, john);
    ASSERT_EQ(import(*db, copies).repointed, 3);
    fs::remove_all(first);
    const StudyRecord study = db->records().at(0);
    ASSERT_EQ(study.files.size(), 6u);

    const fs::path out = root() / "out";
    fs::create_directories(out);
    // The files the index no longer names are not even read.
    const QString result = DatabaseFiles::exportStudies({study}, q(out), {});
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(readFile((result + QStringLiteral("/Study 1/Image %1.dcm").arg(k)).toStdString()),
                  readFile(copies / ("IM" + std::to_string(k))));
    EXPECT_FALSE(fs::exists((result + "/Study 1/Image 4.dcm").toStdString()));

    fs::remove(copies / "IM2");
    try {
        DatabaseFiles::exportStudies({study}, q(out), {});
        ADD_FAILURE() << "an indexed file that is gone was exported";
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "The file \u201C" + (copies / "IM2").string() +
                                       "\u201D could not be exported. The file could not be read (No such file or "
                                       "directory).");
    }
}

// One import that carries two patients under one Study Instance UID: each
// file is judged by its own patient, whatever the order of the files and
// however they come (a folder, a ZIP archive, a DICOMDIR medium).
TEST_F(ImportMergeTest, EachFileOfAnImportIsJudgedByItsOwnPatient)
{
    const Person a{"DOE^JANE", "PAT-A", "19700101"};
    const Person b{"ROE^RICHARD", "PAT-B", "19650505"};
    enum class Source { folder, zip, dicomdir };
    struct Case {
        const char* name;
        bool aCatalogued;  // A's study is catalogued before
        bool bFirst;       // B's files sort first
        Source source;
        bool aOwns;        // the study is A's afterwards
    };
    const Case cases[] = {
        {"A's study, then a mixed folder", true, false, Source::folder, true},
        {"A's study, then a mixed folder whose B files sort first", true, true, Source::folder, true},
        {"a mixed folder into an empty catalogue", false, false, Source::folder, true},
        {"B's files first into an empty catalogue", false, true, Source::folder, false},
        {"A's study, then a mixed ZIP archive, B first", true, true, Source::zip, true},
        {"a mixed ZIP archive into an empty catalogue", false, false, Source::zip, true},
        {"A's study, then a mixed DICOMDIR medium, B first", true, true, Source::dicomdir, true},
        {"a mixed DICOMDIR medium into an empty catalogue", false, false, Source::dicomdir, true},
    };
    const QString notice = QStringLiteral(" \u00B7 Not imported: this study is catalogued for another patient (%1); "
                                          "this file has the Patient ID %2.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::create_directories(root());
        auto db = open();
        if (c.aCatalogued) import(*db, folder("catalogued", 1, 3, a));

        const std::string aFolder = c.bFirst ? "1-a" : "a", bFolder = c.bFirst ? "0-b" : "b";
        std::vector<ZipEntry> members;
        for (int k = 1; k <= 3; ++k) {
            members.push_back({aFolder + "/IM" + std::to_string(k), text(ctSlice(k, a, false, "1.2.3.2"))});
            members.push_back({bFolder + "/IM" + std::to_string(k), text(ctSlice(k, b, false, "1.2.3.3"))});
        }
        fs::path picked = root() / "mixed";
        if (c.source == Source::zip) {
            picked = root() / "mixed.zip";
            writeZip(picked.string(), members);
        } else {
            for (const ZipEntry& member : members)
                put(picked / member.name, Bytes(member.contents.begin(), member.contents.end()));
            if (c.source == Source::dicomdir) {
                picked /= "DICOMDIR";
                put(picked, {});
            }
        }
        const ImportMerge merge = import(*db, picked);

        const std::vector<StudyRecord> after = open()->records();
        ASSERT_EQ(after.size(), 1u);
        const StudyRecord& study = after[0];
        const Person& owner = c.aOwns ? a : b;
        EXPECT_EQ(study.patientID.toStdString(), owner.id);
        EXPECT_EQ(patientIDs(study), std::set<std::string>{owner.id});
        EXPECT_EQ(study.files.size(), c.aCatalogued ? 6u : 3u);
        std::set<QString> series;
        for (const auto& [uid, index] : study.series.value_or(SeriesMap())) series.insert(uid);
        std::set<QString> expectedSeries{c.aOwns ? "1.2.3.2" : "1.2.3.3"};
        if (c.aCatalogued) expectedSeries.insert("1.2.3.1");
        EXPECT_EQ(series, expectedSeries);
        EXPECT_TRUE(merge.refused.empty());

        // One notice for each file of the other patient, naming it as it came.
        QStringList expected;
        const std::string other = c.aOwns ? bFolder : aFolder;
        for (int k = 1; k <= 3; ++k) {
            const std::string member = other + "/IM" + std::to_string(k);
            const QString name = QString::fromStdString(c.source == Source::zip ? "mixed.zip/" + member : member);
            expected << name + notice.arg(c.aOwns ? "DOE JANE, PAT-A" : "ROE RICHARD, PAT-B", c.aOwns ? "PAT-B" : "PAT-A");
        }
        QStringList notices = merge.notices;
        notices.sort();
        EXPECT_EQ(notices, expected);
        // The archive's members were copied: those of the refused files are gone.
        for (const QString& file : managedFiles()) EXPECT_TRUE(study.files.contains(file)) << file.toStdString();
    }
}

// One rule on every road: files of the study's Patient ID are another
// person only when both their name and birth date differ; one difference
// lets them in and says which. The notice names the study's patient and
// what of the file's differs, each file by its path below the folder.
TEST_F(ImportMergeTest, APatientDifferenceIsJudgedAlikeOnEveryRoad)
{
    const Person anna{"SMITH^ANNA", "X9", "19400101"};
    const QString refused = QStringLiteral("Not imported: this study is catalogued for another patient (%1); this file has %2.");
    const QString admitted = QStringLiteral("Imported for the study\u2019s patient by Patient ID (%1); this file has %2.");
    struct Case {
        const char* name;
        Person file;
        bool admitted;
        QString notice;  // empty: none
    };
    const Case cases[] = {
        {"the same patient, in other case", {"smith^anna", "X9", "19400101"}, true, {}},
        {"another name and birth date", {"JONES^BOB", "X9", "19990101"}, false,
         refused.arg("SMITH ANNA, X9, born 1940-01-01", "the name JONES BOB and the birth date 1999-01-01")},
        {"another name", {"SMITH^ANA", "X9", "19400101"}, true, admitted.arg("SMITH ANNA, X9", "the name SMITH ANA")},
        {"another birth date", {"SMITH^ANNA", "X9", "19410101"}, true,
         admitted.arg("SMITH ANNA, X9, born 1940-01-01", "the birth date 1941-01-01")},
        {"another name, no birth date", {"JONES^BOB", "X9", ""}, true, admitted.arg("SMITH ANNA, X9", "the name JONES BOB")},
        {"another Patient ID", {"SMITH^ANNA", "Y1", "19400101"}, false, refused.arg("SMITH ANNA, X9", "the Patient ID Y1")},
    };
    enum class Road { newStudyOneImport, cataloguedOneImport, cataloguedSecondImport };
    const std::pair<Road, const char*> roads[] = {{Road::newStudyOneImport, "a new study in one import"},
                                                  {Road::cataloguedOneImport, "a catalogued study, one mixed import"},
                                                  {Road::cataloguedSecondImport, "a catalogued study, a second import"}};
    for (const auto& [road, roadName] : roads)
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(roadName) + ", " + c.name);
        fs::remove_all(root());
        fs::create_directories(root());
        auto db = open();
        std::size_t annasFiles = 3;
        if (road != Road::newStudyOneImport) import(*db, folder("first", 1, 3, anna));
        if (road == Road::cataloguedSecondImport) {
            folder("picked/b", 1, 3, c.file, false, "1.2.3.3");
        } else {
            folder("picked/a", 1, 3, anna, false, "1.2.3.2");
            folder("picked/b", 1, 3, c.file, false, "1.2.3.3");
            if (road == Road::cataloguedOneImport) annasFiles = 6;
        }
        const ImportMerge merge = import(*db, root() / "picked");

        QStringList expected;
        if (!c.notice.isEmpty())
            for (int k = 1; k <= 3; ++k) expected << QStringLiteral("b/IM%1 \u00B7 ").arg(k) + c.notice;
        QStringList notices = merge.notices;
        notices.sort();
        EXPECT_EQ(notices, expected);
        const StudyRecord study = open()->records().at(0);
        EXPECT_EQ(study.patient, "SMITH ANNA");
        EXPECT_EQ(study.patientID, "X9");
        EXPECT_EQ(study.files.size(), annasFiles + (c.admitted ? 3 : 0));
        std::set<std::string> ids{anna.id};
        if (c.admitted) ids.insert(c.file.id);
        EXPECT_EQ(patientIDs(study), ids);
    }
}

// Files in path order ""/Xu Wei, A/Yang Li, A/Xu Wei: the second is refused
// for its name, against the study as it stood then (without an ID); the
// third gives the study the ID A.
TEST_F(ImportMergeTest, ARefusalNamesThePatientAsItStoodWhenTheFileWasJudged)
{
    for (const bool separately : {false, true}) {
        SCOPED_TRACE(separately ? "the first file catalogued before" : "all in one import");
        fs::remove_all(root());
        fs::create_directories(root());
        auto db = open();
        put(root() / "first" / "1.dcm", ctSlice(1, {"XU^WEI", "", ""}));
        put(root() / "more" / "2.dcm", ctSlice(2, {"YANG^LI", "A", ""}, false, "1.2.3.2"));
        put(root() / "more" / "3.dcm", ctSlice(3, {"XU^WEI", "A", ""}, false, "1.2.3.3"));
        if (separately) {
            import(*db, root() / "first");
        } else {
            fs::rename(root() / "first" / "1.dcm", root() / "more" / "1.dcm");
        }
        EXPECT_EQ(import(*db, root() / "more").notices,
                  QStringList{"2.dcm \u00B7 Not imported: this study is catalogued for another patient (XU WEI); this "
                              "file has the name YANG LI."});
        const StudyRecord study = open()->records().at(0);
        EXPECT_EQ(study.patientID, "A");
        EXPECT_EQ(study.files.size(), 2u);
    }
}

// Catalogued PAT-A; files without an ID are let in by the name rule, and
// must not open the study to another patient of that name.
TEST_F(ImportMergeTest, AMergeKeepsTheCataloguedPatientAndFillsOnlyWhatItLacks)
{
    const Person a{"DOE^JANE", "PAT-A", "19700101"};
    auto db = open();
    import(*db, folder("a", 1, 3, a));
    EXPECT_TRUE(import(*db, folder("no-id", 1, 3, {"doe^jane", "", "19700101"}, false, "1.2.3.2")).notices.isEmpty());
    StudyRecord study = open()->records().at(0);
    EXPECT_EQ(study.patient, "DOE JANE");
    EXPECT_EQ(study.patientID, "PAT-A");
    EXPECT_EQ(study.files.size(), 6u);

    const ImportMerge other = import(*db, folder("b", 1, 3, {"DOE^JANE", "PAT-B", "19700101"}, false, "1.2.3.3"));
    EXPECT_EQ(other.refused, std::set<QString>{"1.2.3"});
    study = open()->records().at(0);
    EXPECT_EQ(study.patientID, "PAT-A");
    EXPECT_EQ(study.files.size(), 6u);
    EXPECT_EQ(study.series->size(), 2u);

    // A correction made in the program stays in force.
    StudyHeaderOverrides corrected;
    corrected.patient = QStringLiteral("DOE^JANE^MARIE");
    db->editStudy(QStringLiteral("1.2.3"), corrected);
    EXPECT_TRUE(import(*db, folder("more", 4, 5, a)).notices.isEmpty());
    study = open()->records().at(0);
    EXPECT_EQ(study.patient, "DOE JANE MARIE");
    EXPECT_EQ(study.patientID, "PAT-A");
    EXPECT_EQ(study.files.size(), 8u);

    // A Patient ID the catalogue lacks is filled by the files, in one
    // import as in two: by the first that carry one, and the files of
    // another ID stay out.
    const Person noID{"ROE^RICHARD", "", "19650505"};
    import(*db, folder("r", 1, 2, noID, false, "1.2.4.1"));
    import(*db, folder("r-id", 1, 2, {"ROE^RICHARD", "PAT-R", "19650505"}, false, "1.2.4.2"));
    import(*db, folder("s", 1, 2, noID, false, "1.2.5.1"));
    folder("s-two/1", 1, 2, {"ROE^RICHARD", "PAT-R", "19650505"}, false, "1.2.5.2");
    folder("s-two/2", 1, 2, {"ROE^RICHARD", "PAT-S", "19650505"}, false, "1.2.5.3");
    EXPECT_EQ(import(*db, root() / "s-two").notices.size(), 2);
    const std::vector<StudyRecord> records = open()->records();
    std::map<QString, StudyRecord> byID;
    for (const StudyRecord& record : records) byID.emplace(record.id, record);
    EXPECT_EQ(byID.at("1.2.4").patientID, "PAT-R");
    EXPECT_EQ(byID.at("1.2.5").patientID, "PAT-R");
    EXPECT_EQ(byID.at("1.2.5").files.size(), 4u);
}

// Files of one name under one Study UID, the first in path order without a
// Patient ID, the others with X100 and Y200: within one import as in
// separate ones, the study takes X100 and Y200 stays out.
TEST_F(ImportMergeTest, OneImportGivesAStudyWithoutAPatientIDTheFirstAdmittedOne)
{
    const Person none{"DOE^JANE", "", "19700101"}, x{"DOE^JANE", "X100", "19700101"}, y{"DOE^JANE", "Y200", "19700101"};
    for (const bool separately : {false, true}) {
        SCOPED_TRACE(separately ? "the ID-less files catalogued first" : "all in one import");
        fs::remove_all(root());
        fs::create_directories(root());
        auto db = open();
        const fs::path first = separately ? folder("none", 1, 3, none, false, "1.2.3.1")
                                          : folder("study/1-none", 1, 3, none, false, "1.2.3.1");
        if (separately) {
            ASSERT_TRUE(import(*db, first).notices.isEmpty());
        }
        folder("study/2-x", 1, 3, x, false, "1.2.3.2");
        folder("study/3-y", 1, 3, y, false, "1.2.3.3");
        // X100's zeroed copy of the ID-less first instance: the first file keeps it.
        put(root() / "study" / "2-x" / "Z1", ctSlice(1, x, true, "1.2.3.1"));
        const ImportMerge merge = import(*db, root() / "study");
        QStringList expected;
        for (int k = 1; k <= 3; ++k)
            expected << QStringLiteral("3-y/IM%1 \u00B7 Not imported: this study is catalogued for another patient "
                                       "(DOE JANE, X100); this file has the Patient ID Y200.")
                            .arg(k);
        expected << (separately ? QStringLiteral("2-x/Z1 \u00B7 Kept the catalogued instance: this file has the same UID "
                                                 "and different pixels.")
                                : QStringLiteral("2-x/Z1 \u00B7 Not imported: this file has the same UID as \u201C1-none/IM1"
                                                 "\u201D and different pixels."));
        expected.sort();
        QStringList notices = merge.notices;
        notices.sort();
        EXPECT_EQ(notices, expected);
        const StudyRecord study = open()->records().at(0);
        EXPECT_EQ(study.patientID, "X100");
        EXPECT_EQ(patientIDs(study), (std::set<std::string>{"", "X100"}));
        EXPECT_EQ(study.files.size(), 6u);
        EXPECT_EQ(indexedFiles(study).at("1.2.3.1.1"), q(first / "IM1"));
        // The catalogued ID now refuses Y200 in a later import too.
        EXPECT_EQ(import(*db, root() / "study" / "3-y").refused, std::set<QString>{"1.2.3"});
    }
}

// A re-index takes the patient from no file that happens to sort first.
TEST_F(ImportMergeTest, AReindexKeepsTheCataloguedPatient)
{
    const Person a{"DOE^JANE", "PAT-A", "19700101"};
    auto db = open();
    import(*db, folder("b-named", 1, 3, a));
    import(*db, folder("a-no-id", 1, 3, {"doe^jane", "", "19700101"}, false, "1.2.3.2"));
    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(db->error());
    const StudyRecord study = open()->records().at(0);
    EXPECT_EQ(study.patient, "DOE JANE");
    EXPECT_EQ(study.patientID, "PAT-A");
    EXPECT_EQ(study.series->size(), 2u);
    EXPECT_EQ(import(*db, folder("c", 1, 3, {"DOE^JANE", "PAT-B", "19700101"}, false, "1.2.3.3")).refused,
              std::set<QString>{"1.2.3"});
}

// The record keeps the patient its files named: a Patient ID corrected in
// the program does not refuse the study's own files once they have moved.
TEST_F(ImportMergeTest, AfterAPatientIDCorrectionTheStudysOwnFilesBelongOnceTheyHaveMoved)
{
    const Person a{"DOE^JANE", "PAT-A", "19700101"};
    auto db = open();
    const fs::path first = folder("first", 1, 3, a);
    import(*db, first);
    StudyHeaderOverrides corrected;
    corrected.patientID = QStringLiteral("PAT-A2");
    db->editStudy(QStringLiteral("1.2.3"), corrected);
    const fs::path moved = root() / "moved";
    fs::rename(first, moved);

    const ImportMerge merge = import(*db, moved);
    EXPECT_TRUE(merge.refused.empty());
    EXPECT_EQ(merge.repointed, 3);
    const StudyRecord study = open()->records().at(0);
    EXPECT_EQ(study.patientID, "PAT-A2");
    const fs::path out = root() / "out";
    fs::create_directories(out);
    // The export writes the moved files' pixels under the corrected ID.
    const QString exported = DatabaseFiles::exportStudies({study}, q(out), {});
    for (int k = 1; k <= 3; ++k) {
        const Dataset image =
            DICOMReader(readFile((exported + QStringLiteral("/Study 1/Image %1.dcm").arg(k)).toStdString())).readDataset();
        const Dataset original = DICOMReader(readFile(moved / ("IM" + std::to_string(k)))).readDataset();
        EXPECT_EQ(image.string(tags::sopInstanceUID), original.string(tags::sopInstanceUID));
        const auto pixels = [](const Dataset& ds) {
            const ByteSpan span = ds.value(tags::pixelData).value_or(ByteSpan());
            return std::vector<std::uint8_t>(span.begin(), span.end());
        };
        EXPECT_EQ(pixels(image), pixels(original));
        EXPECT_EQ(image.string(tags::patientID), "PAT-A2");
    }
}

// In copy mode, the copies of refused files go with the refusal; a copy the
// import found in place (another window's, say) stays.
TEST_F(ImportMergeTest, RefusedFilesLeaveNoCopiesAndTheirNoticesNameTheArchiveMember)
{
    const Person a{"DOE^JANE", "PAT-A", "19700101"};
    const Person b{"ROE^RICHARD", "PAT-B", "19650505"};
    auto db = open();
    import(*db, folder("a", 1, 3, a), true);
    const std::set<QString> catalogued = managedFiles();
    ASSERT_EQ(catalogued.size(), 3u);
    std::vector<ZipEntry> members;
    for (int k = 1; k <= 3; ++k) members.push_back({"DICOM/IM" + std::to_string(k), text(ctSlice(k, b, false, "1.2.3.9"))});
    writeZip((root() / "other.zip").string(), members);
    const Bytes inPlace = ctSlice(3, b, false, "1.2.3.9");
    const QString found = managedCopy(root() / "db", "1.2.3", inPlace);
    put(found.toStdString(), inPlace);

    const ImportMerge merge = import(*db, root() / "other.zip", true);
    EXPECT_EQ(merge.refused, std::set<QString>{"1.2.3"});
    QStringList notices = merge.notices;
    notices.sort();
    const QString notice = QStringLiteral(" \u00B7 Not imported: this study is catalogued for another patient (DOE JANE, "
                                          "PAT-A); this file has the Patient ID PAT-B.");
    EXPECT_EQ(notices, (QStringList{"other.zip/DICOM/IM1" + notice, "other.zip/DICOM/IM2" + notice,
                                    "other.zip/DICOM/IM3" + notice}));
    std::set<QString> left = catalogued;
    left.insert(found);
    EXPECT_EQ(managedFiles(), left);

    // A copy kept out of the index is named by its member too.
    writeZip((root() / "zeroed.zip").string(), {{"IM2", text(ctSlice(2, a, true))}});
    EXPECT_EQ(import(*db, root() / "zeroed.zip", true).notices,
              QStringList{"zeroed.zip/IM2 \u00B7 Kept the catalogued instance: this file has the same UID and different pixels."});
}

}  // namespace
}  // namespace cardenor::test
