// The Viewport widget on the offscreen platform, its canvases replaced by
// fakes that paint a solid colour and record what they were given.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "ViewportTesting.h"
#include "platform/views/StationaryToolbarTip.h"
#include "display/CTWindowLibrary.h"
#include "display/views/IntensityWindowControl.h"
#include "measure/MeasurementDrag.h"
#include "platform/UserDefaults.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/Glyphs.h"
#include "preferences/StationPreferences.h"
#include "viewport/views/PaneControls.h"
#include "viewport/views/StatisticsCardLayer.h"
#include "viewport/views/Viewport.h"
#include "viewport/views/ViewportInput.h"
#include "viewport/views/SnapshotAnchor.h"
#include "volume/views/DICOMCorners.h"
#include "vrt/views/VRTPaneOverlays.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// Private settings, a window library and the fake canvases of one test.
struct Panes {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    std::shared_ptr<test::CanvasLog> log = std::make_shared<test::CanvasLog>();
    std::vector<std::unique_ptr<Viewport>> made;

    void useEngine(ComputeEngine engine)
    {
        StationConfiguration record = settings.configuration();
        record.computeEngine = engine;
        settings.update(record);
    }

    Viewport& make(Workspace& w, Pane pane, QSize size = {400, 300}, Viewport::Options options = {})
    {
        Viewport::Environment environment{QColor(Qt::green), &library, &settings, test::fakeCanvases(log), &defaults};
        made.push_back(std::make_unique<Viewport>(w, pane, environment, options));
        Viewport& v = *made.back();
        v.resize(size);
        v.show();
        settle();
        return v;
    }

    // Runs the pending refreshes.
    static void settle()
    {
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    }
};

bool shown(const QWidget* child, const Viewport& v) { return child && child->isVisibleTo(&v); }

// A left click at a point of the pane, delivered to the widget the pointer
// finds there (layers that let clicks through are passed over).
void clickAt(Viewport& v, QPoint point)
{
    QWidget* target = v.childAt(point);
    if (!target) target = &v;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&v, point));
    Panes::settle();
}

QString spoken(QWidget& widget, QAccessible::Text text)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(text);
}

TEST(ViewportCanvas, CPUEngineDrawsOnlyProjectionPanesOnTheCPU)
{
    Panes panes;
    panes.useEngine(ComputeEngine::cpu);
    const auto w = test::petCTWorkspace();
    Viewport& axial = panes.make(*w, Pane::axial);
    Viewport& mip = panes.make(*w, Pane::mip);
    ASSERT_TRUE(axial.canvas());
    ASSERT_TRUE(mip.canvas());
    EXPECT_EQ(axial.canvas()->kind(), PaneCanvas::Kind::gpu);
    EXPECT_EQ(mip.canvas()->kind(), PaneCanvas::Kind::cpu);
    EXPECT_EQ(panes.log->gpuMade, 1);
    EXPECT_EQ(panes.log->cpuMade, 1);

    // The slice pane's canvas follows the pane's camera and size.
    const auto& last = panes.log->updates.back();
    EXPECT_EQ(last.kind, PaneCanvas::Kind::cpu);
    EXPECT_EQ(last.camera, w->camera(Pane::mip, {400, 300}));
    EXPECT_TRUE(last.textVisible);
    EXPECT_EQ(axial.canvas()->widget()->geometry(), axial.rect());

    // The canvas is kept through refreshes; its kind changes with the choice.
    w->focus(Pane::axial);
    Panes::settle();
    EXPECT_EQ(panes.log->gpuMade, 1);
    panes.useEngine(ComputeEngine::gpu);
    Panes::settle();
    EXPECT_EQ(mip.canvas()->kind(), PaneCanvas::Kind::gpu);
    EXPECT_EQ(panes.log->gpuMade, 2);
    EXPECT_EQ(panes.log->cpuMade, 1);
}

TEST(ViewportCanvas, SoftwareRendererDrawsProjectionsOnTheCPUUntilTheGPUIsPicked)
{
    Panes panes;
    panes.useEngine(ComputeEngine::gpu);
    const auto w = test::petCTWorkspace();
    Viewport& axial = panes.make(*w, Pane::axial);
    Viewport& mip = panes.make(*w, Pane::mip);
    ASSERT_TRUE(mip.canvas());
    EXPECT_EQ(mip.canvas()->kind(), PaneCanvas::Kind::gpu);

    // The GPU engine reports llvmpipe once it has started.
    panes.settings.noteRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    Panes::settle();
    EXPECT_EQ(mip.canvas()->kind(), PaneCanvas::Kind::cpu);
    EXPECT_EQ(axial.canvas()->kind(), PaneCanvas::Kind::gpu);

    panes.settings.pickComputeEngine(ComputeEngine::gpu);
    Panes::settle();
    EXPECT_EQ(mip.canvas()->kind(), PaneCanvas::Kind::gpu);
}

TEST(ViewportCanvas, EngineStartErrorOnGPUPanesWhileTheCPUProjectionRenders)
{
    Panes panes;
    panes.useEngine(ComputeEngine::cpu);
    panes.log->engineFails = true;
    const auto w = test::petCTWorkspace();
    Viewport& fused = panes.make(*w, Pane::fused);
    Viewport& mip = panes.make(*w, Pane::mip);
    EXPECT_FALSE(fused.canvas());
    ASSERT_TRUE(shown(fused.engineErrorLabel(), fused));
    EXPECT_EQ(fused.engineErrorLabel()->text(), panes.log->startError);
    ASSERT_TRUE(mip.canvas());
    EXPECT_EQ(mip.canvas()->kind(), PaneCanvas::Kind::cpu);
    EXPECT_FALSE(shown(mip.engineErrorLabel(), mip));
    // The pane still takes clicks: its input view lies over the error.
    EXPECT_TRUE(shown(fused.inputView(), fused));
}

TEST(ViewportCanvas, FailureTextOverGPUPanesOnly)
{
    Panes panes;
    panes.useEngine(ComputeEngine::cpu);
    const auto w = test::petCTWorkspace();
    Viewport& fused = panes.make(*w, Pane::fused);
    ASSERT_TRUE(panes.log->lastSink);
    panes.log->lastSink(QStringLiteral("Insufficient GPU texture memory"));
    Panes::settle();
    EXPECT_EQ(fused.interaction().failure(), "Insufficient GPU texture memory");
    ASSERT_TRUE(shown(fused.failureLabel(), fused));
    EXPECT_EQ(fused.failureLabel()->text(), "Insufficient GPU texture memory");
    panes.log->lastSink(std::nullopt);
    Panes::settle();
    EXPECT_FALSE(shown(fused.failureLabel(), fused));

    // A projection pane on the CPU engine never shows one.
    Viewport& mip = panes.make(*w, Pane::mip);
    mip.interaction().failure.set(QStringLiteral("stale"));
    Panes::settle();
    EXPECT_FALSE(shown(mip.failureLabel(), mip));
}

// A failure sentence lies over every other child of the pane (the window
// row, the cards, the callouts, the corner texts), on its plate, wrapped
// to the pane.
void expectOverEverything(Viewport& v, QLabel* label)
{
    ASSERT_TRUE(shown(label, v));
    const QObjectList& order = v.children();  // back to front
    const auto at = std::find(order.begin(), order.end(), label);
    ASSERT_NE(at, order.end());
    for (auto later = at + 1; later != order.end(); ++later) {
        const auto* widget = qobject_cast<const QWidget*>(*later);
        if (widget && widget->isVisibleTo(&v) && widget->geometry().intersects(label->geometry()))
            ADD_FAILURE() << widget->metaObject()->className() << " lies over \"" << label->text().toStdString() << '"';
    }
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_GT(label->palette().color(QPalette::Window).alphaF(), 0.8);
    EXPECT_TRUE(v.rect().contains(label->geometry()));
    const Rect plate = ViewportModel::failurePlate(Size{double(v.width()), double(v.height())}, label->text(), label->font());
    EXPECT_EQ(label->geometry(), QRectF(plate.x, plate.y, plate.width, plate.height).toRect());
}

TEST(ViewportCanvas, FailureSentencesLieOverEverythingOnAPlate)
{
    Panes panes;
    panes.useEngine(ComputeEngine::gpu);
    panes.log->engineFails = true;
    const auto w = test::petCTWorkspace();
    // A narrow MIP pane: its window row at the leading edge, the sentence in several lines.
    Viewport& mip = panes.make(*w, Pane::mip, {240, 360});
    ASSERT_FALSE(mip.windowControls().empty());
    expectOverEverything(mip, mip.engineErrorLabel());
    EXPECT_GT(mip.engineErrorLabel()->height(), 3 * mip.engineErrorLabel()->fontMetrics().height());
    // Made after the sentence, the window row stays under it.
    mip.resize(300, 360);
    w->focus(Pane::mip);
    Panes::settle();
    expectOverEverything(mip, mip.engineErrorLabel());

    // A frame that failed says so over the pane's controls as well.
    panes.log->engineFails = false;
    Viewport& fused = panes.make(*w, Pane::fused, {260, 300});
    ASSERT_TRUE(panes.log->lastSink);
    panes.log->lastSink(QStringLiteral("Insufficient GPU texture memory for this pane's volumes and its fusion"));
    Panes::settle();
    expectOverEverything(fused, fused.failureLabel());
}

// The reference readings of a MIP are kept clear of the pane's window row
// and corner texts as laid out, besides what the pane's model draws: the
// controls, which hide a reading, apart.
TEST(ViewportCanvas, ReferenceReadingsKeepClearOfTheWindowRowAndTheCornerTexts)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    Viewport& mip = panes.make(*w, Pane::mip, {400, 500});
    std::vector<Rect> areas = mip.readingObstacles().controls;
    const auto among = [&](const QRectF& r) {
        return std::any_of(areas.begin(), areas.end(), [&](const Rect& a) {
            return QRectF(a.x, a.y, a.width, a.height).contains(r.adjusted(0.5, 0.5, -0.5, -0.5));
        });
    };
    ASSERT_FALSE(mip.windowControls().empty());
    for (const IntensityWindowControl* control : mip.windowControls()) EXPECT_TRUE(among(control->geometry()));
    ASSERT_TRUE(shown(mip.cornerOverlay(), mip));
    mip.cornerOverlay()->setContent(test::sampleCorners());
    ASSERT_GE(mip.cornerOverlay()->lines().size(), 3u);
    const std::vector<Rect> withTexts = mip.readingObstacles().areas;  // the controls lie among `controls`
    areas.assign(withTexts.begin(), withTexts.end());
    for (const DICOMCorners::Line& line : mip.cornerOverlay()->lines())
        EXPECT_TRUE(among(line.box)) << line.text.toStdString();
}

// The reference readings of a MIP, as the pane paints them, keep clear of
// its window row and corner texts as laid out: the liver's sphere where its
// reading would lie under the window row, the blood pool's where it would
// cover the corner texts at the bottom left.
TEST(ViewportCanvas, ReferenceReadingsAreDrawnClearOfTheWindowRowAndTheCornerTexts)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    Viewport& mip = panes.make(*w, Pane::mip, {400, 500});
    const std::vector<IntensityWindowControl*> controls = mip.windowControls();
    ASSERT_FALSE(controls.empty());
    ASSERT_TRUE(shown(mip.cornerOverlay(), mip));
    mip.cornerOverlay()->setContent(test::sampleCorners());
    ASSERT_GE(mip.cornerOverlay()->lines().size(), 3u);
    // Too far right for their readings to fit right of them: left, where
    // the window row and the corner texts lie.
    const auto pet = w->nuclear();
    ASSERT_TRUE(pet);
    const double rowMiddle = controls.front()->geometry().center().y();
    test::placeReferenceSpheres(*w->marks().patientNotes, *pet, mip.camera().worldPoint({255, rowMiddle}),
                                mip.camera().worldPoint({330, 488}));
    Panes::settle();
    ASSERT_TRUE(shown(mip.referenceOrganCanvas(), mip));
    mip.grab();  // paints every layer
    const auto& readings = mip.drawnReadings();
    ASSERT_EQ(readings.size(), 2u);
    std::vector<std::pair<std::string, QRectF>> taken;
    for (const IntensityWindowControl* control : controls) taken.emplace_back("the window row", control->geometry());
    for (const DICOMCorners::Line& line : mip.cornerOverlay()->lines())
        taken.emplace_back(line.text.toStdString(), line.box);
    for (const ViewportModel::ReferenceReading& reading : readings) {
        const QRectF box(reading.box.x, reading.box.y, reading.box.width, reading.box.height);
        EXPECT_TRUE(QRectF(mip.rect()).contains(box)) << reading.text.toStdString();
        for (const auto& [what, area] : taken)
            EXPECT_FALSE(box.intersects(area)) << '"' << reading.text.toStdString() << "\" at " << box.x() << ", "
                                               << box.y() << " lies under " << what;
    }
}

// The crosshair notice of a cursor from another frame keeps clear of the
// pane's buttons in its corner: the cine button, with the grid's swap
// handle beside it or without, in a wide pane, a narrow one and one
// narrower than the notice, and within the pane.
TEST(ViewportCanvas, TheCrosshairNoticeKeepsClearOfThePanesButtons)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    test::BoxRecipe bare;
    bare.frame.clear();
    bare.modality = QStringLiteral("PT");
    w->shareCursor({0, 0, 0}, *test::box(bare));
    for (const QSize size : {QSize(400, 300), QSize(190, 300), QSize(120, 300)})
        for (const bool swapHandle : {false, true}) {
            Viewport& mip = panes.make(*w, Pane::mip, size);
            mip.setSlotOptions(true, swapHandle);
            Panes::settle();
            const std::string what = std::to_string(size.width()) + (swapHandle ? " wide, with the swap handle" : " wide");
            ASSERT_TRUE(shown(mip.crosshairNotice(), mip)) << what;
            ASSERT_TRUE(shown(mip.cineButton(), mip)) << what;
            const QRect notice = mip.crosshairNotice()->geometry();
            EXPECT_TRUE(mip.rect().contains(notice)) << what;
            for (const QWidget* button : std::initializer_list<const QWidget*>{mip.cineButton(), mip.slabButton(),
                                                                               mip.fusionButton()})
                if (shown(button, mip))
                    EXPECT_FALSE(notice.intersects(button->geometry()))
                        << what << ": the notice lies behind " << button->metaObject()->className() << " at "
                        << button->x() << ", " << button->y();
            // The grid's swap handle: 24 × 22, 16 from the trailing edge and 6 from the bottom.
            if (swapHandle)
                EXPECT_FALSE(notice.intersects(QRect(size.width() - 40, size.height() - 28, 24, 22)))
                    << what << ": the notice lies behind the swap handle";
        }
}

TEST(ViewportCanvas, PlaceholderOfAnEmptyPaneAndClicksBesideIt)
{
    Panes panes;
    Workspace w;
    w.focus(Pane::fused);
    Viewport& mip = panes.make(w, Pane::mip);
    Viewport& axial = panes.make(w, Pane::axial);
    ASSERT_TRUE(shown(mip.placeholder(), mip));
    EXPECT_EQ(mip.placeholderGlyph()->symbolName(), "cube.transparent");
    EXPECT_EQ(axial.placeholderGlyph()->symbolName(), "square.dashed");
    EXPECT_EQ(mip.placeholderLabel()->text(), "Awaiting image series");
    EXPECT_FALSE(mip.canvas());
    EXPECT_FALSE(shown(mip.inputView(), mip));
    EXPECT_EQ(panes.log->gpuMade + panes.log->cpuMade, 0);

    clickAt(mip, {10, 10});
    EXPECT_EQ(w.focusedPane(), Pane::mip);
    clickAt(axial, axial.placeholder()->geometry().center());  // the placeholder lets clicks through too
    EXPECT_EQ(w.focusedPane(), Pane::axial);
    QTest::mouseDClick(&mip, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(w.layout().maximizedPane(), Pane::mip);
}

TEST(ViewportCanvas, WithoutTextsOnlyImageInputAndFailure)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    w->layout().applyArrangement(GridLayout::mpr);
    w->focus(Pane::axial);
    Viewport& v = panes.make(*w, Pane::axial);
    EXPECT_TRUE(shown(v.overlayCanvas(), v));
    EXPECT_TRUE(shown(v.cornerOverlay(), v));
    EXPECT_TRUE(shown(v.slabButton(), v));
    EXPECT_TRUE(shown(v.paneBorder(), v));
    EXPECT_TRUE(shown(v.fusionButton(), v));

    panes.log->lastSink(QStringLiteral("GPU allocation failed"));
    w->viewportTextVisible.set(false);
    Panes::settle();
    std::vector<QWidget*> visible;
    for (QWidget* child : v.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(&v)) visible.push_back(child);
    // The capture anchor paints nothing.
    const std::set<QWidget*> expected{v.snapshotAnchor(), v.canvas()->widget(), v.inputView(), v.failureLabel()};
    EXPECT_EQ(std::set<QWidget*>(visible.begin(), visible.end()), expected);
    EXPECT_FALSE(panes.log->updates.back().textVisible);
}

// Sculpting with 3D Crop on: a drag over the pane draws the lasso (the crop
// guide lets presses beside its handles through to what lies under it), and
// with the cut pending the crop's handles take the pointer again.
TEST(ViewportCanvas, ALassoDrawnWithTheCropOnShowsItsOutline)
{
    Panes panes;
    auto w = test::petCTWorkspace(false);
    w->isVRT.set(true);
    w->vrt().vrtCrop.modify([](VRTCrop& crop) { crop.enabled = true; });
    w->vrt().sculpt().setSculpting(true);
    Viewport& v = panes.make(*w, Pane::anatomy);
    auto* guide = v.findChild<VRTCropGuide*>();
    auto* canvas = v.findChild<VRTSculptCanvas*>();
    ASSERT_TRUE(shown(guide, v) && shown(canvas, v));

    // The drag goes where the pointer finds a widget, as the window sends it.
    const std::vector<QPoint> lasso{{150, 100}, {250, 100}, {250, 200}, {150, 200}};
    QWidget* target = v.childAt(lasso.front());
    ASSERT_TRUE(target);
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(&v, lasso.front()));
    for (std::size_t k = 1; k < lasso.size(); ++k) QTest::mouseMove(target, target->mapFrom(&v, lasso[k]));
    EXPECT_EQ(canvas->lassoPath().size(), lasso.size());
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(&v, lasso.back()));
    Panes::settle();
    EXPECT_TRUE(w->vrt().sculpt().pendingCut());

    QWidget* handle = guide->handle(VRTFace::left);
    ASSERT_TRUE(handle->isVisibleTo(&v));
    EXPECT_EQ(v.childAt(handle->mapTo(&v, handle->rect().center())), handle);
}

TEST(ViewportCanvas, SizesAreWrittenForTheResizedPaneOnly)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    Viewport& fused = panes.make(*w, Pane::fused, {300, 200});
    Viewport& mip = panes.make(*w, Pane::mip, {320, 240});
    EXPECT_EQ(w->viewportSizes.at(Pane::fused), (Size{300, 200}));
    EXPECT_EQ(w->viewportSizes.at(Pane::mip), (Size{320, 240}));

    w->viewportSizes[Pane::mip] = Size{1, 1};  // a refresh writes nothing
    w->focus(Pane::mip);
    Panes::settle();
    EXPECT_EQ(w->viewportSizes.at(Pane::mip), (Size{1, 1}));
    fused.resize(350, 210);
    EXPECT_EQ(w->viewportSizes.at(Pane::fused), (Size{350, 210}));
    EXPECT_EQ(w->viewportSizes.at(Pane::mip), (Size{1, 1}));
    EXPECT_EQ(fused.camera().size, (Size{350, 210}));
    (void)mip;
}

TEST(ViewportCanvas, PaneAccessibility)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    w->focus(Pane::fused);
    Viewport& fused = panes.make(*w, Pane::fused);
    Viewport& anatomy = panes.make(*w, Pane::anatomy);
    EXPECT_EQ(spoken(fused, QAccessible::Name), "Fused PET/CT");
    EXPECT_EQ(spoken(fused, QAccessible::Value), w->anatomy()->name() + " / " + w->nuclear()->name());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&fused)->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&anatomy)->state().selected);
}

TEST(ViewportControls, FusionButtonClearsAndRestores)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    w->windowing().alpha.set(0.4f);
    Viewport& v = panes.make(*w, Pane::fused);
    PaneButton* button = v.fusionButton();
    ASSERT_TRUE(shown(button, v));
    EXPECT_EQ(button->face().symbol, "xmark");
    EXPECT_EQ(button->toolTip(), "Remove the emission overlay (X)");
    EXPECT_EQ(spoken(*button, QAccessible::Name), "Unfuse Fused PET/CT");
    EXPECT_EQ(button->geometry().topLeft().x(), 6);

    clickAt(v, button->geometry().center());
    EXPECT_TRUE(w->isFusionCleared(Pane::fused));
    EXPECT_EQ(button->face().text, "F");
    EXPECT_EQ(button->face().symbol, "");
    EXPECT_EQ(button->toolTip(), "Restore the emission overlay (F)");
    w->windowing().alpha.set(1);
    clickAt(v, button->geometry().center());
    EXPECT_FALSE(w->isFusionCleared(Pane::fused));
    EXPECT_EQ(w->windowing().alpha(), 0.4f);
}

TEST(ViewportControls, WindowRowFollowsTheVolumes)
{
    Panes panes;
    Workspace mr;
    mr.loading().install(test::volumeOf("MR"), nullptr, {});
    Viewport& mrPane = panes.make(mr, Pane::anatomy);
    EXPECT_TRUE(mrPane.windowControls().empty());
    EXPECT_FALSE(shown(mrPane.fusionButton(), mrPane));

    const auto w = test::petCTWorkspace();
    Viewport& ctPane = panes.make(*w, Pane::anatomy, {400, 500});
    ASSERT_EQ(ctPane.windowControls().size(), 1u);
    QPointer<IntensityWindowControl> first = ctPane.windowControls()[0];
    EXPECT_TRUE(first->isAnatomical());
    // The column: 6 from the leading edge, as tall as the column height
    // (210 in a 500-point slice pane), centred.
    EXPECT_EQ(first->geometry().x(), 6);
    EXPECT_EQ(first->geometry().height(), 210);
    EXPECT_EQ(first->geometry().y(), 145);

    // A change elsewhere keeps the control; another CT makes a new one.
    w->focus(Pane::anatomy);
    Panes::settle();
    EXPECT_EQ(ctPane.windowControls()[0], first.data());
    w->loading().install(test::ct(), w->nuclear(), {});
    Panes::settle();
    ASSERT_EQ(ctPane.windowControls().size(), 1u);
    EXPECT_TRUE(first.isNull());
}

TEST(ViewportControls, SlabButtonWithItsPopover)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    w->layout().applyArrangement(GridLayout::mpr);
    Viewport& axial = panes.make(*w, Pane::axial);
    Viewport& mip = panes.make(*w, Pane::mip);
    EXPECT_FALSE(shown(mip.slabButton(), mip));
    PaneButton* button = axial.slabButton();
    ASSERT_TRUE(shown(button, axial));
    EXPECT_EQ(button->geometry(), QRect(6, 300 - 6 - 24, 24, 24));
    EXPECT_EQ(spoken(*button, QAccessible::Name), "Slab Thickness in Axial");
    EXPECT_EQ(spoken(*button, QAccessible::Value), "Single plane");
    EXPECT_FALSE(button->face().picture.isNull());
    w->slabs.modify([](PaneMap<SlabSettings>& slabs) { slabs[Pane::axial] = {2.5f, SlabMode::average}; });
    Panes::settle();
    EXPECT_EQ(spoken(*button, QAccessible::Value), "2.5 mm · Average");

    w->focus(Pane::mip);
    EXPECT_TRUE(axial.slabTip()->isEnabled());
    clickAt(axial, button->geometry().center());
    EXPECT_EQ(w->focusedPane(), Pane::axial);
    ASSERT_TRUE(axial.slabPopover());
    EXPECT_TRUE(axial.slabPopover()->isVisible());
    EXPECT_FALSE(axial.slabTip()->isEnabled());
    axial.slabPopover()->close();
    Panes::settle();
    EXPECT_TRUE(axial.slabTip()->isEnabled());
}

TEST(ViewportControls, MagnifierInThePaneOfTheDragOnly)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    w->layout().applyArrangement(GridLayout::mpr);
    Viewport& axial = panes.make(*w, Pane::axial);
    Viewport& sagittal = panes.make(*w, Pane::sagittal);
    EXPECT_FALSE(shown(axial.magnifier(), axial));

    ImageMeasurement mark;
    mark.tool = DrawTool::measure;
    mark.normal = {0, 0, 1};
    mark.a = w->location(Pane::axial);
    mark.b = mark.a + Float3{20, 0, 0};
    w->marks().measurementDrag.set(MeasurementDrag{mark, Pane::axial});
    Panes::settle();
    ASSERT_TRUE(shown(axial.magnifier(), axial));
    EXPECT_FALSE(shown(sagittal.magnifier(), sagittal));
    // 136 points at (6, 32), with the shadow's margin around it.
    EXPECT_EQ(axial.magnifier()->geometry(), QRect(3, 29, 142, 142));
    ASSERT_TRUE(axial.magnifierCanvas());
    EXPECT_EQ(axial.magnifierCanvas()->kind(), PaneCanvas::Kind::gpu);
    const auto loupe = std::find_if(panes.log->updates.rbegin(), panes.log->updates.rend(),
                                    [](const test::CanvasLog::Update& u) { return !u.textVisible; });
    ASSERT_NE(loupe, panes.log->updates.rend());
    EXPECT_EQ(loupe->pane, Pane::axial);
    EXPECT_EQ(loupe->camera, axial.camera().loupe(mark.b, 136));
    // Clicks on the loupe reach the pane's input view.
    EXPECT_EQ(axial.childAt(40, 60), axial.inputView());

    w->marks().measurementDrag.set(std::nullopt);
    Panes::settle();
    EXPECT_FALSE(shown(axial.magnifier(), axial));
    EXPECT_FALSE(axial.magnifierCanvas());
}

TEST(ViewportControls, PlaneCycleBadgeAndCineButton)
{
    Panes panes;
    const auto w = test::petCTWorkspace();
    w->layout().applyArrangement(GridLayout::mpr);
    Viewport& axial = panes.make(*w, Pane::axial);
    CornerBadgeView* badge = axial.cornerBadge();
    ASSERT_TRUE(shown(badge, axial));
    EXPECT_EQ(badge->badge().text, "A");
    EXPECT_EQ(spoken(*badge, QAccessible::Name), "Cycle plane in Axial");
    clickAt(axial, badge->geometry().center());
    ASSERT_TRUE(axial.cornerBadge());
    EXPECT_EQ(axial.cornerBadge()->badge().text, "S");
    EXPECT_EQ(w->plane(Pane::axial), Pane::sagittal);

    Viewport& mip = panes.make(*w, Pane::mip);
    EXPECT_FALSE(mip.cornerBadge());
    ASSERT_TRUE(shown(mip.cineButton(), mip));
    EXPECT_EQ(mip.cineButton()->geometry().right() + 1, 400 - 16);
    EXPECT_EQ(mip.cineButton()->geometry().bottom() + 1, 300 - 6);
    EXPECT_EQ(mip.cineButton()->toolTip(), "Play or pause rotation");
    const bool playing = w->cine().isPlaying(Pane::mip);
    clickAt(mip, mip.cineButton()->geometry().center());
    EXPECT_EQ(w->cine().isPlaying(Pane::mip), !playing);
    EXPECT_EQ(mip.cineButton()->face().symbol, playing ? "play.fill" : "pause.fill");

    Viewport& handled = panes.make(*w, Pane::mip, {400, 300}, Viewport::Options{true, true, std::nullopt});
    EXPECT_EQ(handled.cineButton()->geometry().right() + 1, 400 - 44);
}

}  // namespace
}  // namespace cardenor
