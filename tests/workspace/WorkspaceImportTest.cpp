// Opening a folder, the import task and installing an import into a window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>

#include "WorkspaceTesting.h"
#include "platform/UserDefaults.h"
#include "support/StackTesting.h"
#include "volume/StudyImport.h"

namespace cardenor {
namespace {

const QString dot = QStringLiteral(" \u00B7 ");

std::shared_ptr<Volume> studyVolume(const char* modality, const char* study, const char* stack)
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.study = QString::fromLatin1(study);
    p.size = {5, 4, 3};
    p.spacing = {100, 100, 100};
    p.origin = {-200, -150, -100};
    p.frame = QStringLiteral("1.2.3.9");
    p.unit = p.modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.sourceStack = QString::fromLatin1(stack);
    return Volume::make(std::move(p));
}

// Station settings changed for one test and put back afterwards.
class SettingsScope {
public:
    SettingsScope() : saved_(StationPreferences::snapshot()) {}
    ~SettingsScope() { StationPreferences::shared().update(saved_); }
    void update(const std::function<void(StationConfiguration&)>& change)
    {
        StationConfiguration settings = saved_;
        change(settings);
        ASSERT_FALSE(StationPreferences::shared().update(settings));
    }

private:
    StationConfiguration saved_;
};

TEST(WorkspaceImport, UntitledStudiesOfAFolderAreNumbered)
{
    Workspace w;
    StudyImport read;
    for (const char* study : {"1.1", "1.2", "1.3"}) read.volumes.push_back(studyVolume("CT", study, study));
    w.installStudyImport(read, QStringLiteral("/data/Scans"), false);
    ASSERT_EQ(w.browserStudies().size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(w.browserStudies()[std::size_t(n)].title, QStringLiteral("Scans") + dot + QString::number(n + 1));
    EXPECT_EQ(w.folderName(), QStringLiteral("Scans"));
    EXPECT_EQ(w.volumes().size(), 3u);

    // One untitled study takes the folder's name; the empty study key the folder's path.
    StudyImport single;
    single.volumes.push_back(studyVolume("CT", "", "a"));
    w.installStudyImport(single, QStringLiteral("/data/Scans"), false);
    ASSERT_EQ(w.browserStudies().size(), 1u);
    EXPECT_EQ(w.browserStudies()[0].title, QStringLiteral("Scans"));
    EXPECT_EQ(w.browserStudies()[0].id, QStringLiteral("/data/Scans"));
}

TEST(WorkspaceImport, APETCTStudyTakesItsGridAndIsRemembered)
{
    SettingsScope settings;
    settings.update([](StationConfiguration& c) { c.grids[QStringLiteral("PT/CT")] = QStringLiteral("1×3"); });
    Workspace w;
    const auto ct = studyVolume("CT", "1.2.840.7", "ct");
    const auto pt = studyVolume("PT", "1.2.840.7", "pt");
    StudyImport read;
    read.volumes = {pt, ct};
    read.studyTitles[QStringLiteral("1.2.840.7")] = QStringLiteral("PET/CT whole body");
    w.installStudyImport(read, QStringLiteral("/data/Patient"), false);

    EXPECT_EQ(w.preset(), (PaneGridPreset{1, 3, false}));
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("lastStudyUID")), QStringLiteral("1.2.840.7"));
    EXPECT_EQ(w.browserStudies()[0].title, QStringLiteral("PET/CT whole body"));
    EXPECT_EQ(w.anatomy(), ct);
    EXPECT_EQ(w.nuclear(), pt);
    EXPECT_TRUE(w.pairingNotice().isEmpty());
    EXPECT_TRUE(w.issues().empty());
    EXPECT_FALSE(w.details());
}

TEST(WorkspaceImport, AnImportWithoutSeriesSaysSo)
{
    Workspace w;
    w.installStudyImport(StudyImport{}, QStringLiteral("/data/Empty"), false);
    EXPECT_EQ(w.issues(), (std::vector<QString>{QStringLiteral("Empty") + dot +
                                                QStringLiteral("No supported image series found in this folder.")}));
    EXPECT_TRUE(w.details());

    // Issues of its own are shown as they are, with nothing added.
    StudyImport failed;
    failed.issues.append(QStringLiteral("The folder could not be read."));
    w.details.set(false);
    w.installStudyImport(failed, QStringLiteral("/data/Empty"), false);
    EXPECT_EQ(w.issues(), std::vector<QString>{QStringLiteral("The folder could not be read.")});
    EXPECT_TRUE(w.details());
}

TEST(WorkspaceImport, AComparisonImportAddsWithoutDuplicating)
{
    Workspace w;
    StudyImport current;
    current.volumes.push_back(studyVolume("CT", "1.1", "ct-a"));
    w.installStudyImport(current, QStringLiteral("/data/Current"), false);
    StudyImport prior;
    prior.volumes.push_back(studyVolume("CT", "1.2", "ct-b"));
    prior.issues.append(QStringLiteral("One file was skipped."));
    w.installStudyImport(prior, QStringLiteral("/data/Prior"), true);
    w.installStudyImport(prior, QStringLiteral("/data/Prior"), true);

    ASSERT_EQ(w.browserStudies().size(), 2u);
    EXPECT_EQ(w.browserStudies()[1].volumes.size(), 1u);
    EXPECT_EQ(w.volumes().size(), 2u);
    EXPECT_EQ(w.folderName(), QStringLiteral("Current"));
    EXPECT_EQ(w.importedFolders.size(), 2u);
    EXPECT_EQ(w.issues().back(), QStringLiteral("Prior") + dot + QStringLiteral("One file was skipped."));
}

// A CT of three slices and a PET of two, of one study and frame of reference.
void writePETCTFolder(const QString& folder)
{
    namespace fs = std::filesystem;
    const fs::path root(folder.toStdString());
    for (int k = 0; k < 3; ++k) {
        test::ImageFile ct = test::slice("CT", "1.2.3.2." + std::to_string(k), k, {1024, 1025, 1026, 1027}, 2, 2,
                                         "1.2.3.2");
        ct.text(test::tag32(tags::rescaleIntercept), "-1024");
        ct.write(root / ("CT" + std::to_string(k)));
    }
    for (int k = 0; k < 2; ++k) test::petSlice(k, 70, "", "1.2.3.3").write(root / ("PT" + std::to_string(k)));
}

bool waitForImport(const Workspace& w)
{
    QElapsedTimer timer;
    timer.start();
    while (w.loading() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !w.loading();
}

TEST(WorkspaceImport, OpeningAFolderEndToEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writePETCTFolder(dir.path());
    Workspace w;
    std::vector<QString> reported;
    w.didImport = [&](const StudyImport&, const QString& folder) { reported.push_back(folder); };

    w.importFolder(dir.path() + QStringLiteral("/./"), false);
    EXPECT_TRUE(w.loading());
    w.importFolder(dir.path(), false);  // ignored while the first runs
    ASSERT_TRUE(waitForImport(w));

    const QString folder = Workspace::normalizedFolder(dir.path());
    EXPECT_EQ(reported, std::vector<QString>{folder});
    ASSERT_EQ(w.browserStudies().size(), 1u);
    ASSERT_TRUE(w.anatomy());
    ASSERT_TRUE(w.nuclear());
    EXPECT_EQ(w.anatomy()->modality(), u"CT");
    EXPECT_EQ(w.nuclear()->modality(), u"PT");
    EXPECT_EQ(w.nuclear()->unit(), u"SUVbw");
    EXPECT_TRUE(w.pairingNotice().isEmpty());
    EXPECT_TRUE(w.issues().empty()) << w.issues().front().toStdString();

    // The same folder as a comparison only brings its study into view.
    w.toggleStudyExpanded(w.browserStudies()[0].id);
    ASSERT_FALSE(w.browserStudies()[0].expanded);
    w.browserVisible.set(false);
    const auto shownVolumes = w.volumes();
    w.importFolder(dir.path(), true);
    EXPECT_FALSE(w.loading());
    EXPECT_TRUE(w.browserStudies()[0].expanded);
    EXPECT_TRUE(w.browserVisible());
    EXPECT_EQ(w.volumes(), shownVolumes);
    EXPECT_EQ(reported.size(), 1u);
}

TEST(WorkspaceImport, AFailedDatabaseImportBecomesTheIssue)
{
    const StudyImport read = Workspace::readStudyImport(QStringLiteral("/nonexistent/cardenor-folder"));
    EXPECT_TRUE(read.volumes.empty());
    EXPECT_TRUE(read.catalog.empty());
    ASSERT_EQ(read.issues.size(), 1);
    EXPECT_FALSE(read.issues.front().isEmpty());
}

TEST(WorkspaceImport, TheOpenCommandAsksThroughTheChooser)
{
    Workspace w;
    std::vector<Workspace::FolderRequest> requests;
    w.chooseFolder = [&](const Workspace::FolderRequest& request) -> std::optional<QString> {
        requests.push_back(request);
        return std::nullopt;  // cancelled
    };
    w.openFolder(true);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].prompt, QStringLiteral("Add Comparison"));
    EXPECT_EQ(requests[0].allowFiles, StationPreferences::snapshot().archives);
    EXPECT_FALSE(w.loading());
    w.loading.set(true);
    w.openFolder(false);  // no chooser while an import runs
    EXPECT_EQ(requests.size(), 1u);
}

}  // namespace
}  // namespace cardenor
