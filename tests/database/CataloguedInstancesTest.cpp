// Which files stand for a study's instances once an import kept blank copies
// out of its series index: the re-index and the classification pass, Remove
// Series, an import of the same instances under another series, and the
// exports and the opening that follow, judged pixel for pixel.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseFolderChange.h"
#include "database/DatabaseImport.h"
#include "database/DatabaseTesting.h"
#include "database/ImportMerge.h"
#include "database/ImportTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyExport.h"
#include "database/StudyImport.h"
#include "dicom/DICOMReader.h"
#include "support/QtPrinting.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

constexpr int slices = 20;
const QString study = QStringLiteral("1.2.3");
const std::string firstSeries = "1.2.3.1";

// CT slice k of study 1.2.3 with SOP Instance UID <sopRoot>.<k>, of series
// `series`; a blank copy has the second half of its pixels zeroed. Image
// Comments `comment`, when given, make other bytes of the same image.
ImageFile ctImage(int k, bool blank, const std::string& series, const std::string& sopRoot,
                  const std::string& comment = {})
{
    const int v = 10 * k;
    ImageFile file = slice("CT", sopRoot + "." + std::to_string(k), k,
                           {v, v + 1, blank ? 0 : v + 2, blank ? 0 : v + 3}, 2, 2, series);
    file.text(tag32(tags::patientName), "DOE^JANE").text(tag32(tags::patientID), "PAT-A");
    if (!comment.empty()) file.text(0x00204000, comment);
    return file;
}

Bytes ctSlice(int k, bool blank, const std::string& series, const std::string& sopRoot, const std::string& comment = {})
{
    return ctImage(k, blank, series, sopRoot, comment).bytes();
}

// Slice k of the first series, its pixels RLE-compressed into a fragment
// that does not decode: a read of the header takes it, a decode does not.
Bytes undecodableSlice(int k)
{
    DicomBuilder builder = ctImage(k, false, firstSeries, firstSeries).erase(tag32(tags::pixelData)).builder();
    builder.encapsulated({Bytes{1, 0, 0, 0}});
    return builder.file({.transferSyntaxUID = std::string("1.2.840.10008.1.2.5")});
}

// Slice k of PET series 1.2.3.4 of study 1.2.3 for Dup^Case2 (one FDG
// administration, Bq/ml at 0.5 a sample), with `changes` made to its
// attributes (to those of the administration where `administered`).
struct Change {
    Tag tag;
    std::string value;
    bool administered = false;
};
Bytes petSlice(int k, const std::vector<Change>& changes = {})
{
    ImageFile item;
    item.text(tag32(tags::radionuclideTotalDose), "370000000")
        .text(tag32(tags::radiopharmaceuticalStartDateTime), "20240115083000")
        .text(tag32(tags::radionuclideHalfLife), "6586.2");
    ImageFile file = slice("PT", "1.2.3.4." + std::to_string(k), 3.0 * k, {100, 200, 300, 400 + k}, 2, 2, "1.2.3.4");
    file.text(tag32(tags::units), "BQML")
        .text(tag32(tags::decayCorrection), "START")
        .text(tag32(tags::acquisitionDate), "20240115")
        .text(tag32(tags::acquisitionTime), "093000")
        .text(tag32(tags::patientWeight), "70")
        .text(tag32(tags::patientSize), "1.7")
        .text(tag32(tags::rescaleSlope), "0.5")
        .text(tag32(tags::rescaleIntercept), "0")
        .text(tag32(tags::patientName), "Dup^Case2")
        .text(tag32(tags::patientID), "PAT-B")
        .text(tag32(tags::patientBirthDate), "19400101");
    for (const Change& change : changes) (change.administered ? item : file).text(tag32(change.tag), change.value);
    return file.items(tag32(tags::radiopharmaceuticalInformationSequence), {item}).bytes();
}

// An instance by Series and SOP Instance UID.
using Instance = std::pair<std::string, std::string>;
// Instance → its pixel data.
using Pixels = std::map<Instance, Bytes>;

Pixels pixelsOfFiles(const std::vector<fs::path>& files)
{
    Pixels pixels;
    for (const fs::path& file : files) {
        const Dataset image = DICOMReader(readFile(file)).readDataset();
        const auto data = image.value(tags::pixelData);
        const Instance instance{image.string(tags::seriesInstanceUID), image.string(tags::sopInstanceUID)};
        EXPECT_TRUE(pixels.emplace(instance, Bytes(data->begin(), data->end())).second)
            << "written twice: " << instance.second;
    }
    return pixels;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

class CataloguedInstancesTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path database() const { return root() / "db"; }
    std::unique_ptr<StudyDatabase> open() { return std::make_unique<StudyDatabase>(q(database() / "Studies.json")); }

    // Slices 1 … 20 as "IM<k>" in a folder.
    fs::path folder(const std::string& name, bool blank = false, const std::string& series = firstSeries,
                    const std::string& sopRoot = "")
    {
        const fs::path path = root() / name;
        for (int k = 1; k <= slices; ++k)
            put(path / ("IM" + std::to_string(k)), ctSlice(k, blank, series, sopRoot.empty() ? series : sopRoot));
        return path;
    }

    // The import of a folder as the launcher runs it.
    ImportMerge import(StudyDatabase& db, const fs::path& source, bool copy = false)
    {
        StudyImport read = DatabaseFiles::importDICOM(q(source), importSettings(database(), copy));
        read.verdicts = judgeRepointedInstances(read.catalog, db.records(), read.origins.repeated);
        std::optional<ImportMerge> merged;
        EXPECT_TRUE(db.upsertImport(read, [&](const ImportMerge& merge) { merged = merge; }));
        return merged.value_or(ImportMerge());
    }

    // The study exported whole, by instance.
    Pixels exported(const StudyRecord& record, const DatabaseFiles::ExportOptions& options = {})
    {
        const fs::path out = root() / "out";
        fs::create_directories(out);
        const QString result = DatabaseFiles::exportStudies({record}, q(out), options);
        const Pixels pixels = pixelsOfFiles(filesIn(result.toStdString()));
        fs::remove_all(result.toStdString());
        return pixels;
    }

    QTemporaryDir dir;
};

// Instances the index names, by SOP Instance UID: the files they name.
std::map<QString, QString> indexedFiles(const StudyRecord& record)
{
    std::map<QString, QString> files;
    for (const auto& [uid, series] : record.series.value_or(SeriesMap()))
        for (const auto& [key, instance] : series.images) files[key] = instance.file;
    return files;
}

void runPass(StudyDatabase& db, bool classification)
{
    bool done = false;
    if (classification) {
        // A catalogue of older rules: the start-up pass reads every study again.
        std::vector<StudyRecord> records = db.records();
        for (StudyRecord& record : records) record.classificationVersion = 1;
        ASSERT_TRUE(db.save(std::move(records)));
        db.classifyStudies([&] { done = true; });
    } else {
        DatabaseFiles::reindex(db, [&] { done = true; });
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(db.error()) << db.error()->toStdString();
}

// 20 instances, then blank copies of them, kept out ("Kept the catalogued
// instance …" × 20) and not listed, in a folder that sorts after the
// originals (linked) or under their digests (copied): reading the files
// again keeps the instances on the originals.
TEST_F(CataloguedInstancesTest, ReindexAndClassificationKeepTheInstancesOnTheFilesTheIndexNames)
{
    for (const bool copy : {false, true})
        for (const bool classification : {false, true}) {
            SCOPED_TRACE(std::string(copy ? "copied" : "linked") + (classification ? ", classification" : ", re-index"));
            fs::remove_all(root());
            fs::create_directories(root());
            auto db = open();
            const fs::path originals = folder("a-originals");
            ASSERT_TRUE(import(*db, originals, copy).notices.isEmpty());
            const std::map<QString, QString> named = indexedFiles(db->records().at(0));
            const ImportMerge kept = import(*db, folder("z-blank", true), copy);
            ASSERT_EQ(kept.kept, slices);
            ASSERT_EQ(db->records().at(0).files.size(), std::size_t(slices));

            runPass(*db, classification);

            const StudyRecord record = open()->records().at(0);
            EXPECT_EQ(indexedFiles(record), named);
            EXPECT_EQ(record.files.size(), std::size_t(slices));
            const Pixels written = exported(record);
            EXPECT_EQ(written.size(), std::size_t(slices));
            EXPECT_EQ(written, pixelsOfFiles(filesIn(originals)));
        }
}

// Originals, then copies with the same pixels (the instances move to them),
// then copies damaged: a pass moves each such instance back to the
// original, which decodes, and leaves the others where the index names
// them; a copy an older catalogue listed with other values is passed over.
TEST_F(CataloguedInstancesTest, APassMovesAnInstanceOnlyOffAFileThatNoLongerDecodes)
{
    auto db = open();
    const fs::path originals = folder("a-originals");
    import(*db, originals);
    // Sorting first, so that a read in path order alone would move them back.
    const fs::path copies = folder("0-copies");
    ASSERT_EQ(import(*db, copies).repointed, slices);
    // One the read passes over, two whose headers it still takes.
    put(copies / "IM7", Bytes{'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M'});
    put(copies / "IM8", undecodableSlice(8));
    put(copies / "IM9", undecodableSlice(9));
    const fs::path stale = root() / "00-stale" / "IM9";
    put(stale, ctImage(9, false, firstSeries, firstSeries).text(tag32(tags::rescaleSlope), "2").bytes());
    std::vector<StudyRecord> listed = db->records();
    listed.at(0).files.insert(q(stale));
    ASSERT_TRUE(db->save(std::move(listed)));

    runPass(*db, true);

    std::map<QString, QString> expected;
    for (int k = 1; k <= slices; ++k)
        expected[QStringLiteral("1.2.3.1.%1").arg(k)] =
            q((k >= 7 && k <= 9 ? originals : copies) / ("IM" + std::to_string(k)));
    const StudyRecord record = open()->records().at(0);
    EXPECT_EQ(indexedFiles(record), expected);
    EXPECT_EQ(exported(record), pixelsOfFiles(filesIn(originals)));
}

// One import of two folders with the same 20 instances: the first in path
// order holds each instance; a later file with other pixels is refused with
// a notice naming the file it differs from, and its managed copy goes; one
// with the same pixels (other bytes) stays a copy. However the files come.
TEST_F(CataloguedInstancesTest, OneImportKeepsTheFirstFileOfAnInstanceAsTwoImportsDo)
{
    enum class Source { folder, zip, dicomdir };
    struct Case {
        const char* name;
        bool samePixels;
        bool blankFirst;
    };
    const Case cases[] = {
        {"same pixels", true, false},
        {"the blank last", false, false},
        {"the blank first", false, true},
    };
    struct Way {
        const char* name;
        Source source;
        bool copy;
    };
    const Way ways[] = {
        {"folder, linked", Source::folder, false},   {"folder, copied", Source::folder, true},
        {"ZIP archive", Source::zip, false},          {"DICOMDIR medium, linked", Source::dicomdir, false},
        {"DICOMDIR medium, copied", Source::dicomdir, true},
    };
    for (const Way& way : ways)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            fs::remove_all(root());
            fs::create_directories(root());
            auto db = open();
            const std::string first = c.blankFirst ? "a_blank" : "a_good";
            const std::string later = c.samePixels ? "b_copy" : c.blankFirst ? "b_good" : "b_blank";
            std::vector<ZipEntry> members;
            for (int k = 1; k <= slices; ++k) {
                const std::string name = "IM" + std::to_string(k);
                members.push_back({first + "/" + name, text(ctSlice(k, c.blankFirst, firstSeries, firstSeries))});
                members.push_back({later + "/" + name, text(ctSlice(k, !c.samePixels && !c.blankFirst, firstSeries,
                                                                   firstSeries, c.samePixels ? "copy" : ""))});
            }
            const fs::path mixed = root() / "mixed";
            fs::path picked = mixed;
            if (way.source == Source::zip) {
                picked = root() / "mixed.zip";
                writeZip(picked.string(), members);
            } else {
                for (const ZipEntry& member : members)
                    put(mixed / member.name, Bytes(member.contents.begin(), member.contents.end()));
                if (way.source == Source::dicomdir) {
                    picked /= "DICOMDIR";
                    put(picked, {});
                }
            }
            // The originals of the holding files, as written.
            const fs::path originals = root() / "originals";
            for (const ZipEntry& member : members)
                if (member.name.starts_with(first))
                    put(originals / member.name, Bytes(member.contents.begin(), member.contents.end()));

            const ImportMerge merge = import(*db, picked, way.copy);

            QStringList expected;
            if (!c.samePixels)
                for (int k = 1; k <= slices; ++k) {
                    const std::string name = "IM" + std::to_string(k);
                    const std::string within = way.source == Source::zip ? "mixed.zip/" : "";
                    const QString shown = QString::fromStdString(within + later + "/" + name);
                    const QString holder = QString::fromStdString(within + first + "/" + name);
                    expected << shown + QStringLiteral(" \u00B7 Not imported: this file has the same UID as \u201C") +
                                    holder + QStringLiteral("\u201D and different pixels.");
                }
            expected.sort();
            QStringList notices = merge.notices;
            notices.sort();
            EXPECT_EQ(notices, expected);
            EXPECT_EQ(merge.refusedFiles.size(), std::size_t(c.samePixels ? 0 : slices));

            const StudyRecord record = open()->records().at(0);
            EXPECT_EQ(record.files.size(), std::size_t(c.samePixels ? 2 * slices : slices));
            // What the archive's members or the copy mode put in the database is catalogued.
            std::vector<fs::path> managed;
            if (fs::exists(database() / "DICOM")) managed = filesIn(database() / "DICOM");
            for (const fs::path& file : managed) EXPECT_TRUE(record.files.contains(q(file))) << file;
            if (way.copy || way.source == Source::zip) EXPECT_EQ(managed.size(), record.files.size());
            EXPECT_EQ(exported(record), pixelsOfFiles(filesIn(originals)));
        }
}

// Originals, then a copy of them (the instances move to it), the copy
// deleted: a re-index moves the instances back onto the originals, and an
// export writes them whole. An instance no catalogued file holds any more
// keeps the study's old index and says so.
TEST_F(CataloguedInstancesTest, AReindexMovesInstancesOffDeletedFilesOntoOtherCataloguedCopies)
{
    auto db = open();
    const fs::path originals = folder("orig");
    ASSERT_TRUE(import(*db, originals).notices.isEmpty());
    const std::map<QString, QString> onOriginals = indexedFiles(db->records().at(0));
    const fs::path copies = folder("copy");
    ASSERT_EQ(import(*db, copies).repointed, slices);
    fs::remove_all(copies);

    runPass(*db, false);

    StudyRecord record = open()->records().at(0);
    EXPECT_EQ(indexedFiles(record), onOriginals);
    EXPECT_EQ(record.files.size(), std::size_t(2 * slices));
    EXPECT_EQ(exported(record), pixelsOfFiles(filesIn(originals)));

    // The copy back (the instances move to it again), then gone, and one original too.
    folder("copy");
    ASSERT_EQ(import(*db, copies).repointed, slices);
    const std::map<QString, QString> onCopies = indexedFiles(db->records().at(0));
    fs::remove_all(copies);
    fs::remove(originals / "IM7");
    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(db->error());
    EXPECT_EQ(*db->error(), "Some source images are unavailable. The existing index was kept for the affected study (DOE JANE).");
    EXPECT_EQ(indexedFiles(open()->records().at(0)), onCopies);
}

// Originals, then copies with other pixels, kept out: the copies are not
// listed in the study, nor kept in the database folder; with one original
// gone, neither pass moves its instance onto its copy, the re-index keeps
// the old index and says so, and the study exports as first imported.
TEST_F(CataloguedInstancesTest, ACopyKeptOutForOtherPixelsLeavesTheStudyAndNoPassTakesItForTheInstance)
{
    for (const bool copy : {false, true})
        for (const bool classification : {false, true}) {
            SCOPED_TRACE(std::string(copy ? "copied" : "linked") + (classification ? ", classification" : ", re-index"));
            fs::remove_all(root());
            fs::create_directories(root());
            auto db = open();
            const fs::path originals = folder("a");
            ASSERT_TRUE(import(*db, originals, copy).notices.isEmpty());
            const StudyRecord catalogued = db->records().at(0);
            const ImportMerge kept = import(*db, folder("b", true), copy);
            EXPECT_EQ(kept.kept, slices);
            EXPECT_EQ(kept.refusedFiles.size(), std::size_t(slices));
            EXPECT_EQ(open()->records().at(0), catalogued);
            if (copy) EXPECT_EQ(filesIn(database() / "DICOM").size(), std::size_t(slices));

            const QString named = indexedFiles(catalogued).at(QStringLiteral("1.2.3.1.1"));
            const Bytes original = readFile(named.toStdString());
            fs::remove(named.toStdString());
            bool done = false;
            if (classification) {
                std::vector<StudyRecord> records = db->records();
                records.at(0).classificationVersion = 1;
                ASSERT_TRUE(db->save(std::move(records)));
                db->classifyStudies([&] { done = true; });
            } else {
                DatabaseFiles::reindex(*db, [&] { done = true; });
            }
            ASSERT_TRUE(waitUntil([&] { return done; }));
            if (!classification) {
                ASSERT_TRUE(db->error());
                EXPECT_EQ(*db->error(),
                          "Some source images are unavailable. The existing index was kept for the affected study (DOE JANE).");
            }
            const StudyRecord record = open()->records().at(0);
            EXPECT_EQ(indexedFiles(record), indexedFiles(catalogued));
            put(named.toStdString(), original);
            EXPECT_EQ(exported(record), pixelsOfFiles(filesIn(originals)));
        }
}

// Copies of three PET instances with the same stored samples, each with
// one thing changed: where the values or their places differ they are
// other pixels; where the patient or what the SUV is computed from
// differs, the instance stays on its file and the notice says what
// differs; the same values written otherwise make a quiet copy. In two
// imports, in one into a new study, and in one into a catalogued study.
TEST_F(CataloguedInstancesTest, ACopyWithOtherValuesPlacesPatientOrSUVInputsIsNeverTakenQuietly)
{
    enum class Verdict { quiet, otherPixels, otherHeader };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        Verdict verdict;
        QString difference;
    };
    const Case cases[] = {
        {"slope", {{tags::rescaleSlope, "2"}}, Verdict::otherPixels, {}},
        {"intercept", {{tags::rescaleIntercept, "-1024"}}, Verdict::otherPixels, {}},
        {"units", {{tags::units, "CNTS"}}, Verdict::otherPixels, {}},
        {"position", {{tags::imagePositionPatient, "0\\0\\107"}}, Verdict::otherPixels, {}},
        {"orientation", {{tags::imageOrientationPatient, "1\\0\\0\\0\\0\\-1"}}, Verdict::otherPixels, {}},
        {"spacing", {{tags::pixelSpacing, "2\\2"}}, Verdict::otherPixels, {}},
        {"the same values written otherwise",
         {{tags::rescaleSlope, "0.50"}, {tags::imageOrientationPatient, "1.0\\0\\-0\\0\\1\\0"},
          {tags::patientWeight, "70.0"}, {tags::radionuclideTotalDose, "3.7e8", true}},
         Verdict::quiet,
         {}},
        {"dose",
         {{tags::radionuclideTotalDose, "185000000", true}},
         Verdict::otherHeader,
         "another Radionuclide Total Dose (\u201C185000000\u201D, not \u201C370000000\u201D)"},
        {"injection time",
         {{tags::radiopharmaceuticalStartDateTime, "20240115084500", true}},
         Verdict::otherHeader,
         "another Radiopharmaceutical Start DateTime (\u201C20240115084500\u201D, not \u201C20240115083000\u201D)"},
        {"weight and height",
         {{tags::patientWeight, "80"}, {tags::patientSize, "1.8"}},
         Verdict::otherHeader,
         "another Patient's Weight (\u201C80\u201D, not \u201C70\u201D) and Patient's Size (\u201C1.8\u201D, not "
         "\u201C1.7\u201D)"},
        {"name",
         {{tags::patientName, "Dup^Corrected2"}},
         Verdict::otherHeader,
         "another Patient's Name (\u201CDup Corrected2\u201D, not \u201CDup Case2\u201D)"},
        {"no ID", {{tags::patientID, ""}}, Verdict::otherHeader, "another Patient ID (none, not \u201CPAT-B\u201D)"},
        {"birth date",
         {{tags::patientBirthDate, "19400102"}},
         Verdict::otherHeader,
         "another Patient's Birth Date (\u201C19400102\u201D, not \u201C19400101\u201D)"},
    };
    enum class Road { twoImports, oneImport, oneImportIntoACataloguedStudy };
    for (const Road road : {Road::twoImports, Road::oneImport, Road::oneImportIntoACataloguedStudy})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road == Road::twoImports  ? "two imports, "
                                     : road == Road::oneImport ? "one import, "
                                                               : "one import into a catalogued study, ") +
                         c.name);
            fs::remove_all(root());
            fs::create_directories(root());
            auto db = open();
            const fs::path both = root() / "both";
            std::map<QString, QString> first, later;  // instance → file
            for (int k = 1; k <= 3; ++k) {
                const QString key = QStringLiteral("1.2.3.4.%1").arg(k);
                const fs::path a = both / "a" / ("IM" + std::to_string(k)), b = both / "b" / ("IM" + std::to_string(k));
                put(a, petSlice(k));
                put(b, petSlice(k, c.changes));
                first[key] = q(a);
                later[key] = q(b);
            }
            if (road == Road::oneImportIntoACataloguedStudy) {
                ImageFile ct = slice("CT", "1.2.3.9.1", 3, {1, 2, 3, 4}, 2, 2, "1.2.3.9");
                ct.text(tag32(tags::patientName), "Dup^Case2")
                    .text(tag32(tags::patientID), "PAT-B")
                    .text(tag32(tags::patientBirthDate), "19400101");
                put(root() / "ct" / "IM1", ct.bytes());
                ASSERT_TRUE(import(*db, root() / "ct").notices.isEmpty());
            }
            const bool oneImport = road != Road::twoImports;
            if (!oneImport) ASSERT_TRUE(import(*db, both / "a").notices.isEmpty());
            const StudyRecord catalogued = oneImport ? StudyRecord() : db->records().at(0);

            const ImportMerge merge = import(*db, oneImport ? both : both / "b");

            // By the file each notice names: its text.
            std::map<QString, QString> notices;
            for (const QString& notice : merge.notices) {
                const qsizetype dot = notice.indexOf(QStringLiteral(" \u00B7 "));
                if (dot < 0) notices[{}] = notice;
                else notices[QFileInfo(notice.left(dot)).fileName()] = notice.mid(dot + 3);
            }
            std::map<QString, QString> expected;
            if (c.verdict == Verdict::quiet && !oneImport)
                expected[{}] = "3 catalogued instances now point at the imported files instead of files in \u201C" +
                               q(both / "a") + "\u201D.";
            for (int k = 1; c.verdict != Verdict::quiet && k <= 3; ++k) {
                // Named by its path below the picked folder.
                const QString holder = QStringLiteral("a/IM%1").arg(k);
                const QString text =
                    c.verdict == Verdict::otherPixels
                        ? oneImport ? "Not imported: this file has the same UID as \u201C" + holder +
                                          "\u201D and different pixels."
                                    : QStringLiteral("Kept the catalogued instance: this file has the same UID and "
                                                     "different pixels.")
                    : oneImport ? "Not imported: this file has the same UID and pixels as \u201C" + holder +
                                      "\u201D but " + c.difference + u'.'
                                : "Kept the catalogued instance: this file has the same UID and pixels but " +
                                      c.difference + u'.';
                expected[QStringLiteral("IM%1").arg(k)] = text;
            }
            EXPECT_EQ(notices, expected);
            EXPECT_EQ(merge.refusedFiles.size(), c.verdict == Verdict::quiet ? 0u : 3u);

            const StudyRecord record = open()->records().at(0);
            const std::map<QString, QString> indexed = indexedFiles(record);
            if (!oneImport && c.verdict != Verdict::quiet) EXPECT_EQ(record, catalogued);
            for (const auto& [key, file] : first) {
                SCOPED_TRACE(key.toStdString());
                EXPECT_EQ(indexed.at(key), c.verdict == Verdict::quiet && !oneImport ? later.at(key) : file);
                EXPECT_TRUE(record.files.contains(file));
                EXPECT_EQ(record.files.contains(later.at(key)), c.verdict == Verdict::quiet);
            }
        }
}

// A kept blank copy of series 1, and series 2 beside it: Remove Series of
// series 1 takes the copies too, and an export writes series 2 alone.
TEST_F(CataloguedInstancesTest, RemoveSeriesTakesEveryFileOfItsInstancesAndExportsWriteWhatTheLauncherShows)
{
    auto db = open();
    const fs::path originals = folder("a-originals");
    import(*db, originals);
    ASSERT_EQ(import(*db, folder("z-blank", true)).kept, slices);
    const fs::path second = folder("second", false, "1.2.3.2");
    ASSERT_TRUE(import(*db, second).notices.isEmpty());
    const StudyRecord before = db->records().at(0);

    db->removeSeries(QString::fromStdString(firstSeries), study);
    ASSERT_FALSE(db->error());
    const StudyRecord after = open()->records().at(0);
    ASSERT_EQ(after.series->size(), 1u);
    std::set<QString> left;
    for (const fs::path& file : filesIn(second)) left.insert(q(file));
    EXPECT_EQ(std::set<QString>(after.files.begin(), after.files.end()), left);
    const Pixels shown = pixelsOfFiles(filesIn(second));
    EXPECT_EQ(exported(after), shown);

    // A catalogue from before this rule: the index without series 1, its
    // files (originals and blank copies) still in the study.
    StudyRecord stale = before;
    stale.series->erase(stale.series->find(QString::fromStdString(firstSeries)));
    EXPECT_EQ(exported(stale), shown);
    EXPECT_EQ(exported(stale, {.anonymize = true, .chosenFields = {tags::patientName}}), shown);
    const StudyImport opened = stale.readImport();
    ASSERT_EQ(opened.volumes.size(), 1u);
    EXPECT_EQ(opened.volumes[0]->size().z, slices);
}

// Blank copies of the 20 instances under a new Series Instance UID, in a
// folder that sorts first: refused, each named; a catalogue that already
// holds both series exports and shows both; in one import, the first in
// path order stays.
TEST_F(CataloguedInstancesTest, AnImportRefusesInstancesTheStudyHoldsUnderAnotherSeries)
{
    const QString refusal = QStringLiteral(
        " \u00B7 Not imported: a DICOM instance with this SOP Instance UID belongs to another series of the study.");
    auto db = open();
    const fs::path originals = folder("b-originals");
    import(*db, originals);
    const StudyRecord catalogued = db->records().at(0);
    const fs::path blank = folder("a-blank", true, "1.2.3.9", firstSeries);
    QStringList expected;
    for (int k = 1; k <= slices; ++k) expected << QStringLiteral("IM%1").arg(k) + refusal;
    const ImportMerge merge = import(*db, blank);
    expected.sort();
    QStringList notices = merge.notices;
    notices.sort();
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(open()->records().at(0), catalogued);
    EXPECT_EQ(exported(catalogued), pixelsOfFiles(filesIn(originals)));

    // A catalogue from before this rule holding both series: an export
    // writes all 40 instances, each as its file has it, and opening shows both.
    StudyRecord stale = catalogued;
    for (const fs::path& file : filesIn(blank)) stale.addInstance(DICOMReader(readFile(file)).readDataset(), q(file));
    ASSERT_EQ(stale.series->size(), 2u);
    Pixels both = pixelsOfFiles(filesIn(originals));
    both.merge(pixelsOfFiles(filesIn(blank)));
    EXPECT_EQ(exported(stale), both);
    EXPECT_EQ(stale.readImport().volumes.size(), 2u);
    // Such a catalogue takes the files of either series again, the one
    // whose UID sorts last too.
    ASSERT_TRUE(db->save({stale}));
    EXPECT_TRUE(import(*db, blank).notices.isEmpty());
    EXPECT_TRUE(import(*db, originals).notices.isEmpty());
    const StudyRecord again = open()->records().at(0);
    EXPECT_EQ(again.series->size(), 2u);
    EXPECT_EQ(exported(again), both);

    // Both in one import into an empty catalogue: the first in path order stays.
    fs::remove_all(database());
    auto empty = open();
    const fs::path together = root() / "together";
    fs::create_directories(together);
    fs::copy(blank, together / "a", fs::copy_options::recursive);
    fs::copy(originals, together / "b", fs::copy_options::recursive);
    EXPECT_EQ(import(*empty, together).notices.size(), slices);
    const StudyRecord first = open()->records().at(0);
    ASSERT_EQ(first.series->size(), 1u);
    EXPECT_EQ(first.series->begin()->first, QStringLiteral("1.2.3.9"));
    EXPECT_EQ(first.files.size(), std::size_t(slices));

    // Copied into the database, the refused files leave no managed copy behind.
    fs::remove_all(database());
    auto copied = open();
    const StudyImport originalsRead = DatabaseFiles::importDICOM(q(originals), importSettings(database(), true));
    ASSERT_TRUE(copied->upsertImport(originalsRead, {}));
    std::vector<fs::path> kept = filesIn(database() / "DICOM");
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), std::size_t(slices));
    std::optional<ImportMerge> refused;
    const StudyImport blankRead = DatabaseFiles::importDICOM(q(blank), importSettings(database(), true));
    ASSERT_TRUE(copied->upsertImport(blankRead, [&](const ImportMerge& merge) { refused = merge; }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->notices.size(), slices);
    std::vector<fs::path> left = filesIn(database() / "DICOM");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
}

}  // namespace
}  // namespace cardenor::test
