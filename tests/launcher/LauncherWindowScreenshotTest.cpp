/*
 * Shows the complete launcher over a small made-up catalogue, checks that titles, preview and tile
 * picture really appear, and saves a picture of the window beside the test binary. The catalogue
 * and its albums are stored before the window is built, and a study is selected afterwards so that
 * the preview has something to show. The checks measure widths and compare pixels within the same
 * grab, so they need no reference image and do not depend on the theme's exact colours.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/views/LauncherAlbumStrip.h"
#include "launcher/views/LauncherPreviewSplit.h"
#include "launcher/views/LauncherSeriesPreview.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using namespace cardenor::test;

// The whole launcher in a real window: the tiles with their pictures, two
// album tabs, washed rows and the series preview beside the table.
TEST(LauncherScreenshot, TheLauncherWindow)
{
    // The window takes its preview width from the standard defaults, so a width left by an earlier
    // run would change the picture.
    UserDefaults::standard().remove(LauncherState::previewWidthKey);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.plist"));
    StudyDatabase db(dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}});
    std::vector<StudyRecord> records;
    const char* statuses[] = {"Read", "Pending", "Signed", "Case 2", ""};
    for (int i = 0; i < 5; ++i) {
        StudyRecord r = launcherRecord(QString::number(20 + i), QStringLiteral("PATIENT %1").arg(i),
                                       QStringLiteral("2024-02-1%1").arg(i));
        r.modalities = {"CT", "PT"};
        r.detectedType = QStringLiteral("FDG");
        // The last status is empty, and that study keeps its status name unset.
        if (*statuses[i]) r.statusName = QString::fromLatin1(statuses[i]);
        SeriesMap series;
        // The study with i = 4 gets the id 24 and is the one with series. It is selected below so
        // that the preview has two series to draw.
        if (i == 4) {
            series.emplace("a", launcherSeries("a", "CT WB", "CT"));
            series.emplace("b", launcherSeries("b", "PET WB AC", "PT"));
        }
        r.series = series;
        r.classificationVersion = StudyRecord::currentClassificationVersion;
        records.push_back(r);
    }
    db.save(records);
    for (const char* name : {"Tumour board", "Lymphoma cohort"}) {
        StudyAlbum album = StudyAlbum::makeNew();
        album.name = QString::fromLatin1(name);
        db.saveAlbum(album);
    }
    Workspace model;
    StudyFilters filters;
    QString albumKey;
    StudyDatabaseLauncher window(model, db, filters, albumKey);
    window.resize(1280, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.state().setSelection({"24"});
    QCoreApplication::processEvents();

    // All Studies comes on top of the two stored albums.
    EXPECT_EQ(window.albumStrip()->tabs().size(), 3u);
    // Under a real window system text advances are fractional: every tab
    // still holds its whole title ("Tumour board", not "Tumour boa…").
    for (const LauncherAlbumTab* tab : window.albumStrip()->tabs()) {
        // The room for the title is the tab's width without its two insets. elidedText gives its
        // input back unchanged when the text fits, so equality means nothing was cut.
        const int label = tab->width() - AlbumTabMetrics::leadingInset - AlbumTabMetrics::trailingInset;
        EXPECT_EQ(QFontMetricsF(tab->font()).elidedText(tab->text(), Qt::ElideRight, label), tab->text());
    }
    ASSERT_TRUE(window.preview()->record());
    EXPECT_EQ(window.preview()->record()->id, "24");
    EXPECT_GT(window.preview()->width(), 0);
    EXPECT_LT(window.preview()->x() + 1, window.split()->width());

    const QImage picture = window.grab().toImage();
    // The Import tile's picture is drawn in its ink above the title.
    LauncherTileButton& tile = *window.tile("Import");
    const QImage tileImage = tile.grab().toImage();
    int inked = 0;
    // The grab is in device pixels, so the logical positions are scaled by its ratio. The scan
    // covers 33 by 28 points, 924 in all, and counts those that differ from the point at (4, 30),
    // left of the picture.
    for (int y = 8; y < 36; ++y)
        for (int x = 20; x < 53; ++x)
            inked += tileImage.pixelColor(QPoint(x, y) * tileImage.devicePixelRatio()) != tileImage.pixelColor(QPoint(4, 30) * tileImage.devicePixelRatio());
    EXPECT_GT(inked, 20);

    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Other platforms add their name, for example "launcher-offscreen.png", so their pictures do
    // not replace the one made under xcb.
    const QString name = QGuiApplication::platformName() == u"xcb" ? QStringLiteral("/launcher.png")
                                                                   : QStringLiteral("/launcher-") + QGuiApplication::platformName() + ".png";
    EXPECT_TRUE(picture.save(folder + name));
}
