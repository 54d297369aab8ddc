/*
 * Shows launcher widgets in real windows, checks a few facts about them and saves pictures for
 * people to look at. Each test builds its records in memory, shows the widget, waits until it is
 * exposed and its background work is done, and only then grabs it. Grabbing sooner could catch an
 * unfinished widget. Pixel checks convert widget coordinates to picture coordinates with the
 * device pixel ratio. The pictures are written but not compared with stored ones.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/LauncherThumbnails.h"
#include "launcher/views/CompareStudyPicker.h"
#include "launcher/views/LauncherSeriesPreview.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/SeriesPreviewCard.h"
#include "launcher/views/SeriesTagViewer.h"
#include "platform/UserDefaults.h"
#include "support/DicomBuilder.h"
#include "support/LauncherStandIn.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Saves a picture beside the test binary, named after the platform it was
// taken on ("xcb" under Xvfb).
void saveScreenshot(const QImage& picture, const QString& name)
{
    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    // ASSERT_TRUE returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name + QLatin1Char('-') + QGuiApplication::platformName() +
                             QStringLiteral(".png")));
}

// A thumbnail of a round phantom, drawn off the main thread as a real one is.
QImage phantom(const QString&, std::int64_t frames, const QString&, const CancellationToken&)
{
    // A QImage may be painted outside the main thread, which a QPixmap in general may not.
    QImage image(128, 96, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient body(QPointF(64, 48), 44);
    // The frame count varies the brightness between 80 and 229, so series of different lengths can
    // look different: 600 frames give 80, 100 give 180.
    const int shade = int(80 + frames % 150);
    body.setColorAt(0, QColor(shade, shade, shade));
    body.setColorAt(1, QColor(40, 40, 40));
    painter.setBrush(body);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(64, 48), 50, 40);
    painter.setBrush(QColor(235, 235, 235));
    painter.drawEllipse(QPointF(64, 70), 9, 7);
    return image;
}

}  // namespace

// The stand-in launcher in a real window: statuses washed, a selected
// washed row outlined, an expanded study with its acquisition and series.
TEST(LauncherScreenshot, TableWithStatusesTagsAndAnExpandedStudy)
{
    // Declared first so that it is destroyed last, after the database and defaults whose files it
    // holds.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.plist"));
    StudyDatabase db(dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}});
    std::vector<StudyRecord> records;
    // Four built-in names, a custom one, and an empty string that leaves the last study without a
    // status.
    const char* statuses[] = {"Read", "Reviewed", "Pending", "Signed", "Urgent", ""};
    for (int i = 0; i < 6; ++i) {
        StudyRecord r = launcherRecord(QString::number(10 + i), QStringLiteral("PATIENT %1").arg(i), QStringLiteral("2024-01-1%1").arg(i));
        r.age = QStringLiteral("0%1Y").arg(40 + i);
        r.modalities = i % 2 ? std::set<QString>{"CT", "PT"} : std::set<QString>{"NM", "CT"};
        if (*statuses[i]) r.statusName = QString::fromLatin1(statuses[i]);
        r.detectedType = QStringLiteral("FDG");
        if (i == 1) r.reports = std::vector<StudyReport>{{QStringLiteral("00000000-0000-0000-0000-000000000001"), "Report.docx"},
                                                         {QStringLiteral("00000000-0000-0000-0000-000000000002"), "Addendum.pdf"}};
        // Only study 10 has series, and it is the one expanded below.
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
    // The selected row is 12, so the pixel probed in row 13 shows the status wash and not the
    // selection.
    state.setSelection({"12"});
    LauncherStandIn window(state);
    window.resize(1200, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const QImage picture = window.grab().toImage();
    LauncherTable& table = *window.table();
    // The row is looked up by id because the expanded study inserts rows above it, so its number
    // is not its place among the studies.
    const QRect washed = table.visualRect(table.tableModel().index(table.tableModel().rowOf("13"), 3));
    // The cell's rectangle is in viewport coordinates and has to be mapped to the window that was
    // grabbed. The point lies 4 pixels in from the cell's right edge, at mid height.
    const QPoint inTable = table.viewport()->mapTo(&window, washed.center() + QPoint(washed.width() / 2 - 4, 0));
    // The picture is in device pixels, so at a ratio of 2 the point is doubled. The test asks only
    // that the wash differs from the plain background, not for an exact colour.
    EXPECT_NE(picture.pixelColor(inTable * picture.devicePixelRatio()).rgb(), table.palette().color(QPalette::Base).rgb());

    saveScreenshot(picture, QStringLiteral("launcher-table"));
}

// The series preview of a PET/CT study: thumbnails, the selected series
// ringed in the accent colour, a series without images showing the photo
// symbol, a long name elided.
TEST(LauncherScreenshot, SeriesPreviewPanel)
{
    StudyRecord record = launcherRecord("10", "PATIENT 0");
    SeriesMap series;
    const char* names[][3] = {{"a", "CT WB 3.0 B31f", "CT"}, {"b", "PET WB AC", "PT"}, {"c", "PET WB NAC", "PT"},
                              {"d", "MIP Rotating Whole Body Attenuation Corrected", "PT"},
                              {"e", "Topogram 0.6 T20f", "CT"}, {"f", "Dose Report", "SR"}};
    for (const auto& [uid, name, modality] : names) series.emplace(uid, launcherSeries(uid, name, modality));
    // Cleared before the map is copied into the record; later the record's copy would keep its
    // images.
    series.at("f").images.clear();
    record.series = series;
    LauncherThumbnailCache::images().clear();  // phantoms, not another test's thumbnails
    LauncherPreviewSelection selection;
    selection.studyID = "10";
    selection.setSeriesID("b");
    LauncherSeriesPreview panel(record, selection, {}, &phantom);
    panel.resize(300, 420);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Keeps the event loop running for up to five seconds until each card has finished. The count
    // is tested too, because all_of is true for an empty list and would pass before any card
    // exists.
    QTRY_VERIFY_WITH_TIMEOUT(panel.cards().size() == 6 && std::all_of(panel.cards().begin(), panel.cards().end(),
                                                                        [](auto* card) { return card->isFinished(); }),
                             5000);
    EXPECT_EQ(panel.card("f")->boxContent(), "photo");
    EXPECT_EQ(panel.card("a")->boxContent(), "image");
    QCoreApplication::processEvents();

    // The selected card's ring is drawn in the accent colour.
    const QImage picture = panel.grab().toImage();
    SeriesPreviewCard& selected = *panel.card("b");
    // Half way across the box and one pixel down, which is on the ring and above the thumbnail's
    // centre.
    const QPoint ring = selected.mapTo(&panel, QPoint(SeriesPreviewCard::boxSide / 2, 1));
    const QColor accent = picture.pixelColor(ring * picture.devicePixelRatio());
    // The black and grey of the phantom have equal channels, so more blue than red can't come from
    // the thumbnail. This relies on an accent colour that is itself bluer than red.
    EXPECT_GT(accent.blue(), accent.red());
    saveScreenshot(picture, QStringLiteral("series-preview"));
}

// The DICOM tag sheet over a representative file, filtered by "patient".
TEST(LauncherScreenshot, TagViewerSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ct.dcm");
    DicomBuilder body;
    // The elements are given in ascending tag order, as a DICOM data set needs them. The last one
    // is a private element with 5000 bytes of binary data, so the sheet also meets a long value
    // that isn't text.
    body.text(0x00080060, "CS", "CT")
        .text(0x00080070, "LO", "ACME Medical")
        .text(0x0008103E, "LO", "CT WB 3.0 B31f")
        .text(0x00100010, "PN", "DOE^JANE")
        .text(0x00100020, "LO", "123456")
        .text(0x00100030, "DA", "19600214")
        .text(0x00100040, "CS", "F")
        .text(0x0020000E, "UI", "1.2.5")
        .us(0x00280010, {512})
        .us(0x00280011, {512})
        .element(0x00291010, "OB", Bytes(5000, 'A'));
    writeFile(path.toStdString(), body.file());
    SeriesDetails details;
    details.series = launcherSeries("1.2.5", "CT WB 3.0 B31f", "CT");
    // The instance points to the file just written, which must exist before the viewer reads it.
    details.series.images = InstanceMap{{path, SeriesIndex::Instance{path, 1, 1}}};
    SeriesTagViewer viewer(details);
    // The spy is connected before the window is shown, so a read that ends during the wait for
    // exposure is still counted.
    QSignalSpy read(&viewer, &SeriesTagViewer::tagsRead);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // The count is checked first because wait() returns true only for a new signal and would time
    // out if the tags had already been read.
    ASSERT_TRUE(read.count() || read.wait(5000));
    ASSERT_TRUE(viewer.tags());
    saveScreenshot(viewer.grab().toImage(), QStringLiteral("tag-viewer"));

    // The filter ignores case, as the lower-case text finds names that begin with a capital. Four
    // elements of group 0010 were written, but the birth date is not among the three rows
    // expected.
    viewer.filterField()->setText(QStringLiteral("patient"));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.table()->model()->rowCount(), 3);  // Patient Name, ID and Sex
    saveScreenshot(viewer.grab().toImage(), QStringLiteral("tag-viewer-filtered"));
}

// The "Compare With" sheet: the current patient's studies first, one chosen.
TEST(LauncherScreenshot, CompareWithSheet)
{
    StudyRecord current = launcherRecord("cur", "DOE JANE", "2025-03-02");
    current.patientID = "123";
    std::vector<StudyRecord> studies{current};
    // Two studies share the current patient's ID, one belongs to another patient and one has
    // neither name nor ID.
    const char* others[][4] = {{"p1", "DOE JANE", "123", "2024-09-12"}, {"p2", "DOE JANE", "123", "2023-05-30"},
                               {"o1", "ROE RICHARD", "777", "2025-01-20"}, {"o2", "", "", "2022-11-03"}};
    for (const auto& [id, patient, patientID, date] : others) {
        StudyRecord r = launcherRecord(id, patient, date);
        r.patientID = patientID;
        r.modalities = {"CT", "PT"};
        r.title = QStringLiteral("PET/CT Whole Body");
        studies.push_back(r);
    }
    CompareStudyPicker picker(current, studies, [](const StudyRecord&) {});
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // Five studies go in and four are listed: the current study is not offered for comparison with
    // itself.
    ASSERT_EQ(picker.list()->count(), 4);
    picker.list()->setCurrentRow(0);
    // The same patient comes before a newer date: o1 from January 2025 is more recent than p1 from
    // September 2024, yet p1 is first. Between the patient's own two studies the newer one leads.
    EXPECT_EQ(picker.selected(), "p1");
    QCoreApplication::processEvents();
    saveScreenshot(picker.grab().toImage(), QStringLiteral("compare-with"));
}
