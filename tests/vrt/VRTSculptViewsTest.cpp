/*
 * Drives the sculpting canvas, the sculpting controls and the preset gallery with simulated input
 * and checks them against the workspace they share. A drag on a canvas becomes a draft lasso,
 * finishing the outline turns the draft into a pending cut with a near and a far depth, and the
 * cut button moves that into the list of cuts. The controls follow each stage and write back to
 * the same state. The gallery tests cover badges, pictures, and choosing a preset by its tile.
 * Widgets hold on to the workspace, so it is declared before them and outlives them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "platform/Resources.h"
#include "platform/views/Accessible.h"
#include "platform/views/FloatSlider.h"
#include "support/VRTPhantoms.h"
#include "vrt/TissueGallery.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/views/VRTGallery.h"
#include "vrt/views/VRTPaneOverlays.h"
#include "vrt/views/VRTSculptControls.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// Returned by pointer, so the workspace keeps its address while widgets refer to it. The default
// anatomy is the phantom whose cut depths, 21 to 41 in a box 64 deep, recur below.
std::unique_ptr<Workspace> sculptingWorkspace(std::shared_ptr<Volume> anatomy = test::depthPhantom())
{
    auto w = std::make_unique<Workspace>();
    w->anatomy.set(std::move(anatomy));
    w->isVRT.set(true);
    w->vrt().sculpt().setSculpting(true);
    return w;
}

// The first point is the press; the last is both a move and the release. The list must not be
// empty, since front and back are read unchecked.
void drag(QWidget& canvas, const std::vector<QPoint>& points)
{
    QTest::mousePress(&canvas, Qt::LeftButton, {}, points.front());
    for (std::size_t k = 1; k < points.size(); ++k) QTest::mouseMove(&canvas, points[k]);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, points.back());
}

TEST(VRTSculptCanvas, DrawsTheLassoOfItsPaneThroughTheCurrentCamera)
{
    auto w = sculptingWorkspace();
    // Both canvases share one workspace and so one draft, which records the pane it belongs to.
    VRTSculptCanvas fused(*w, Pane::fused), anatomy(*w, Pane::anatomy);
    for (VRTSculptCanvas* canvas : {&fused, &anatomy}) {
        canvas->resize(100, 100);
        canvas->setCamera(test::frontCamera());
        canvas->show();
    }

    // Too short a lasso: two points under 1 point apart add nothing.
    drag(fused, {{30, 30}, {31, 30}, {31, 30}});
    ASSERT_TRUE(w->vrt().sculpt().sculptDraft());
    EXPECT_EQ(w->vrt().sculpt().sculptDraft()->points.size(), 2u);  // the start and (31, 30)
    EXPECT_FALSE(w->vrt().sculpt().pendingCut());                   // no mask, the lasso stays
    EXPECT_EQ(fused.lassoPath().size(), 2u);

    // A drag on the anatomy pane takes over the lasso and the focus.
    w->focus(Pane::fused);
    // The repeated (70, 30) is skipped, so five positions leave four points. Focus was put on the
    // fused pane beforehand so that its change can be seen.
    drag(anatomy, {{30, 30}, {70, 30}, {70, 30}, {70, 70}, {30, 70}});
    EXPECT_EQ(w->focusedPane(), Pane::anatomy);
    EXPECT_EQ(w->vrt().sculpt().sculptDraft()->points.size(), 4u);
    EXPECT_TRUE(fused.lassoPath().empty());
    ASSERT_TRUE(w->vrt().sculpt().pendingCut());
    // The outline was finished by the release, which finds the slab from 21 to 41.
    EXPECT_EQ(w->vrt().sculpt().pendingCut()->mask.bounds(), (Float2{21, 41}));

    // Pending: no lasso drawn, and drags pass to the pane below.
    EXPECT_TRUE(anatomy.lassoPath().empty());
    EXPECT_TRUE(anatomy.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Redrawn: a zoom keeps the lasso on its world points.
    w->vrt().sculpt().setSculpting(true);
    EXPECT_FALSE(anatomy.testAttribute(Qt::WA_TransparentForMouseEvents));
    drag(anatomy, {{30, 30}, {70, 30}, {70, 70}});
    // The release made a cut pending, and a pending cut hides the lasso. Clearing it by hand
    // leaves the draft in place to be drawn.
    w->vrt().sculpt().pendingCut.set(std::nullopt);
    Camera zoomed = test::frontCamera();
    // Half a millimetre per point. The corner drawn at (70, 30) lies 20 mm right of and 20 mm
    // above the centre (50, 50), so it moves to (50 + 40, 50 - 40) = (90, 10).
    zoomed.scale = 0.5f;
    anatomy.setCamera(zoomed);
    const std::vector<QPointF> path = anatomy.lassoPath();
    ASSERT_EQ(path.size(), 3u);
    EXPECT_NEAR(path[1].x(), 90, 1e-4);  // 20 mm right of the centre, at 2 points a mm
    EXPECT_NEAR(path[1].y(), 10, 1e-4);
}

TEST(VRTSculptControls, FollowTheTableSearchAndTheCuts)
{
    auto w = sculptingWorkspace(test::fieldVolume(QStringLiteral("MR"), {4, 4, 4}, {1, 1, 1}, [](Float3) { return 10.0f; }));
    EXPECT_FALSE(VRTSculptControls::state(*w).tableToggle);

    // The workspace is replaced before any controls are built on it; doing so later would leave
    // them with a dangling reference.
    w = sculptingWorkspace();
    // Sculpting starts switched off here so that the remove button can be seen to switch it on.
    w->vrt().sculpt().setSculpting(false);
    VRTSculptControls controls(*w);
    // The controls are not shown in this test, so isVisible would be false throughout. isHidden
    // tells whether a widget itself was hidden.
    EXPECT_FALSE(controls.tableToggle().isHidden());
    w->vrt().sculpt().suppressTable.set(true);
    EXPECT_TRUE(controls.noCouchLabel().isHidden());  // still searching
    // The label needs three things at once: the table suppressed, the search finished and no table
    // mask found.
    w->vrt().sculpt().tableSearchFinished.set(true);
    EXPECT_FALSE(controls.noCouchLabel().isHidden());
    EXPECT_FALSE(controls.restoreButton().isEnabled());
    // A default mask will do, as its presence alone counts as a table that was found.
    VRTMask table;
    w->vrt().sculpt().tableMask.set(table);
    EXPECT_TRUE(controls.noCouchLabel().isHidden());
    EXPECT_TRUE(controls.restoreButton().isEnabled());  // no cuts, but the table is hidden
    EXPECT_FALSE(controls.undoButton().isEnabled());
    // Restoring also brings the table back, and the check box follows the workspace.
    controls.restoreButton().click();
    EXPECT_FALSE(w->vrt().sculpt().suppressTable());
    EXPECT_FALSE(controls.tableToggle().isChecked());

    controls.removeButton().click();
    EXPECT_TRUE(w->vrt().sculpt().sculpting());
    EXPECT_FALSE(controls.outlineHintLabel().isHidden());
    EXPECT_FALSE(controls.cutButton().isEnabled());
    // Puts the draft in directly, without a canvas; finishing the outline then makes the pending
    // cut as a drag would.
    w->vrt().sculpt().sculptDraft.set(
        VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w->vrt().sculpt().finishSculptOutline();
    EXPECT_TRUE(controls.outlineHintLabel().isHidden());
    EXPECT_FALSE(controls.pendingBlock().isHidden());
    EXPECT_EQ(controls.farSlider().maximumValue(), 64);
    EXPECT_EQ(controls.nearText().text(), QStringLiteral("21.0 mm"));
    // 50 lies past Far at 41, so Near is stored as 41 - 1 = 40.
    controls.nearSlider().moveTo(50);
    EXPECT_EQ(w->vrt().sculpt().pendingCut()->mask.bounds(), (Float2{40, 41}));  // 1 mm below Far
    EXPECT_EQ(controls.nearText().text(), QStringLiteral("40.0 mm"));
    EXPECT_EQ(controls.previewPicker().count(), 3);
    EXPECT_EQ(controls.previewPicker().itemText(1), QStringLiteral("After cut"));

    controls.cutButton().click();
    EXPECT_EQ(w->vrt().sculpt().sculptCuts().size(), 1u);
    EXPECT_TRUE(controls.undoButton().isEnabled());
    controls.undoButton().click();
    EXPECT_TRUE(w->vrt().sculpt().sculptCuts().empty());
    EXPECT_EQ(VRTSculptControls::depthText(1234.56), QStringLiteral("1234.6 mm"));
}

// Dragging Near past Far stores the clamped depth while the handle is held;
// the handle follows it on release, not only on the next change.
TEST(VRTSculptControls, TheHandleFollowsTheClampedDepthOnRelease)
{
    // The workspace is fresh, and the controls are built before the outline, so they have to pick
    // up the cut through its change.
    auto w = sculptingWorkspace();
    VRTSculptControls controls(*w);
    w->vrt().sculpt().sculptDraft.set(
        VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w->vrt().sculpt().finishSculptOutline();
    FloatSlider& nearSlider = controls.nearSlider();
    const float farDepth = w->vrt().sculpt().pendingCut()->mask.bounds().y;
    // Marks the handle as held without a mouse. While it is held, the position may differ from the
    // stored depth.
    nearSlider.setSliderDown(true);
    nearSlider.setSliderPosition(nearSlider.maximum());  // the handle at the right end
    const float stored = w->vrt().sculpt().pendingCut()->mask.bounds().x;
    ASSERT_LT(stored, farDepth);
    EXPECT_EQ(nearSlider.sliderPosition(), nearSlider.maximum());  // held: left where the reader holds it
    nearSlider.setSliderDown(false);
    // The slider works in whole steps, so the depth read from it can miss the stored one by a
    // fraction of its range.
    EXPECT_NEAR(nearSlider.value(), stored, (nearSlider.maximumValue() - nearSlider.minimumValue()) / 1000);
    // The qualified call reads Qt's integer value; the plain value() of FloatSlider gives the
    // depth.
    EXPECT_EQ(nearSlider.sliderPosition(), nearSlider.QSlider::value());
    EXPECT_LT(nearSlider.sliderPosition(), nearSlider.maximum());
    EXPECT_EQ(controls.nearText().text(), VRTSculptControls::depthText(stored));
    // Compared exactly: writing the slider's rounded depth back on release would change the stored
    // one.
    EXPECT_EQ(w->vrt().sculpt().pendingCut()->mask.bounds().x, stored);  // the sync moved nothing in the model
}

TEST(VRTGallery, BadgesFollowTheAnatomyAndTheChosenLesion)
{
    const auto ct = test::depthPhantom();
    const auto mr = test::fieldVolume(QStringLiteral("MR"), {4, 4, 4}, {1, 1, 1}, [](Float3) { return 10.0f; });
    for (const Tissue tissue : allCases<Tissue>()) {
        const QString required = requiresMR(tissue) ? QStringLiteral("MR source required")
                                                    : QStringLiteral("CT source required");
        // Without a volume there is always a badge, even for the tissues that accept either
        // modality.
        EXPECT_EQ(galleryBadge(tissue, nullptr, false), required);
        const bool mrOnly = requiresMR(tissue), either = tissue == Tissue::depth || tissue == Tissue::minIP;
        EXPECT_EQ(galleryBadge(tissue, mr.get(), false),
                  mrOnly || either ? std::nullopt : std::optional(QStringLiteral("CT source required")));
        if (tissue == Tissue::lesion) {
            // A lesion on CT needs a contour as well; the last argument says whether one is
            // chosen.
            EXPECT_EQ(galleryBadge(tissue, ct.get(), false), QStringLiteral("CT contour required"));
            EXPECT_EQ(galleryBadge(tissue, ct.get(), true), std::nullopt);
        } else {
            EXPECT_EQ(galleryBadge(tissue, ct.get(), false),
                      mrOnly ? std::optional(QStringLiteral("MR source required")) : std::nullopt);
        }
    }
    EXPECT_EQ(galleryTileValue(std::nullopt, true), QStringLiteral("Selected"));
    // A badge wins over the selection: a selected tile that can't be used says what it lacks.
    EXPECT_EQ(galleryTileValue(QStringLiteral("CT source required"), true), QStringLiteral("CT source required"));
    EXPECT_EQ(caseName(Tissue::uptakeWindow), QStringLiteral("uptakeWindow"));
}

TEST(VRTGallery, EveryPresetHasItsPicture)
{
    for (const Tissue tissue : allCases<Tissue>()) {
        // The file name is built from the enum case, so a new tissue needs a picture named after
        // it. One that fails to load gives an empty QImage and fails the size check.
        const auto path = Resources::path(QStringLiteral("vrt-art/vrt-art-") + caseName(tissue), QStringLiteral("png"));
        ASSERT_TRUE(path) << caseName(tissue).toStdString();
        const QImage picture(*path);
        EXPECT_EQ(picture.size(), QSize(372, 206)) << caseName(tissue).toStdString();
    }
}

TEST(VRTGallery, TilesChooseThePresetAndTheGridStartsAtTheTop)
{
    Workspace w;
    w.isVRT.set(true);
    std::vector<Tissue> chosen;
    VRTGallery gallery(w, [&](Tissue t) { chosen.push_back(t); });
    EXPECT_EQ(gallery.size(), QSize(802, 530));
    ASSERT_EQ(gallery.tiles().size(), 33u);
    for (VRTGalleryTile* tile : gallery.tiles()) EXPECT_FALSE(tile->isEnabled());  // no anatomy

    w.anatomy.set(test::depthPhantom());
    w.vrt().tissue.set(Tissue::bone);
    VRTGalleryTile* bone = gallery.tiles().front();
    EXPECT_TRUE(bone->isEnabled() && bone->isSelectedTile());
    // Clicking the selected tile still calls the callback, so the reader can confirm the current
    // preset.
    bone->click();  // the current preset too
    EXPECT_EQ(chosen, (std::vector<Tissue>{Tissue::bone}));

    gallery.show();
    // Showing the gallery and handling its events lays it out, which gives the scroll bar a range.
    // With a maximum of 0, the later check for the top would prove nothing.
    QCoreApplication::processEvents();
    // Kept for its address alone; it is not dereferenced after the chip replaces the scroll area.
    const QScrollArea* all = &gallery.scrollArea();
    gallery.scrollArea().verticalScrollBar()->setValue(gallery.scrollArea().verticalScrollBar()->maximum());
    gallery.chips()[1]->click();
    EXPECT_NE(&gallery.scrollArea(), all);  // a new scroll area, at the top
    EXPECT_EQ(gallery.category(), VRTCategory::bone);
    EXPECT_EQ(gallery.scrollArea().verticalScrollBar()->value(), 0);
    EXPECT_EQ(gallery.tiles().size(), tissues(VRTCategory::bone).size());
}

TEST(VRTGallery, TheButtonOpensTheGalleryAndAChoiceClosesIt)
{
    Workspace w;
    w.anatomy.set(test::depthPhantom());
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::bone);
    VRTGalleryButton button(w);
    button.show();
    EXPECT_EQ(button.text(), QStringLiteral("Bone"));
    button.click();
    ASSERT_TRUE(button.isExpanded());
    // Fetched while the gallery is open and not used after the tile's click, which closes it.
    VRTGallery* gallery = button.gallery();
    ASSERT_TRUE(gallery);
    gallery->tiles()[1]->click();  // "Bone Transparent"
    EXPECT_EQ(w.vrt().tissue(), Tissue::transparent);
    EXPECT_FALSE(button.isExpanded());
    EXPECT_EQ(button.text(), QStringLiteral("Bone Transparent"));
}

}  // namespace
}  // namespace cardenor
