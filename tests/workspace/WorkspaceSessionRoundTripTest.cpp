// A reading saved by one process and restored by another: two synthetic
// PET/CT studies of one patient in a temporary database, a comparison of
// both, an oblique, a VRT and an export tab, marks and reduction switches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

#include "SessionTesting.h"
#include "WorkspaceTesting.h"
#include "database/DatabaseImport.h"
#include "database/StudyAnnotations.h"
#include "database/StudyImport.h"
#include "mar/MetalReduction.h"
#include "measure/PatientNotes.h"
#include "platform/PropertyList.h"
#include "platform/WholeFile.h"
#include "support/MarkTesting.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

namespace fs = std::filesystem;

// Writes two synthetic studies, imports them into a temporary database and builds a reading with
// comparison, tabs, marks and reduction switches, which the parent test saves. The parent then
// runs the same test binary again as a child process, with the folder passed in the environment.
// The child opens the current study alone, restores the saved file, and compares the window with
// it pane by pane. At the end it saves once more and checks the bytes against a copy the parent
// took before starting it, so the copy has to be made first.
const QString currentStudy = QStringLiteral("1.2.826.0.1.2024");
const QString priorStudy = QStringLiteral("1.2.826.0.1.2023");
// Carries the temporary folder from the parent test to the child process. When it is unset the
// child test skips itself, as in an ordinary run of the whole suite.
const char* const rootVariable = "CARDENOR_SESSION_ROOT";

// One patient's PET/CT of a year: six CT slices of 4 × 4 mm and four PET
// slices of 2 × 2 mm on one frame of reference.
void writeStudy(const fs::path& folder, const QString& studyUID, const std::string& year)
{
    fs::create_directories(folder);
    const std::string study = studyUID.toStdString();
    const auto identify = [&](test::ImageFile& file) {
        file.text(test::tag32(tags::studyInstanceUID), study)
            .text(test::tag32(tags::frameOfReferenceUID), study + ".9")
            .text(test::tag32(tags::patientID), "P-1")
            .text(test::tag32(tags::patientName), "Test^Patient")
            .text(test::tag32(tags::studyDate), year + "0115")
            .text(test::tag32(tags::seriesDate), year + "0115")
            .text(test::tag32(tags::acquisitionDate), year + "0115")
            .text(test::tag32(tags::acquisitionTime), "093000");
    };
    for (int k = 0; k < 6; ++k) {
        // Samples are 1000 + 10i + k with k below 6, so the 96 values of the stack all differ,
        // from 1000 to 1155. A swapped slice or pixel would therefore change the data.
        std::vector<int> samples(16);
        for (int i = 0; i < 16; ++i) samples[std::size_t(i)] = 1000 + 10 * i + k;
        test::ImageFile ct = test::slice("CT", study + ".2." + std::to_string(k), 2.0 * k - 5, samples, 4, 4, study + ".2");
        ct.text(test::tag32(tags::rescaleIntercept), "-1024");
        identify(ct);
        ct.write(folder / ("CT" + std::to_string(k)));
    }
    for (int k = 0; k < 4; ++k) {
        test::ImageFile pet = test::petSlice(k, 70, "", study + ".3");
        identify(pet);
        // The dose is given in becquerels, 370 MBq, injected at 08:30:00. The acquisition is at
        // 09:30:00, so 3600 s have passed; with a half-life of 6586.2 s about 68 % of the activity
        // is left.
        test::ImageFile item;
        item.text(test::tag32(tags::radiopharmaceutical), "Fluorodeoxyglucose")
            .text(test::tag32(tags::radionuclideTotalDose), "370000000")
            .text(test::tag32(tags::radiopharmaceuticalStartDateTime), year + "0115083000")
            .text(test::tag32(tags::radionuclideHalfLife), "6586.2");
        pet.items(test::tag32(tags::radiopharmaceuticalInformationSequence), {item});
        pet.write(folder / ("PT" + std::to_string(k)));
    }
}

// The database, the annotation folder and the saved files of the test.
struct Folders {
    QString root;
    QString database() const { return root + QStringLiteral("/db"); }
    QString catalogue() const { return database() + QStringLiteral("/Studies.json"); }
    // Lies beside the database folder, not in it, so a later save of the workspace leaves this
    // copy alone.
    QString originalFile() const { return root + QStringLiteral("/original.plist"); }
};

// A window that opens the current study from the database, as the launcher does.
std::unique_ptr<Workspace> openCurrent(const Folders& folders, const StudyDatabase& db)
{
    auto w = std::make_unique<Workspace>();
    // The path is copied into the lambda, which the annotation store keeps and may call after the
    // caller's Folders is gone.
    const QString database = folders.database();
    w->marks().patientNotes->annotationFiles().setDatabaseFolder([database] { return database; });
    // A study missing from the worklist leaves the window empty. The last argument false opens the
    // study in place of what is shown; the parent test passes true to add the prior beside it.
    for (const StudyRecord& record : db.worklist())
        if (record.id == currentStudy) w->study().installStudyImport(record.readImport(), record.folder, false);
    return w;
}

// Returns the first match, or null when the study has no volume of that modality, so callers check
// the result before drawing on it.
Workspace::VolumePtr volumeOf(const Workspace& w, const char* modality, const QString& study)
{
    for (const auto& volume : w.volumes())
        if (volume->modality() == QLatin1String(modality) && volume->study() == study) return volume;
    return nullptr;
}

ImageMeasurement markOn(const Workspace::VolumePtr& volume, DrawTool tool, std::int64_t number, char first)
{
    ImageMeasurement mark = test::sampleMark(tool, number);
    // The first character has to be a hexadecimal digit for the id to keep the form of a UUID: 'A'
    // gives A0000000-0000-4000-8000-000000000001.
    mark.id = QString(first) + QStringLiteral("0000000-0000-4000-8000-000000000001");
    // The sample's own source series and slice would point at nothing here. With them cleared, the
    // drawing volume alone ties the mark to its series.
    mark.ctSourceID.reset();
    mark.emissionSourceID.reset();
    mark.sliceAnchor.reset();
    mark.drawingVolumeID = volume->id();
    return mark;
}

// Builds the session from the live window without going through the file, so that it can be held
// against a decoded one. Reduction entries are taken from CT volumes alone and in the order of the
// window's volumes, which the comparison of the lists depends on.
WorkspaceSaving::Session sessionOf(const Workspace& w)
{
    WorkspaceSaving::Session session;
    for (const BrowserStudy& study : w.study().browserStudies()) session.studies.push_back(study.id);
    session.browserVisible = w.study().browserVisible();
    for (const auto& volume : w.volumes())
        if (volume->modality() == u"CT")
            session.metal.push_back({WorkspaceSaving::StackKey::of(*volume), volume->metalReduction().enabled(),
                                     rawValue(volume->metalReduction().strength())});
    session.root = w.saving().captureSavedPane();
    return session;
}

TEST(WorkspaceSessionRoundTripChild, RestoresQuietly)
{
    const QString root = qEnvironmentVariable(rootVariable);
    // A skipped test also ends with exit code 0, which is why the parent looks for the line that
    // counts one passed test.
    if (root.isEmpty()) GTEST_SKIP() << "run by WorkspaceSessionRoundTrip.ANewProcessFindsTheReadingAsLeft";
    const Folders folders{root};
    const StudyDatabase db(folders.catalogue());
    // Opens the current study alone. The prior has to come in through the restore, by way of the
    // database.
    auto window = openCurrent(folders, db);
    Workspace& w = *window;
    const QString file = w.marks().patientNotes->annotationFiles().workspaceFile(currentStudy);
    // Decoded before the restore and kept in memory, because the save at the end of this test
    // overwrites the file.
    const WorkspaceSaving::Session saved = WorkspaceSaving::Session::decode(PropertyList::read(readWholeFile(file).bytes));

    const test::RestoreResult result = test::restoreAndWait(w, db, true);
    ASSERT_TRUE(result.answered);
    ASSERT_FALSE(result.failure) << result.failure->toStdString();

    // Workspace by workspace, so that a difference names its place.
    const WorkspaceSaving::Session restored = sessionOf(w);
    // A std::function, since the lambda calls itself for slots and tabs. An ASSERT inside returns
    // from the current call alone, so the sibling panes are still compared.
    const std::function<void(const WorkspaceSaving::SavedPane&, const WorkspaceSaving::SavedPane&, const std::string&)> compare =
        [&](const WorkspaceSaving::SavedPane& expected, const WorkspaceSaving::SavedPane& actual, const std::string& where) {
            EXPECT_EQ(actual.view, expected.view) << where;
            EXPECT_EQ(actual.vrt, expected.vrt) << where;
            EXPECT_EQ(actual.marks, expected.marks) << where;
            EXPECT_EQ(actual.selected, expected.selected) << where;
            EXPECT_EQ(actual.inspected, expected.inspected) << where;
            EXPECT_EQ(actual.batch, expected.batch) << where;
            // The loops below walk the expected entries, so a slot or tab that the restore added
            // would go unseen without the size checks.
            ASSERT_EQ(actual.assigned.size(), expected.assigned.size()) << where;
            ASSERT_EQ(actual.tabs.size(), expected.tabs.size()) << where;
            for (const auto& [index, slot] : expected.assigned)
                compare(slot, actual.assigned.at(index), where + "/" + std::to_string(index));
            for (const auto& [key, tab] : expected.tabs) compare(tab, actual.tabs.at(key), where + "/" + key.toStdString());
            // Catches a difference in fields not listed above. The place reads like a path, for
            // example root/4 or root/vrt.
            EXPECT_TRUE(actual == expected) << where;
        };
    compare(saved.root, restored.root, "root");
    EXPECT_EQ(restored.metal, saved.metal);
    EXPECT_EQ(restored.browserVisible, saved.browserVisible);
    EXPECT_EQ(restored.studies, saved.studies);

    // Saving again writes the same bytes.
    w.saving().storeSession();
    EXPECT_EQ(readWholeFile(file).bytes, readWholeFile(folders.originalFile()).bytes);
}

TEST(WorkspaceSessionRoundTrip, ANewProcessFindsTheReadingAsLeft)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const Folders folders{temporary.path()};
    const fs::path in = fs::path(temporary.path().toStdString()) / "in";
    writeStudy(in / "Prior", priorStudy, "2023");
    writeStudy(in / "Current", currentStudy, "2024");

    // A local copy of the station's settings, changed to point at the temporary database for these
    // imports.
    StationConfiguration settings = StationPreferences::snapshot();
    settings.databasePath = folders.database();
    StudyDatabase db(folders.catalogue());
    for (const char* name : {"Prior", "Current"}) {
        const StudyImport imported = DatabaseFiles::importDICOM(QString::fromStdString((in / name).string()), settings);
        db.upsert(imported.catalog);
    }
    ASSERT_EQ(db.worklist().size(), 2u);

    auto window = openCurrent(folders, db);
    Workspace& w = *window;
    ASSERT_EQ(w.study().browserStudies().size(), 1u);
    // The prior is added beside the current study, which stays first in the list of studies.
    for (const StudyRecord& record : db.worklist())
        if (record.id == priorStudy) w.study().installStudyImport(record.readImport(), record.folder, true);
    const auto ct = volumeOf(w, "CT", currentStudy);
    const auto pet = volumeOf(w, "PT", currentStudy);
    const auto priorCT = volumeOf(w, "CT", priorStudy);
    ASSERT_TRUE(ct && pet && priorCT);

    // A 2 × 4 comparison of both studies, aligned by a landmark.
    w.comparison().applyComparison(WorkspaceComparison::comparisonPreset, {currentStudy, priorStudy});
    ASSERT_TRUE(w.comparison().comparing());
    ASSERT_EQ(w.assignedPanes().size(), 8u);
    ASSERT_EQ(w.assignedPanes().at(4)->anatomy(), priorCT);
    // The panes number row by row: 0 to 3 show the current study, 4 to 7 the prior. Both locations
    // must be set before alignment is switched on again, since they are the landmark: 1 in one
    // study matches -1 in the other.
    w.assignedPanes().at(0)->sliceLocation.set({0, 0, 1});
    w.assignedPanes().at(4)->sliceLocation.set({0, 0, -1});
    w.comparison().toggleScanAlignment(true);  // drops the automatic alignment
    w.comparison().toggleScanAlignment(true);
    ASSERT_EQ(w.comparison().scanAlignment(), QStringLiteral("Matched landmark"));

    // Windows and colour tables on several panes.
    Workspace& first = *w.assignedPanes().at(0);
    Workspace& second = *w.assignedPanes().at(1);
    // A width of 1500 around -600 covers -1350 to 150.
    first.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, QStringLiteral("Lung"), Pane::anatomy, false, 1500, -600);
    second.setPalette(Palette::blackBody, Pane::fused);
    w.assignedPanes().at(6)->setPalette(Palette::rainbow, Pane::emission);

    // Oblique, VRT (another tissue, another look, a small cut) and export tabs.
    w.activeAssignment.set(1);
    w.tabs().openObliqueTab();
    ASSERT_TRUE(w.tabs().obliqueTab());
    w.tabs().openVRT();
    ASSERT_TRUE(w.tabs().vrtTab());
    Workspace& vrt = *w.tabs().vrtTab();
    vrt.vrt().tissue.set(Tissue::muscle);
    // 1.3 has no exact binary form, so this also checks that the float comes back unchanged
    // through the file.
    vrt.vrt().vrtLook.modify([](VRTLook& look) { look.tissueOpacity = 1.3f; });
    // The mask is 5 by 4, not square, so exchanged sides would show.
    vrt.vrt().sculpt().sculptCuts.set({test::cutMask(5, 4)});
    w.exporting().openExportTab(second);
    ASSERT_TRUE(w.tabs().exportTab());

    // Two ROIs and a length: an ROI and the length in a slot (a mark is
    // shown by one workspace of the slot family), an ROI only in the export
    // preview.
    const ImageMeasurement roi = markOn(ct, DrawTool::roi, 1, 'A');
    const ImageMeasurement length = markOn(ct, DrawTool::measure, 2, 'B');
    const ImageMeasurement previewOnly = markOn(pet, DrawTool::roi, 3, 'C');
    first.marks().replaceMeasurements({roi, length});
    // Set after the marks, because the selection names one of them. A restore drops selected ids
    // whose mark it does not find.
    first.marks().selectedIDs.set({length.id});
    first.marks().inspectedID.set(length.id);
    // Appends to the preview's present marks, since replaceMeasurements on its own would discard
    // them.
    std::vector<ImageMeasurement> previewMarks = w.tabs().exportTab()->marks().measurements();
    previewMarks.push_back(previewOnly);
    w.tabs().exportTab()->marks().replaceMeasurements(previewMarks);

    // Reduction on at "High" for one CT, off for the other.
    ct->metalReduction().update(true, MARStrength::high, ct, SettingsSource());
    w.study().browserVisible.set(false);

    w.saving().storeSession();
    const QString file = w.marks().patientNotes->annotationFiles().workspaceFile(currentStudy);
    ASSERT_TRUE(QFile::copy(file, folders.originalFile()));
    const WorkspaceSaving::Session saved = WorkspaceSaving::Session::decode(PropertyList::read(readWholeFile(file).bytes));
    // Shows that encoding and decoding lose nothing in this process. A difference found by the
    // child then comes from the restore.
    ASSERT_TRUE(saved == sessionOf(w));
    ASSERT_EQ(saved.metal.size(), 2u);
    ASSERT_TRUE(saved.root.tabs.contains(QStringLiteral("mpr")) && saved.root.tabs.contains(QStringLiteral("vrt")) &&
                saved.root.tabs.contains(QStringLiteral("export")));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(rootVariable), folders.root);
    child.setProcessEnvironment(environment);
    // Both channels are merged so that one read returns the child's failures and its warnings for
    // the message below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(CARDENOR_TEST_BINARY),
                {QStringLiteral("--gtest_filter=WorkspaceSessionRoundTripChild.RestoresQuietly")});
    // Two minutes instead of the 30 seconds that waitForFinished allows by default, as the child
    // opens and restores both studies.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a filter that matches no test and a skipped test give it too, and
    // after a crash the code means nothing.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace cardenor
