// Import runs from the launcher (with a fake database import), removable
// DICOMDIR media (with fake mounted volumes) and the launcher's key and
// click listener (key events sent offscreen).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

#include "LauncherTesting.h"
#include "core/Failure.h"
#include "database/DatabaseImport.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherImport.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherImportShortcut.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/LauncherTableArea.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/ChildTest.h"
#include "support/FakeMountedVolumes.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// What the fake import finds in a source: studies (ids) and notices, or a failure.
struct Found {
    QStringList studies;
    QStringList notices;
    QString failure;
};

StudyImport importOf(const Found& found)
{
    StudyImport read;
    for (const QString& id : found.studies) {
        StudyRecord r = launcherRecord(id, QStringLiteral("PATIENT ") + id);
        r.files.insert(QStringLiteral("/data/") + id + QStringLiteral("/1.dcm"));
        read.catalog.emplace(id, r);
    }
    read.issues = found.notices;
    return read;
}

void setRemovable(bool on)
{
    StationConfiguration settings = StationPreferences::snapshot();
    settings.removable = on;
    StationPreferences::shared().update(settings);
}

class LauncherImport : public ::testing::Test {
protected:
    void SetUp() override { make(dir.filePath("Studies.json")); }
    void TearDown() override { setRemovable(false); }
    void make(const QString& catalogueFile, StudyDatabase::Services services = {})
    {
        actions.reset();
        series.reset();
        state.reset();
        services.defaults = &defaults;
        db = std::make_unique<StudyDatabase>(catalogueFile, services);
        state = std::make_shared<LauncherState>(*db, LauncherState::WindowShare{filters, albumKey}, nullptr, nullptr,
                                                &defaults);
        series = std::make_unique<LauncherSeriesActions>(*state, files, panels);
        actions = std::make_unique<LauncherActions>(*state, *series);
        actions->importServices.importDICOM = [this](const QString& source, const StationConfiguration&, const CancellationToken&) {
            imported.push_back(source);
            const Found& found = sources[source];
            if (!found.failure.isEmpty()) throw Failure(found.failure.toStdString());
            if (onImport) onImport();
            return importOf(found);
        };
        actions->setMountedVolumes(&volumes);
    }
    std::vector<QUrl> urls(const QStringList& paths) const
    {
        std::vector<QUrl> list;
        for (const QString& path : paths) list.push_back(QUrl::fromLocalFile(path));
        return list;
    }
    void importAndRun(const QStringList& paths)
    {
        actions->importItems(urls(paths));
        EXPECT_TRUE(state->busy);
        pool->runAllWork();
    }
    std::set<QString> catalogued() const
    {
        std::set<QString> ids;
        for (const StudyRecord& r : db->records()) ids.insert(r.id);
        return ids;
    }
    // A mount point; with a "DICOMDIR" file at its root when asked.
    QString medium(const QString& name, bool dicomdir)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        if (dicomdir) {
            QFile file(path + QStringLiteral("/DICOMDIR"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return path;
    }

    ScopedManualScheduler pool;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    std::unique_ptr<StudyDatabase> db;
    StudyFilters filters;
    QString albumKey;
    FakeMountedVolumes volumes;
    NoFileManager files;
    CancelledPanels panels;
    std::shared_ptr<LauncherState> state;
    std::unique_ptr<LauncherSeriesActions> series;
    std::unique_ptr<LauncherActions> actions;
    std::map<QString, Found> sources;
    std::function<void()> onImport;
    QStringList imported;
};

TEST(LauncherImportMessage, CountsAndNotices)
{
    EXPECT_EQ(importRunMessage(3, {}), "Indexed 3 studies.");
    EXPECT_EQ(importRunMessage(1, {"a", "b"}), "Indexed 1 studies. 2 import notices.");
    EXPECT_EQ(importRunMessage(0, {"No readable DICOM file.", "b"}), "No DICOM studies found. No readable DICOM file.");
    EXPECT_EQ(importRunMessage(0, {}), "No DICOM studies found. ");
    // A source that failed says why, not that nothing was there.
    const QString full = "The copy could not be written at \u201C/db/DICOM/ab\u201D (No space left on device).";
    EXPECT_EQ(importRunMessage(0, {"a.txt \u00B7 not a DICOM file", full}, full), "Nothing was imported. " + full);
    EXPECT_EQ(importRunMessage(2, {full}, full), "Indexed 2 studies. 1 import notices.");
    // Studies found and left to the patient they are catalogued for.
    EXPECT_EQ(importRunMessage(0, {"a", "b"}, {}, 1), "1 study not imported: catalogued for another patient. 2 import notices.");
    EXPECT_EQ(importRunMessage(1, {"a"}, full, 2),
              "Indexed 1 studies. 2 studies not imported: catalogued for another patient. 1 import notices.");
}

TEST_F(LauncherImport, ARunIndexesSelectsAndSaysWhat)
{
    sources["/in/a"] = {{"1.1", "1.2", "1.3"}, {}, {}};
    importAndRun({"/in/a"});
    EXPECT_EQ(state->message(), QString("Indexed 3 studies."));
    EXPECT_EQ(state->selection(), (std::set<QString>{"1.1", "1.2", "1.3"}));
    EXPECT_EQ(catalogued(), (std::set<QString>{"1.1", "1.2", "1.3"}));
    EXPECT_FALSE(state->busy);

    // A study found in two sources counts once; a source that throws is a
    // notice and the next one is still imported.
    sources["/in/zip"] = {{}, {}, "Enable automatic ZIP extraction to import this archive."};
    sources["/in/b"] = {{"1.4"}, {"Skipped a.txt.", "Skipped b.txt."}, {}};
    sources["/in/c"] = {{"1.4"}, {}, {}};
    importAndRun({"/in/zip", "/in/b", "/in/c"});
    EXPECT_EQ(imported, (QStringList{"/in/a", "/in/zip", "/in/b", "/in/c"}));
    EXPECT_EQ(state->message(), QString("Indexed 1 studies. 3 import notices."));
    EXPECT_EQ(state->selection(), std::set<QString>{"1.4"});

    // Nothing found: the first notice, and nothing selected; when a source
    // failed, why it did.
    sources["/in/empty"] = {{}, {"No readable DICOM file was found."}, {}};
    importAndRun({"/in/empty"});
    EXPECT_EQ(state->message(), QString("No DICOM studies found. No readable DICOM file was found."));
    importAndRun({"/in/empty", "/in/zip"});
    EXPECT_EQ(state->message(), QString("Nothing was imported. Enable automatic ZIP extraction to import this archive."));
    EXPECT_TRUE(state->selection().empty());
}

// The application reads the catalogue after the launcher shows: an import
// started before it is read waits for it, then is checked against and merged
// into what was read.
TEST_F(LauncherImport, ARunStartedWhileTheCatalogueIsReadWaitsForItAndLosesNothing)
{
    ASSERT_TRUE(db->save({launcherRecord("1.1", "PATIENT 1.1")}));
    std::function<void()> heldRead;
    StudyDatabase::Services services;
    services.readLater = true;
    services.readStarter = [&](std::function<void()> work) { heldRead = std::move(work); };
    make(dir.filePath("Studies.json"), services);
    ASSERT_TRUE(db->reading());
    EXPECT_EQ(launcherEmptyState(*state)->first, QString("Reading the study database\u2026"));

    sources["/in/b"] = {{"1.2"}, {}, {}};
    importAndRun({"/in/b"});
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_TRUE(state->busy);

    // Read off the main thread, published by the event loop.
    ASSERT_TRUE(heldRead);
    std::thread(std::exchange(heldRead, {})).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !db->reading(); }, 5000));
    pool->runAllWork();
    EXPECT_EQ(imported, QStringList{"/in/b"});
    EXPECT_EQ(catalogued(), (std::set<QString>{"1.1", "1.2"}));
    EXPECT_EQ(state->message(), QString("Indexed 1 studies."));
    EXPECT_EQ(state->selection(), std::set<QString>{"1.2"});
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(launcherEmptyState(*state), std::nullopt);
}

TEST(LauncherImportMessage, TheNoticesAnchor)
{
    const std::vector<QString> two{"a", "b"};
    EXPECT_EQ(importNoticesAnchor("Indexed 1 studies. 2 import notices.", two), "2 import notices.");
    EXPECT_EQ(importNoticesAnchor("No DICOM studies found. a", two), "a");
    EXPECT_EQ(importNoticesAnchor("Nothing was imported. b", two), "b");
    EXPECT_EQ(importNoticesAnchor("1 study not imported: catalogued for another patient. 2 import notices.", two),
              "2 import notices.");
    EXPECT_EQ(importNoticesAnchor("Indexed 1 studies.", {}), "");
    EXPECT_EQ(importNoticesAnchor("Exported to x.zip", two), "");
}

// Copies of a catalogued study's slices imported again: an instance moves
// to its new file only when that file decodes in full and the stored one is
// gone, does not decode or holds the same pixels; the notices say what moved
// and what stayed, and every file but the one with other pixels stays
// catalogued.
TEST_F(LauncherImport, AReimportMovesInstancesOnlyToFilesThatDecodeInFullWithTheSamePixels)
{
    namespace fs = std::filesystem;
    const fs::path root(dir.path().toStdString());
    const fs::path original = root / "pet", copies = root / "copies";
    fs::create_directories(original);
    fs::create_directories(copies);
    std::vector<Bytes> slices;
    for (int k = 1; k <= 5; ++k) {
        slices.push_back(slice("PT", "1.2.3.1." + std::to_string(k), 3.0 * k, {100, 200, 300, 400 + k}).bytes());
        writeFile(original / ("IM" + std::to_string(k)), slices.back());
    }
    // IM1 copied as it is, IM2 with its pixels zeroed (it still decodes),
    // IM3 cut where its pixel data begins (the header reads, the pixels do
    // not), IM4 cut in half (nothing reads), IM5 copied and its original
    // gone.
    writeFile(copies / "IM1", slices[0]);
    writeFile(copies / "IM2", slice("PT", "1.2.3.1.2", 6.0, {0, 0, 0, 0}).bytes());
    writeFile(copies / "IM3", Bytes(slices[2].begin(), slices[2].end() - 20));
    writeFile(copies / "IM4", Bytes(slices[3].begin(), slices[3].begin() + std::ptrdiff_t(slices[3].size() / 2)));
    writeFile(copies / "IM5", slices[4]);

    StationConfiguration settings;
    settings.databasePath = dir.filePath("db");
    settings.importMode = QStringLiteral("Link Files in Place");
    actions->importServices.importDICOM = [settings](const QString& source, const StationConfiguration&, const CancellationToken&) {
        return DatabaseFiles::importDICOM(source, settings);
    };
    const auto path = [](const fs::path& file) { return QString::fromStdString(file.string()); };
    importAndRun({path(original)});
    ASSERT_EQ(state->message(), QString("Indexed 1 studies."));
    fs::remove(original / "IM5");

    // The window's own import judges the copies in the same way.
    const StudyImport opened = WorkspaceStudy::readStudyImport(path(copies), settings, db->records());
    using Outcome = RepointVerdicts::Outcome;
    std::map<QString, Outcome> judged;
    for (const auto& [files, verdict] : opened.verdicts.judged)
        judged[QFileInfo(files.first).fileName()] = verdict.outcome;
    EXPECT_EQ(judged, (std::map<QString, Outcome>{{"IM1", Outcome::repoint},
                                                  {"IM2", Outcome::otherPixels},
                                                  {"IM3", Outcome::notDecoding},
                                                  {"IM5", Outcome::repoint}}));

    importAndRun({path(copies)});
    ASSERT_EQ(db->records().size(), 1u);
    const StudyRecord& study = db->records().front();
    std::map<QString, QString> files;
    for (const auto& [uid, series] : *study.series)
        for (const auto& [sop, instance] : series.images) files[sop] = instance.file;
    EXPECT_EQ(files, (std::map<QString, QString>{{"1.2.3.1.1", path(copies / "IM1")},
                                                 {"1.2.3.1.2", path(original / "IM2")},
                                                 {"1.2.3.1.3", path(original / "IM3")},
                                                 {"1.2.3.1.4", path(original / "IM4")},
                                                 {"1.2.3.1.5", path(copies / "IM5")}}));
    EXPECT_EQ(study.folder, path(copies));
    // The copy that does not decode stays catalogued; the one with other pixels does not.
    EXPECT_FALSE(study.files.contains(path(copies / "IM2")));
    EXPECT_TRUE(study.files.contains(path(copies / "IM3")));

    EXPECT_EQ(state->message(), QString("Indexed 1 studies. 4 import notices."));
    const std::vector<QString>& notices = state->messageNotices();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_TRUE(notices[0].startsWith("IM4 \u00B7 ")) << notices[0].toStdString();
    EXPECT_EQ(notices[1], "IM2 \u00B7 Kept the catalogued instance: this file has the same UID and different pixels.");
    EXPECT_EQ(notices[2], "IM3 \u00B7 The stored instance was kept; this file does not decode: No pixel data");
    EXPECT_EQ(notices[3], "2 catalogued instances now point at the imported files instead of files in \u201C" +
                              path(original) + "\u201D.");
}

// Files under a catalogued Study Instance UID that name another patient.
TEST_F(LauncherImport, FilesOfAnotherPatientAreNeitherMergedNorSelected)
{
    namespace fs = std::filesystem;
    const fs::path root(dir.path().toStdString());
    const auto write = [&](const std::string& folder, const std::string& name, const std::string& id, int count) {
        fs::create_directories(root / folder);
        for (int k = 1; k <= count; ++k) {
            ImageFile file = slice("CT", "1.2.3." + folder + "." + std::to_string(k), k, {1, 2, 3, 4});
            file.text(tag32(tags::patientName), name).text(tag32(tags::patientID), id);
            writeFile(root / folder / ("IM" + std::to_string(k)), file.bytes());
        }
        return QString::fromStdString((root / folder).string());
    };
    StationConfiguration settings;
    settings.databasePath = dir.filePath("db");
    settings.importMode = QStringLiteral("Link Files in Place");
    actions->importServices.importDICOM = [settings](const QString& source, const StationConfiguration&, const CancellationToken&) {
        return DatabaseFiles::importDICOM(source, settings);
    };
    importAndRun({write("1", "DOE^JOHN", "P1", 3)});
    ASSERT_EQ(state->message(), QString("Indexed 1 studies."));
    const std::vector<StudyRecord> before = db->records();

    importAndRun({write("2", "OTHER^PATIENT", "OTHER999", 2)});
    EXPECT_EQ(db->records(), before);
    EXPECT_TRUE(state->selection().empty());
    const QString notice = " \u00B7 Not imported: this study is catalogued for another patient (DOE JOHN, P1); this "
                           "file has the Patient ID OTHER999.";
    EXPECT_EQ(state->message(), "1 study not imported: catalogued for another patient. 2 import notices.");
    EXPECT_EQ(state->messageNotices(), (std::vector<QString>{"IM1" + notice, "IM2" + notice}));
}

TEST_F(LauncherImport, ACatalogueSwitchedMeanwhileStopsTheRunQuietly)
{
    sources["/in/a"] = {{"1.1"}, {}, {}};
    sources["/in/b"] = {{"1.2"}, {}, {}};
    state->setSelection({"kept"});
    onImport = [this] { db->setFile(dir.filePath("Other/Studies.json")); };
    importAndRun({"/in/a", "/in/b"});
    EXPECT_EQ(imported, QStringList{"/in/a"});
    EXPECT_FALSE(state->busy);
    EXPECT_FALSE(state->message());
    EXPECT_EQ(state->selection(), std::set<QString>{"kept"});
    EXPECT_TRUE(db->records().empty());
}

TEST_F(LauncherImport, AFailedCatalogueWriteCountsAndSelectsNothing)
{
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the database folder should be
    blocker.close();
    make(dir.filePath("blocker/Studies.json"));
    sources["/in/a"] = {{"1.1", "1.2"}, {}, {}};
    importAndRun({"/in/a"});
    ASSERT_TRUE(db->error());
    EXPECT_EQ(state->message(), db->error());
    EXPECT_TRUE(state->selection().empty());
    EXPECT_FALSE(state->busy);
}

TEST(LauncherRemovableMedia, WhichVolumesQualify)
{
    struct Case {
        MountedVolume volume;
        bool qualifies;
    };
    const Case cases[] = {
        {{"/m", true, false, true}, true},
        {{"/m", false, true, true}, true},
        {{"/m", false, false, false}, true},
        {{"/m", false, false, std::nullopt}, false},
        {{"/m", false, false, true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(qualifiesAsRemovableMedium(c.volume), c.qualifies) << c.volume.ejectable;
}

TEST_F(LauncherImport, RemovableMediaWithADICOMDIRAreImportedOnce)
{
    const QString cd = medium("cd", true), usb = medium("usb", false);
    sources[cd] = {{"2.1"}, {}, {}};
    volumes.mount({cd, true, true, std::nullopt});
    volumes.mount({usb, true, true, std::nullopt});
    actions->checkRemovableMedia();  // the setting is off
    EXPECT_TRUE(imported.isEmpty());

    setRemovable(true);
    actions->checkRemovableMedia();
    pool->runAllWork();
    EXPECT_EQ(imported, QStringList{cd});
    EXPECT_EQ(state->checkedMedia, std::set<QString>{cd});  // the one without DICOMDIR is not marked
    EXPECT_EQ(state->message(), QString("Indexed 1 studies."));
    actions->checkRemovableMedia();
    pool->runAllWork();
    EXPECT_EQ(imported.size(), 1);

    // Unmounted and mounted again: imported again.
    volumes.unmount(cd);
    actions->mediaUnmounted(cd);
    volumes.mount({cd, false, false, false});
    actions->mediaMounted(cd);
    pool->runAllWork();
    EXPECT_EQ(imported.size(), 2);

    // The setting off and on again: every medium again.
    setRemovable(false);
    actions->checkRemovableMedia();
    EXPECT_TRUE(state->checkedMedia.empty());
    setRemovable(true);
    actions->checkRemovableMedia();
    pool->runAllWork();
    EXPECT_EQ(imported.size(), 3);
}

TEST_F(LauncherImport, AMediumMountedDuringAJobWaitsForItsEnd)
{
    setRemovable(true);
    const QString cd = medium("cd", true);
    sources[cd] = {{"2.1"}, {}, {}};
    state->busy = true;  // an export runs
    volumes.mount({cd, true, false, std::nullopt});
    actions->mediaMounted(cd);
    actions->checkRemovableMedia();
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_TRUE(state->checkedMedia.empty());
    state->busy = false;
    actions->checkRemovableMedia();  // the launcher's watch of `busy`
    pool->runAllWork();
    EXPECT_EQ(imported, QStringList{cd});

    // A volume the device table does not know is not taken.
    actions->mediaMounted(dir.filePath("unknown"));
    EXPECT_EQ(imported.size(), 1);
}

// The listener in an assembled launcher: a File-menu action bound to the
// same keys must not fire while the launcher handles them.
class LauncherListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        StudyRecord r = launcherRecord("A", "PATIENT A");
        r.classificationVersion = StudyRecord::currentClassificationVersion;
        db.save({r});
        launcher = std::make_unique<StudyDatabaseLauncher>(model, db, filters, albumKey);
        fileMenuOpen = new QAction(launcher.get());
        fileMenuOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        fileMenuOpen->setShortcutContext(Qt::WindowShortcut);
        launcher->addAction(fileMenuOpen);
        QObject::connect(fileMenuOpen, &QAction::triggered, [this] { ++menuTriggers; });
        fileMenuDelete = new QAction(launcher.get());
        fileMenuDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
        launcher->addAction(fileMenuDelete);
        QObject::connect(fileMenuDelete, &QAction::triggered, [this] { ++menuTriggers; });
        launcher->resize(1200, 700);
        launcher->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get()));
        launcher->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(launcher.get()));
        table()->setFocus();
    }
    QWidget* table() const { return launcher->tableArea()->table(); }
    // Presses the keys on `target`; counts the import panels that opened
    // (each cancelled at once).
    int panelsFor(QWidget* target, QKeyCombination keys)
    {
        return panelsFor([&] { QTest::keyClick(target, keys.key(), keys.keyboardModifiers()); }, target);
    }
    int panelsFor(const std::function<void()>& press, QWidget* focus)
    {
        launcher->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(launcher.get()));
        focus->setFocus();
        int panels = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++panels;
                panel->reject();
            }
        });
        closer.start(10);
        press();
        QCoreApplication::processEvents();
        return panels;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    Workspace model;
    StudyFilters filters;
    QString albumKey;
    std::unique_ptr<StudyDatabaseLauncher> launcher;
    QAction* fileMenuOpen = nullptr;
    QAction* fileMenuDelete = nullptr;
    int menuTriggers = 0;
};

TEST_F(LauncherListener, TheImportKeysOpenOnePanel)
{
    EXPECT_EQ(panelsFor(table(), Qt::CTRL | Qt::Key_O), 1);
    EXPECT_EQ(menuTriggers, 0);

    // A repeat is consumed and opens nothing.
    EXPECT_EQ(panelsFor(
                  [&] {
                      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, QStringLiteral("o"), true);
                      QApplication::sendEvent(table(), &repeat);
                  },
                  table()),
              0);

    // The search field keeps its keys: the menu item gets them.
    EXPECT_EQ(panelsFor(launcher->searchField(), Qt::CTRL | Qt::Key_O), 0);
    EXPECT_EQ(menuTriggers, 1);

    // While busy the keys pass too.
    launcher->state().busy = true;
    EXPECT_EQ(panelsFor(table(), Qt::CTRL | Qt::Key_O), 0);
    EXPECT_EQ(menuTriggers, 2);
    launcher->state().busy = false;

    // A window-modal dialog on the window: the keys are not the launcher's.
    QDialog sheet(launcher.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    EXPECT_EQ(panelsFor(table(), Qt::CTRL | Qt::Key_O), 0);
    sheet.hide();
}

TEST_F(LauncherListener, CtrlBackspaceIsConsumedAndATablePressClearsThePreviewSeries)
{
    QTest::keyClick(table(), Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(menuTriggers, 0);
    EXPECT_FALSE(launcher->state().deletePresented);  // nothing selected: nothing asked
    launcher->state().setSelection({"A"});
    QTest::keyClick(table(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(launcher->state().deletePresented);
    launcher->state().deletePresented = false;
    launcher->state().studiesToDelete.clear();
    emit launcher->state().presentationChanged();

    launcher->state().previewSelection->setSeriesID(QStringLiteral("s1"));
    auto* view = launcher->tableArea()->table()->viewport();
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, view->height() - 5));
    EXPECT_FALSE(launcher->state().previewSelection->seriesID());
}

// The application's end stops a copy-mode import under way: it copies
// nothing more, catalogues nothing and leaves nothing in the database folder.
TEST_F(LauncherImport, TheApplicationsEndStopsACopyingImportWithNothingLeft)
{
    namespace fs = std::filesystem;
    const fs::path picked = fs::path(dir.filePath("picked").toStdString());
    fs::create_directories(picked);
    for (int k = 1; k <= 3; ++k)
        writeFile(picked / ("IM" + std::to_string(k)), slice("CT", "1.2.3.1." + std::to_string(k), k, {1, 2, 3, 4}).bytes());
    StationConfiguration settings;
    settings.databasePath = dir.filePath("db");
    settings.importMode = DatabaseFiles::copyImportMode;
    actions->importServices.importDICOM = [settings](const QString& source, const StationConfiguration&,
                                                     const CancellationToken& stop) {
        return DatabaseFiles::importDICOM(source, settings, stop);
    };
    actions->importItems(urls(QStringList{QString::fromStdString(picked.string())}));
    ASSERT_EQ(pool->workStarted(), 1);
    LauncherImportRun::stopAll();
    pool->runAllWork();
    EXPECT_EQ(catalogued(), std::set<QString>());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("db/DICOM")));
    EXPECT_EQ(QDir(dir.filePath("db")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST(LauncherImportShortcutKeys, TheCommandOfAKey)
{
    using Command = LauncherImportShortcut::Command;
    EXPECT_EQ(LauncherImportShortcut::commandFor(Qt::Key_O, Qt::ControlModifier), Command::importItems);
    EXPECT_EQ(LauncherImportShortcut::commandFor(Qt::Key_Backspace, Qt::ControlModifier), Command::deleteSelection);
    EXPECT_EQ(LauncherImportShortcut::commandFor(Qt::Key_Delete, Qt::ControlModifier), Command::deleteSelection);
    EXPECT_FALSE(LauncherImportShortcut::commandFor(Qt::Key_O, Qt::NoModifier));
    EXPECT_FALSE(LauncherImportShortcut::commandFor(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_FALSE(LauncherImportShortcut::commandFor(Qt::Key_Left, Qt::ControlModifier));
}

// The small program of the next test: a launcher whose state a queued call
// still holds when main returns, as an import run's does at a quit. What
// the state refers to lives to the process's end, as the application's
// catalogue does.
TEST(LauncherStateAtExitChild, LeftWithAQueuedCall)
{
    if (qEnvironmentVariableIsEmpty("CARDENOR_STATE_AT_EXIT")) GTEST_SKIP() << "run by LauncherStateAtExit.*";
    // Held from static storage, as the application's are to the process's end.
    static QTemporaryDir dir;
    static auto* defaults = new UserDefaults(dir.filePath("defaults.plist"));
    static auto* db = new StudyDatabase(dir.filePath("Studies.json"), StudyDatabase::Services{defaults, {}});
    static auto* model = new Workspace;
    static auto* filters = new StudyFilters;
    static auto* albumKey = new QString;
    auto launcher = std::make_unique<StudyDatabaseLauncher>(*model, *db, *filters, *albumKey);
    QMetaObject::invokeMethod(
        qApp, [kept = launcher->state().shared_from_this()] {}, Qt::QueuedConnection);
    launcher.reset();
}

// The application's end destroys that call, and with it the state, with
// its queue's lock held: the program still ends, and with status 0.
TEST(LauncherStateAtExit, TheProgramEndsWhenAQueuedCallHoldsTheLastReference)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CARDENOR_STATE_AT_EXIT"), QStringLiteral("1"));
    const test::ChildRun child = test::runChildTest(QStringLiteral("LauncherStateAtExitChild.*"), environment, 60000);
    const QByteArray& output = child.output;
    ASSERT_TRUE(child.ended) << "the program did not end:\n" << output.toStdString();
    EXPECT_EQ(child.status, QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
