// The status bar of an open-study window at the 1366 × 768 screen: the
// tracer strip reads whole as what shares its row changes (a restore's
// sentence, the import notices) and as the panes change (another PET
// dropped onto a pane), without a click. Runs offscreen with the other
// tests, and under Xvfb on the xcb platform (ctest "status_row_xcb"),
// where the real window is captured; the picture goes to "screenshots"
// beside the test binary.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/WorkstationContent.h"
#include "browser/views/ImportNotices.h"
#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "platform/views/OneLineText.h"
#include "preferences/StationPreferences.h"
#include "support/QtPrinting.h"
#include "viewport/ViewportTesting.h"
#include "volume/TracerCalibration.h"
#include "volume/VolumeTesting.h"
#include "volume/views/TracerStrip.h"
#include "volume/views/TracerValueEditor.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {
namespace {

// A PET of the acceptance box with its tracer rows and a documented
// administration, which the strip shows with its editors.
std::shared_ptr<Volume> documentedPET(const QStringList& rows, const char* stack)
{
    const auto shape = test::pet();
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.study = shape->study();
    p.size = shape->size();
    p.spacing = shape->spacing();
    p.origin = shape->origin();
    p.frame = shape->frame();
    p.unit = QStringLiteral("SUVbw");
    p.sourceStack = QString::fromLatin1(stack);
    p.tracerRows = rows;
    auto made = Volume::make(std::move(p));
    made->setTracerCalibration(std::make_shared<TracerCalibration>(test::documentedTracer()));
    return made;
}

// An open-study frame over a CT and a documented PET with `rows`, shown at
// the size of a `width` × `height` screen less the desktop's bar and the
// title.
struct StatusFrame {
    StatusFrame(const QStringList& rows, int width, int height)
    {
        const auto ct = test::ct();
        library->loading().install(ct, documentedPET(rows, "1.2.3/PT"), ct->worldCenter());
        content.cineTimer()->stop();
        content.resize(width, height - 60);
        content.show();
    }
    // The status refreshed and laid out.
    void settle()
    {
        content.refreshNow();
        processEvents();
    }
    static void processEvents()
    {
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    }
    // The window as the screen shows it, into "screenshots" beside the test
    // binary, on the xcb platform only.
    void capture(const char* name)
    {
        if (QGuiApplication::platformName() != u"xcb" || !content.screen()) return;
        const QImage picture = content.screen()->grabWindow(content.winId()).toImage();
        const QString screenshots =
            QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
        ASSERT_TRUE(QDir().mkpath(screenshots));
        EXPECT_TRUE(picture.save(screenshots + u'/' + QString::fromLatin1(name)));
    }

    std::unique_ptr<Workspace> library = std::make_unique<Workspace>();
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    QTemporaryDir folder;
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    WorkstationContent content{*library, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()), database};
};

// The row's texts in the order they give way (the folder's name, the
// status sentence, the tracer strip), each whole or cut to its least.
TEST(StatusRow, EachTextGivesWayDownToItsLeastBeforeTheNextIsCut)
{
    const std::vector<GivingText> texts{{300, 20}, {200, 15}, {500, 120}};
    const struct {
        int room;
        std::vector<int> widths;
    } cases[] = {
        {1200, {300, 200, 500}},  // room to spare
        {1000, {300, 200, 500}},  // just room
        {999, {299, 200, 500}},
        {720, {20, 200, 500}},  // the first at its least
        {600, {20, 80, 500}},
        {635, {20, 115, 500}},
        {535, {20, 15, 500}},  // the first two at their least
        {400, {20, 15, 365}},
        {155, {20, 15, 120}},  // all at their least
        {100, {20, 15, 120}},  // short of even that
        {-50, {20, 15, 120}},
    };
    for (const auto& c : cases) EXPECT_EQ(givingWidths(c.room, texts), c.widths) << "in " << c.room;
    // A text whose least is its whole gives nothing; an empty row needs none.
    EXPECT_EQ(givingWidths(250, {{100, 100}, {300, 40}}), (std::vector<int>{100, 150}));
    EXPECT_TRUE(givingWidths(0, {}).empty());
}

TEST(StatusRowScreenshot, TheTracerStripReadsWholeAsTheStatusBarAndThePanesChange)
{
    const QStringList rows{QStringLiteral("FDG   \u00B7   ^18^Fluorine   \u00B7   Dose 370.00 MBq")};
    StatusFrame frame(rows, 1366, 768);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame.content));
    Workspace* library = frame.library.get();
    WorkstationContent& content = frame.content;
    const auto settle = [] { StatusFrame::processEvents(); };
    frame.settle();
    const auto showSentence = [&](const QString& sentence) {
        library->study().snapshotMessage.set(sentence);
        content.refreshNow();
        settle();
    };

    TracerStrip* strip = content.tracerStrip();
    ASSERT_NE(strip, nullptr);
    // Every label lies within the strip as shown, reading its whole text;
    // the editors lie within it whole.
    const auto expectReadable = [&](const char* when) {
        ASSERT_EQ(strip->form(), TracerStrip::Form::editable) << when;
        ASSERT_EQ(strip->labels().size(), std::size_t(strip->texts().size())) << when;
        const QRect shown = strip->viewport()->rect();
        for (std::size_t i = 0; i < strip->labels().size(); ++i) {
            const QLabel* label = strip->labels()[i];
            const QString whole = strip->texts()[qsizetype(i)];
            EXPECT_EQ(label->text().toStdString(), whole.toStdString()) << when;
            const QRect at(label->mapTo(strip->viewport(), QPoint()), label->size());
            EXPECT_TRUE(shown.contains(at)) << when << ": \"" << label->text().toStdString() << "\" cut off at "
                                            << shown.width() << " of " << at.right() + 1;
        }
        for (const TracerValueEditor* editor : strip->editors()) {
            const QRect at(editor->mapTo(strip->viewport(), QPoint()), editor->size());
            EXPECT_TRUE(shown.contains(at)) << when << ": " << editor->label().toStdString() << " cut off";
        }
    };
    expectReadable("at first");
    // A text of the row that gave way: cut with an ellipsis within its
    // label, the whole text as its tool tip.
    const auto expectCut = [](const QLabel* label, const QString& whole, const char* what) {
        EXPECT_NE(label->text(), whole) << what << " not cut";
        EXPECT_TRUE(label->text().endsWith(u'\u2026')) << what << ": " << label->text().toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << what;
        EXPECT_EQ(label->toolTip().toStdString(), whole.toStdString()) << what;
    };

    // What shares the row changes: a restore's sentence and 90 import notices.
    library->study().snapshotMessage.set(QStringLiteral("Workspace restored"));
    std::vector<QString> notices;
    for (int k = 1; k <= 90; ++k)
        notices.push_back(QStringLiteral("thorax \u00B7 Source image unavailable: CT%1.dcm").arg(k, 6, 10, QLatin1Char('0')));
    library->study().issues.set(notices);
    content.refreshNow();
    settle();
    ASSERT_TRUE(content.snapshotLabel()->isVisible());
    ASSERT_EQ(content.noticesButton()->text(), QStringLiteral("90 import notices"));
    expectReadable("beside the restore's sentence and the notices");

    // A sentence too long for the row to hold the strip whole beside it:
    // the sentence gives way, cut with an ellipsis and its whole text as the
    // tool tip, and reads whole again once the row has room.
    const QString longSentence = QStringLiteral(
        "The copy of the key image could not be written to the chosen folder: No space left on device");
    showSentence(longSentence);
    const OneLineText* sentence = content.snapshotLabel();
    expectCut(sentence, longSentence, "the long sentence");
    expectReadable("beside a long sentence");
    showSentence(QStringLiteral("Workspace restored"));
    EXPECT_EQ(sentence->text().toStdString(), "Workspace restored");
    EXPECT_TRUE(sentence->toolTip().isEmpty());
    expectReadable("once the long sentence went");

    // The panes change: the comparison's PET onto the panes, whose editors
    // are made anew.
    const TracerValueEditor* before = strip->editors()[0];
    library->nuclear.set(documentedPET(rows, "1.2.3/PT-2"));
    // The status row laid out before the next turn of the event loop, as
    // the window's own changes to the panes may bring about.
    strip->parentWidget()->layout()->activate();
    settle();
    ASSERT_NE(strip->editors()[0], before);
    ASSERT_EQ(strip->texts().front(), QStringLiteral("FDG \u00B7 ^18^Fluorine"));
    expectReadable("after another PET onto the panes");

    // The study status joins the row once the browser column is hidden: a
    // long folder name keeps to one line and gives way first, cut with an
    // ellipsis and its whole text as the tool tip, and the strip's texts
    // read whole beside it.
    const QString folderName = QStringLiteral("Thorax PET CT 2024 03 15 whole body with contrast and follow up series");
    library->study().folderName.set(folderName);
    library->study().browserVisible.set(false);
    content.refreshNow();
    settle();
    auto* status = content.studyStatusHost()->findChild<FolderStatusRow*>();
    ASSERT_TRUE(status && status->isVisible());
    const QLabel* folderLabel = status->label();
    EXPECT_LE(folderLabel->sizeHint().height(), content.studyStatusHost()->height()) << "more than one line";
    expectCut(folderLabel, folderName, "the folder's name");
    EXPECT_EQ(sentence->text().toStdString(), "Workspace restored");
    expectReadable("beside the folder's name");
    EXPECT_EQ(strip->texts().back().toStdString(), "Uptake 60.0 min");

    // Beside the long sentence as well: the folder's name down to its
    // ellipsis before the sentence is cut, the strip still whole.
    showSentence(longSentence);
    EXPECT_EQ(folderLabel->text(), QString(u'\u2026'));
    EXPECT_EQ(folderLabel->toolTip().toStdString(), folderName.toStdString());
    expectCut(sentence, longSentence, "the long sentence beside the folder's name");
    expectReadable("beside the folder's name and the long sentence");
    showSentence(QStringLiteral("Workspace restored"));
    EXPECT_EQ(sentence->text().toStdString(), "Workspace restored");
    EXPECT_NE(folderLabel->text(), QString(u'\u2026')) << "the folder's name keeps to its ellipsis";
    expectReadable("once the long sentence went, beside the folder's name");

    frame.capture("status-row.png");
}

// The larger laptop screen, 1600 × 1000, holds every text of the row whole
// beside a folder's name of the usual length, the restore's sentence and
// the notices; a long folder name alone gives way there.
TEST(StatusRowWideScreenshot, EveryTextReadsWholeBesideAFolderNameOfTheUsualLength)
{
    StatusFrame frame({QStringLiteral("FDG   \u00B7   ^18^Fluorine   \u00B7   Dose 370.00 MBq")}, 1600, 1000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame.content));
    Workspace& library = *frame.library;
    const QString folderName = QStringLiteral("Thorax PET CT 2024 03 15 whole body");
    library.study().folderName.set(folderName);
    library.study().browserVisible.set(false);
    library.study().snapshotMessage.set(QStringLiteral("Workspace restored"));
    library.study().issues.set(std::vector<QString>(90, QStringLiteral("thorax \u00B7 Source image unavailable")));
    frame.settle();

    const TracerStrip* strip = frame.content.tracerStrip();
    ASSERT_TRUE(strip && strip->form() == TracerStrip::Form::editable);
    const auto* status = frame.content.studyStatusHost()->findChild<FolderStatusRow*>();
    ASSERT_TRUE(status && status->isVisible());
    const auto expectWhole = [&](const QLabel* label, const QString& whole) {
        EXPECT_EQ(label->text().toStdString(), whole.toStdString());
        EXPECT_TRUE(label->toolTip().isEmpty()) << whole.toStdString();
    };
    expectWhole(status->label(), folderName);
    expectWhole(frame.content.snapshotLabel(), QStringLiteral("Workspace restored"));
    for (std::size_t i = 0; i < strip->labels().size(); ++i) expectWhole(strip->labels()[i], strip->texts()[qsizetype(i)]);
    EXPECT_EQ(strip->texts().back().toStdString(), "Uptake 60.0 min");
    frame.capture("status-row-1600.png");

    const QString longName = folderName + QStringLiteral(" with contrast and follow up series of the upper abdomen");
    library.study().folderName.set(longName);
    frame.settle();
    EXPECT_TRUE(status->label()->text().endsWith(u'\u2026')) << status->label()->text().toStdString();
    EXPECT_EQ(status->label()->toolTip().toStdString(), longName.toStdString());
    expectWhole(frame.content.snapshotLabel(), QStringLiteral("Workspace restored"));
    for (std::size_t i = 0; i < strip->labels().size(); ++i) expectWhole(strip->labels()[i], strip->texts()[qsizetype(i)]);
}

}  // namespace
}  // namespace cardenor
