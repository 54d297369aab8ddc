// Every panel of the tool column fits the column's width in every state: no
// visible part reaches past the column's right edge, none is squeezed below
// what it needs to show its text, and the column never scrolls sideways.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "app/ToolColumn.h"
#include "app/WorkstationContent.h"
#include "app/WorkstationPlaces.h"
#include "database/StudyDatabase.h"
#include "database/StudyFilters.h"
#include "display/CTWindowLibrary.h"
#include "export/BatchPanel.h"
#include "export/BatchPlan.h"
#include "export/views/BatchSettings.h"
#include "export/views/ExportPanels.h"
#include "inspector/views/Inspector.h"
#include "inspector/views/MARControls.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "scene/VRTFilterCurve.h"
#include "support/GLFrames.h"
#include "support/QtPrinting.h"
#include "app/AppTheme.h"
#include "viewport/ViewportTesting.h"
#include "vrt/views/VRTCurveEditor.h"
#include "vrt/views/VRTSculptControls.h"
#include "vrt/views/VRTTransferGraph.h"
#include "vrt/views/VRTToolPanel.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// An open-study frame at the window's first size over a PET/CT.
struct Column {
    std::unique_ptr<Workspace> library = test::petCTWorkspace();
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    QTemporaryDir folder;
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    WorkstationContent content{*library, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()), database};

    Column()
    {
        content.cineTimer()->stop();
        content.resize(1380, 860 - 28);
        content.show();
        settle();
    }
    ToolColumn& tools() { return *content.places()->toolColumn(); }
    QScrollArea& scroll()
    {
        QWidget* w = content.places()->toolColumn();
        while (w && !qobject_cast<QScrollArea*>(w)) w = w->parentWidget();
        return *qobject_cast<QScrollArea*>(w);
    }
    void settle()
    {
        for (int k = 0; k < 3; ++k) {
            QCoreApplication::processEvents();
            content.refreshNow();
            if (content.places()->toolColumn() && tools().inspector()) tools().inspector()->refreshNow();
        }
        QCoreApplication::processEvents();
    }
};

QString describe(const QWidget& w)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) text = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&w)) text = label->text().left(40);
    QString name = QString::fromLatin1(w.metaObject()->className());
    if (!w.objectName().isEmpty()) name += QLatin1Char('#') + w.objectName();
    if (!text.isEmpty()) name += QStringLiteral(" \"") + text + QLatin1Char('"');
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget())
        if (QString(p->metaObject()->className()).startsWith(QStringLiteral("cardenor::"))) {
            name += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className());
            break;
        }
    return name;
}

// What of the column does not fit: visible widgets whose right edge passes
// the column's viewport, buttons and one-line labels narrower than their
// text needs, widgets lower than they need or cut off by their parent's
// bottom, and a content wider than the viewport.
QStringList misfits(QScrollArea& scroll)
{
    QWidget* root = scroll.widget();
    const int right = scroll.viewport()->width();
    QStringList found;
    if (root->width() > right) found << QStringLiteral("the column's content is %1 wide").arg(root->width());
    if (scroll.horizontalScrollBar()->maximum() > 0) found << QStringLiteral("the column scrolls sideways");
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root)) continue;
        bool nested = false;  // inside a scrolling view of its own
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p); area && area->viewport()->isAncestorOf(w)) nested = true;
        if (nested) continue;
        const QRect at(w->mapTo(root, QPoint(0, 0)), w->size());
        if (at.right() >= right) found << describe(*w) + QStringLiteral(" reaches %1 of %2").arg(at.right() + 1).arg(right);
        // A button or a one-line label narrower than its text.
        QString text;
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap() && label->textFormat() != Qt::RichText)
            text = label->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) && !w->hasHeightForWidth()) {  // wrapping text aside
            const int needs = w->fontMetrics().horizontalAdvance(text);
            if (w->width() < needs) found << describe(*w) + QStringLiteral(" is %1 wide of %2").arg(w->width()).arg(needs);
        }
        // Squeezed in height by its layout: lower than its content needs at
        // its width, or reaching past its parent's bottom, where it is cut off.
        const QLayout* placing = w->parentWidget()->layout();
        if (placing && placing->indexOf(w) >= 0 && w->sizePolicy().verticalPolicy() != QSizePolicy::Ignored) {
            const int needs = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
            if (w->height() < needs) found << describe(*w) + QStringLiteral(" is %1 high of %2").arg(w->height()).arg(needs);
            if (w->geometry().bottom() > w->parentWidget()->rect().bottom())
                found << describe(*w) + QStringLiteral(" is cut off at %1 of %2")
                                            .arg(w->parentWidget()->height() - w->y())
                                            .arg(w->height());
        }
        // What makes the column too wide: the innermost widget wider than it.
        if (w->minimumSizeHint().width() > right &&
            std::none_of(w->children().begin(), w->children().end(), [&](QObject* child) {
                auto* inner = qobject_cast<QWidget*>(child);
                return inner && !inner->isWindow() && inner->isVisibleTo(root) && inner->minimumSizeHint().width() > right;
            }))
            found << describe(*w) + QStringLiteral(" needs %1").arg(w->minimumSizeHint().width());
    }
    return found;
}

// The VRT tab shown with its look on the saved filter curve "Ramp Two";
// the settings are put back by the returned record.
StationConfiguration showSavedCurve(Column& c)
{
    c.library->tabs().openVRT();
    c.library->tabs().showingVRT.set(true);
    c.settle();
    const StationConfiguration before = StationPreferences::shared().configuration();
    StationConfiguration saved = before;
    VRTFilterCurve curve = VRTFilterCurve::builtIn().back();
    curve.id = QStringLiteral("A2C6D1B8-0000-4000-8000-000000000001");
    curve.name = QStringLiteral("Ramp Two");
    saved.savedFilterCurves.push_back(curve);
    EXPECT_FALSE(StationPreferences::shared().update(saved));
    c.library->tabs().vrtTab()->vrt().applyColorCurve(curve.curve, curve.id);
    c.settle();
    return before;
}

void showExport(Column& c)
{
    c.library->tabs().showingVRT.set(false);
    c.library->exporting().openExportTab(*c.library);
    c.library->tabs().showingExport.set(true);
    c.settle();
}

// Remove Object, and a lasso round the middle of the anatomy pane drawn.
void pendCut(Workspace& vrt)
{
    WorkspaceSculpting& sculpt = vrt.vrt().sculpt();
    sculpt.setSculpting(true);
    const Camera camera = vrt.camera(Pane::anatomy, Size{100, 100});
    sculpt.sculptDraft.set(VRTContour{Pane::anatomy, camera, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    sculpt.finishSculptOutline();
    ASSERT_TRUE(sculpt.pendingCut());
}

#define EXPECT_FITS(column, state)                                                                   \
    do {                                                                                             \
        const QStringList found = misfits((column).scroll());                                        \
        EXPECT_TRUE(found.isEmpty()) << (state) << ":\n" << found.join(QLatin1Char('\n')).toStdString(); \
    } while (false)

TEST(ToolColumnFit, EveryPanelFitsTheColumnInEveryState)
{
    Column c;
    // The inspector's groups over the PET/CT, and the MAR controls of a CT.
    EXPECT_FITS(c, "PET/CT inspector");
    c.library->activeAssignment.set(std::nullopt);
    EXPECT_TRUE(c.tools().inspector()->findChild<MARControls*>() != nullptr);

    // The VRT tab: its panel with and without a saved curve, with a cut
    // pending, then its cine panel after a long failure.
    c.library->tabs().openVRT();
    c.library->tabs().showingVRT.set(true);
    c.settle();
    ASSERT_TRUE(c.tools().inspector()->findChild<VRTToolPanel*>());
    EXPECT_FITS(c, "VRT panel");
    const StationConfiguration before = showSavedCurve(c);
    Workspace& vrt = *c.library->tabs().vrtTab();
    VRTToolPanel* panel = c.tools().inspector()->findChild<VRTToolPanel*>();
    ASSERT_TRUE(panel && panel->deleteCurveButton().isVisibleTo(panel));
    EXPECT_FITS(c, "VRT panel with a saved curve");
    StationConfiguration renamed = StationPreferences::shared().configuration();
    renamed.savedFilterCurves.back().name = QStringLiteral("Ramp for the pelvic bones of the follow-up studies");
    ASSERT_FALSE(StationPreferences::shared().update(renamed));
    c.settle();
    EXPECT_FITS(c, "VRT panel with a saved curve of a long name");

    // A cut pending after a lasso, then with 3D Crop on as well.
    pendCut(vrt);
    c.settle();
    EXPECT_FITS(c, "VRT panel with a pending cut");
    vrt.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.enabled = true; });
    c.settle();
    EXPECT_FITS(c, "VRT panel with 3D Crop on and a pending cut");
    vrt.vrt().sculpt().restoreSculptedVolume();
    vrt.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.enabled = false; });

    vrt.vrt().vrtExportPresented.set(true);
    c.settle();
    VRTCinePanel* cine = c.tools().cinePanel();
    ASSERT_TRUE(cine && cine->isVisible());
    const QString failure = QStringLiteral(
        "The movie could not be written to /home/reader/Exports/VeryLongFolderNameWithoutAnyBlanks/VRT_Cine_of_the_study.mp4: "
        "the disk is full.");
    cine->showMessage(failure);
    EXPECT_EQ(cine->message(), failure);
    c.settle();
    EXPECT_FITS(c, "VRT cine panel with a long failure");
    vrt.vrt().vrtExportPresented.set(false);
    ASSERT_FALSE(StationPreferences::shared().update(before));

    // The export settings for every target and format.
    showExport(c);
    ASSERT_TRUE(c.tools().batchSettings());
    BatchPlan& plan = *c.library->tabs().exportTab()->exporting().batchPlan;
    for (const Pane target : BatchPanel::targetChoices(false))
        for (const BatchFormat format : allCases<BatchFormat>()) {
            plan.target.set(target);
            plan.format.set(format);
            c.settle();
            EXPECT_FITS(c, rawValue(target).toStdString() + " as " + rawValue(format).toStdString());
        }
}

QString screenshotFolder()
{
    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

// The real window under Xvfb (ctest "tool_column_xcb"), where text advances
// are fractional: the VRT panel with a saved curve and the export settings
// fit, and their pictures go to "screenshots" beside the test binary.
TEST(ToolColumnScreenshot, VRTPanelWithASavedCurveAndExportSettings)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    Column c;
    c.content.resize(1380, 1000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.content));
    const StationConfiguration before = showSavedCurve(c);
    VRTToolPanel* panel = c.tools().inspector()->findChild<VRTToolPanel*>();
    ASSERT_TRUE(panel);
    c.scroll().ensureWidgetVisible(panel, 0, 0);
    c.settle();
    test::idle(200);
    EXPECT_FITS(c, "VRT panel with a saved curve");
    EXPECT_TRUE(c.scroll().grab().toImage().save(screenshotFolder() + QStringLiteral("/tool-column-vrt-saved-curve.png")));
    EXPECT_FALSE(StationPreferences::shared().update(before));

    showExport(c);
    c.scroll().verticalScrollBar()->setValue(0);
    test::idle(200);
    EXPECT_FITS(c, "export settings");
    EXPECT_TRUE(c.scroll().grab().toImage().save(screenshotFolder() + QStringLiteral("/tool-column-export-settings.png")));
}

// The VRT panel with 3D Crop on and a cut pending: the graph's bottom row
// (the filter's colour, its HU range, the trash) keeps its height over
// Near, Far and Preview; "tool-column-vrt-pending-cut.png".
TEST(ToolColumnScreenshot, VRTPanelWithAPendingCut)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    Column c;
    c.content.resize(1380, 1000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.content));
    c.library->tabs().openVRT();
    c.library->tabs().showingVRT.set(true);
    c.settle();
    Workspace& vrt = *c.library->tabs().vrtTab();
    vrt.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.enabled = true; });
    pendCut(vrt);
    c.settle();
    VRTToolPanel* panel = c.tools().inspector()->findChild<VRTToolPanel*>();
    VRTSculptControls* sculpt = c.tools().inspector()->findChild<VRTSculptControls*>();
    ASSERT_TRUE(panel && sculpt && sculpt->pendingBlock().isVisible());
    c.scroll().verticalScrollBar()->setValue(panel->mapTo(c.scroll().widget(), QPoint()).y() - 6);
    test::idle(200);
    EXPECT_FITS(c, "VRT panel with 3D Crop on and a pending cut");
    const VRTTransferGraph& graph = panel->curveEditor()->graph();
    EXPECT_EQ(graph.height(), VRTCurveEditor::graphHeight);
    EXPECT_EQ(graph.detail().text(), QStringLiteral("200 to 3071 HU"));
    EXPECT_TRUE(c.scroll().grab().toImage().save(screenshotFolder() + QStringLiteral("/tool-column-vrt-pending-cut.png")));
}

// The launcher in Light Mode: its count and search glyph read.
TEST(ToolColumnScreenshot, LightModeLauncher)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    const QPalette saved = QApplication::palette();
    AppTheme::apply(QStringLiteral("Light Mode"));
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
        StudyDatabase db(dir.filePath(QStringLiteral("Studies.json")), StudyDatabase::Services{&defaults, {}});
        Workspace model;
        StudyFilters filters;
        QString albumKey;
        StudyDatabaseLauncher launcher(model, db, filters, albumKey);
        launcher.resize(1100, 560);
        launcher.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
        test::idle(200);
        EXPECT_TRUE(launcher.grab().toImage().save(screenshotFolder() + QStringLiteral("/launcher-light-mode.png")));
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace cardenor
