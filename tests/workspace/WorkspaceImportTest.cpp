// Opening a folder, the import task and installing an import into a window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>

#include "WorkspaceTesting.h"
#include "database/ImportMerge.h"
#include "database/ImportTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "platform/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/SettingsStore.h"
#include "support/StackTesting.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// The separator between the parts of a row title or an issue: a middle dot with a space on either
// side. Expected strings are joined with it, as in "Scans · 1".
const QString dot = QStringLiteral(" \u00B7 ");

// Every volume made here has the same grid and frame of reference, so only modality, study, stack
// and day can tell two of them apart. The origin is minus half of (size - 1) × spacing on each
// axis, for x 4 × 100 / 2 = 200, which centres the grid on zero. An empty day stands for an
// unknown one.
std::shared_ptr<Volume> studyVolume(const char* modality, const char* study, const char* stack, const char* day = "")
{
    Volume::Parameters p;
    p.acquisition.day = QString::fromLatin1(day);
    p.modality = QString::fromLatin1(modality);
    p.study = QString::fromLatin1(study);
    p.size = {5, 4, 3};
    p.spacing = {100, 100, 100};
    p.origin = {-200, -150, -100};
    p.frame = QStringLiteral("1.2.3.9");
    // Anything that is not a CT gets the PET unit, so another modality passed here would carry
    // SUVbw as well.
    p.unit = p.modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.sourceStack = QString::fromLatin1(stack);
    return Volume::make(std::move(p));
}

// The import carries no study titles, so each row must build its own from the last component of
// the folder path. With several untitled studies a number counted from 1 is added, and with one it
// is left out.
TEST(WorkspaceImport, UntitledStudiesOfAFolderAreNumbered)
{
    Workspace w;
    StudyImport read;
    // The study key also serves as the stack id, so the three volumes differ in both and cannot be
    // taken for one series.
    for (const char* study : {"1.1", "1.2", "1.3"}) read.volumes.push_back(studyVolume("CT", study, study));
    // The last argument tells a comparison (true) from a primary import (false). A primary import
    // replaces the rows of the browser, a comparison adds to them.
    w.study().installStudyImport(read, QStringLiteral("/data/Scans"), false);
    ASSERT_EQ(w.study().browserStudies().size(), 3u);
    // Rows keep the order of the import, so index 0 is expected to read "Scans · 1" and index 2
    // "Scans · 3".
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(w.study().browserStudies()[std::size_t(n)].title, QStringLiteral("Scans") + dot + QString::number(n + 1));
    EXPECT_EQ(w.study().folderName(), QStringLiteral("Scans"));
    EXPECT_EQ(w.volumes().size(), 3u);

    // One untitled study takes the folder's name; the empty study key the folder's path.
    StudyImport single;
    single.volumes.push_back(studyVolume("CT", "", "a"));
    // Installed into the same workspace on purpose: the three earlier rows must go, which leaves
    // one row and not four.
    w.study().installStudyImport(single, QStringLiteral("/data/Scans"), false);
    ASSERT_EQ(w.study().browserStudies().size(), 1u);
    EXPECT_EQ(w.study().browserStudies()[0].title, QStringLiteral("Scans"));
    EXPECT_EQ(w.study().browserStudies()[0].id, QStringLiteral("/data/Scans"));
}

// One study with a PET and a CT must pick the grid configured for that pair of modalities, show
// both volumes and store its study key in the defaults.
TEST(WorkspaceImport, APETCTStudyTakesItsGridAndIsRemembered)
{
    test::SettingsStore store;
    // Grids are stored as text under the pair of modalities. The text uses the multiplication
    // sign, not the letter x, and "1×3" has to come back as one row of three columns.
    store.change(
        [](StationConfiguration& c) { c.grids[QStringLiteral("PT/CT")] = QStringLiteral("1×3"); });
    Workspace w(store.source());
    // The workspace keeps a plain pointer to the defaults. The store is declared before the
    // workspace, so it is destroyed after it and the pointer stays valid throughout.
    w.defaults = &store.defaults;
    const auto ct = studyVolume("CT", "1.2.840.7", "ct");
    const auto pt = studyVolume("PT", "1.2.840.7", "pt");
    StudyImport read;
    // The PET comes first in the list, so the checks on anatomy and nuclear below can hold only if
    // volumes are assigned by modality and not by position.
    read.volumes = {pt, ct};
    // Titles are looked up by study key; a key that matched no volume would leave the row with a
    // title made from the folder name.
    read.studyTitles[QStringLiteral("1.2.840.7")] = QStringLiteral("PET/CT whole body");
    w.study().installStudyImport(read, QStringLiteral("/data/Patient"), false);

    EXPECT_EQ(w.layout().preset(), (PaneGridPreset{1, 3, false}));
    EXPECT_EQ(store.defaults.string(QStringLiteral("lastStudyUID")), QStringLiteral("1.2.840.7"));
    EXPECT_EQ(w.study().browserStudies()[0].title, QStringLiteral("PET/CT whole body"));
    EXPECT_EQ(w.anatomy(), ct);
    EXPECT_EQ(w.nuclear(), pt);
    EXPECT_TRUE(w.loading().pairingNotice().isEmpty());
    EXPECT_TRUE(w.study().issues().empty());
    // The details open only when there is something to report, and this import has no issues.
    EXPECT_FALSE(w.study().details());
}

// An import with nothing to show must not end silently. If it brings no issue of its own, one is
// made up from the folder name and a fixed sentence, and the details open to show it.
TEST(WorkspaceImport, AnImportWithoutSeriesSaysSo)
{
    Workspace w;
    w.study().installStudyImport(StudyImport{}, QStringLiteral("/data/Empty"), false);
    EXPECT_EQ(w.study().issues(), (std::vector<QString>{QStringLiteral("Empty") + dot +
                                                QStringLiteral("No supported image series found in this folder.")}));
    EXPECT_TRUE(w.study().details());

    // Issues of its own are shown as they are, with nothing added.
    StudyImport failed;
    failed.issues.append(QStringLiteral("The folder could not be read."));
    // The first install opened the details. They are closed here, as otherwise the last check
    // would hold even if the second install did nothing to them.
    w.study().details.set(false);
    w.study().installStudyImport(failed, QStringLiteral("/data/Empty"), false);
    EXPECT_EQ(w.study().issues(), std::vector<QString>{QStringLiteral("The folder could not be read.")});
    EXPECT_TRUE(w.study().details());
}

// A comparison import adds its study beside the current one and leaves the name of the window's
// folder alone. Importing it again must change no count.
TEST(WorkspaceImport, AComparisonImportAddsWithoutDuplicating)
{
    Workspace w;
    StudyImport current;
    current.volumes.push_back(studyVolume("CT", "1.1", "ct-a"));
    w.study().installStudyImport(current, QStringLiteral("/data/Current"), false);
    StudyImport prior;
    prior.volumes.push_back(studyVolume("CT", "1.2", "ct-b"));
    prior.issues.append(QStringLiteral("One file was skipped."));
    w.study().installStudyImport(prior, QStringLiteral("/data/Prior"), true);
    // The same import a second time. Its study, its volume and its folder are already there, so
    // rows, volumes and folders all stay at two.
    w.study().installStudyImport(prior, QStringLiteral("/data/Prior"), true);

    ASSERT_EQ(w.study().browserStudies().size(), 2u);
    EXPECT_EQ(w.study().browserStudies()[1].volumes.size(), 1u);
    EXPECT_EQ(w.volumes().size(), 2u);
    EXPECT_EQ(w.study().folderName(), QStringLiteral("Current"));
    // The primary folder counts as imported too: Current and Prior, with Prior entered once
    // although it was installed twice.
    EXPECT_EQ(w.study().importedFolders.size(), 2u);
    // Issues of a comparison are prefixed with the name of its folder, because the window now
    // shows studies from more than one.
    EXPECT_EQ(w.study().issues().back(), QStringLiteral("Prior") + dot + QStringLiteral("One file was skipped."));
}

// The series share one study and one frame, so the layout can choose between them only by name,
// number of slices and stack. The depth is the number of slices.
std::shared_ptr<Volume> mrSeries(const char* name, int depth, const char* stack)
{
    Volume::Parameters p;
    p.name = QString::fromLatin1(name);
    p.modality = QStringLiteral("MR");
    p.study = QStringLiteral("1.5");
    p.size = {4, 4, depth};
    p.spacing = {1, 1, 1};
    p.frame = QStringLiteral("1.5.9");
    p.sourceStack = QString::fromLatin1(stack);
    return Volume::make(std::move(p));
}

// A planar series of one frame. The frame has counts but no planar volume, so a pane can show it
// only as a reference image.
ReferenceSeries planarSeries(const char* id)
{
    ReferenceSeries series;
    series.id = QString::fromLatin1(id);
    series.study = QStringLiteral("1.7");
    series.modality = QStringLiteral("NM");
    ReferenceCapture frame;
    frame.counts = std::make_shared<const std::vector<float>>(std::vector<float>{1, 2, 3, 4});
    series.frames.push_back(frame);
    return series;
}

// The layout that an import picks depends on what it holds. Each block uses a workspace of its
// own, so no layout carries over from the block before.
TEST(WorkspaceImport, LayoutsOfPlanarAndMRStudies)
{
    {   // Two single-view planar series fill a 1 × 2 grid, one per slot.
        Workspace w;
        StudyImport read;
        read.references = {planarSeries("1.7.1"), planarSeries("1.7.2")};
        w.study().installStudyImport(read, QStringLiteral("/data/Bone"), false);
        EXPECT_EQ(w.layout().preset(), (PaneGridPreset{1, 2, false}));
        ASSERT_EQ(w.assignedPanes().size(), 2u);
        // Frames without a planar volume show as reference images.
        EXPECT_EQ(w.assignedPanes().at(0)->referenceSeries()->id, QStringLiteral("1.7.1"));
        EXPECT_EQ(w.assignedPanes().at(1)->referenceSeries()->id, QStringLiteral("1.7.2"));
        // With several slots filled the first becomes the active one and none is maximised.
        EXPECT_EQ(w.activeAssignment(), 0);
        EXPECT_FALSE(w.maximizedAssignment());
    }
    {   // One series: slot 0 maximised.
        Workspace w;
        StudyImport read;
        read.references = {planarSeries("1.7.1")};
        w.study().installStudyImport(read, QStringLiteral("/data/Bone"), false);
        ASSERT_EQ(w.assignedPanes().size(), 1u);
        EXPECT_EQ(w.maximizedAssignment(), 0);
        // Maximising a slot and maximising a pane within the layout are separate states, and a
        // lone series sets only the first.
        EXPECT_FALSE(w.layout().maximizedPane());
    }
    {   // T1, T2 and FLAIR series of an MR study with the MR grid on, one per slot.
        test::SettingsStore store;
        // The MR grid is a setting and has to be turned on before the workspace installs the
        // study.
        store.change([](StationConfiguration& c) { c.mrGrid = true; });
        Workspace w(store.source());
        StudyImport read;
        const auto t1 = mrSeries("T1 axial", 20, "t1");
        const auto t1thin = mrSeries("T1 sagittal", 10, "t1s");
        const auto t2 = mrSeries("T2 TSE", 12, "t2");
        const auto flair = mrSeries("FLAIR", 14, "fl");
        const auto scout = mrSeries("T2 scout", 1, "sc");
        // The T1 series of 20 slices is expected over the one of 10, although it comes last in the
        // list and the other first. The T2 of 12 slices is expected over the scout of one. FLAIR
        // stands before the chosen T1 here but must end up in the third slot.
        read.volumes = {t1thin, t2, scout, flair, t1};
        w.study().installStudyImport(read, QStringLiteral("/data/Head"), false);
        EXPECT_EQ(w.layout().preset(), (PaneGridPreset{1, 3, false}));
        ASSERT_EQ(w.assignedPanes().size(), 3u);
        EXPECT_EQ(w.assignedPanes().at(0)->anatomy(), t1);
        EXPECT_EQ(w.assignedPanes().at(1)->anatomy(), t2);
        EXPECT_EQ(w.assignedPanes().at(2)->anatomy(), flair);
        EXPECT_EQ(w.activeAssignment(), 0);
    }
}

// Three studies that the launcher merged into a group must show as one row under the group's id,
// divided into acquisitions by day.
TEST(WorkspaceImport, RowsOfALauncherGroupAndTheirExpansion)
{
    test::SettingsStore store;
    Workspace w(store.source());
    w.defaults = &store.defaults;
    StudyImport read;
    const auto ct = studyVolume("CT", "1.1", "ct");
    const auto pt = studyVolume("PT", "1.2", "pt");
    // The only volume with a day. The CT and the PET without one fall into the same acquisition,
    // which gives two acquisitions for three volumes.
    const auto earlier = studyVolume("CT", "1.3", "ct-old", "20200101");
    read.volumes = {ct, pt, earlier};
    // Without a group id the three study keys would give three rows.
    read.launcherGroupID = QStringLiteral("group-7");
    w.study().installStudyImport(read, QStringLiteral("/data/Merged"), false);
    ASSERT_EQ(w.study().browserStudies().size(), 1u);
    // This refers into the list of rows and must not be used after the next install, which
    // replaces them.
    const BrowserStudy& row = w.study().browserStudies()[0];
    EXPECT_EQ(row.id, QStringLiteral("group-7"));
    EXPECT_EQ(row.volumes.size(), 3u);
    EXPECT_TRUE(row.expanded);
    // Only the acquisition of the volumes shown stays open.
    ASSERT_EQ(row.acquisitions.size(), 2u);
    // Compares the two flags for each acquisition: the one without a day holds the volumes shown
    // and must be open, the one of 2020 closed.
    for (const BrowserAcquisition& acquisition : row.acquisitions)
        EXPECT_EQ(acquisition.expanded, acquisition.info.day.isEmpty()) << acquisition.id.toStdString();
    // For a group the id of the group is remembered, not the key of one of its studies.
    EXPECT_EQ(store.defaults.string(QStringLiteral("lastStudyUID")), QStringLiteral("group-7"));

    // A primary import replaces every row; the new session is another.
    const QString session = w.study().browserSession;
    StudyImport next;
    next.volumes = {studyVolume("CT", "2.1", "ct2")};
    w.study().installStudyImport(next, QStringLiteral("/data/Next"), false);
    ASSERT_EQ(w.study().browserStudies().size(), 1u);
    EXPECT_EQ(w.study().browserStudies()[0].id, QStringLiteral("2.1"));
    EXPECT_NE(w.study().browserSession, session);
    // The list of imported folders starts afresh with a primary import, so Merged is gone and only
    // Next is in it.
    EXPECT_EQ(w.study().importedFolders.size(), 1u);
}

// A comparison may be switched on before its prior has been loaded. The empty row then has to take
// the first scan that a comparison import brings.
TEST(WorkspaceImport, AComparisonWaitingForItsPriorRowTakesTheNewScan)
{
    Workspace w;
    StudyImport current;
    current.volumes = {studyVolume("CT", "1.1", "ct-a")};
    w.study().installStudyImport(current, QStringLiteral("/data/Current"), false);
    const auto choices = w.comparison().allBrowserSeries();
    ASSERT_EQ(choices.size(), 1u);
    w.comparison().comparing.set(true);
    // One identifier per row. The first row has its scan; the empty string marks the second as
    // still waiting.
    w.comparison().rowSources.set({choices[0].identifier(), QString()});

    StudyImport prior;
    prior.volumes = {studyVolume("CT", "1.2", "ct-b")};
    w.study().installStudyImport(prior, QStringLiteral("/data/Prior"), true);
    ASSERT_EQ(w.comparison().rowSources().size(), 2u);
    // An identifier is the study id, a bar and the acquisition id. Only the part up to the bar is
    // checked, since the import makes up the rest.
    EXPECT_TRUE(w.comparison().rowSources()[1].startsWith(QStringLiteral("1.2|")));
    EXPECT_TRUE(w.comparison().comparing());
}

// Derived series are merged into a study by their id: a known id replaces the series in its place,
// a new one goes to the end.
TEST(WorkspaceImport, DerivedSeriesJoinTheirStudy)
{
    Workspace w;
    StudyImport read;
    read.volumes = {studyVolume("CT", "1.1", "ct")};
    ReferenceSeries capture;
    capture.id = QStringLiteral("9.1");
    capture.study = QStringLiteral("1.1");
    capture.name = QStringLiteral("first");
    read.references = {capture};
    w.study().installStudyImport(read, QStringLiteral("/data/Study"), false);

    StudyImport derived;
    // The list above took a copy of the capture, so the new name reaches only the derived import.
    // The id stays 9.1, which makes it a replacement.
    capture.name = QStringLiteral("replaced");
    ReferenceSeries added;
    added.id = QStringLiteral("9.2");
    added.study = QStringLiteral("1.1");
    derived.references = {capture, added};
    // The browser is hidden first, so that finding it visible afterwards proves that adding the
    // series brought it up.
    w.study().browserVisible.set(false);
    w.study().addDerivedSeries(derived, QStringLiteral("1.1"));
    ASSERT_EQ(w.study().references().size(), 2u);
    EXPECT_EQ(w.study().references()[0].name, QStringLiteral("replaced"));
    EXPECT_EQ(w.study().references()[1].id, QStringLiteral("9.2"));
    EXPECT_TRUE(w.study().browserVisible());
    // The derived import had references only, so the study keeps its one CT volume.
    EXPECT_EQ(w.volumes().size(), 1u);

    w.study().addDerivedSeries(derived, QStringLiteral("4.4"));  // no such study: nothing
    EXPECT_EQ(w.study().references().size(), 2u);
}

// A CT of three slices and a PET of two, of one study and frame of reference.
void writePETCTFolder(const QString& folder)
{
    namespace fs = std::filesystem;
    const fs::path root(folder.toStdString());
    for (int k = 0; k < 3; ++k) {
        // The stored values 1024 to 1027 and the intercept of -1024 set below give 0 to 3 HU with
        // a slope of 1.
        test::ImageFile ct = test::slice("CT", "1.2.3.2." + std::to_string(k), k, {1024, 1025, 1026, 1027}, 2, 2,
                                         "1.2.3.2");
        ct.text(test::tag32(tags::rescaleIntercept), "-1024");
        ct.write(root / ("CT" + std::to_string(k)));
    }
    for (int k = 0; k < 2; ++k) test::petSlice(k, 70, "", "1.2.3.3").write(root / ("PT" + std::to_string(k)));
}

// Runs the event loop of the calling thread until the import has ended. The result of the read is
// delivered through that loop, so a plain sleep would never see it finish. Gives up after 60
// seconds.
[[nodiscard]] bool waitForImport(const Workspace& w)
{
    QElapsedTimer timer;
    timer.start();
    while (w.study().loading() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Goes by the loading state and not by the clock, so an import that ends in the very last turn
    // still counts as finished.
    return !w.study().loading();
}

// Runs the whole path with real files and without a manual scheduler: read in the background,
// install, report. Then it opens the same folder as a comparison.
TEST(WorkspaceImport, OpeningAFolderEndToEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writePETCTFolder(dir.path());
    Workspace w;
    std::vector<QString> reported;
    // Called once for each import installed, with the folder as the workspace knows it, so the
    // length of the list counts the installs.
    w.study().didImport = [&](const StudyImport&, const QString& folder, const WorkspaceStudy::IssueSink&) {
        reported.push_back(folder);
    };

    // The odd ending of the path names the same folder. It must be normalised before it is
    // reported, or the comparison with the normalised path below would fail.
    w.study().importFolder(dir.path() + QStringLiteral("/./"), false);
    // The loading state is set within the call itself. The second call can therefore be turned
    // away before any event has been processed.
    EXPECT_TRUE(w.study().loading());
    w.study().importFolder(dir.path(), false);  // ignored while the first runs
    ASSERT_TRUE(waitForImport(w));

    const QString folder = WorkspaceStudy::normalizedFolder(dir.path());
    EXPECT_EQ(reported, std::vector<QString>{folder});
    ASSERT_EQ(w.study().browserStudies().size(), 1u);
    ASSERT_TRUE(w.anatomy());
    ASSERT_TRUE(w.nuclear());
    EXPECT_EQ(w.anatomy()->modality(), u"CT");
    EXPECT_EQ(w.nuclear()->modality(), u"PT");
    EXPECT_EQ(w.nuclear()->unit(), u"SUVbw");
    EXPECT_TRUE(w.loading().pairingNotice().isEmpty());
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(w.study().issues().empty()) << w.study().issues().front().toStdString();

    // The same folder as a comparison only brings its study into view.
    w.study().toggleStudyExpanded(w.study().browserStudies()[0].id);
    // Makes sure that the row really is closed; otherwise finding it open later would prove
    // nothing.
    ASSERT_FALSE(w.study().browserStudies()[0].expanded);
    w.study().browserVisible.set(false);
    const auto shownVolumes = w.volumes();
    w.study().importFolder(dir.path(), true);
    // No read is started for a folder that was already imported: nothing is loading right after
    // the call, and no second import is reported.
    EXPECT_FALSE(w.study().loading());
    EXPECT_TRUE(w.study().browserStudies()[0].expanded);
    EXPECT_TRUE(w.study().browserVisible());
    EXPECT_EQ(w.volumes(), shownVolumes);
    EXPECT_EQ(reported.size(), 1u);
}

// A window that goes (as every window does at a quit) while its folder is
// being copied into the database stops the copying, and nothing of it is
// left there.
TEST(WorkspaceImport, AFolderImportStopsWithItsWindowAndLeavesNothingInTheDatabase)
{
    // Holds background work until the test runs it, so the window can be destroyed at an exact
    // point. It has to be in place before the import is started.
    test::ScopedManualScheduler scheduler;
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    for (int k = 1; k <= 3; ++k)
        test::put(root / "study" / ("IM" + std::to_string(k)),
                  test::slice("CT", "1.2.3.1." + std::to_string(k), k, {1, 2, 3, 4}).bytes());
    test::SettingsStore store;
    // Copying into a database inside the temporary folder makes the import write files, so
    // whatever it left behind could be found.
    store.change([&](StationConfiguration& c) {
        c.databasePath = test::q(root / "db");
        c.importMode = DatabaseFiles::copyImportMode;
    });
    auto w = std::make_unique<Workspace>(store.source());
    bool imported = false;
    w->study().didImport = [&](const StudyImport&, const QString&, const WorkspaceStudy::IssueSink&) { imported = true; };
    w->study().importFolder(test::q(root / "study"), false);
    // The import is queued but has not begun. Without this check the test could pass because
    // nothing was ever started.
    ASSERT_EQ(scheduler->pendingWork(), 1u);
    // Destroys the workspace while its work is still waiting. That work runs on the next line and
    // must find out that its window is gone.
    w.reset();
    scheduler->runAllWork();
    EXPECT_FALSE(imported);
    // Not even the database folder may exist, so the work has to stop before it creates any
    // directory.
    EXPECT_FALSE(std::filesystem::exists(root / "db"));
}

// A folder's read that comes back after another study was shown in the
// window (opened from the launcher meanwhile) is not installed over it.
TEST(WorkspaceImport, AReadThatComesBackAfterAnotherStudyIsShownIsDropped)
{
    test::ScopedManualScheduler scheduler;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writePETCTFolder(dir.path());
    Workspace w;
    std::vector<QString> installed;
    w.study().didImport = [&](const StudyImport&, const QString& folder, const WorkspaceStudy::IssueSink&) {
        installed.push_back(folder);
    };
    w.study().importFolder(dir.path(), false);
    ASSERT_EQ(scheduler->pendingWork(), 1u);
    StudyImport other;
    // An import with nothing but an issue: its text alone shows later whose result the window
    // holds.
    other.issues = {QStringLiteral("other")};
    // Installed directly and not through importFolder, while the read of the first folder is still
    // pending.
    w.study().installStudyImport(other, QStringLiteral("/in/other"), false);

    scheduler->runAllWork();
    // A dropped read must still end the loading state, or no further folder could be opened in
    // this window.
    EXPECT_FALSE(w.study().loading());
    // The callback also runs for a direct install, so the other study is listed here; the folder
    // read too late is not.
    EXPECT_EQ(installed, std::vector<QString>{"/in/other"});
    EXPECT_EQ(w.study().issues(), std::vector<QString>{"other"});
    EXPECT_FALSE(w.anatomy());
}

// The catalogue's write may tell of an import after it was installed (when
// it waited for another window): its notices join the import's while the
// window shows it.
TEST(WorkspaceImport, NoticesOfTheCatalogueWriteJoinTheImportsIssues)
{
    Workspace w;
    WorkspaceStudy::IssueSink sink;
    w.study().didImport = [&](const StudyImport&, const QString&, WorkspaceStudy::IssueSink addIssues) {
        // The first notice is sent from within the callback, during the install, and the sink is
        // then kept for a later one. The sink must be called before it is moved from.
        addIssues({QStringLiteral("IM1 \u00B7 now")});
        sink = std::move(addIssues);
    };
    StudyImport read;
    read.issues = {QStringLiteral("own")};
    w.study().installStudyImport(read, QStringLiteral("/in/a"), false);
    sink({QStringLiteral("IM2 \u00B7 later")});
    // Notices are appended in the order of their arrival, after those that the import brought
    // itself.
    EXPECT_EQ(w.study().issues(), (std::vector<QString>{"own", "IM1 \u00B7 now", "IM2 \u00B7 later"}));

    // Those of a folder added beside a shown study carry its name, as its
    // own notices do.
    BrowserStudy shown;
    shown.id = QStringLiteral("1.2.3");
    // The read has no images, so its own install made no study row. One is set by hand to have a
    // study beside which the folder can be added.
    w.study().browserStudies.set({shown});
    // The callback runs again here and replaces the kept sink with one that belongs to folder b.
    w.study().installStudyImport(read, QStringLiteral("/in/b"), true);
    sink({QStringLiteral("IM3 \u00B7 later")});
    EXPECT_EQ(w.study().issues().back(), "b \u00B7 IM3 \u00B7 later");

    // Once another study is shown, they are dropped.
    const WorkspaceStudy::IssueSink stale = sink;
    // The copy is taken before this install because the callback overwrites sink once more; stale
    // still belongs to folder b.
    w.study().installStudyImport(read, QStringLiteral("/in/c"), false);
    stale({QStringLiteral("IM4 \u00B7 late")});
    EXPECT_EQ(w.study().issues(), (std::vector<QString>{"own", "IM1 \u00B7 now"}));
}

// The read is a static function that needs no window. A folder that does not exist comes back as
// an issue, with nothing to show and nothing to enter in the catalogue.
TEST(WorkspaceImport, AFailedDatabaseImportBecomesTheIssue)
{
    const StudyImport read = WorkspaceStudy::readStudyImport(QStringLiteral("/nonexistent/cardenor-folder"), {});
    EXPECT_TRUE(read.volumes.empty());
    EXPECT_TRUE(read.catalog.empty());
    ASSERT_EQ(read.issues.size(), 1);
    EXPECT_FALSE(read.issues.front().isEmpty());
}

// A folder opened in a window, copied into the database, whose later files
// repeat the first ones' instances with other pixels: its merge refuses them
// and removes their copies, as the launcher's does.
TEST(WorkspaceImport, AFolderOpenedInAWindowMergesWithWhatItsCatalogueReadMade)
{
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    for (int k = 1; k <= 3; ++k) {
        const std::string sop = "1.2.3.1." + std::to_string(k), name = "IM" + std::to_string(k);
        // Both files of a round carry the same instance number and differ only in their pixels:
        // for k = 2 the values are 2, 2, 2, 2 here and 2, 2, 0, 0 below. The prefixes a and b put
        // the complete ones first in order of name.
        test::put(root / "study" / "a_good" / name, test::slice("CT", sop, k, {k, k, k, k}, 2, 2, "1.2.3.1").bytes());
        test::put(root / "study" / "b_blank" / name, test::slice("CT", sop, k, {k, k, 0, 0}, 2, 2, "1.2.3.1").bytes());
    }
    StudyDatabase db(test::q(root / "db" / "Studies.json"));
    const StudyImport read =
        WorkspaceStudy::readStudyImport(test::q(root / "study"), test::importSettings(root / "db", true), db.records());
    ASSERT_EQ(read.volumes.size(), 1u);
    std::optional<ImportMerge> merged;
    // The optional records that the callback was called at all, apart from what the merge
    // contains.
    ASSERT_TRUE(db.upsertImport(read, [&](const ImportMerge& merge) { merged = merge; }));
    ASSERT_TRUE(merged);
    // One notice for each refused file: six files were read and three of them repeat an instance.
    EXPECT_EQ(merged->notices.size(), 3);
    const StudyRecord record = db.records().at(0);
    EXPECT_EQ(record.files.size(), 3u);
    std::set<QString> managed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "db" / "DICOM"))
        if (entry.is_regular_file()) managed.insert(test::q(entry.path()));
    // Comparing both sets checks two things at once: no refused copy is left on disk, and no file
    // in the record is missing there.
    EXPECT_EQ(managed, std::set<QString>(record.files.begin(), record.files.end()));
}

TEST(WorkspaceImport, TheOpenCommandAsksThroughTheChooser)
{
    Workspace w;
    std::vector<WorkspaceStudy::FolderRequest> requests;
    // Takes the place of the folder dialog. Returning no folder counts as cancelled, and then no
    // import may start.
    w.study().chooseFolder = [&](const WorkspaceStudy::FolderRequest& request) -> std::optional<QString> {
        requests.push_back(request);
        return std::nullopt;  // cancelled
    };
    w.study().openFolder(true);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].prompt, QStringLiteral("Add Comparison"));
    // Whether files can be chosen as well as folders follows the archive preference in force, so
    // the test compares with that and not with a fixed value.
    EXPECT_EQ(requests[0].allowFiles, StationPreferences::snapshot().archives);
    EXPECT_FALSE(w.study().loading());
    // Set by hand to imitate a running import; no work is started for it.
    w.study().loading.set(true);
    w.study().openFolder(false);  // no chooser while an import runs
    EXPECT_EQ(requests.size(), 1u);
}

}  // namespace
}  // namespace cardenor
