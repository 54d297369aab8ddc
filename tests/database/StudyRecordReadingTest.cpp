// A catalogued study shown from its series index, and read back from its files.
#include <QTemporaryDir>

#include <filesystem>

#include "DatabaseTesting.h"
#include "browser/BrowserStudy.h"
#include "database/StudyImport.h"
#include "support/StackTesting.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

// Covers the record-to-browser conversion at its two ends: a record with no title and no series
// added, then one whose index holds two series.
TEST(StudyRecordReading, BrowserStudyFromTheSeriesIndex)
{
    // With the title cleared, the study shows the fallback "Acquisition", and both lists come out
    // empty.
    StudyRecord bare = record("1.2.3");
    bare.title.clear();
    const BrowserStudy empty = bare.browserStudy();
    EXPECT_EQ(empty.id, u"1.2.3");
    EXPECT_EQ(empty.title, u"Acquisition");
    EXPECT_TRUE(empty.expanded);
    EXPECT_TRUE(empty.references.empty());
    EXPECT_TRUE(empty.acquisitions.empty());

    StudyRecord indexed = record("1.2.3");
    indexed.series.emplace();
    // The UIDs go in as 1.2.9 then 1.2.10, yet the references come out in text order: "1.2.10"
    // sorts before "1.2.9" because '1' precedes '9'.
    for (const char* uid : {"1.2.9", "1.2.10"}) {
        SeriesIndex s = series(uid, {}, "NM");
        // Both series get the same info, so they fall into one acquisition with two references.
        // Its id joins the three values with slashes and lower-cases the label:
        // 20240115/600/early.
        s.info = {"20240115", 600, "Early"};
        (*indexed.series)[uid] = s;
    }
    const BrowserStudy study = indexed.browserStudy();
    EXPECT_EQ(study.title, u"PET/CT");
    ASSERT_EQ(study.references.size(), 2u);
    EXPECT_EQ(study.references[0].id, u"1.2.10");
    EXPECT_EQ(study.references[0].name, u"Series of 1.2.10");
    EXPECT_EQ(study.references[0].study, u"1.2.3");
    EXPECT_EQ(study.references[0].modality, u"NM");
    EXPECT_TRUE(study.references[0].number.isEmpty());
    EXPECT_TRUE(study.references[0].frames.empty());
    ASSERT_EQ(study.acquisitions.size(), 1u);
    EXPECT_EQ(study.acquisitions[0].id, u"20240115/600/early");
    EXPECT_EQ(study.acquisitions[0].references.size(), 2u);
}

TEST(StudyRecordReading, ReadImportWithOverridesOrAsAMergedStudy)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("A"), b = dir.filePath("B"), other = dir.filePath("C");
    slice("CT", "1.2.3.1.1", 0, {0, 0, 0, 0}).write(a.toStdString());
    slice("CT", "1.2.3.1.2", 1, {0, 0, 0, 0}).write(b.toStdString());
    ImageFile foreign = slice("CT", "1.2.4.1.1", 0, {0, 0, 0, 0}, 2, 2, "1.2.4.1");
    // The study UID is set separately from the series UID passed above, and before write() so that
    // it reaches the file.
    foreign.text(tag32(tags::studyInstanceUID), "1.2.4");
    foreign.write(other.toStdString());

    StudyRecord study = record("1.2.3", {b, a, other});
    study.folder = dir.path();
    // The override must hold a value before its patient field can be assigned through the arrow.
    study.metadataOverride = StudyHeaderOverrides{};
    study.metadataOverride->patient = QStringLiteral("ROE^RICHARD");
    const StudyImport read = study.readImport();
    EXPECT_FALSE(read.launcherGroupID);
    EXPECT_TRUE(read.issues.isEmpty());
    ASSERT_EQ(read.volumes.size(), 1u);  // the file of another study is passed over
    EXPECT_EQ(read.volumes[0]->size().z, 2);
    // The override replaces the patient read from the files, and its caret is shown as a space.
    EXPECT_EQ(read.volumes[0]->clinicalFrames()[0].patient, u"ROE RICHARD");
    EXPECT_EQ(read.catalog.size(), 1u);

    // A merged study: its sources by id, the first of each id winning.
    StudyRecord first = record("1.2.3", {a, b});
    StudyRecord repeated = record("1.2.3", {a});
    StudyRecord second = record("1.2.4", {other});
    // Here the 1.2.4 file is read too, since a source record carries that id. Three sources with
    // two distinct ids give two volumes, both filed under MERGED.
    StudyRecord merged = record("MERGED", {a, b, other});
    merged.folder = dir.path();
    merged.sourceRecords = std::vector<StudyRecord>{first, repeated, second};
    const StudyImport group = merged.readImport();
    EXPECT_EQ(group.launcherGroupID, u"MERGED");
    EXPECT_TRUE(group.issues.isEmpty()) << group.issues.join('\n').toStdString();
    ASSERT_EQ(group.volumes.size(), 2u);
    for (const auto& volume : group.volumes) EXPECT_EQ(volume->study(), u"MERGED");
    EXPECT_EQ(group.catalog.size(), 2u);
}

TEST(StudyRecordReading, ReadImportTellsTheShareDoneAsFilesAreParsedAndVolumesBuilt)
{
    QTemporaryDir dir;
    QStringList files;
    for (int k = 0; k < 3; ++k) {
        files << dir.filePath(QStringLiteral("CT%1").arg(k));
        slice("CT", "1.2.3.1." + std::to_string(k + 1), k, {0, 0, 0, 0}).write(files.back().toStdString());
    }
    files << dir.filePath("PT");
    // A series UID of its own makes this slice a second volume beside the three CT slices.
    slice("PT", "1.2.3.2.1", 0, {0, 0, 0, 0}, 2, 2, "1.2.3.2").write(files.back().toStdString());
    StudyRecord study = record("1.2.3", std::set<QString>(files.begin(), files.end()));
    study.folder = dir.path();
    std::vector<double> shares;
    // The callback appends to a local vector without a lock, so calls must not overlap.
    const StudyImport read = study.readImport([&](double share) { shares.push_back(share); });
    ASSERT_EQ(read.volumes.size(), 2u);
    // Parsing first (a part of the bar), then each volume built, to the whole.
    ASSERT_GE(shares.size(), 3u);
    EXPECT_GT(shares.front(), 0);
    EXPECT_LT(shares.front(), 0.5);
    // Equal neighbours pass: the share may pause but must not fall back.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1.0);
}

}  // namespace
}  // namespace cardenor::test
