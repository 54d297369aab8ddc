// The pane's rules as plain functions: titles, labels, colours, sizes and
// what each control shows and says.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>

#include <functional>

#include "ViewportTesting.h"
#include "commands/SlabSummary.h"
#include "export/BatchPlan.h"
#include "mar/MARDisplay.h"
#include "mar/MetalReduction.h"
#include "platform/UserDefaults.h"
#include "preferences/SettingsSource.h"
#include "preferences/SoftwareRenderer.h"
#include "preferences/StationPreferences.h"
#include "viewport/ProgramColors.h"
#include "viewport/ViewportModel.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using Arrange = std::function<void(Workspace&)>;

// Checks the texts, sizes, colours and flags that a ViewportModel works out for one pane of a
// workspace, without showing a widget. A test arranges a workspace, builds a model on it and
// compares the answers; the model reads the workspace anew when asked, so one model can be
// questioned before and after a change. Setting batchCamera on a model turns it from a live pane
// into an export preview. The remaining tests cover mark colours, orientation letters and the
// choice of projection engine from the renderer's name and the reader's pick. The function here
// makes a planar image by giving an NM volume a detector view; without one, the same modality gets
// the SPECT titles.
std::shared_ptr<Volume> planarImage()
{
    auto nm = test::volumeOf("NM");
    nm->setDetectorView(Volume::DetectorView{{}, {}, false, false});
    return nm;
}

// Several states can hold at once, and the table fixes which one names the pane: a planar image
// wins over a batch preview and VRT, and a batch preview wins over VRT. A new title rule has to
// find its place in that order.
TEST(ViewportTitles, FollowTheRulesInTheirOrder)
{
    const auto ct = [](Workspace& w) { w.loading().install(test::ct(), test::pet(), {}); };
    const auto spect = [](Workspace& w) { w.loading().install(test::ct(), test::volumeOf("NM"), {}); };
    const auto oblique = [ct](Workspace& w) { ct(w); w.tabs().isObliqueSession = true; };
    struct Case {
        const char* name;
        Arrange setup;
        Pane pane;
        const char* title;
    } cases[] = {
        {"fused PET/CT", ct, Pane::fused, "Fused PET/CT"},
        {"PET only", ct, Pane::emission, "PET Only"},
        {"CT only", ct, Pane::anatomy, "CT Only"},
        {"MPR slice", ct, Pane::sagittal, "Sagittal"},
        {"MIP of a PET/CT", ct, Pane::mip, "3D PET MIP"},
        {"SPECT only", spect, Pane::emission, "SPECT Only"},
        {"fused SPECT/CT", spect, Pane::fused, "Fused SPECT/CT"},
        {"SPECT MIP", spect, Pane::mip, "3D SPECT MIP"},
        {"MR only", [](Workspace& w) { w.loading().install(test::volumeOf("MR"), nullptr, {}); }, Pane::anatomy,
         "MR Only"},
        {"CT MIP without emission", [](Workspace& w) { w.loading().install(test::ct(), nullptr, {}); }, Pane::mip,
         "3D CT MIP"},
        {"VRT without anatomy",
         [](Workspace& w) {
             // With no anatomy installed there is no modality to name, and the title falls back to
             // CT. The fused case below takes MR from the installed volume.
             w.loading().install(nullptr, test::pet(), {});
             w.isVRT.set(true);
         },
         Pane::anatomy, "CT VRT"},
        {"VRT fused",
         [](Workspace& w) {
             w.loading().install(test::volumeOf("MR"), test::pet(), {});
             w.isVRT.set(true);
         },
         Pane::fused, "MR VRT + PET MIP"},
        {"VRT emission", [ct](Workspace& w) { ct(w); w.isVRT.set(true); }, Pane::emission, "3D PET MIP"},
        {"planar over everything",
         [](Workspace& w) {
             // All three states are set on purpose, so the result shows the planar rule being
             // asked first.
             w.loading().install(test::ct(), planarImage(), {});
             w.isVRT.set(true);
             w.exporting().isBatchPreview = true;
         },
         Pane::fused, "Planar NM view"},
        {"batch preview over VRT",
         [ct](Workspace& w) {
             ct(w);
             w.exporting().isBatchPreview = true;
             w.isVRT.set(true);
         },
         Pane::axial, "Axial export preview"},
        {"oblique axial", oblique, Pane::axial, "AXIAL"},
        {"oblique sagittal", oblique, Pane::sagittal, "SAGITTAL"},
        {"oblique coronal", oblique, Pane::coronal, "CORONAL"},
        {"oblique projection", oblique, Pane::mip, "3D PET/CT MIP"},
    };
    for (const Case& c : cases) {
        // A fresh workspace for each case keeps flags such as isVRT or isObliqueSession from
        // leaking into the next title.
        Workspace w;
        c.setup(w);
        EXPECT_EQ(ViewportModel(w, c.pane).title(), c.title) << c.name;
    }
}

TEST(ViewportTitles, EmissionLabelAndAccessibilityValue)
{
    Workspace w;
    // PET is the fallback label, so texts built from it stay readable before a volume is loaded.
    EXPECT_EQ(ViewportModel(w, Pane::fused).emissionLabel(), "PET");  // no emission volume
    EXPECT_EQ(ViewportModel(w, Pane::fused).accessibilityValue(), "");

    // A fused pane with only a CT names the CT alone, without a separator.
    const auto ct = test::ct();
    w.loading().install(ct, nullptr, {});
    EXPECT_EQ(ViewportModel(w, Pane::fused).accessibilityValue(), ct->name());

    const auto pet = test::pet();
    w.loading().install(ct, pet, {});
    EXPECT_EQ(ViewportModel(w, Pane::fused).accessibilityValue(), ct->name() + " / " + pet->name());
    EXPECT_EQ(ViewportModel(w, Pane::emission).accessibilityValue(), pet->name());
    EXPECT_EQ(ViewportModel(w, Pane::anatomy).accessibilityValue(), ct->name());
    EXPECT_TRUE(ViewportModel(w, Pane::anatomy).isCTOnly());
    EXPECT_FALSE(ViewportModel(w, Pane::anatomy).showsEmission());
    EXPECT_TRUE(ViewportModel(w, Pane::fused).showsEmission());
    EXPECT_TRUE(ViewportModel(w, Pane::emission).showsEmission());
}

// The colours repeat every six numbers, at index (number − 1) mod 6: 7 gives 0 and so the same
// orange as 1, while 6 gives 5. A plain C++ remainder would turn number 0 into index −1, outside
// the list.
TEST(ProgramColors, MarksTakeTheSegmentColourOfTheirNumber)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    const auto colourOf = [&](std::int64_t number) {
        mark.number = number;
        return color(mark);
    };
    EXPECT_EQ(colourOf(1), annotationOrange());
    EXPECT_EQ(colourOf(7), annotationOrange());
    EXPECT_EQ(colourOf(2), segmentColors()[1]);
    EXPECT_EQ(colourOf(6), segmentColors()[5]);
    // Below 1 the floored remainder: 0 takes the sixth colour, −5 the first.
    EXPECT_EQ(colourOf(0), segmentColors()[5]);
    EXPECT_EQ(colourOf(-5), segmentColors()[0]);

    // Arrows and annotations ignore the number. As an ROI, number 3 or 2 would take the colour of
    // its place in the list.
    mark.tool = DrawTool::arrow;
    EXPECT_EQ(colourOf(3), annotationOrange());
    mark.tool = DrawTool::annotate;
    EXPECT_EQ(colourOf(2), annotationOrange());

    EXPECT_EQ(annotationOrange(), QColor::fromRgbF(1.0f, 0.65f, 0.19f));
    // QColor keeps its channels as integers, so 0.1 does not come back exactly and needs a
    // tolerance.
    EXPECT_NEAR(subtleFill().alphaF(), 0.1, 1e-3);
    EXPECT_EQ(windowBackgroundColor(), QGuiApplication::palette().color(QPalette::Window));
}

TEST(ViewportComposition, ColumnHeightAndMagnifierSide)
{
    // The three results without the flag fit the pane height less 68, held between 1 and 210: 100
    // gives 32, 60 would give −8 and is raised to 1, and 500 would give 432 and is cut to 210.
    EXPECT_EQ(ViewportModel::columnHeight(100, false), 32);
    EXPECT_EQ(ViewportModel::columnHeight(60, false), 1);
    EXPECT_EQ(ViewportModel::columnHeight(500, false), 210);
    EXPECT_EQ(ViewportModel::columnHeight(300, true), 174);

    // The results fit the shorter side less 12, held between 1 and 136: 300 is cut to 136, 100
    // gives 88, and 10 would give −2 and is raised to 1.
    EXPECT_EQ(ViewportModel::magnifierSide({400, 300}), 136);
    EXPECT_EQ(ViewportModel::magnifierSide({100, 200}), 88);
    EXPECT_EQ(ViewportModel::magnifierSide({10, 30}), 1);
}

// The failure sentence's plate: the whole sentence wrapped to the pane,
// centred, never beyond it.
TEST(ViewportComposition, FailurePlateWrapsTheSentenceToThePane)
{
    const QFont font = QGuiApplication::font();
    const QFontMetricsF metrics(font);
    const QString sentence = QStringLiteral("The GPU engine did not start on this computer, so this view cannot be "
                                            "drawn. Choose CPU under Compute Engine in Settings \u203A 3D & VRT to "
                                            "draw it.");
    // The sizes run from a roomy pane down to 4 × 4, which has no space for the text; even there
    // the plate must stay inside the pane and centred.
    for (const Size pane : {Size{900, 600}, Size{420, 300}, Size{240, 400}, Size{120, 90}, Size{4, 4}}) {
        const Rect plate = ViewportModel::failurePlate(pane, sentence, font);
        const std::string what = std::to_string(int(pane.width)) + " × " + std::to_string(int(pane.height));
        EXPECT_GE(plate.minX(), 0) << what;
        EXPECT_GE(plate.minY(), 0) << what;
        EXPECT_LE(plate.maxX(), pane.width) << what;
        EXPECT_LE(plate.maxY(), pane.height) << what;
        EXPECT_NEAR(plate.center().x, pane.width / 2, 1) << what;
        EXPECT_NEAR(plate.center().y, pane.height / 2, 1) << what;
        // In the two narrowest panes the sentence cannot be expected to fit, so only the position
        // of the plate is checked there.
        if (pane.width < 200) continue;
        // Wide enough: every line fits the plate less its padding, and all lines show.
        const double lines = plate.width - 2 * ViewportModel::failurePadding;
        EXPECT_LE(lines, pane.width - 2 * (ViewportModel::failureInset + ViewportModel::failurePadding) + 1) << what;
        // The rectangle is practically unlimited in height, so the result is the full height the
        // sentence needs when wrapped at this width. A plate lower than that plus its padding
        // would cut off lines.
        const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, lines, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, sentence);
        EXPECT_LE(wrapped.height(), plate.height - 2 * ViewportModel::failurePadding) << what;
        // A sentence longer on one line than the pane is wide has to wrap, so the plate must be
        // higher than two lines of text.
        if (pane.width < metrics.horizontalAdvance(sentence)) {
            EXPECT_GT(plate.height, 2 * metrics.height()) << what;
        }
    }
}

TEST(ViewportComposition, PreviewOverlaysAndNotices)
{
    const auto w = test::petCTWorkspace();
    ViewportModel live(*w, Pane::sagittal);
    w->exporting().batchPlan->stacks[Pane::axial] = ExportStack{};
    EXPECT_FALSE(live.exportStack());  // a live pane shows none, even with a plan
    EXPECT_EQ(live.exportOverlay(), ViewportModel::ExportOverlay::none);

    w->exporting().batchPlan->target.set(Pane::axial);
    const auto preview = [&](Pane pane) {
        ViewportModel model(*w, pane);
        // The batch camera is what makes this model a preview; the live model above has none and
        // answers with no overlay.
        model.batchCamera = w->camera(pane, {200, 200});
        return model.exportOverlay();
    };
    // The overlay depends on the pane's part in the export: the target slice pane gets the crop
    // frame, the projection a guide and another slice pane the box of the range. Moving the target
    // changes the answers.
    EXPECT_EQ(preview(Pane::axial), ViewportModel::ExportOverlay::cropFrame);
    EXPECT_EQ(preview(Pane::mip), ViewportModel::ExportOverlay::projectionGuide);
    EXPECT_EQ(preview(Pane::coronal), ViewportModel::ExportOverlay::rangeBox);

    // The crosshair notice: a cursor taken in another frame of reference.
    ViewportModel model(*w, Pane::fused);
    EXPECT_FALSE(model.showsCrosshairNotice());
    w->sharedCursor.set(PatientCursor{{0, 0, 0}, QStringLiteral("another frame")});
    EXPECT_TRUE(model.showsCrosshairNotice());
    // The notice belongs to the pane's text, so hiding the text hides it although the cursor is
    // still in the other frame.
    model.textVisible = false;
    EXPECT_FALSE(model.showsCrosshairNotice());
}

TEST(PaneControls, SlabButtonOnSlicePanesWithItsSpokenValue)
{
    const auto w = test::petCTWorkspace();
    ViewportModel axial(*w, Pane::axial);
    EXPECT_TRUE(axial.showsSlabControl());
    EXPECT_TRUE(axial.slabEnabled());
    EXPECT_EQ(axial.slabAccessibilityLabel(), "Slab Thickness in Axial");
    EXPECT_EQ(axial.slabAccessibilityValue(), "Single plane");
    // The model built earlier is kept, which shows that the spoken value follows the workspace and
    // is not fixed at construction.
    w->slabs.modify([](PaneMap<SlabSettings>& slabs) { slabs[Pane::axial] = {2.5f, SlabMode::average}; });
    EXPECT_EQ(axial.slabAccessibilityValue(), "2.5 mm · Average");
    // Thickness is written with one decimal even for whole numbers, so 10 becomes 10.0.
    EXPECT_EQ(slabSummary(SlabMode::maximum, 10), "10.0 mm · MIP");

    EXPECT_FALSE(ViewportModel(*w, Pane::mip).showsSlabControl());
    // In VRT the fused pane draws a rendering instead of a slice, so there is no slab to set.
    w->isVRT.set(true);
    EXPECT_FALSE(ViewportModel(*w, Pane::fused).showsSlabControl());

    Workspace planar;
    planar.loading().install(nullptr, planarImage(), {});
    EXPECT_FALSE(ViewportModel(planar, Pane::emission).showsSlabControl());
    Workspace empty;
    EXPECT_FALSE(ViewportModel(empty, Pane::axial).slabEnabled());
}

TEST(PaneControls, FusionButtonAndWindowRow)
{
    const auto w = test::petCTWorkspace();
    ViewportModel fused(*w, Pane::fused);
    auto button = fused.fusionButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->symbol, "xmark");
    EXPECT_EQ(button->help, "Remove the emission overlay (X)");
    EXPECT_EQ(button->accessibilityLabel, "Unfuse Fused PET/CT");
    EXPECT_FALSE(ViewportModel(*w, Pane::anatomy).fusionButton());

    // The blend is 0.3 when the fusion is cleared and is then moved to 0.8 while the overlay is
    // off. Restoring must bring back 0.3, so clearing has to remember the value and restoring has
    // to overwrite the current one.
    w->windowing().alpha.set(0.3f);
    fused.toggleFusion();
    button = fused.fusionButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->letter, "F");
    EXPECT_EQ(button->help, "Restore the emission overlay (F)");
    // The label is built on the pane's current title, which changes from Fused PET/CT to CT Only
    // once the overlay is gone.
    EXPECT_EQ(button->accessibilityLabel, "Restore fusion in CT Only");
    w->windowing().alpha.set(0.8f);
    fused.toggleFusion();
    EXPECT_FALSE(w->isFusionCleared(Pane::fused));
    EXPECT_EQ(w->windowing().alpha(), 0.3f);  // the blend before the fusion was cleared

    // A cleared pane loses its button with the emission volume.
    fused.toggleFusion();
    w->loading().install(w->anatomy(), nullptr, {});
    EXPECT_FALSE(fused.fusionButton());

    // The window row: the pane control, identified by its volume.
    const auto pet = test::pet();
    w->loading().install(test::ct(), pet, {});
    const auto fusedRow = ViewportModel(*w, Pane::fused).windowControls();
    ASSERT_EQ(fusedRow.size(), 1u);
    // The fused pane's single control belongs to the PET, not the CT. Its identity is the volume's
    // id, so loading another volume yields a different control.
    EXPECT_EQ(fusedRow[0].identity, pet->id());
    EXPECT_EQ(fusedRow[0].anatomical, std::nullopt);
    const auto ctRow = ViewportModel(*w, Pane::anatomy).windowControls();
    ASSERT_EQ(ctRow.size(), 1u);
    EXPECT_EQ(ctRow[0].identity, w->anatomy()->id());

    // A batch preview of a fused slice pane: the CT control first; the MIP
    // preview has one.
    ViewportModel preview(*w, Pane::axial);
    preview.batchCamera = w->camera(Pane::axial, {100, 100});
    const auto exportRow = preview.windowControls();
    ASSERT_EQ(exportRow.size(), 2u);
    EXPECT_EQ(exportRow[0], (ViewportModel::WindowControl{Palette::bw, false, true, std::nullopt}));
    // The anatomical flag tells the two preview controls apart: it is false for the emission one,
    // whereas the live row above leaves it empty.
    EXPECT_EQ(exportRow[1].anatomical, false);
    ViewportModel mipPreview(*w, Pane::mip);
    mipPreview.batchCamera = w->camera(Pane::mip, {100, 100});
    EXPECT_EQ(mipPreview.windowControls().size(), 1u);

    // MR alone: no window control in the column.
    Workspace mr;
    mr.loading().install(test::volumeOf("MR"), nullptr, {});
    EXPECT_TRUE(ViewportModel(mr, Pane::anatomy).windowControls().empty());
    EXPECT_FALSE(ViewportModel(mr, Pane::anatomy).showsWindowControl());
}

TEST(PaneControls, CornerOverlayInputs)
{
    const auto w = test::petCTWorkspace();
    ViewportModel fused(*w, Pane::fused);
    auto content = fused.cornerOverlay();
    ASSERT_TRUE(content);
    // The metadata is asked for at the pane's own crosshair location, the same point the overlay
    // has to describe.
    EXPECT_EQ(content->secondSeries, w->nuclear()->clinicalMetadata(w->location(Pane::fused)).series);
    ASSERT_TRUE(content->image);
    EXPECT_EQ(content->image->count, 3);  // the CT's slices along the axial normal
    EXPECT_FALSE(ViewportModel(*w, Pane::mip).cornerOverlay()->image);  // projections have no image number

    // Metal-artifact reduction shows on the CT panes, never on the emission pane.
    // Its display holds a corrected copy, never the CT itself (which would hold itself through its reduction).
    w->anatomy()->metalReduction().setDisplay(std::make_shared<MARDisplay>(MARDisplay{test::ct(), MARStrength::high}));
    EXPECT_EQ(ViewportModel(*w, Pane::anatomy).cornerOverlay()->processing, "MAR · High");
    EXPECT_EQ(ViewportModel(*w, Pane::emission).cornerOverlay()->processing, "");

    fused.textVisible = false;
    EXPECT_FALSE(fused.cornerOverlay());
    // Without a volume there is nothing to describe, so the whole overlay is absent, not merely
    // blank.
    Workspace empty;
    EXPECT_FALSE(ViewportModel(empty, Pane::axial).cornerOverlay());
}

TEST(PaneControls, CornerBadgeKinds)
{
    using Kind = ViewportModel::CornerBadge::Kind;
    const auto w = test::petCTWorkspace();
    // The MPR arrangement comes first because the badge checked below is the one for cycling
    // planes, and cycling takes axial to sagittal.
    w->layout().applyArrangement(GridLayout::mpr);
    ViewportModel axial(*w, Pane::axial);
    auto badge = axial.cornerBadge();
    EXPECT_EQ(badge.kind, Kind::planeCycle);
    EXPECT_EQ(badge.text, "A");
    EXPECT_EQ(badge.accessibilityLabel, "Cycle plane in Axial");
    EXPECT_EQ(badge.help, "Current plane: Axial. Cycle axial, sagittal, coronal.");
    axial.cyclePlane();
    EXPECT_EQ(axial.cornerBadge().text, "S");
    EXPECT_EQ(ViewportModel(*w, Pane::mip).cornerBadge().kind, Kind::none);

    // Export previews: every pane shows its letter, the target in the accent.
    ViewportModel preview(*w, Pane::mip);
    preview.batchCamera = w->camera(Pane::mip, {100, 100});
    badge = preview.cornerBadge();
    EXPECT_EQ(badge.kind, Kind::exportOrientation);
    EXPECT_EQ(badge.text, "MIP");
    // White marks a preview that is not the export target; the same badge is asked again after the
    // pane has become the target and then has the accent colour.
    EXPECT_EQ(badge.colour, QColor(Qt::white));
    EXPECT_EQ(badge.accessibilityLabel, "Export 3D MIP orientation");
    // Choosing the export target also moves the focus, so the two checks that follow belong
    // together.
    preview.makeExportTarget();
    EXPECT_EQ(w->exporting().batchPlan->target(), Pane::mip);
    EXPECT_EQ(w->focusedPane(), Pane::mip);
    EXPECT_EQ(preview.cornerBadge().colour, preview.accent);

    // Oblique panes name their plane in its colour.
    Workspace oblique;
    oblique.loading().install(test::ct(), nullptr, {});
    oblique.tabs().isObliqueSession = true;
    badge = ViewportModel(oblique, Pane::coronal).cornerBadge();
    EXPECT_EQ(badge.kind, Kind::planeName);
    EXPECT_EQ(badge.text, "CORONAL");
    EXPECT_EQ(badge.colour, obliquePlaneColor(Pane::coronal));
}

TEST(PaneControls, PlanarBadgeWithFrameTime)
{
    using Kind = ViewportModel::CornerBadge::Kind;
    Workspace w;
    ReferenceSeries series = test::planarSeries(3, true);
    // Only frame 0 gets an elapsed time, written with two decimals: 12.5 becomes 12.50 s. Frame 1
    // keeps none, so both forms of the badge come from one series.
    series.frames[0].elapsedSeconds = 12.5f;
    w.loading().showPlanarSeries(series, 0);
    auto badge = ViewportModel(w, Pane::emission).cornerBadge();
    EXPECT_EQ(badge.kind, Kind::planar);
    EXPECT_EQ(badge.text, "Dynamic NM");
    EXPECT_EQ(badge.secondText, "12.50 s");
    w.loading().showPlanarSeries(series, 1);  // a frame without elapsed time: the label alone
    badge = ViewportModel(w, Pane::emission).cornerBadge();
    EXPECT_EQ(badge.text, "Dynamic NM");
    EXPECT_EQ(badge.secondText, "");
    EXPECT_TRUE(ViewportModel(w, Pane::emission).columnAtTrailingEdge());

    Workspace still;
    // A planar image installed as a plain volume, outside a series, is labelled Planar NM, not
    // Dynamic NM.
    still.loading().install(nullptr, planarImage(), {});
    badge = ViewportModel(still, Pane::emission).cornerBadge();
    EXPECT_EQ(badge.text, "Planar NM");
    EXPECT_EQ(badge.secondText, "");
}

TEST(PaneControls, CineButton)
{
    const auto w = test::petCTWorkspace();
    ViewportModel mip(*w, Pane::mip);
    EXPECT_TRUE(mip.showsCine());
    EXPECT_FALSE(ViewportModel(*w, Pane::axial).showsCine());
    // Rotation is stopped explicitly so that the first symbol and spoken value do not depend on
    // how the workspace starts.
    w->cine().rotating.set(false);
    EXPECT_EQ(mip.cineSymbol(), "play.fill");
    EXPECT_EQ(mip.cineAccessibilityValue(), "Paused");
    // The focus is put on another pane first; otherwise the check after the toggle could not show
    // that the toggle moves it to the MIP.
    w->focus(Pane::fused);
    mip.toggleCine();
    EXPECT_EQ(w->focusedPane(), Pane::mip);
    EXPECT_EQ(mip.cineSymbol(), "pause.fill");
    EXPECT_EQ(mip.cineAccessibilityValue(), "Playing");
    EXPECT_EQ(mip.cineAccessibilityLabel(), "Cine in 3D PET MIP");
    EXPECT_EQ(mip.cineTrailingInset(), 16);
    mip.showsSwapHandle = true;
    // The swap handle takes 28 more at the trailing edge, 44 instead of 16, so the button keeps
    // clear of it.
    EXPECT_EQ(mip.cineTrailingInset(), 44);
    mip.textVisible = false;
    EXPECT_FALSE(mip.showsCine());
}

TEST(PaneControls, PaneBorder)
{
    const auto w = test::petCTWorkspace();
    w->focus(Pane::fused);
    ViewportModel fused(*w, Pane::fused);
    fused.pixel = 0.5;
    ASSERT_TRUE(fused.paneBorder());
    // With a pixel of 0.5 the border is 0.75 wide, which fits 1.5 pixels: the width follows the
    // screen's pixel size instead of being fixed.
    EXPECT_EQ(fused.paneBorder()->width, 0.75);
    EXPECT_EQ(fused.paneBorder()->colour, fused.accent);
    EXPECT_FALSE(ViewportModel(*w, Pane::anatomy).paneBorder());
    // Focus alone is not enough: the pane must also be in the selected slot to get the accent
    // border.
    fused.selectedSlot = false;
    EXPECT_FALSE(fused.paneBorder());

    w->tabs().isObliqueSession = true;
    // In an oblique session a pane without focus has a border too, in the colour of its plane.
    // Focus, still on the fused pane, then shows as width, 1.75 against 1.0.
    EXPECT_EQ(ViewportModel(*w, Pane::fused).paneBorder(), (ViewportModel::Border{obliquePlaneColor(Pane::fused), 1.75}));
    EXPECT_EQ(ViewportModel(*w, Pane::axial).paneBorder(), (ViewportModel::Border{obliquePlaneColor(Pane::axial), 1.0}));
}

TEST(OrientationLetters, LargestComponentDecides)
{
    EXPECT_EQ(orientationLetter({1, 0, 0}), "L");
    EXPECT_EQ(orientationLetter({-1, 0, 0}), "R");
    EXPECT_EQ(orientationLetter({0, 0.2f, 0}), "P");
    EXPECT_EQ(orientationLetter({0.1f, -0.5f, 0.3f}), "A");
    EXPECT_EQ(orientationLetter({0, 0, 1}), "S");
    EXPECT_EQ(orientationLetter({0.2f, 0.1f, -0.9f}), "I");
    EXPECT_EQ(orientationLetter({0.5f, 0.5f, 0.5f}), "L");   // x wins ties
    EXPECT_EQ(orientationLetter({0, -0.5f, 0.5f}), "A");     // y before z
    EXPECT_EQ(orientationLetter({0, 0, 0}), "L");            // 0 counts as positive
}

TEST(SoftwareRenderer, RendererNames)
{
    EXPECT_TRUE(isSoftwareRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")));
    EXPECT_TRUE(isSoftwareRenderer(QStringLiteral("softpipe")));
    // The telling word comes last in this name, so a match at the start alone would miss it.
    EXPECT_TRUE(isSoftwareRenderer(QStringLiteral("Mesa X11 swrast")));
    EXPECT_FALSE(isSoftwareRenderer(QStringLiteral("AMD Radeon RX 6600 (radeonsi, navi23)")));
}

// The table holds all eight combinations, and the result departs from the configured engine in
// just one: GPU configured, software renderer, no explicit pick. A stored CPU is never turned into
// the GPU.
TEST(SoftwareRenderer, ProjectionEngineRule)
{
    constexpr auto gpu = ComputeEngine::gpu, cpu = ComputeEngine::cpu;
    const struct {
        ComputeEngine configured;
        bool software;
        bool gpuPicked;
        ComputeEngine used;
    } cases[] = {
        {gpu, false, false, gpu}, {gpu, false, true, gpu}, {cpu, false, false, cpu}, {cpu, false, true, cpu},
        {gpu, true, false, cpu},  // a record that merely holds the default
        {gpu, true, true, gpu},   // the reader picked the GPU
        {cpu, true, false, cpu},  {cpu, true, true, cpu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectionEngine(c.configured, c.software, c.gpuPicked), c.used)
            << rawValue(c.configured).toStdString() << " software " << c.software << " picked " << c.gpuPicked;
}

TEST(SoftwareRenderer, StoredRecordsUseTheCPUUntilTheReaderPicksTheGPU)
{
    const QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    StationPreferences preferences(defaults);
    // A profile that saved some setting stores `computeEngine` as GPU.
    StationConfiguration record = preferences.configuration();
    record.fps = 12;
    preferences.update(record);
    int changes = 0;
    // Connected after the update above, so the counter covers only what the renderer's name and
    // the explicit pick cause.
    QObject::connect(&preferences, &StationPreferences::changed, [&] { ++changes; });

    preferences.noteRenderer(QStringLiteral("AMD Radeon RX 6600"));
    // Noting a hardware renderer leaves the engine in use as it was, so listeners hear nothing;
    // the software renderer below changes it and is announced once.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(preferences.projectionEngine(), ComputeEngine::gpu);
    preferences.noteRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(preferences.projectionEngine(), ComputeEngine::cpu);
    EXPECT_EQ(SettingsSource(preferences).projectionEngine(), ComputeEngine::cpu);
    EXPECT_EQ(preferences.configuration().computeEngine, ComputeEngine::gpu);  // the record is left alone

    // The explicit pick is stored apart from the record, whose field keeps its coding.
    EXPECT_FALSE(preferences.pickComputeEngine(ComputeEngine::gpu));
    // The configured engine was GPU already, yet the pick is announced, because the engine in use
    // goes from CPU back to GPU.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(preferences.projectionEngine(), ComputeEngine::gpu);
    // A second object on the same defaults stands for a restart: the pick and the record must both
    // come from storage. The renderer's name is noted again before the engine is asked for.
    StationPreferences reopened(defaults);
    reopened.noteRenderer(QStringLiteral("llvmpipe"));
    EXPECT_EQ(reopened.projectionEngine(), ComputeEngine::gpu);
    EXPECT_EQ(reopened.configuration().fps, 12);
    EXPECT_EQ(reopened.configuration().computeEngine, ComputeEngine::gpu);

    EXPECT_FALSE(reopened.pickComputeEngine(ComputeEngine::cpu));
    EXPECT_EQ(reopened.projectionEngine(), ComputeEngine::cpu);
    // Picking the CPU takes back the stored GPU pick. Left set, it would count as the reader's
    // choice should the record ever hold GPU again.
    EXPECT_FALSE(defaults.boolean(gpuEnginePickedKey));
    // The CPU picked explicitly stays the CPU on a hardware renderer too.
    reopened.noteRenderer(QStringLiteral("NVIDIA GeForce"));
    EXPECT_EQ(reopened.projectionEngine(), ComputeEngine::cpu);
}

}  // namespace
}  // namespace cardenor
