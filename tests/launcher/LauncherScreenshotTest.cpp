#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherStandIn.h"
#include "launcher/views/LauncherTable.h"
#include "platform/UserDefaults.h"

using namespace cardenor;
using namespace cardenor::test;

// The stand-in launcher in a real window: statuses washed, a selected
// washed row outlined, an expanded study with its acquisition and series.
TEST(LauncherScreenshot, TableWithStatusesTagsAndAnExpandedStudy)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.plist"));
    StudyDatabase db(dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}});
    std::vector<StudyRecord> records;
    const char* statuses[] = {"Read", "Reviewed", "Pending", "Signed", "Urgent", ""};
    for (int i = 0; i < 6; ++i) {
        StudyRecord r = launcherRecord(QString::number(10 + i), QStringLiteral("PATIENT %1").arg(i), QStringLiteral("2024-01-1%1").arg(i));
        r.age = QStringLiteral("0%1Y").arg(40 + i);
        r.modalities = i % 2 ? std::set<QString>{"CT", "PT"} : std::set<QString>{"NM", "CT"};
        if (*statuses[i]) r.statusName = QString::fromLatin1(statuses[i]);
        r.detectedType = QStringLiteral("FDG");
        if (i == 1) r.reports = std::vector<StudyReport>{{QStringLiteral("00000000-0000-0000-0000-000000000001"), "Report.docx"},
                                                         {QStringLiteral("00000000-0000-0000-0000-000000000002"), "Addendum.pdf"}};
        if (i == 0) {
            SeriesMap series;
            series.emplace("a", launcherSeries("a", "CT WB", "CT"));
            series.emplace("b", launcherSeries("b", "PET WB AC", "PT"));
            r.series = series;
        }
        records.push_back(r);
    }
    db.save(records);
    StudyFilters filters;
    QString albumKey;
    LauncherState state(db, {filters, albumKey}, nullptr, nullptr, &defaults);
    state.toggleExpanded("10");
    state.setSelection({"12"});
    LauncherStandIn window(state);
    window.resize(1200, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const QImage picture = window.grab().toImage();
    LauncherTable& table = *window.table();
    const QRect washed = table.visualRect(table.tableModel().index(table.tableModel().rowOf("13"), 3));
    const QPoint inTable = table.viewport()->mapTo(&window, washed.center() + QPoint(washed.width() / 2 - 4, 0));
    EXPECT_NE(picture.pixelColor(inTable * picture.devicePixelRatio()).rgb(), table.palette().color(QPalette::Base).rgb());

    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/launcher-table-") + QGuiApplication::platformName() + QStringLiteral(".png")));
}
