// The whole window on the real GL path: the application as the program
// entry builds it, in a real window under Xvfb (ctest "window_study_xcb"),
// imports a PET/CT study folder through the launcher's Import tile, opens
// it from its row, shows it in four panes, closes it, imports a second
// study and compares the two from the launcher in two rows of four panes,
// then closes the window. The pictures of the window go to
// test-output/WindowStudy.OpensTwoStudiesShowsTheirPanesAndCloses/ in the
// build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QLineEdit>
#include <QTimer>

#include <cmath>
#include <filesystem>

#include "app/CardenorApp.h"
#include "app/StudySession.h"
#include "app/ViewerWindow.h"
#include "app/Workstation.h"
#include "browser/views/SeriesBrowserSidebar.h"
#include "app/PositionReadout.h"
#include "app/ViewerTabStrip.h"
#include "app/WorkstationContent.h"
#include "app/WorkstationPlaces.h"
#include "browser/views/VolumeThumbnail.h"
#include "commands/views/StudyFileCommands.h"
#include "commands/views/WorkstationGrid.h"
#include "database/OpenStudyRegistry.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/LauncherTableArea.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/GpuEngine.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "support/LargeBlocks.h"
#include "support/SharedShaderCache.h"
#include "support/StackTesting.h"
#include "viewport/views/Viewport.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::tag32;

// The CT's form beyond the usual 64 × 64 × 32 of whole values.
struct CTForm {
    int side = 64;
    int slices = 32;
    // Values of half units (float texels on the GPU).
    bool halves = false;
};

// A CT of 64 × 64 × 32 (1 mm pixels, 2 mm apart; `side` × `side` pixels of
// 64 / `side` mm and more slices when asked): air, a water body and a bright
// rod; and a PET of 32 × 32 × 16 (2 mm pixels, 4 mm apart) over the same
// box with a hot sphere in the body. One study, one frame.
void writeStudy(const std::filesystem::path& folder, const std::string& study, const std::string& date,
                CTForm form = {})
{
    std::filesystem::create_directories(folder);
    const int side = form.side;
    const double unit = 64.0 / side;
    const int scale = form.halves ? 2 : 1;
    for (int k = 0; k < form.slices; ++k) {
        std::vector<int> samples(std::size_t(side) * std::size_t(side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double r = std::hypot(x * unit - 31.5, y * unit - 31.5);
                const double rod = std::hypot(x * unit - 40, y * unit - 28);
                const int value = rod < 4 ? 2024 : r < 26 ? 1024 : 24;  // HU + 1024
                samples[std::size_t(y * side + x)] = value * scale + (scale - 1);
            }
        test::ImageFile file = test::slice("CT", study + ".1." + std::to_string(k), 2.0 * k, samples, side, side,
                                           study + ".1");
        if (side != 64) file.text(tag32(tags::pixelSpacing), test::decimal(unit) + "\\" + test::decimal(unit));
        file.text(tag32(tags::studyInstanceUID), study).text(tag32(tags::rescaleIntercept), "-1024")
            .text(tag32(tags::rescaleSlope), form.halves ? "0.5" : "1")
            .text(tag32(tags::studyDate), date)
            .text(tag32(tags::acquisitionDate), date);
        file.write(folder / ("ct" + std::to_string(k) + ".dcm"));
    }
    for (int k = 0; k < 16; ++k) {
        std::vector<int> samples(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const double body = std::hypot(x - 15.5, y - 15.5);
                const double hot = std::hypot(x - 12, y - 14, (4.0 * k - 32) / 2);
                samples[std::size_t(y * 32 + x)] = hot < 4 ? 18000 : body < 13 ? 3600 : 100;
            }
        test::ImageFile file = test::petSlice(k, 70, "", study + ".2");
        file.text(tag32(tags::studyInstanceUID), study)
            .text(tag32(tags::studyDate), date)
            .text(tag32(tags::acquisitionDate), date)
            .text(tag32(tags::sopInstanceUID), study + ".2." + std::to_string(k))
            .text(tag32(tags::imagePositionPatient), "0.5\\0.5\\" + test::decimal(4.0 * k))
            .text(tag32(tags::pixelSpacing), "2\\2")
            .text(tag32(tags::rescaleSlope), "2")
            .us(tag32(tags::rows), {32})
            .us(tag32(tags::columns), {32})
            .samples16(samples);
        file.write(folder / ("pt" + std::to_string(k) + ".dcm"));
    }
}

bool hasPicture(const Viewport& pane)
{
    if (!pane.canvas()) return false;
    if (const auto* gpu = qobject_cast<GpuCanvas*>(pane.canvas()->widget())) return !gpu->image().isNull();
    if (auto* cpu = qobject_cast<CPUProjectionCanvas*>(pane.canvas()->widget())) return !cpu->frames().image().isNull();
    return false;
}

// The share of the pane's pixels that are not black.
double litShare(const QImage& image)
{
    std::int64_t lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            lit += std::max({qRed(p), qGreen(p), qBlue(p)}) > 12;
        }
    return double(lit) / double(std::max<std::int64_t>(1, std::int64_t(image.width()) * image.height()));
}

double differingShare(const QImage& a, const QImage& b)
{
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    std::int64_t differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    return double(differing) / double(std::max(1, w * h));
}

// Answers the launcher's import panel with `folder` as soon as it shows,
// typed into its file name field as a reader may type a path: a folder
// chosen through `selectFile` is dropped from the field once the panel's
// file list has loaded, since the panel picks files.
void answerImportPanel(const QString& folder)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = panel ? panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) return;
        name->setText(folder);
        static_cast<QDialog*>(panel)->accept();  // the panel's own acceptance
        if (panel->result() != QDialog::Accepted) return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start(20);
}

// Waits until the shared engine has started and warmed up, and its
// stand-ins are gone: what it keeps for itself stays from then on. A pass
// of the warm-up compiles for seconds on a loaded machine, and the frame
// thread lets go of a closed study's texture only after the pass under way.
bool waitForWarmEngine()
{
    if (!test::waitForFrames([] { return GpuEngine::sharedIfStarted() != nullptr; })) return false;
    GpuEngine& engine = *GpuEngine::sharedIfStarted();
    if (!engine.frameWorker() || !test::waitForFrames([&] { return engine.warmedUp(); })) return false;
    // The last pass's job ends, its stand-ins are deleted, and every context lets go.
    for (int round = 0; round < 3; ++round) {
        engine.frameWorker()->drain();
        QCoreApplication::processEvents();
    }
    return true;
}

TEST(WindowStudy, OpensTwoStudiesShowsTheirPanesAndCloses)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    const QTemporaryDir data;
    const std::filesystem::path root(data.path().toStdString());
    writeStudy(root / "StudyA", "1.2.826.0.1.7001", "20231231");
    writeStudy(root / "StudyB", "1.2.826.0.1.7002", "20240102");
    const QString studyA = QStringLiteral("1.2.826.0.1.7001"), studyB = QStringLiteral("1.2.826.0.1.7002");

    // The application as the program entry makes it.
    CardenorApp app(ShellServices{});
    QPointer<ViewerWindow> window = app.openWindow();
    ASSERT_EQ(window->size(), QSize(1380, 860));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    StudySession& session = *window->session();
    const auto workstation = [&]() -> Workstation& { return *session.workstation(); };
    const auto launcher = [&]() -> StudyDatabaseLauncher& { return *workstation().launcher(); };

    // The Import tile, its panel answered with study A's folder: indexed and selected.
    ASSERT_TRUE(workstation().launcher());
    answerImportPanel(data.filePath(QStringLiteral("StudyA")));
    launcher().importButton()->click();
    ASSERT_TRUE(test::waitForFrames([&] { return !launcher().state().busy; }));
    EXPECT_EQ(launcher().messageLabel()->text(), QStringLiteral("Indexed 1 studies."));
    EXPECT_EQ(launcher().state().selection(), std::set<QString>{studyA});

    // A double click on its row opens it: the viewer replaces the launcher.
    {
        LauncherTable& table = *launcher().tableArea()->table();
        const int row = table.tableModel().rowOf(studyA);
        ASSERT_GE(row, 0);
        const QRect cell = table.visualRect(table.tableModel().index(row, 1));
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    }
    ASSERT_TRUE(test::waitForFrames([&] { return workstation().content() != nullptr && !workstation().main().study().loading(); }));
    ASSERT_FALSE(workstation().main().study().browserStudies().empty());
    EXPECT_EQ(workstation().main().study().browserStudies().front().id, studyA);
    QCoreApplication::processEvents();
    Workspace& main = workstation().main();
    ASSERT_TRUE(main.anatomy() && main.nuclear());
    EXPECT_EQ(main.anatomy()->modality(), QStringLiteral("CT"));
    EXPECT_EQ(main.nuclear()->modality(), QStringLiteral("PT"));

    // Four panes, each with a picture; the fused one is not the CT alone.
    auto* grid = qobject_cast<WorkstationGrid*>(workstation().content()->mainArea());
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->panes().size(), 4u);
    ASSERT_TRUE(test::waitForFrames([&] {
        return std::all_of(grid->panes().begin(), grid->panes().end(), [](Viewport* v) { return hasPicture(*v); });
    }));
    // A projection refines its picture over several frames, which a loaded
    // machine draws later: wait for every pane's picture rather than a time.
    std::map<Pane, QImage> pictures;
    QElapsedTimer sinceGrab;
    const bool lit = test::waitForFrames([&] {
        if (!pictures.empty() && sinceGrab.isValid() && sinceGrab.elapsed() < 100) return false;
        sinceGrab.start();
        for (Viewport* pane : grid->panes()) pictures[pane->pane()] = pane->grab().toImage();
        return std::all_of(grid->panes().begin(), grid->panes().end(),
                           [&](Viewport* v) { return litShare(pictures[v->pane()]) >= 0.05; });
    }, 30000);
    for (Viewport* pane : grid->panes()) {
        EXPECT_FALSE(pane->interaction().failure()) << pane->title().toStdString();
        EXPECT_GE(litShare(pictures[pane->pane()]), 0.05) << pane->title().toStdString();
    }
    ASSERT_TRUE(lit);
    ASSERT_TRUE(pictures.contains(Pane::anatomy) && pictures.contains(Pane::fused));
    EXPECT_GT(differingShare(pictures[Pane::anatomy], pictures[Pane::fused]), 0.01);

    // The database holds the study; the registry and "lastStudyUID" name it.
    EXPECT_EQ(app.database().records().size(), 1u);
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("lastStudyUID")), studyA);
    EXPECT_EQ(OpenStudyRegistry::shared().studies(), std::set<QString>{studyA});

    const QString output = QStringLiteral(CARDENOR_BUILD_DIR "/test-output/") +
                           QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                           u'.' + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(QDir().mkpath(output));
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    EXPECT_TRUE(shot.save(output + QStringLiteral("/window-study.png")));

    // The oblique tab: the tabs bar over the panes, the browser column with
    // the study's rows and their thumbnails, the readout in the status bar.
    main.tabs().openObliqueTab();
    WorkstationContent& content = *workstation().content();
    ASSERT_TRUE(test::waitForFrames([&] {
        content.refreshNow();
        return content.tabsBar()->isVisible() && &content.m() == main.tabs().obliqueTab().get();
    }));
    WorkstationPlaces& places = *content.places();
    EXPECT_EQ(places.tabStrip()->tabs().size(), 2u);
    EXPECT_TRUE(places.tabStrip()->tab(QStringLiteral("3D MPR"))->selected());
    const auto thumbnails = places.browser()->findChildren<VolumeThumbnail*>();
    ASSERT_GE(thumbnails.size(), 2u);
    ASSERT_TRUE(test::waitForFrames([&] {
        return std::all_of(thumbnails.begin(), thumbnails.end(), [](VolumeThumbnail* t) { return !t->image().isNull(); });
    }));
    EXPECT_TRUE(places.positionReadout()->text().startsWith(QStringLiteral("LPS   ")));
    test::idle(300);
    const QImage tabs = window->screen()->grabWindow(window->winId()).toImage();
    EXPECT_TRUE(tabs.save(output + QStringLiteral("/window-tabs.png")));
    main.tabs().showLayoutTab(false);

    // Ctrl+W closes the study: the launcher again, the study out of the registry.
    // The import panel took the focus, as below; nothing need give it back.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(test::waitForFrames([&] { return session.renewals() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(workstation().launcher());
    EXPECT_TRUE(OpenStudyRegistry::shared().studies().empty());
    EXPECT_EQ(session.renewals(), 1);

    // Study B imported too: both rows and "Launch" compare them in two rows
    // of four panes, the newer study (B) in the first row.
    answerImportPanel(data.filePath(QStringLiteral("StudyB")));
    launcher().importButton()->click();
    ASSERT_TRUE(test::waitForFrames([&] { return !launcher().state().busy; }));
    EXPECT_EQ(launcher().messageLabel()->text(), QStringLiteral("Indexed 1 studies."));
    launcher().state().setSelection({studyA, studyB});
    launcher().tile(QStringLiteral("Launch"))->click();
    ASSERT_TRUE(test::waitForFrames([&] { return workstation().content() != nullptr && !workstation().main().study().loading(); }));
    Workspace& compared = workstation().main();
    EXPECT_TRUE(compared.comparison().comparing());
    EXPECT_EQ(compared.layout().preset(), WorkspaceComparison::comparisonPreset);
    ASSERT_TRUE(compared.assignedPanes().count(0) && compared.assignedPanes().at(0)->primaryVolume());
    ASSERT_TRUE(compared.assignedPanes().count(4) && compared.assignedPanes().at(4)->primaryVolume());
    EXPECT_EQ(compared.assignedPanes().at(0)->primaryVolume()->study(), studyB);
    EXPECT_EQ(compared.assignedPanes().at(4)->primaryVolume()->study(), studyA);
    auto* comparison = qobject_cast<WorkstationGrid*>(workstation().content()->mainArea());
    ASSERT_TRUE(comparison);
    ASSERT_EQ(comparison->panes().size(), 8u);
    ASSERT_TRUE(test::waitForFrames([&] {
        return std::all_of(comparison->panes().begin(), comparison->panes().end(), [](Viewport* v) { return hasPicture(*v); });
    }));
    test::idle(300);
    const QImage pair = window->screen()->grabWindow(window->winId()).toImage();
    EXPECT_TRUE(pair.save(output + QStringLiteral("/launcher-compare.png")));

    // Ctrl+W closes the comparison; the close button then closes the window.
    // Without a window manager nothing gives the window back its focus
    // after the import panel closed; a reader's desktop does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(test::waitForFrames([&] { return session.renewals() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(test::waitForFrames([&] { return window.isNull(); }));
}

// A study opened on the GPU engine and closed with Ctrl+W: the engine's
// live textures and the memory behind them return to where they were
// before it opened, although the frame thread drew with them. The storage
// is counted among the heap's large blocks, which the rest of the process
// and a loaded machine leave alone; it goes once every context has let go,
// the frame thread's after the job under way.
TEST(WindowStudy, TexturesAreGivenBackWhenTheStudyCloses)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    const QTemporaryDir data;
    const std::filesystem::path root(data.path().toStdString());
    // A CT of 512 × 512 × 32: 16 MiB of compact texels.
    writeStudy(root / "Study", "1.2.826.0.1.7003", "20240105", {.side = 512});

    CardenorApp app(ShellServices{});
    StationPreferences::shared().pickComputeEngine(ComputeEngine::gpu);
    QPointer<ViewerWindow> window = app.openWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    StudySession& session = *window->session();
    const auto workstation = [&]() -> Workstation& { return *session.workstation(); };
    StudyDatabaseLauncher& launcher = *workstation().launcher();
    answerImportPanel(data.filePath(QStringLiteral("Study")));
    launcher.importButton()->click();
    ASSERT_TRUE(test::waitForFrames([&] { return !launcher.state().busy && !launcher.state().visibleRows().empty(); }));
    ASSERT_TRUE(waitForWarmEngine());
    if (!test::heapMeasured) GTEST_SKIP() << test::heapNotMeasured;
    ASSERT_TRUE(test::largeBlocksApart);
    const std::int64_t blocksBefore = test::largeBlockBytes();

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    launcher.tableArea()->performPrimaryAction({launcher.state().visibleRows().front().id()});
    ASSERT_TRUE(test::waitForFrames([&] { return workstation().content() != nullptr && !workstation().main().study().loading(); }));
    auto* grid = qobject_cast<WorkstationGrid*>(workstation().content()->mainArea());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(test::waitForFrames([&] {
        return std::all_of(grid->panes().begin(), grid->panes().end(), [](Viewport* v) {
            const auto* gpu = v->canvas() ? qobject_cast<GpuCanvas*>(v->canvas()->widget()) : nullptr;
            return gpu && gpu->showsGpuFrame();
        });
    }));
    test::idle(300);
    // The study's own textures, those made for its volumes: others that an
    // earlier test left may go meanwhile and must not hide one kept.
    std::vector<std::weak_ptr<GpuTexture>> own;
    for (const auto& volume : workstation().main().volumes())
        for (const GpuTexturePtr& texture : GpuEngine::shared().texturesOf(volume)) {
            own.push_back(texture);
            own.push_back(texture->blockMaxima);
        }
    ASSERT_GE(own.size(), 4u) << "the CT's and the PET's textures";
    const auto ownLive = [&own] { return std::count_if(own.begin(), own.end(), [](const auto& t) { return !t.expired(); }); };
    const std::int64_t textureBytes = GpuTexture::liveBytes();
    constexpr std::int64_t ctTexture = std::int64_t(16) << 20;
    EXPECT_GE(textureBytes, ctTexture) << "the CT's texture is counted";
    // The CT in memory and its texture's storage as the driver holds it.
    EXPECT_GE(test::largeBlockBytes() - blocksBefore, 2 * ctTexture);

    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(test::waitForFrames([&] { return session.renewals() == 1 && workstation().launcher(); }));
    const auto grown = [&] { return test::largeBlockBytes() - blocksBefore; };
    // None of the study's textures, and the storage itself, as the driver
    // holds it: not a CT's worth more.
    EXPECT_TRUE(test::waitForFrames([&] { return ownLive() == 0 && grown() < ctTexture / 2; }))
        << ownLive() << " of the study's " << own.size() << " textures live and " << (grown() >> 20)
        << " MiB in large blocks more than before the study opened";
    EXPECT_TRUE(window->close());
}

// A study opened from the launcher and closed with Ctrl+W, ten times, with
// projections on the CPU as a reader has them on a software rasteriser:
// the frame thread last drew slices of the CT, and its driver held the CT
// texture's storage after the study closed, until the next study opened.
// After each close the heap's large blocks (the volume, the texture's
// storage) are back near where they were before the first open.
TEST(WindowStudy, MemoryReturnsAfterEachClose)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    const QTemporaryDir data;
    const std::filesystem::path root(data.path().toStdString());
    // A CT of 512 × 512 × 160 of float texels: 160 MiB on the GPU.
    writeStudy(root / "Study", "1.2.826.0.1.7004", "20240106", {.side = 512, .slices = 160, .halves = true});
    constexpr std::int64_t allowance = std::int64_t(120) << 20;

    CardenorApp app(ShellServices{});
    StationPreferences::shared().pickComputeEngine(ComputeEngine::cpu);
    QPointer<ViewerWindow> window = app.openWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    StudySession& session = *window->session();
    const auto workstation = [&]() -> Workstation& { return *session.workstation(); };
    answerImportPanel(data.filePath(QStringLiteral("Study")));
    workstation().launcher()->importButton()->click();
    ASSERT_TRUE(test::waitForFrames([&] {
        const LauncherState& state = workstation().launcher()->state();
        return !state.busy && !state.visibleRows().empty();
    }));
    ASSERT_TRUE(waitForWarmEngine());
    if (!test::heapMeasured) GTEST_SKIP() << test::heapNotMeasured;
    ASSERT_TRUE(test::largeBlocksApart);
    const std::int64_t before = test::largeBlockBytes();

    for (int close = 1; close <= 10; ++close) {
        StudyDatabaseLauncher& launcher = *workstation().launcher();
        launcher.tableArea()->performPrimaryAction({launcher.state().visibleRows().front().id()});
        ASSERT_TRUE(test::waitForFrames([&] {
            WorkstationContent* content = workstation().content();
            auto* grid = content ? qobject_cast<WorkstationGrid*>(content->mainArea()) : nullptr;
            return grid && !workstation().main().study().loading() && grid->panes().size() == 4 &&
                   std::all_of(grid->panes().begin(), grid->panes().end(), [](Viewport* v) {
                       const auto* gpu = v->canvas() ? qobject_cast<GpuCanvas*>(v->canvas()->widget()) : nullptr;
                       return gpu ? gpu->showsGpuFrame() : hasPicture(*v);
                   });
        })) << "open " << close;
        test::idle(300);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(test::waitForFrames([&] { return session.renewals() == close && workstation().launcher(); }));
        const auto grown = [&] { return test::largeBlockBytes() - before; };
        ASSERT_TRUE(test::waitForFrames([&] { return grown() <= allowance; }, 30000))
            << "close " << close << ": " << (grown() >> 20) << " MiB more than before the first open";
    }
    EXPECT_TRUE(window->close());
}

}  // namespace
}  // namespace cardenor
