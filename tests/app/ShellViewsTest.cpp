// The views of the open-study frame offscreen: the tab strip, the series
// browser column, the sheets bound to their values, the status row, the
// readout and the tool column.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>

#include "app/PositionReadout.h"
#include "app/ReferenceSheet.h"
#include "app/SheetPresenter.h"
#include "app/ShellSheets.h"
#include "app/ToolColumn.h"
#include "app/ViewerTabStrip.h"
#include "app/WorkstationContent.h"
#include "app/WorkstationPlaces.h"
#include "browser/views/ImportNotices.h"
#include "browser/views/SeriesBrowserRow.h"
#include "browser/views/SeriesBrowserSidebar.h"
#include "commands/views/CommandToolbar.h"
#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "export/views/ExportPanels.h"
#include "inspector/views/Inspector.h"
#include "inspector/views/MeasurementsContent.h"
#include "platform/views/FloatSlider.h"
#include "platform/views/ColumnWheel.h"
#include "settings/views/SUVNormalizationPicker.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/ViewportTesting.h"
#include "viewport/views/Viewport.h"
#include "volume/views/DICOMCorners.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// Qt keeps and owns the returned interface, so callers must not delete it. Reading names and
// states through it checks what a screen reader would be told and not just what the widget paints.
QAccessibleInterface* a11y(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// An open-study frame over a PET/CT workspace with fake canvases.
struct Frame {
    // The order of these members matters. The content refers to the library, the windows and the
    // database, so they are declared before it: members are built from top to bottom and destroyed
    // in reverse, which takes the views down while their models still live.
    std::unique_ptr<Workspace> library = test::petCTWorkspace();
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    QTemporaryDir folder;
    // The database file lies in the temporary folder, so a run starts without earlier studies and
    // leaves none behind. The folder must be declared first, because its path is needed here and
    // it removes its contents when destroyed.
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    WorkstationContent content{*library, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()), database};

    Frame()
    {
        // settle() pumps events, and a running timer could fire during that. Stopping it keeps
        // what a test sees independent of how long the test takes.
        content.cineTimer()->stop();
        content.resize(1200, 800);
    }
    WorkstationPlaces& places() { return *content.places(); }
    void settle()
    {
        // Posted notifications run first and the refresh comes second, so the views are brought up
        // to date with whatever those notifications changed. Tests call this after changing the
        // model and before reading the views.
        QCoreApplication::processEvents();
        content.refreshNow();
    }
    template <typename Sheet>
    Sheet* sheet(SheetPresenter* presenter)
    {
        // Gives null when no sheet is open and also when the open sheet is of another type, so
        // callers assert the result before using it.
        return qobject_cast<Sheet*>(presenter->sheet());
    }
};

// ---- Tab strip -----------------------------------------------------------------

// A restore lets go of the tabs while one of them shows: its panes may
// still refresh before they go, so the tab lives until they are gone.
TEST(ShellTabs, AClosedTabLivesAsLongAsTheViewsThatShowIt)
{
    Frame f;
    f.content.show();
    f.library->tabs().openVRT();
    f.library->tabs().showingVRT.set(true);
    f.settle();
    // The test holds the tab weakly. A shared pointer here would itself keep the workspace alive
    // and hide whether the views do.
    const std::weak_ptr<Workspace> tab = f.library->tabs().vrtTab();
    std::vector<QPointer<Viewport>> panes;
    // A QPointer becomes null when its pane is destroyed, which lets the test look at the panes
    // after they are gone.
    for (Viewport* pane : f.content.mainArea()->findChildren<Viewport*>()) panes.emplace_back(pane);
    ASSERT_FALSE(panes.empty());
    // Makes sure that these panes show the tab and not the library; otherwise what follows would
    // say nothing about the tab's lifetime.
    ASSERT_EQ(&panes.front()->workspace(), tab.lock().get());

    // The library lets go of its pointer while showingVRT is still true. With the library's share
    // gone, the tab can only be alive because of the views that show it.
    f.library->tabs().vrtTab.set(nullptr);
    ASSERT_TRUE(panes.front());
    ASSERT_FALSE(tab.expired());
    // An old pane that refreshes before it goes reads a live tab.
    panes.front()->refreshNow();
    f.settle();
    // deleteLater() posts a DeferredDelete event, which processEvents() may leave in the queue.
    // Sending those events explicitly makes the old panes go now, and the checks below then find
    // both the panes and the tab gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::all_of(panes.begin(), panes.end(), [](const QPointer<Viewport>& pane) { return !pane; }));
    EXPECT_TRUE(tab.expired());
}

TEST(ShellTabs, TheStripFollowsTheTabsAndActsOnTheWindowWorkspace)
{
    Frame f;
    f.settle();
    // With the main layout as the only tab there is nothing to switch to, so the bar stays hidden
    // until a second tab opens and hides again when that one closes.
    EXPECT_FALSE(f.content.tabsBar()->isVisibleTo(&f.content));
    EXPECT_EQ(a11y(f.content.tabsBar())->text(QAccessible::Name), QStringLiteral("Viewer tabs"));

    f.library->tabs().openObliqueTab();
    ASSERT_TRUE(f.library->tabs().obliqueTab());
    f.settle();
    EXPECT_TRUE(f.content.tabsBar()->isVisibleTo(&f.content));
    ViewerTabStrip& strip = *f.places().tabStrip();
    ASSERT_EQ(strip.tabs().size(), 2u);
    ViewerTabView* main = strip.tab(QStringLiteral("Main Layout"));
    ViewerTabView* mpr = strip.tab(QStringLiteral("3D MPR"));
    ASSERT_TRUE(main && mpr);
    // The main layout cannot be closed, so its view has no close button at all, not merely a
    // disabled one.
    EXPECT_FALSE(main->closeButton());
    EXPECT_EQ(a11y(mpr->mainButton())->text(QAccessible::Name), QStringLiteral("3D MPR tab"));
    EXPECT_EQ(a11y(mpr->closeButton())->text(QAccessible::Name), QStringLiteral("Close 3D MPR tab"));
    EXPECT_EQ(mpr->closeButton()->toolTip(), QStringLiteral("Close 3D MPR"));
    // Compared with the flag and not with a fixed value: the view has to agree with the workspace
    // whether or not opening a tab also shows it. The accessible state must agree in turn.
    EXPECT_EQ(mpr->selected(), f.library->tabs().showingObliqueTab());
    EXPECT_EQ(a11y(mpr->mainButton())->state().selected, mpr->selected());

    // A click writes the flag in the workspace and the strip reads it back at the next refresh, so
    // settle() has to stand between a click and the checks of selected().
    main->mainButton()->click();
    f.settle();
    EXPECT_FALSE(f.library->tabs().showingObliqueTab());
    EXPECT_TRUE(main->selected());
    EXPECT_FALSE(mpr->selected());
    mpr->mainButton()->click();
    f.settle();
    EXPECT_TRUE(f.library->tabs().showingObliqueTab());
    EXPECT_EQ(&f.content.m(), f.library->tabs().obliqueTab().get());

    strip.tab(QStringLiteral("3D MPR"))->closeButton()->click();
    f.settle();
    EXPECT_FALSE(f.library->tabs().obliqueTab());
    // Closing the shown tab brings the window back to the library and removes the second tab,
    // which hides the bar again.
    EXPECT_EQ(&f.content.m(), f.library.get());
    EXPECT_FALSE(f.content.tabsBar()->isVisibleTo(&f.content));
    // The bar starts clear of the window buttons there are none of: 86 and 38.
    EXPECT_EQ(f.places().tabChrome(), (ViewerTabChrome::Metrics{86, 38}));
    EXPECT_EQ(f.content.tabsBar()->height(), 38);
}

// ---- Series browser column --------------------------------------------------------

std::shared_ptr<Volume> seriesVolume(const char* stack, const char* modality = "CT")
{
    test::BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.sourceStack = QString::fromLatin1(stack);
    recipe.size = {8, 8, 4};
    recipe.spacing = {1, 1, 1};
    // The voxel count has to match the size, 8 * 8 * 4 = 256. The even value of 100 will do, since
    // these tests look at rows and routes and not at the picture.
    recipe.voxels.assign(8 * 8 * 4, 100.f);
    return test::box(recipe);
}

ReferenceSeries captures(int frames, const char* id = "9.1")
{
    ReferenceSeries series;
    series.id = QString::fromLatin1(id);
    series.name = QStringLiteral("Screen capture");
    series.number = QStringLiteral("900");
    // With no frames the loop leaves the series empty, which gives the tests their case of a
    // reference series without a picture.
    for (int i = 0; i < frames; ++i) {
        ReferenceCapture capture;
        capture.image = QImage(8, 8, QImage::Format_Grayscale8);
        // Each frame gets its own grey, 40, 80, 120 and so on, so a single pixel tells which frame
        // is shown. Six frames fit in 8 bits, the sixth being 240.
        capture.image.fill(40 * (i + 1));
        series.frames.push_back(capture);
    }
    return series;
}

// A workspace with two studies: A of one acquisition (a CT and a PET) with
// a reference series, B of two acquisitions.
struct BrowserFixture {
    // The sidebar is declared last because it refers to the library and its callback writes to
    // opened; both must exist before it and outlive it.
    Workspace library;
    std::vector<ReferenceSeries> opened;
    std::shared_ptr<Volume> ct = seriesVolume("1/CT"), pet = seriesVolume("2/PT", "PT"), prior = seriesVolume("3/CT"),
                            later = seriesVolume("4/CT");
    // The callback captures this, so a fixture has to stay where it was made: a copy or a move
    // would leave the callback writing to the old object.
    SeriesBrowserSidebar sidebar{library, [this](const ReferenceSeries& s) { opened.push_back(s); }};

    BrowserFixture()
    {
        BrowserAcquisition a;
        a.id = QStringLiteral("a");
        a.title = QStringLiteral("PET/CT");
        a.volumes = {ct, pet};
        // One reference series has two frames and the other none. Together with the two volumes
        // they make the four series that study A's header counts.
        a.references = {captures(2), captures(0, "9.2")};
        BrowserStudy first = test::browserStudy("A", {a});
        first.title = QStringLiteral("Study A");
        first.references = a.references;
        BrowserAcquisition b1, b2;
        b1.id = QStringLiteral("b1");
        b1.title = QStringLiteral("Early");
        b1.volumes = {prior};
        b2.id = QStringLiteral("b2");
        b2.title = QStringLiteral("Late");
        b2.volumes = {later};
        BrowserStudy second = test::browserStudy("B", {b1, b2});
        second.title = QStringLiteral("Study B");
        // The library lists the four volumes and two reference series flat, while the studies
        // group the same objects into blocks. Both have to be filled alike, or the count at the
        // top and the rows would disagree.
        library.volumes.set({ct, pet, prior, later});
        library.study().references.set(a.references);
        library.study().browserStudies.set({first, second});
        library.loading().install(ct, pet, ct->worldCenter());
        sidebar.resize(218, 900);
        // The sidebar was made by its member initialiser over a library that was still empty, so
        // it needs this refresh to pick up the studies.
        sidebar.refresh();
    }
    QList<QAbstractButton*> headers() { return sidebar.findChildren<QAbstractButton*>(QStringLiteral("browserHeader")); }
    QAbstractButton* header(const QString& title)
    {
        // Searches by accessible name, which for a study of one acquisition is the joined title
        // such as "Study A · PET/CT". No match gives null.
        for (QAbstractButton* button : headers())
            if (a11y(button)->text(QAccessible::Name) == title) return button;
        return nullptr;
    }
    SeriesBrowserRow* row(const QString& name)
    {
        // The first row with the name wins. Volume rows are named after the modality and so can
        // share a name; the tests ask for "CT box" to get the first study's CT.
        for (SeriesBrowserRow* row : sidebar.findChildren<SeriesBrowserRow*>())
            if (row->name() == name) return row;
        return nullptr;
    }
};

TEST(ShellBrowser, AnEmptyBrowserSaysHowToLoadAFolder)
{
    Workspace library;
    SeriesBrowserSidebar sidebar(library, {});
    // No refresh() has been called yet: the constructor alone has to bring the column into its
    // empty state.
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("0"));
    EXPECT_TRUE(sidebar.emptyLabel()->isVisibleTo(&sidebar));
    EXPECT_EQ(sidebar.emptyLabel()->text(), QStringLiteral("Load a folder to browse its image series."));
    EXPECT_FALSE(sidebar.hintLabel()->isVisibleTo(&sidebar));
    EXPECT_FALSE(sidebar.statusRow()->isVisibleTo(&sidebar));
    // The status row appears only at the refresh after the flag is set; the column holds no folder
    // status while nothing loads.
    library.study().loading.set(true);
    sidebar.refresh();
    EXPECT_TRUE(sidebar.statusRow()->isVisibleTo(&sidebar));
    EXPECT_EQ(sidebar.statusRow()->label()->text(), QStringLiteral("Reading DICOM folder…"));
}

TEST(ShellBrowser, BlocksHeadersRowsAndExpansionInPlace)
{
    // The setting is static and so shared by every sidebar in the process. A test that depends on
    // it sets it first and does not rely on what an earlier one left.
    SeriesBrowserSidebar::setReduceMotion(true);
    BrowserFixture f;
    // Four volumes and two reference series make 6.
    EXPECT_EQ(f.sidebar.countLabel()->text(), QStringLiteral("6"));
    EXPECT_TRUE(f.sidebar.hintLabel()->isVisibleTo(&f.sidebar));
    // The key this keyboard has for the fusion-only drag.
    EXPECT_TRUE(f.sidebar.hintLabel()->text().endsWith(QStringLiteral("Right-drag or Alt-drag targets fusion only.")));
    EXPECT_FALSE(f.sidebar.emptyLabel()->isVisibleTo(&f.sidebar));

    // Study A of one acquisition; study B with its two acquisition headers.
    ASSERT_EQ(f.headers().size(), 4u);
    // Study A has a single acquisition, so one header stands for both; study B has its own and one
    // for each acquisition. That makes 1 + 3 = 4 headers.
    QAbstractButton* a = f.header(QStringLiteral("Study A · PET/CT"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a11y(a)->text(QAccessible::Value), QStringLiteral("Expanded, 4 series"));
    ASSERT_TRUE(f.header(QStringLiteral("Early")) && f.header(QStringLiteral("Late")));
    ASSERT_TRUE(f.row(QStringLiteral("CT box")));
    EXPECT_TRUE(f.row(QStringLiteral("PT box"))->allowsFusionDrag());
    EXPECT_EQ(f.row(QStringLiteral("PT box"))->item().series, f.pet->id());

    // The header toggles the study in the workspace; the rows follow in place.
    SeriesBrowserRow* ctRow = f.row(QStringLiteral("CT box"));
    EXPECT_TRUE(ctRow->isVisibleTo(&f.sidebar));
    a->click();
    // The click changes the workspace straight away, while the rows wait for the refresh that
    // follows.
    EXPECT_FALSE(f.library.study().browserStudies().front().expanded);
    f.sidebar.refresh();
    EXPECT_FALSE(ctRow->isVisibleTo(&f.sidebar));  // at once with reduce motion
    EXPECT_EQ(a11y(a)->text(QAccessible::Value), QStringLiteral("Collapsed, 4 series"));
    f.header(QStringLiteral("Late"))->click();
    // The two flags must differ after the click, which shows that Late was toggled alone, whatever
    // value both had to begin with.
    EXPECT_FALSE(f.library.study().browserStudies()[1].acquisitions[1].expanded ==
                 f.library.study().browserStudies()[1].acquisitions[0].expanded);
    f.sidebar.refresh();
    // Two toggles and their refreshes have left the build count at 1: expansion is not a reason to
    // make the blocks again.
    EXPECT_EQ(f.sidebar.builds(), 1);

    // Without reduce motion it opens in a 0.16 s animation.
    SeriesBrowserSidebar::setReduceMotion(false);
    a->click();
    f.sidebar.refresh();
    // The running animation is a child of the sidebar, which is how the test finds it. It is gone
    // once finished, so an empty list is the sign to wait for, with 3 seconds as the limit.
    const auto animations = f.sidebar.findChildren<QPropertyAnimation*>();
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations.front()->duration(), 160);
    EXPECT_TRUE(ctRow->isVisibleTo(&f.sidebar));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.sidebar.findChildren<QPropertyAnimation*>().isEmpty(); }, 3000));
    EXPECT_TRUE(ctRow->isVisibleTo(&f.sidebar));
    EXPECT_EQ(f.sidebar.builds(), 1);

    // A new series makes the blocks again.
    std::vector<BrowserStudy> studies = f.library.study().browserStudies();
    // The studies are copied, changed and set back whole, so the workspace sees a new value. An
    // added volume changes the blocks themselves, and the build count goes from 1 to 2.
    studies.front().acquisitions.front().volumes.push_back(seriesVolume("5/CT"));
    f.library.study().browserStudies.set(studies);
    f.sidebar.refresh();
    EXPECT_EQ(f.sidebar.builds(), 2);
}

TEST(ShellBrowser, RowClicksPairDropOrOpenTheSheet)
{
    SeriesBrowserSidebar::setReduceMotion(true);
    BrowserFixture f;
    // A reference series opens the sheet; one without frames shows no picture.
    f.library.tabs().showingObliqueTab.set(true);
    // The oblique tab's flag was set just before, so that the click has something to clear on its
    // way back to the main layout.
    SeriesBrowserRow* capture = f.row(QStringLiteral("Screen capture"));
    ASSERT_TRUE(capture);
    capture->button()->click();
    // front() needs an element, so the test stops here if the click did not reach the callback.
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened.front().id, QStringLiteral("9.1"));
    EXPECT_FALSE(f.library.tabs().showingObliqueTab());  // back to the main layout
    // A picture is recognised by its fixed size, minimum and maximum both 36 by 36, and each match
    // adds 1. Of the two reference rows only the one with frames has a picture, hence the expected
    // count of 1.
    int pictures = 0;
    for (SeriesBrowserRow* row : f.sidebar.findChildren<SeriesBrowserRow*>())
        if (row->item().kind == BrowserSeries::Kind::reference)
            for (QWidget* child : row->label()->findChildren<QWidget*>())
                pictures += child->minimumSize() == QSize(36, 36) && child->maximumSize() == QSize(36, 36);
    EXPECT_EQ(pictures, 1);

    // A volume of the later study goes to the focused pane.
    f.library.focusedPane.set(f.library.layout().layoutPanes()[0]);
    f.row(QStringLiteral("CT box"))->button()->click();  // the first study: paired
    f.sidebar.refresh();
    // The clicked row belongs to the first study and no slot is active, so the route is a pairing
    // and the CT ends up as the anatomy.
    EXPECT_EQ(f.library.anatomy(), f.ct);
}

// ---- Sheets ---------------------------------------------------------------------------

TEST(ShellSheets, FusionReviewListsTheChoicesAndCancelChangesNothing)
{
    Frame f;
    // Kept for comparison: whichever way the sheets below are closed, the workspace must still
    // hold this same volume.
    const auto anatomy = f.library->anatomy();
    test::BoxRecipe recipe;
    // One slice is what makes the target unfit for fusion and brings up the sentence about a
    // single slice checked below.
    recipe.size = {5, 4, 1};
    const auto target = test::box(recipe);
    // Index 2 is counted from 0, so the sheet speaks of pane 3. The choices are offered as
    // buttons, one for each volume.
    FusionDropReview review{.id = QStringLiteral("R1"), .item = {}, .index = 2, .role = std::nullopt, .target = target,
                            .emission = test::pet(), .choices = {test::ct(), test::ct()}};
    // The sheet is never opened by a call: setting the review in the workspace is enough, and the
    // next refresh presents it.
    f.library->loading().fusionDropReview.set(review);
    f.settle();
    auto* sheet = f.sheet<FusionReviewSheet>(f.places().fusionSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->choiceList()->height(), 64);
    ASSERT_EQ(sheet->choiceButtons().size(), 2u);
    EXPECT_EQ(sheet->choiceButtons().front()->text(), QStringLiteral("Fuse with CT box · 3 slices"));
    const auto labels = sheet->findChildren<QLabel*>();
    // The lambda reads a list of label pointers taken once from this sheet, so it must not be used
    // after the sheet closes.
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("Fusion in pane 3")));
    EXPECT_TRUE(shows(QStringLiteral("PT box → CT box")));
    EXPECT_TRUE(shows(QStringLiteral("This anatomical series has only one slice.")));

    // Escape closes it and clears the review; the panes keep their volumes.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The review is cleared by the key press itself, before events are pumped; the sheet is
    // expected to be gone only after the refresh that follows.
    EXPECT_FALSE(f.library->loading().fusionDropReview());
    f.settle();
    EXPECT_FALSE(f.places().fusionSheet()->sheet());
    EXPECT_EQ(f.library->anatomy(), anatomy);

    // Five choices scroll in 140 points; with none the hint names the modality; Cancel clears.
    review.id = QStringLiteral("R2");
    // Five choices would need 5 * 32 = 160 points, so the list stops at 140 and scrolls. The new
    // id marks this as another review and not the one just closed.
    review.choices.assign(5, test::ct());
    f.library->loading().fusionDropReview.set(review);
    f.settle();
    EXPECT_EQ(f.sheet<FusionReviewSheet>(f.places().fusionSheet())->choiceList()->height(), 140);
    review.id = QStringLiteral("R3");
    review.choices.clear();
    review.target = test::volumeOf("MR");
    // R2 is still open here. The sheet is fetched again below because the old pointer belongs to
    // the review that was replaced.
    f.library->loading().fusionDropReview.set(review);  // a new review replaces the sheet
    f.settle();
    sheet = f.sheet<FusionReviewSheet>(f.places().fusionSheet());
    ASSERT_TRUE(sheet);
    // Without choices the list is not made at all, so its accessor gives null and not an empty
    // list.
    EXPECT_FALSE(sheet->choiceList());
    EXPECT_EQ(sheet->review().id, QStringLiteral("R3"));
    sheet->cancelButton()->click();
    EXPECT_FALSE(f.library->loading().fusionDropReview());
    EXPECT_EQ(f.library->anatomy(), anatomy);
}

TEST(ShellSheets, ImportNoticesAreSelectableAndDoneClosesThem)
{
    Frame f;
    f.library->study().issues.set({QStringLiteral("file1: not DICOM"), QStringLiteral("file2: unreadable")});
    f.settle();
    EXPECT_EQ(f.content.noticesButton()->text(), QStringLiteral("2 import notices"));
    f.content.noticesButton()->click();
    // The button only sets the flag in the workspace; the sheet follows at the next refresh, as it
    // would if the flag were set from elsewhere.
    EXPECT_TRUE(f.library->study().details());
    f.settle();
    auto* sheet = f.sheet<ImportNoticesSheet>(f.places().noticesSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(480, 300));
    // Notices are joined with line breaks, one to a line, in the order in which the workspace
    // holds them.
    EXPECT_EQ(sheet->text()->toPlainText(), QStringLiteral("file1: not DICOM\nfile2: unreadable"));
    EXPECT_TRUE(sheet->text()->isReadOnly());
    EXPECT_TRUE(sheet->text()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(sheet->doneButton()->isDefault());
    // Return goes to the sheet and not to the button, so this works only because Done is the
    // default button. Closing writes the flag back as false.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(f.library->study().details());
    // The model closing it writes nothing back and leaves no sheet.
    f.library->study().details.set(true);
    f.settle();
    ASSERT_TRUE(f.places().noticesSheet()->sheet());
    f.library->study().details.set(false);
    f.settle();
    EXPECT_FALSE(f.places().noticesSheet()->sheet());
}

TEST(ShellSheets, AnnotationEditorSavesTheTrimmedLabelOrDropsTheDraft)
{
    Frame f;
    Workspace& active = f.library->activeSlotWorkspace();
    EXPECT_EQ(f.places().annotations()->model(), &active);
    // The count before any draft. Cancelling must leave it as it is, and saving must raise it by
    // exactly one.
    const std::size_t marks = active.marks().measurements().size();
    ImageMeasurement draft;
    draft.tool = DrawTool::annotate;
    draft.note = QStringLiteral("old label");
    active.marks().annotationDraft.set(draft);
    // Events are enough here, without a refresh of the content: the annotation presenter follows
    // the draft on its own.
    QCoreApplication::processEvents();
    AnnotationEditor* editor = f.places().annotations()->editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->field()->text(), QStringLiteral("old label"));
    editor->field()->setText(QStringLiteral("typed"));
    // The typed text goes with the draft: the draft is cleared and no measurement is added.
    editor->cancelButton()->click();
    EXPECT_FALSE(active.marks().annotationDraft());
    EXPECT_EQ(active.marks().measurements().size(), marks);

    draft.note.clear();
    active.marks().annotationDraft.set(draft);
    QCoreApplication::processEvents();
    editor = f.places().annotations()->editor();
    ASSERT_TRUE(editor);
    // The draft's note was emptied, so there is nothing to save yet. Spaces alone do not enable
    // the button either, as they are trimmed away.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Return in the field must respect the same rule as the button: with a blank label it neither
    // saves nor drops the draft.
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_TRUE(active.marks().annotationDraft());  // nothing saved
    editor->field()->setText(QStringLiteral("  a b  "));
    EXPECT_TRUE(editor->saveButton()->isDefault());
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_FALSE(active.marks().annotationDraft());
    // back() is read next, so the test stops here if the save added no measurement. The note is
    // stored trimmed, not as it was typed.
    ASSERT_EQ(active.marks().measurements().size(), marks + 1);
    EXPECT_EQ(active.marks().measurements().back().note, QStringLiteral("a b"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.places().annotations()->editor());
}

TEST(ShellSheets, ReferenceSheetStepsWithoutWrappingAndTogglesTheText)
{
    Frame f;
    f.places().showReference(captures(3));
    auto* sheet = f.sheet<ReferenceSheet>(f.places().referenceSheet());
    ASSERT_TRUE(sheet);
    // The keys below depend on the sheet's shortcuts and focus, which need an active window, so
    // the test waits for that before it sends any.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(sheet->counter()->text(), QStringLiteral("Frame 1 of 3"));
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    // At the first frame a step back stays at index 0; wrapping would land on index 2.
    QTest::keyClick(sheet, Qt::Key_Left);
    EXPECT_EQ(sheet->index(), 0);
    // Three steps where only two are possible: the index goes 0, 1, 2, and the third press is
    // ignored instead of wrapping to 0.
    for (int i = 0; i < 3; ++i) QTest::keyClick(sheet, Qt::Key_Right);
    EXPECT_EQ(sheet->index(), 2);
    EXPECT_EQ(sheet->counter()->text(), QStringLiteral("Frame 3 of 3"));
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    // The third frame was filled with 40 * 3 = 120, so this pixel shows that the picture moved
    // along with the counter.
    EXPECT_EQ(sheet->image().pixelColor(0, 0), QColor(120, 120, 120));
    EXPECT_EQ(sheet->corners()->content().image, (ImagePosition{3, 3}));

    // "t" hides the corner texts here and in the panes behind.
    EXPECT_TRUE(sheet->corners()->isVisibleTo(sheet));
    QTest::keyClick(sheet, Qt::Key_T);
    // The key changes the workspace's switch and the sheet follows it, which is why the panes and
    // the sheet cannot disagree.
    EXPECT_FALSE(f.library->viewportTextVisible());
    EXPECT_FALSE(sheet->corners()->isVisibleTo(sheet));
    QTest::keyClick(sheet, Qt::Key_T);
    EXPECT_TRUE(f.library->viewportTextVisible());
    f.library->viewportTextVisible.set(false);  // the panes' switch, from elsewhere
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->corners()->isVisibleTo(sheet));

    QTest::keyClick(sheet, Qt::Key_Escape);
    // The reference is the state behind the sheet. Escape resets it, and the sheet is gone at
    // once, without a refresh.
    EXPECT_FALSE(f.content.reference);
    EXPECT_FALSE(f.places().referenceSheet()->sheet());
}

TEST(ShellSheets, ReferenceSheetOfOneFrameOrNone)
{
    Frame f;
    f.places().showReference(captures(1));
    auto* one = f.sheet<ReferenceSheet>(f.places().referenceSheet());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->counter()->text(), QStringLiteral("Frame 1 of 1"));
    EXPECT_FALSE(one->previousButton()->isEnabled());
    EXPECT_FALSE(one->nextButton()->isEnabled());
    // Done takes the same way out as Escape and clears the reference, which makes room for the
    // next series.
    one->doneButton()->click();
    EXPECT_FALSE(f.content.reference);

    // A series without frames: no image, no counter, no steps.
    f.places().showReference(captures(0, "9.2"));
    auto* none = f.sheet<ReferenceSheet>(f.places().referenceSheet());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->image().isNull());
    EXPECT_FALSE(none->counter()->isVisibleTo(none));
    EXPECT_FALSE(none->previousButton()->isEnabled());
    EXPECT_FALSE(none->nextButton()->isEnabled());
    EXPECT_FALSE(none->corners()->isVisibleTo(none));

    // A planar NM series shows in the planar viewer.
    f.places().showReference(test::planarSeries(2, false));
    auto* planar = f.sheet<ReferenceSheet>(f.places().referenceSheet());
    // The planar view exists only for a planar series, so this also tells the two kinds of sheet
    // apart. The frame buttons and the index work the same way in both.
    ASSERT_TRUE(planar && planar->planarView());
    planar->nextButton()->click();
    EXPECT_EQ(planar->index(), 1);
}

// ---- Status bar ----------------------------------------------------------------------------

TEST(ShellStatus, FolderStatusAndPositionReadout)
{
    Workspace empty;
    FolderStatusRow row(empty);
    // The row reads the workspace when it is made but not on its own afterwards: the change to
    // loading shows only after refresh().
    EXPECT_EQ(row.label()->text(), QStringLiteral("No folder loaded"));
    EXPECT_FALSE(row.lit());
    empty.study().loading.set(true);
    row.refresh();
    EXPECT_EQ(row.label()->text(), QStringLiteral("Reading DICOM folder…"));

    Frame f;
    f.library->study().folderName.set(QStringLiteral("PETCT_2024"));
    f.settle();
    FolderStatusRow* status = f.places().folderStatus();
    EXPECT_EQ(status->label()->text(), QStringLiteral("PETCT_2024"));
    EXPECT_TRUE(status->lit());
    // Shown in the status bar only while the browser column is hidden.
    EXPECT_FALSE(f.content.studyStatusHost()->isVisibleTo(&f.content));
    f.library->study().browserVisible.set(false);
    // The folder status has one place at a time. With the column hidden, the status bar takes it
    // over.
    f.settle();
    EXPECT_TRUE(f.content.studyStatusHost()->isVisibleTo(&f.content));

    PositionReadout* readout = f.places().positionReadout();
    EXPECT_EQ(readout->model(), &f.library->activeSlotWorkspace());
    EXPECT_TRUE(f.content.positionReadoutHost()->isVisibleTo(&f.content));
    // A shared cursor would take precedence over the slice position, so it is cleared first;
    // otherwise the location set next would not show.
    f.library->sharedCursor.set(std::nullopt);  // the slice position, then
    f.library->sliceLocation.set({1, -2, 3.26f});
    QCoreApplication::processEvents();
    // The readout follows the location through the event loop alone. Rounding to one decimal turns
    // 3.26 into 3.3.
    EXPECT_EQ(readout->text(), QStringLiteral("LPS   1.0   -2.0   3.3 mm"));
}

// ---- Tool column ----------------------------------------------------------------------------

TEST(ShellToolColumn, PanelsWorkOnTheirWorkspaces)
{
    const std::vector<ToolSection> work{ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                                        ToolSection::reconstruction};
    const auto library = test::petCTWorkspace();
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    QTemporaryDir folder;
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    {
        // Here the window's workspace and the shown one are the same. The block ends the column's
        // life before the library changes for the next case.
        ToolColumn column(*library, *library, windows, database);
        EXPECT_EQ(column.studyToolbar()->sections(), std::vector<ToolSection>{ToolSection::study});
        EXPECT_EQ(column.studyToolbar()->m(), library.get());
        EXPECT_EQ(column.workToolbar()->sections(), work);
        EXPECT_EQ(column.workToolbar()->active(), library.get());
        EXPECT_EQ(column.inspector()->owner(), library.get());
        EXPECT_EQ(column.inspector()->m(), library.get());
        EXPECT_FALSE(column.batchSettings());
        EXPECT_FALSE(column.cinePanel()->isVisibleTo(&column));
        // The flag alone does not show the panel; the column looks at it in refresh().
        library->vrt().vrtExportPresented.set(true);
        column.refresh();
        EXPECT_TRUE(column.cinePanel()->isVisibleTo(&column));
        // The same library serves the columns below, so the flag is put back.
        library->vrt().vrtExportPresented.set(false);
    }
    // Slot 2 active: the toolbars' active and the inspector's m are the slot; its owner stays.
    const auto slot = library->makeSlot(2, library->nuclear());
    library->activeAssignment.set(2);
    // Guards the cases below: if slot 2 were not the active one, the comparisons with it would
    // fail for the wrong reason.
    ASSERT_EQ(&library->activeSlotWorkspace(), slot.get());
    {
        ToolColumn column(*library, *library, windows, database);
        EXPECT_EQ(column.studyToolbar()->active(), slot.get());
        EXPECT_EQ(column.workToolbar()->active(), slot.get());
        EXPECT_EQ(column.workToolbar()->m(), library.get());
        EXPECT_EQ(column.inspector()->m(), slot.get());
        EXPECT_EQ(column.inspector()->owner(), library.get());
    }
    // Released before the export case, so that the slot does not decide which workspace its panels
    // work on.
    library->activeAssignment.set(std::nullopt);

    // The export tab: batch settings, then the export workspace's sections and inspector.
    library->exporting().openExportTab(*library);
    ASSERT_TRUE(library->tabs().exportTab());
    // The flag is set separately, since showing a tab is held apart from its being there.
    library->tabs().showingExport.set(true);
    Workspace& exported = *library->tabs().exportTab();
    {
        ToolColumn column(*library, exported, windows, database);
        ASSERT_TRUE(column.batchSettings());
        EXPECT_EQ(column.batchSettings()->model(), &exported);
        EXPECT_FALSE(column.batchSettings()->obliqueHost());
        EXPECT_EQ(column.inspector()->owner(), &exported);
        EXPECT_EQ(column.workToolbar()->m(), &exported);
        // Positions in the layout fix the order from top to bottom: cine panel, batch settings,
        // work toolbar, inspector. Comparing indices leaves room for other items in between.
        auto* layout = column.layout();
        EXPECT_LT(layout->indexOf(column.cinePanel()), layout->indexOf(column.batchSettings()));
        EXPECT_LT(layout->indexOf(column.batchSettings()), layout->indexOf(column.workToolbar()));
        EXPECT_LT(layout->indexOf(column.workToolbar()), layout->indexOf(column.inspector()));
    }
    // An export over the oblique tab: its workspace, the oblique tab as host.
    const ToolColumnPlan over = [&] {
        // The plan points to oblique and e, which both end with this lambda. Its pointers are
        // therefore checked in here, and only the exportMode flag is read from the returned copy.
        Workspace oblique;
        const auto e = std::make_shared<Workspace>();
        oblique.tabs().exportOverOblique.set(e);
        // The library's own export tab is still there from the case above. Turning its flag off
        // leaves the export over the oblique tab as the one to be found.
        library->tabs().showingExport.set(false);
        const ToolColumnPlan plan = toolColumnPlan(*library, oblique);
        EXPECT_EQ(plan.exportWorkspace, e.get());
        EXPECT_EQ(plan.obliqueHost, &oblique);
        EXPECT_EQ(plan.workM, e.get());
        EXPECT_EQ(plan.studyM, &oblique);
        return plan;
    }();
    EXPECT_TRUE(over.exportMode);
}

TEST(ShellToolColumn, TheFramePlacesTheColumnAndFollowsTheActiveSlot)
{
    Frame f;
    ToolColumn* column = f.places().toolColumn();
    ASSERT_TRUE(column);
    EXPECT_EQ(f.content.studyToolbar(), column->studyToolbar());
    const auto slot = f.library->makeSlot(1, f.library->nuclear());
    f.library->activeAssignment.set(1);
    f.settle();
    // The column is asked for again and not read through the earlier pointer, since this test
    // makes no promise that the refresh keeps the same object.
    ASSERT_NE(f.places().toolColumn(), nullptr);
    EXPECT_EQ(f.places().toolColumn()->inspector()->m(), slot.get());
    EXPECT_EQ(f.places().positionReadout()->model(), slot.get());
}

// The scroll area that holds `widget`, or null.
QScrollArea* scrollAreaAround(QWidget* widget)
{
    QScrollArea* scroll = nullptr;
    // Starts at the widget itself and climbs through its parents, so the nearest enclosing scroll
    // area wins. Reaching the top without one leaves null.
    for (QWidget* w = widget; w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea*>(w);
    return scroll;
}

// Everything of the column fits beside its scroll bar at the window's
// first size: nothing is laid out under it or cut by it.
TEST(ShellToolColumn, TheColumnFitsBesideItsScrollBar)
{
    Frame f;
    f.content.resize(1380, 860 - 28);
    f.content.show();
    // The frame is shown before it settles, because the scroll bar's visibility and the viewport's
    // width are final only once the layout has run.
    f.settle();
    QScrollArea* scroll = scrollAreaAround(f.places().toolColumn());
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());  // the column is taller than the window
    // The width of 250 includes the scroll bar, so the column itself has only the viewport's
    // smaller width to fit in.
    EXPECT_EQ(scroll->width(), 250);
    // The hint proves that the contents can shrink to the viewport, and the width below that they
    // fill it exactly, without running under the bar.
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    EXPECT_EQ(scroll->widget()->width(), scroll->viewport()->width());
}

// A wheel as the desktop sends it (spontaneous: Qt would hand focus on it)
// at the middle of `widget`.
void wheelOver(QWidget& widget, int delta)
{
    const QPoint centre = widget.rect().center();
    // The desktop delivers a wheel to the innermost widget under the pointer, so the child at the
    // centre gets it; a widget without children gets it itself. The position is then given in the
    // target's own coordinates.
    QWidget* target = widget.childAt(centre);
    if (!target) target = &widget;
    const QPointF local = target->mapFrom(&widget, centre);
    // The turn is given as an angle, where 120 is one notch of a common mouse wheel, with no pixel
    // distance. A negative delta scrolls down and raises the scroll bar's value.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Qt gives focus on a wheel only for events marked as coming from the system. The flag has no
    // public setter, so the helper from QtTest sets it.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // Sent through the application and not to the widget's handler, so event filters see it and an
    // ignored wheel passes on to the parents, which is how it reaches the scroll area.
    QCoreApplication::instance()->notify(target, &wheel);
}

int valueOf(QWidget* control)
{
    // Accepts combo boxes, sliders and spin boxes. The last line takes for granted that what
    // remains is a spin box; for another widget the cast would give null.
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return slider->value();
    return qobject_cast<QAbstractSpinBox*>(control)->text().toInt();
}

// Over a combo box, slider or spin box without focus the wheel scrolls the
// column and changes nothing (nor gives the control focus); with focus it
// changes the value.
TEST(ShellToolColumn, TheWheelScrollsTheColumnOverControlsWithoutFocus)
{
    Frame f;
    // A height of 420 makes the column taller than its view, so there is a distance to scroll; the
    // check of the bar's maximum confirms it.
    f.content.resize(1200, 420);
    f.content.show();
    f.settle();
    QScrollArea* scroll = scrollAreaAround(f.places().toolColumn());
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    std::vector<QWidget*> controls;
    // The search starts at the scrolled widget and not at the scroll area, which leaves out the
    // column's own scroll bar: that is a QAbstractSlider too. Controls hidden in the column are
    // skipped.
    for (QWidget* w : scroll->widget()->findChildren<QWidget*>())
        if ((qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w)) &&
            w->isVisibleTo(scroll->widget()))
            controls.push_back(w);
    ASSERT_GE(controls.size(), 2u);
    bool combo = false, slider = false;
    for (QWidget* control : controls) {
        combo = combo || qobject_cast<QComboBox*>(control);
        slider = slider || qobject_cast<QAbstractSlider*>(control);
        // This may move the column by itself, so the bar's position is read after it and not
        // before.
        scroll->ensureWidgetVisible(control, 0, 0);
        const int before = valueOf(control);
        const int scrolled = bar->value();
        const int delta = scrolled < bar->maximum() ? -120 : 120;  // toward where the column can go
        wheelOver(*control, delta);
        EXPECT_EQ(valueOf(control), before) << control->metaObject()->className();
        EXPECT_NE(bar->value(), scrolled) << control->metaObject()->className();
        EXPECT_FALSE(control->hasFocus()) << control->metaObject()->className();
    }
    // Guards the loop's meaning: it must have met at least one combo box and one slider.
    EXPECT_TRUE(combo && slider);

    // With focus the value moves, the column stays.
    for (QWidget* control : controls) {
        auto* focused = qobject_cast<QAbstractSlider*>(control);
        if (!focused) continue;
        scroll->ensureWidgetVisible(focused, 0, 0);
        // In the middle of its range the slider can move either way; at an end a notch could leave
        // the value unchanged and look like a refused wheel.
        focused->setValue((focused->minimum() + focused->maximum()) / 2);
        focused->setFocus();
        ASSERT_TRUE(focused->hasFocus());
        const int before = focused->value();
        const int scrolled = bar->value();
        wheelOver(*focused, 120);
        EXPECT_NE(focused->value(), before);
        EXPECT_EQ(bar->value(), scrolled);
        // One slider is enough to show the case with focus, so the loop stops at the first it
        // finds.
        break;
    }
}

// The column's choices that change the numbers take no wheel even after
// the reader used them: over the focused normalisation picker and MTV
// threshold the wheel scrolls the column, and neither changes.
TEST(ShellToolColumn, TheWheelNeverChangesTheNormalisationOrTheThreshold)
{
    Frame f;
    // The threshold slider belongs to a measurement, so a VOI on the PET volume is set up by hand
    // and made both selected and inspected. The visibility check below confirms that the slider is
    // there to be tested.
    ImageMeasurement sphere;
    sphere.number = 1;
    sphere.tool = DrawTool::voi;
    sphere.normal = {0, 0, 1};
    sphere.a = f.library->nuclear()->worldCenter();
    sphere.b = sphere.a + Float3{20, 0, 0};
    sphere.emissionSourceID = f.library->nuclear()->id();
    f.library->marks().measurements.set({sphere});
    f.library->marks().selectedIDs.set({sphere.id});
    f.library->marks().inspectedID.set(sphere.id);
    f.content.resize(1200, 420);
    f.content.show();
    f.settle();
    QScrollArea* scroll = scrollAreaAround(f.places().toolColumn());
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    auto* picker = scroll->widget()->findChild<SUVNormalizationPicker*>();
    ASSERT_TRUE(picker && picker->isVisibleTo(scroll->widget()));
    QWidget* threshold = &f.places().toolColumn()->inspector()->measurements().mtvSlider();
    ASSERT_TRUE(threshold->isVisibleTo(scroll->widget()));
    // The cast gives both entries the same pointer type, which the braced list needs in order to
    // be looped over.
    for (QWidget* choice : {static_cast<QWidget*>(picker), threshold}) {
        EXPECT_TRUE(keepsWheelFromChoice(*choice)) << choice->metaObject()->className();
        scroll->ensureWidgetVisible(choice, 0, 0);
        choice->setFocus();
        // Focus is the point of this case: for an ordinary slider it would let the wheel through
        // to the value, as the test before this one shows.
        ASSERT_TRUE(choice->hasFocus());
        // Both values are read before each wheel and compared after it, so a wheel over one
        // control is also shown to leave the other alone.
        const int normalisation = picker->currentIndex();
        const float mtv = f.library->windowing().threshold();
        const int scrolled = bar->value();
        wheelOver(*choice, scrolled < bar->maximum() ? -120 : 120);
        EXPECT_EQ(picker->currentIndex(), normalisation) << choice->metaObject()->className();
        // An exact comparison of floats is right here, because an untouched value is the same to
        // the last bit.
        EXPECT_EQ(f.library->windowing().threshold(), mtv) << choice->metaObject()->className();
        EXPECT_NE(bar->value(), scrolled) << choice->metaObject()->className();
    }
}

// A tab switch hands the toolbars the new workspace: the ROI tool chosen
// before measuring is still the ROI cell's tool when the reader comes back.
TEST(ShellToolColumn, TheToolbarsStayAcrossTabsWithTheOtherGroupsRememberedTool)
{
    Frame f;
    f.settle();
    // Kept to compare addresses later: after each tab switch the content must still have this very
    // toolbar.
    CommandToolbar* work = f.content.workToolbar();
    ASSERT_TRUE(work);
    f.library->tools().tool.set(DrawTool::square);
    // The two tools are set without a refresh in between, so a toolbar that looked only at the
    // settled tool would see the angle and miss the square. The region group has to remember the
    // square while the measuring tool is current.
    f.library->tools().tool.set(DrawTool::angle);
    f.settle();
    EXPECT_EQ(work->state().regionTool(), DrawTool::square);

    f.library->tabs().openObliqueTab();
    ASSERT_TRUE(f.library->tabs().obliqueTab());
    f.library->tabs().showingObliqueTab.set(true);
    f.settle();
    // The toolbar object stays and its workspace is exchanged. A new toolbar would start without
    // the remembered tools.
    ASSERT_EQ(f.content.workToolbar(), work);
    EXPECT_EQ(work->state().m(), f.library->tabs().obliqueTab().get());
    EXPECT_EQ(f.places().toolColumn()->inspector()->owner(), f.library->tabs().obliqueTab().get());

    f.library->tabs().showingObliqueTab.set(false);
    f.settle();
    ASSERT_EQ(f.content.workToolbar(), work);
    EXPECT_EQ(work->state().m(), f.library.get());
    // Both groups have kept their own tool through the visit to the other tab: the square for
    // regions and the angle for measuring.
    EXPECT_EQ(work->state().regionTool(), DrawTool::square);
    EXPECT_EQ(work->state().measureTool(), DrawTool::angle);
    EXPECT_EQ(f.places().toolColumn()->inspector()->owner(), f.library.get());
}

}  // namespace
}  // namespace cardenor
