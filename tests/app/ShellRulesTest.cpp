// The rules of the window's tabs, browser column, sheets and readout, as
// plain functions over a workspace.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/PositionReadout.h"
#include "app/ReferenceSheet.h"
#include "app/ShellSheets.h"
#include "app/ViewerTabChrome.h"
#include "app/ViewerTabStrip.h"
#include "app/WorkstationContent.h"
#include "browser/views/SeriesBrowserSidebar.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::BoxRecipe;
using test::box;

// ---- Tab chrome ----------------------------------------------------------------

TEST(ViewerTabChrome, LeadingClearsTheButtonsAndHeightMatchesTheTitleStrip)
{
    using namespace ViewerTabChrome;
    const QRectF content(0, 0, 1380, 860);
    struct Case {
        std::vector<QRectF> buttons;
        double layoutTop;
        Metrics expected;
    };
    // The rows agree with two clamps: leading is the larger of 86 and the rightmost button edge
    // plus 13, and height is the larger of 38 and layoutTop. With the zoom button ending at 81 +
    // 14 = 95, leading is 95 + 13 = 108; with layoutTop 28 the height stays 38, with 52 it becomes
    // 52.
    const std::vector<Case> cases{
        {{}, 0, {86, 38}},
        // close, minimise, zoom; the zoom button's right edge 95 from the left edge
        {{QRectF(20, 6, 14, 16), QRectF(40, 6, 14, 16), QRectF(81, 6, 14, 16)}, 0, {108, 38}},
        {{QRectF(10, 6, 14, 16)}, 0, {86, 38}},  // 24 + 13 is less than 86
        {{}, 28, {86, 38}},
        {{}, 52, {86, 52}},
        {{}, -10, {86, 38}},  // a layout reaching above the content counts as none
    };
    // The streamed layoutTop names the failing row, but the first three rows all print 0 and have
    // to be told apart by their leading.
    for (const Case& c : cases) EXPECT_EQ(measure({c.buttons, content, c.layoutTop}), c.expected) << c.layoutTop;
    // Measured from the content's left edge, not the window's.
    EXPECT_EQ(measure({{QRectF(81, 6, 14, 16)}, QRectF(-20, 0, 1400, 860), 0}).leading, 128);
}

// measure() only arranges a report: the callback runs from the event loop, and only when the
// metrics differ from those last reported. Each step therefore pumps events before it counts the
// reports.
TEST(ViewerTabChrome, ReaderReportsChangedValuesOnceAndLater)
{
    using namespace ViewerTabChrome;
    // The provider captures this variable by reference, so assigning it later changes what the
    // next measurement finds without making a new Reader.
    double layoutTop = 52;
    Reader reader(nullptr, [&](const QWidget&) {
        return std::optional<WindowChrome>(WindowChrome{{}, QRectF(0, 0, 800, 600), layoutTop});
    });
    std::vector<Metrics> reports;
    // The callback is set before the first measure(). Keeping every report in a vector lets the
    // counts show a repeated report as well as a missing one.
    reader.updated = [&](const Metrics& m) { reports.push_back(m); };
    reader.measure();
    EXPECT_TRUE(reports.empty());  // not during the layout pass
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), (Metrics{86, 52}));
    reader.measure();
    // Two triggers are queued before events run. The count staying at 1 shows that neither of them
    // reports metrics that are already known.
    reader.resize(300, 20);  // another layout with the same values
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 1u);
    // Only the height moves, from 52 to 60, while leading stays 86: a change in one of the two
    // values is enough for a new report.
    layoutTop = 60;
    reader.measure();
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().height, 60);

    // The platform's windows have no buttons over the content: (86, 38).
    QWidget window;
    EXPECT_EQ(measure(*platformChrome(window)), (Metrics{86, 38}));
}

// ---- Tab strip -------------------------------------------------------------------

std::vector<QString> texts(const std::vector<ViewerTab>& tabs)
{
    std::vector<QString> out;
    for (const ViewerTab& tab : tabs) out.push_back(tab.text);
    return out;
}

// Collects each selected tab instead of stopping at the first, so comparing with a one-element
// list also proves that no second tab counts as selected.
std::vector<QString> selected(const Workspace& library)
{
    std::vector<QString> out;
    for (const ViewerTab& tab : viewerTabs(library))
        if (isViewerTabSelected(tab, library)) out.push_back(tab.text);
    return out;
}

TEST(ViewerTabStrip, TabsAndTheirSelection)
{
    Workspace library;
    EXPECT_EQ(texts(viewerTabs(library)), std::vector<QString>{QStringLiteral("Main Layout")});
    EXPECT_FALSE(viewerTabs(library).front().closable());
    EXPECT_EQ(selected(library), std::vector<QString>{QStringLiteral("Main Layout")});

    // Only the tab pointers are set here. Whether a tab exists and whether it is shown are held
    // apart, the latter in the showing flags set further down.
    library.tabs().obliqueTab.set(std::make_shared<Workspace>());
    library.tabs().vrtTab.set(std::make_shared<Workspace>());
    library.tabs().exportTab.set(std::make_shared<Workspace>());
    EXPECT_EQ(texts(viewerTabs(library)), (std::vector<QString>{QStringLiteral("Main Layout"), QStringLiteral("3D MPR"),
                                                                QStringLiteral("VRT"), QStringLiteral("Export")}));
    // Export wins whatever the other flags say; then VRT; then the oblique tab.
    library.tabs().showingObliqueTab.set(true);
    library.tabs().showingVRT.set(true);
    library.tabs().showingExport.set(true);
    // With all three flags true exactly one tab is selected. Clearing the flags one at a time from
    // the strongest then uncovers the next: Export, VRT, 3D MPR.
    EXPECT_EQ(selected(library), std::vector<QString>{QStringLiteral("Export")});
    library.tabs().showingExport.set(false);
    EXPECT_EQ(selected(library), std::vector<QString>{QStringLiteral("VRT")});
    library.tabs().showingVRT.set(false);
    EXPECT_EQ(selected(library), std::vector<QString>{QStringLiteral("3D MPR")});
}

TEST(ViewerTabStrip, SelectingAndClosingSetTheFlags)
{
    Workspace library;
    const auto oblique = std::make_shared<Workspace>();
    library.tabs().obliqueTab.set(oblique);
    library.tabs().vrtTab.set(std::make_shared<Workspace>());
    library.tabs().exportTab.set(std::make_shared<Workspace>());
    // These tabs are made by hand and not taken from viewerTabs(), so selecting and closing must
    // go by a tab's values and not by its place in the strip.
    const ViewerTab main{QStringLiteral("Main Layout"), false}, mpr{QStringLiteral("3D MPR"), true},
        vrt{QStringLiteral("VRT"), false}, exported{QStringLiteral("Export"), false};

    selectViewerTab(exported, library);
    EXPECT_TRUE(library.tabs().showingExport());
    EXPECT_FALSE(library.tabs().showingVRT());
    selectViewerTab(main, library);
    // The main layout has no flag of its own: it is what shows when the three others are false, so
    // selecting it has to clear them all.
    EXPECT_FALSE(library.tabs().showingExport() || library.tabs().showingVRT() || library.tabs().showingObliqueTab());
    selectViewerTab(mpr, library);
    EXPECT_TRUE(library.tabs().showingObliqueTab());

    // Closing the VRT tab while shown: the oblique tab shows when its flag holds.
    selectViewerTab(vrt, library);
    library.tabs().showingObliqueTab.set(true);
    // The oblique flag was set after VRT was selected, so it holds here whatever the selection did
    // to it. Closing VRT clears its pointer and flag and leaves this one to decide what shows
    // next.
    closeViewerTab(vrt, library);
    EXPECT_FALSE(library.tabs().vrtTab());
    EXPECT_FALSE(library.tabs().showingVRT());
    EXPECT_EQ(&shownWorkspace(library), oblique.get());
    library.tabs().vrtTab.set(std::make_shared<Workspace>());
    library.tabs().showingVRT.set(true);
    // The oblique tab still exists at this point; its cleared flag alone sends the window back to
    // the library itself.
    library.tabs().showingObliqueTab.set(false);
    closeViewerTab(vrt, library);
    EXPECT_EQ(&shownWorkspace(library), &library);

    // Closes a tab that is not shown. The pointer must go and the flag must stay false, which sets
    // up the refused selection below.
    closeViewerTab(mpr, library);
    EXPECT_FALSE(library.tabs().obliqueTab());
    EXPECT_FALSE(library.tabs().showingObliqueTab());
    // Without the oblique tab, "3D MPR" cannot be shown.
    selectViewerTab(mpr, library);
    EXPECT_FALSE(library.tabs().showingObliqueTab());
    closeViewerTab(exported, library);
    EXPECT_FALSE(library.tabs().exportTab());
    EXPECT_FALSE(library.tabs().showingExport());
}

// ---- Browser values and routes -------------------------------------------------------

std::shared_ptr<Volume> seriesVolume(const char* stack, const char* modality = "CT")
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    // The part before the slash tells series apart when they are counted: "2/CT" and "2/PT" below
    // make one series, although they are two volumes of different modality.
    recipe.sourceStack = QString::fromLatin1(stack);
    return box(recipe);
}

BrowserAcquisition acquisition(const char* id, const char* title, std::vector<std::shared_ptr<Volume>> volumes)
{
    BrowserAcquisition a;
    a.id = QString::fromLatin1(id);
    a.title = QString::fromLatin1(title);
    a.info.day = QStringLiteral("20240301");
    // Minutes count from midnight, so 9 * 60 + 30 = 570 reads as 09:30. Day and minute are the
    // same for each acquisition made here, which fixes the subtitles expected below.
    a.info.minute = 9 * 60 + 30;
    a.volumes = std::move(volumes);
    return a;
}

TEST(SeriesBrowser, HeadersTitleAndCountTheirSeries)
{
    BrowserStudy same = test::browserStudy("S1", {acquisition("a", "Study", {seriesVolume("1/CT")})});
    same.title = QStringLiteral("Study");
    // The acquisition is also called "Study", and a name equal to the study's title is not
    // repeated; the next case has a different name and gets both, joined by a dot.
    EXPECT_EQ(studyHeader(same).title, QStringLiteral("Study"));
    EXPECT_EQ(studyHeader(same).subtitle, QStringLiteral("2024-03-01 · 09:30"));

    BrowserStudy own = test::browserStudy("S2", {acquisition("a", "Acquisition", {seriesVolume("1/CT"), seriesVolume("2/PT", "PT")})});
    own.title = QStringLiteral("Study");
    const BrowserHeader header = studyHeader(own);
    EXPECT_EQ(header.title, QStringLiteral("Study · Acquisition"));
    EXPECT_EQ(header.count, 2);
    // The spoken value joins the state, the count and the subtitle. When the subtitle is empty, as
    // for the study of two acquisitions below, the last part and its comma drop out.
    EXPECT_EQ(browserHeaderValue(header), QStringLiteral("Expanded, 2 series, 2024-03-01 · 09:30"));

    // Two acquisitions sharing series "2": counted once; no subtitle.
    BrowserStudy two = test::browserStudy(
        "S3", {acquisition("a", "Early", {seriesVolume("1/CT"), seriesVolume("2/CT")}),
               acquisition("b", "Late", {seriesVolume("2/PT", "PT"), seriesVolume("3/PT", "PT")})});
    two.title = QStringLiteral("Study");
    two.expanded = false;
    // Four volumes give a count of 3, since series 2 is in both acquisitions. The title is the
    // study's alone, because no single acquisition name would fit.
    EXPECT_EQ(studyHeader(two), (BrowserHeader{QStringLiteral("Study"), {}, 3, false}));
    EXPECT_EQ(browserHeaderValue(studyHeader(two)), QStringLiteral("Collapsed, 3 series"));
    // An acquisition counts its own series without regard to the others, so the shared series 2
    // counts here again and the acquisition counts need not add up to the study's 3.
    EXPECT_EQ(acquisitionHeader(two.acquisitions[1]).count, 2);
    EXPECT_EQ(acquisitionHeader(two.acquisitions[1]).title, QStringLiteral("Late"));
}

TEST(SeriesBrowser, CountHintAndEmptyText)
{
    Workspace library;
    EXPECT_EQ(browserSeriesCount(library), 0);
    EXPECT_FALSE(showsBrowserDragHint(library));
    EXPECT_TRUE(showsBrowserEmptyText(library));
    library.study().references.set({ReferenceSeries{}});
    EXPECT_EQ(browserSeriesCount(library), 1);
    // A reference series alone is enough to hide the empty text but not to show the drag hint; the
    // hint waits for a volume.
    EXPECT_FALSE(showsBrowserDragHint(library));
    EXPECT_FALSE(showsBrowserEmptyText(library));
    library.volumes.set({test::ct()});
    EXPECT_TRUE(showsBrowserDragHint(library));
    EXPECT_EQ(browserSeriesCount(library), 2);

    BoxRecipe recipe;
    recipe.size = {512, 256, 1};
    EXPECT_EQ(browserVolumeSizeText(*box(recipe)), QStringLiteral("512 × 256 · 1 slices"));
    ReferenceSeries series;
    series.number = QStringLiteral("7");
    // The frames are left without images: the detail text needs their number and not their
    // contents.
    series.frames.resize(3);
    EXPECT_EQ(browserReferenceDetail(series), QStringLiteral("Series 7 · 3 frames"));
}

TEST(SeriesBrowser, ClickRoutes)
{
    using Kind = BrowserRoute::Kind;
    Workspace library;
    // The studies have no acquisitions; their ids and their order are all that these routes need,
    // "A" being the first study and "B" the later one.
    library.study().browserStudies.set({test::browserStudy("A", {}), test::browserStudy("B", {})});
    const std::span<const Pane> panes = library.layout().layoutPanes();
    // panes[1] is read below, so the test must stop here when the layout has fewer than two panes.
    // The span is a view and owns nothing.
    ASSERT_GE(panes.size(), 2u);
    library.focusedPane.set(panes[1]);

    // No active slot: the first study pairs, a later one drops on the focused pane.
    EXPECT_EQ(browserVolumeRoute(library, QStringLiteral("A")), BrowserRoute{});
    EXPECT_EQ(browserVolumeRoute(library, QStringLiteral("B")), (BrowserRoute{Kind::drop, 1, panes[1]}));
    // A focused pane outside the layout pairs.
    const Pane outside = std::find(panes.begin(), panes.end(), Pane::sagittal) == panes.end() ? Pane::sagittal : Pane::coronal;
    library.focusedPane.set(outside);
    EXPECT_EQ(browserVolumeRoute(library, QStringLiteral("B")), BrowserRoute{});

    // A secondary capture opens the sheet; a planar series goes to the
    // focused pane, pane 0 when it is not laid out.
    ReferenceSeries capture;
    capture.frames.resize(1);
    const ReferenceSeries planar = test::planarSeries(2, false);
    EXPECT_EQ(browserReferenceRoute(library, capture).kind, Kind::sheet);
    EXPECT_EQ(browserReferenceRoute(library, planar), (BrowserRoute{Kind::drop, 0, std::nullopt}));
    library.focusedPane.set(panes[1]);
    // The route of a reference series names a slot but no pane, unlike the volume's drop above,
    // which carries panes[1] beside slot 1.
    EXPECT_EQ(browserReferenceRoute(library, planar), (BrowserRoute{Kind::drop, 1, std::nullopt}));
    // A series without frames is no planar series: the sheet.
    EXPECT_EQ(browserReferenceRoute(library, ReferenceSeries{}).kind, Kind::sheet);

    // An active slot takes every click, also of the first study and of captures.
    library.activeAssignment.set(2);
    // The focused pane is still panes[1], so slot 2 can only come from the active assignment,
    // which outranks both the focus and the pairing of the first study.
    EXPECT_EQ(browserVolumeRoute(library, QStringLiteral("A")).slot, 2);
    EXPECT_EQ(browserVolumeRoute(library, QStringLiteral("A")).kind, Kind::drop);
    EXPECT_EQ(browserReferenceRoute(library, capture), (BrowserRoute{Kind::drop, 2, std::nullopt}));
}

// ---- Fusion review, annotation and readout texts -----------------------------------------

TEST(FusionReview, PaneNumberReasonChoicesAndHint)
{
    // The number is the position of the index in the pane order, counted from 1: index 0 in {2, 0,
    // 1} is second, giving 2. An index that the order does not hold falls back to itself plus 1,
    // so 7 gives 8.
    EXPECT_EQ(fusionReviewPaneNumber(3, Workspace::defaultPaneOrder()), 4);
    EXPECT_EQ(fusionReviewPaneNumber(0, {2, 0, 1}), 2);
    EXPECT_EQ(fusionReviewPaneNumber(7, {2, 0, 1}), 8);

    BoxRecipe recipe;
    recipe.size = {5, 4, 1};
    const auto oneSlice = box(recipe);
    // One recipe is changed step by step, so a later volume keeps the earlier changes: otherFrame
    // has three slices as well, and its frame alone sets it apart from sameFrame.
    recipe.size = {5, 4, 3};
    const auto sameFrame = box(recipe);
    recipe.frame = QStringLiteral("9.9.9");
    const auto otherFrame = box(recipe);
    const auto emission = test::pet();  // frame 1.2.3.9
    EXPECT_EQ(fusionReviewReason(*oneSlice, *emission), QStringLiteral("This anatomical series has only one slice."));
    EXPECT_EQ(fusionReviewReason(*sameFrame, *emission), QStringLiteral("These volumes have no shared imaging coverage."));
    EXPECT_EQ(fusionReviewReason(*otherFrame, *emission),
              QStringLiteral("These acquisitions use different DICOM coordinate frames."));

    EXPECT_EQ(fusionChoiceTitle(*oneSlice), QStringLiteral("Fuse with CT box · 1 slices"));
    // Each choice takes 32 points up to a limit of 140: 2 * 32 = 64 and 4 * 32 = 128 fit, while 5
    // * 32 = 160 is cut to 140.
    EXPECT_EQ(fusionChoicesHeight(2), 64);
    EXPECT_EQ(fusionChoicesHeight(4), 128);
    EXPECT_EQ(fusionChoicesHeight(5), 140);
    EXPECT_EQ(fusionLoadHint(*test::volumeOf("MR")), QStringLiteral("Load a matching 3D MR series to fuse this acquisition."));
}

TEST(AnnotationEditor, TrimsTheLabelAndRefusesBlanks)
{
    // Tabs and line breaks count as blank just as spaces do. A label with one visible character
    // can be saved, and annotationNote() then trims its ends but keeps the spaces inside.
    for (const char* blank : {"", "   ", "\n", " \t\n "}) EXPECT_FALSE(canSaveAnnotation(QString::fromLatin1(blank))) << blank;
    EXPECT_TRUE(canSaveAnnotation(QStringLiteral(" x ")));
    EXPECT_EQ(annotationNote(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(annotationNote(QStringLiteral("\nliver lesion\n")), QStringLiteral("liver lesion"));
}

TEST(PositionReadout, PatientMillimetresOrDetectorPixels)
{
    Workspace m;
    EXPECT_EQ(positionReadoutText(m), QStringLiteral("LPS   0.0   0.0   0.0 mm"));
    m.sliceLocation.set({-12.34f, 5, -0.04f});
    // Values are rounded to one decimal and keep their sign: -12.34 gives -12.3, and -0.04 gives
    // -0.0 and not 0.0.
    EXPECT_EQ(positionReadoutText(m), QStringLiteral("LPS   -12.3   5.0   -0.0 mm"));

    // A planar image: detector pixels from 1 (voxel 0, 0 is pixel 1, 1).
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("NM");
    recipe.size = {4, 4, 1};
    recipe.spacing = {2, 2, 2};
    const auto planar = box(recipe);
    planar->setDetectorView(Volume::DetectorView{});
    m.nuclear.set(planar);
    // The detector texts below apply only to a planar workspace, so the test stops here if the
    // one-slice NM volume with its detector view does not make one.
    ASSERT_TRUE(m.isPlanar());
    m.sliceLocation.set(planar->origin());
    EXPECT_EQ(positionReadoutText(m), QStringLiteral("Detector   1, 1 px"));
    // With 2 mm spacing the offsets are 4.8 and 6 mm, or 2.4 and 3 voxels. Rounding to the nearest
    // voxel gives 2 and 3, and counting from 1 gives pixel 3, 4.
    m.sliceLocation.set(planar->origin() + Float3{2 * 2.4f, 2 * 3, 0});
    EXPECT_EQ(positionReadoutText(m), QStringLiteral("Detector   3, 4 px"));

    // A planar series without emission volume reads LPS.
    Workspace reference;
    reference.planarSeries = test::planarSeries(1, false);
    EXPECT_TRUE(positionReadoutText(reference).startsWith(QStringLiteral("LPS   ")));
}

TEST(ReferenceSheet, FrameCounter)
{
    // The index counts from 0 and the text from 1. With no frames there is nothing to count and
    // the text is empty; QString treats null and empty as equal, so either passes.
    EXPECT_EQ(referenceFrameCounter(0, 1), QStringLiteral("Frame 1 of 1"));
    EXPECT_EQ(referenceFrameCounter(2, 3), QStringLiteral("Frame 3 of 3"));
    EXPECT_EQ(referenceFrameCounter(0, 0), QString());
}

}  // namespace
}  // namespace cardenor
