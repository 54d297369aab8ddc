// A key image of a real GL pane: the fused pane of a synthetic PET/CT drawn
// by the GPU engine, captured from a grab of its window and stored in a
// temporary database. Runs only on the xcb platform, under Xvfb (ctest
// "key_image_xcb"); the picture goes to "screenshots" beside the test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>

#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "export/ExportPhantom.h"
#include "export/MovieTools.h"
#include "volume/DICOMCornerText.h"
#include "platform/PropertyList.h"
#include "export/views/PaneCapture.h"
#include "gpu/GpuTesting.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "viewport/views/Viewport.h"
#include "workspace/KeyImageServices.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {
namespace {

// A CT ball of 64³ voxels of 4 mm in study 1.2.3, around the PET phantom,
// with the given patient text in every slice.
std::shared_ptr<Volume> ctBall(const ClinicalMetadata& info = {})
{
    Volume::Parameters p;
    p.name = QStringLiteral("CT");
    p.modality = QStringLiteral("CT");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.9");
    p.sourceStack = QStringLiteral("1.2.3/CT");
    p.unit = QStringLiteral("HU");
    p.size = {64, 64, 64};
    p.spacing = {4, 4, 4};
    p.origin = {-126, -126, -126};
    p.voxels.resize(64 * 64 * 64);
    for (int z = 0; z < 64; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int dx = x - 32, dy = y - 32, dz = z - 32;
                p.voxels[std::size_t((z * 64 + y) * 64 + x)] = dx * dx + dy * dy + dz * dz < 24 * 24 ? 60.0f : -1000.0f;
            }
    p.clinicalFrames.assign(64, info);
    return Volume::make(std::move(p));
}

// The phantoms' patient with an age and a sex, so that every blanked text shows.
ClinicalMetadata sentinel()
{
    ClinicalMetadata info = test::sentinelPatient();
    info.age = QStringLiteral("054Y");
    info.sex = QStringLiteral("F");
    return info;
}

// The fused pane of the CT ball and a PET on the GPU engine in a real
// window, in study 1.2.3 of a temporary database, with "hidePatientData"
// as given.
struct FusedPaneWindow {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    std::unique_ptr<Workspace> w;
    std::unique_ptr<StudyDatabase> database;
    QWidget window;
    Viewport* pane = nullptr;

    FusedPaneWindow(const ClinicalMetadata& info, bool hidePatientData)
    {
        StationConfiguration record = settings.configuration();
        record.computeEngine = ComputeEngine::gpu;
        settings.update(record);
        defaults.set(DICOMCornerText::hidePatientDataKey, PlistValue(hidePatientData));
        w = test::phantomWorkspace(ctBall(info), test::phantomPET(info));
        w->defaults = &defaults;
        w->focus(Pane::fused);
        BrowserStudy open;
        open.id = QStringLiteral("1.2.3");
        w->study().browserStudies.set({open});
        database = std::make_unique<StudyDatabase>(folder.filePath(QStringLiteral("Studies.json")));
        StudyRecord catalogued;
        catalogued.id = open.id;
        EXPECT_TRUE(database->upsert({{catalogued.id, catalogued}}));

        window.setWindowTitle(QStringLiteral("Key image"));
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(6, 6, 6, 6);
        Viewport::Environment environment{std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults};
        pane = new Viewport(*w, Pane::fused, environment, {}, &window);
        row->addWidget(pane);
        window.resize(420, 320);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(test::waitForFrames([&] {
            const auto* canvas = pane->canvas() ? qobject_cast<GpuCanvas*>(pane->canvas()->widget()) : nullptr;
            return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
        }));
        test::idle(100);
    }

    // The Snapshot command with the real capture under this window: the
    // stored frame's pixels.
    QImage keyImage()
    {
        keyImageServices().capture = [this](Workspace& model, Pane shown, PaneImageDone done) {
            SnapshotAnchor* anchor = findSnapshotAnchor(&window, model, shown);
            if (!anchor) return false;
            capturePaneImage(*anchor, std::move(done));
            return true;
        };
        w->study().captureKeyImage(*w, *database);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->study().snapshotBusy(); }, 10000));
        keyImageServices() = {};
        EXPECT_FALSE(database->error()) << database->error().value_or(QString()).toStdString();
        const auto& references = w->study().references();
        if (references.size() != 1 || references[0].frames.empty()) return {};
        return references[0].frames.back().image.convertToFormat(QImage::Format_RGB32);
    }
};

TEST(KeyImageScreenshot, AKeyImageIsThePanesPixels)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    FusedPaneWindow f(sentinel(), false);
    const QImage key = f.keyImage();
    ASSERT_EQ(f.w->study().snapshotMessage(), QStringLiteral("Key image 1 saved"));
    EXPECT_EQ(key.size(), f.pane->size() * f.window.devicePixelRatio());
    qint64 lit = 0;
    for (int y = 0; y < key.height(); ++y)
        for (int x = 0; x < key.width(); ++x)
            if (qGray(key.pixel(x, y)) > 8) ++lit;
    EXPECT_GE(lit * 20, qint64(key.width()) * key.height());
    QImage own = f.pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    own.setDevicePixelRatio(1);
    // The same pixels; a second drawing of the crosshair may round a level
    // differently.
    ASSERT_EQ(key.size(), own.size());
    int apart = 0;
    for (int y = 0; y < key.height(); ++y)
        for (int x = 0; x < key.width(); ++x) {
            const QRgb a = key.pixel(x, y), b = own.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
                ++apart;
        }
    EXPECT_EQ(apart, 0);

    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(key.save(screenshots + QStringLiteral("/key-image.png")));
}

TEST(KeyImageScreenshot, HiddenPatientDataIsNotInThePixelsButInTheHeader)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    FusedPaneWindow hidden(sentinel(), true);
    const QImage hiddenKey = hidden.keyImage();
    ClinicalMetadata blank = sentinel();
    blank.institution.clear();
    blank.patient.clear();
    blank.patientPN.clear();
    blank.id.clear();
    blank.age.clear();
    blank.sex.clear();
    FusedPaneWindow shown(blank, false);
    const QImage blankKey = shown.keyImage();
    ASSERT_FALSE(hiddenKey.isNull());
    EXPECT_EQ(hiddenKey, blankKey);

    const QString stored = hidden.w->study().lastSnapshot().value_or(QString());
    const ToolRun dump = runTool(QStringLiteral("dcmdump"), {stored});
    EXPECT_TRUE(dump.out.contains("ZZTEST^SENTINEL")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("SENTINEL-4711"));
}

}  // namespace
}  // namespace cardenor
