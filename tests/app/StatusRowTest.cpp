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

TEST(StatusRowScreenshot, TheTracerStripReadsWholeAsTheStatusBarAndThePanesChange)
{
    const auto ct = test::ct();
    auto library = std::make_unique<Workspace>();
    const QStringList rows{QStringLiteral("FDG   \u00B7   ^18^Fluorine   \u00B7   Dose 370.00 MBq")};
    library->loading().install(ct, documentedPET(rows, "1.2.3/PT"), ct->worldCenter());
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    QTemporaryDir folder;
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    WorkstationContent content{*library, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()), database};
    content.cineTimer()->stop();
    content.resize(1366, 768 - 60);  // the screen less the desktop's bar and the title
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    const auto settle = [&] {
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    };
    content.refreshNow();
    settle();

    TracerStrip* strip = content.tracerStrip();
    ASSERT_NE(strip, nullptr);
    // Every label lies within the strip as shown, reading its whole text,
    // or, where `room` is false, cut with an ellipsis and the whole text as
    // its tool tip; the editors lie within it whole.
    const auto expectReadable = [&](const char* when, bool room = true) {
        ASSERT_EQ(strip->form(), TracerStrip::Form::editable) << when;
        ASSERT_EQ(strip->labels().size(), std::size_t(strip->texts().size())) << when;
        const QRect shown = strip->viewport()->rect();
        int cut = 0;
        for (std::size_t i = 0; i < strip->labels().size(); ++i) {
            const QLabel* label = strip->labels()[i];
            const QString whole = strip->texts()[qsizetype(i)];
            if (label->text() != whole) {
                ++cut;
                EXPECT_TRUE(label->text().endsWith(u'\u2026')) << when << ": " << label->text().toStdString();
                EXPECT_EQ(label->toolTip().toStdString(), whole.toStdString()) << when;
            }
            const QRect at(label->mapTo(strip->viewport(), QPoint()), label->size());
            EXPECT_TRUE(shown.contains(at)) << when << ": \"" << label->text().toStdString() << "\" cut off at "
                                            << shown.width() << " of " << at.right() + 1;
        }
        if (room) EXPECT_EQ(cut, 0) << when;
        for (const TracerValueEditor* editor : strip->editors()) {
            const QRect at(editor->mapTo(strip->viewport(), QPoint()), editor->size());
            EXPECT_TRUE(shown.contains(at)) << when << ": " << editor->label().toStdString() << " cut off";
        }
    };
    expectReadable("at first");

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

    // A sentence too long for the row to hold the strip whole: cut with an
    // ellipsis, and whole again once the sentence goes.
    library->study().snapshotMessage.set(
        QStringLiteral("Snapshot saved as thorax fused axial 112 of 311.png"));
    content.refreshNow();
    settle();
    ASSERT_LT(strip->width(), strip->sizeHint().width()) << "the row holds the strip whole beside the sentence";
    expectReadable("beside a long sentence", false);
    library->study().snapshotMessage.set(QStringLiteral("Workspace restored"));
    content.refreshNow();
    settle();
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
    // long folder name keeps to one line, cut with an ellipsis and its whole
    // text as the tool tip, and the strip's texts read as before.
    const QString folderName = QStringLiteral("Thorax PET CT 2024 03 15 whole body with contrast and follow up series");
    library->study().folderName.set(folderName);
    library->study().browserVisible.set(false);
    content.refreshNow();
    settle();
    auto* status = content.studyStatusHost()->findChild<FolderStatusRow*>();
    ASSERT_TRUE(status && status->isVisible());
    const QLabel* folderLabel = status->label();
    EXPECT_LE(folderLabel->sizeHint().height(), content.studyStatusHost()->height()) << "more than one line";
    EXPECT_LE(folderLabel->fontMetrics().horizontalAdvance(folderLabel->text()), folderLabel->width());
    if (folderLabel->text() != folderName) {
        EXPECT_TRUE(folderLabel->text().endsWith(u'\u2026')) << folderLabel->text().toStdString();
        EXPECT_EQ(folderLabel->toolTip().toStdString(), folderName.toStdString());
    }
    expectReadable("beside the folder's name", false);

    if (QGuiApplication::platformName() == u"xcb" && content.screen()) {
        const QImage picture = content.screen()->grabWindow(content.winId()).toImage();
        const QString screenshots =
            QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
        ASSERT_TRUE(QDir().mkpath(screenshots));
        EXPECT_TRUE(picture.save(screenshots + QStringLiteral("/status-row.png")));
    }
}

}  // namespace
}  // namespace cardenor
