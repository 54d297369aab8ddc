/*
 * Checks what the export command builds from a workspace and how the result is tied to its source.
 * openExportTab makes a preview workspace with a batch plan, reuses or closes it on a later call,
 * and for a VRT workspace toggles the export sheet instead. The preview gathers the marks that
 * belong to its volumes, and frozenExportCopy then takes a detached copy of volumes, windows and
 * marks. The tests set up a source, run the command, and compare the preview or copy with the
 * source, including which objects are shared and which are separate.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "measure/PatientNotes.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// Gives a PET whose frame of reference the test picks, since the frame decides whether a preview
// of a CT pane also takes the PET.
std::shared_ptr<Volume> petOfFrame(const char* frame)
{
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    recipe.frame = QString::fromLatin1(frame);
    return box(recipe);
}

// Builds a mark with just the fields that the collecting and numbering of marks depend on. A null
// volume is allowed, in which case the caller ties the mark to a series by its id.
ImageMeasurement markOn(const std::shared_ptr<Volume>& volume, DrawTool tool, std::int64_t number,
                        std::int64_t seriesNumber)
{
    ImageMeasurement mark;
    mark.tool = tool;
    mark.number = number;
    mark.seriesNumber = seriesNumber;
    mark.targetVolume = volume;
    return mark;
}

// ---- The export preview ------------------------------------------------------------

TEST(WorkspaceExport, PreviewOfAPETOnlyStudyAndItsReuse)
{
    Workspace window;
    window.nuclear.set(test::pet());
    window.focus(Pane::emission);
    window.windowing().setEmission({Decimal(1), Decimal(6)});
    window.windowing().threshold.set(1.2f);
    // The VRT tab is showing beforehand, so the test can see that opening the export tab takes its
    // place.
    window.tabs().showingVRT.set(true);

    window.exporting().openExportTab(window);
    const std::shared_ptr<Workspace> preview = window.tabs().exportTab();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->exporting().isBatchPreview);
    EXPECT_EQ(preview->exporting().batchSourceRole, Pane::emission);
    EXPECT_EQ(preview->anatomy(), nullptr);
    EXPECT_EQ(preview->nuclear(), window.nuclear());
    // The source is an emission pane, so the preview starts with the blend fully on the emission
    // side. The anatomy pane in the next test gives 0.
    EXPECT_EQ(preview->windowing().alpha(), 1);
    EXPECT_EQ(preview->exporting().batchPlan->modalityName, QStringLiteral("PT"));
    EXPECT_EQ(preview->exporting().batchPlan->preferences, window.exporting().batchPreferences);
    EXPECT_EQ(preview->exporting().batchPlan->stacks.size(), 3u);
    EXPECT_EQ(preview->layout().gridLayout(), GridLayout::mpr);
    EXPECT_FALSE(preview->referenceLines());
    EXPECT_FALSE(preview->cine().rotating());
    EXPECT_EQ(preview->focusedPane(), Pane::axial);
    // The preview has a patient notes object of its own, yet both objects work on the same
    // annotation files.
    EXPECT_NE(preview->marks().patientNotes, window.marks().patientNotes);
    EXPECT_EQ(preview->marks().patientNotes->sharedAnnotationFiles(),
              window.marks().patientNotes->sharedAnnotationFiles());
    EXPECT_EQ(preview->windowing().windows().size(), 4u);
    // The coronal pane of the preview takes the window settings of the source pane, here the
    // emission range of 1 to 6.
    EXPECT_EQ(preview->windowing().intensity(Pane::coronal), window.windowing().intensity(Pane::emission));
    EXPECT_EQ(preview->windowing().threshold(), 1.2f);  // its spheres count as the source's cards
    EXPECT_TRUE(window.tabs().showingExport());
    EXPECT_FALSE(window.tabs().showingVRT());

    // Hiding the tab does not drop the preview. As the volumes are unchanged, the second call
    // shows the same object again.
    window.tabs().showingExport.set(false);
    window.exporting().openExportTab(window);
    EXPECT_EQ(window.tabs().exportTab(), preview);
    EXPECT_TRUE(window.tabs().showingExport());

    // The preview itself gives no preview.
    preview->exporting().openExportTab(*preview);
    EXPECT_FALSE(preview->tabs().exportTab());
}

TEST(WorkspaceExport, PreviewOfAnAnatomyPaneTakesTheEmissionOnlyWithinOneFrame)
{
    Workspace pair;
    pair.anatomy.set(test::ct());
    pair.nuclear.set(petOfFrame("1.2.3.9"));
    pair.focus(Pane::anatomy);
    pair.exporting().openExportTab(pair);
    EXPECT_EQ(pair.tabs().exportTab()->anatomy(), pair.anatomy());
    EXPECT_EQ(pair.tabs().exportTab()->nuclear(), pair.nuclear());
    // The PET is carried along, but the blend of 0 keeps the exported anatomy pane looking as it
    // does in the window.
    EXPECT_EQ(pair.tabs().exportTab()->windowing().alpha(), 0);
    EXPECT_EQ(pair.tabs().exportTab()->exporting().batchPlan->modalityName, QStringLiteral("PT/CT"));

    // Another emission volume: a new preview replaces the tab.
    const std::shared_ptr<Workspace> first = pair.tabs().exportTab();
    // The new PET is in another frame than the CT, so the preview leaves it out and its plan names
    // CT alone.
    pair.nuclear.set(petOfFrame("4.4"));
    pair.exporting().openExportTab(pair);
    EXPECT_NE(pair.tabs().exportTab(), first);
    EXPECT_EQ(pair.tabs().exportTab()->nuclear(), nullptr);
    EXPECT_EQ(pair.tabs().exportTab()->exporting().batchPlan->modalityName, QStringLiteral("CT"));

    // Nothing for a pane without a volume, or while a reference series shows.
    Workspace ctOnly;
    ctOnly.anatomy.set(test::ct());
    ctOnly.focus(Pane::emission);
    // Two refusals share the one check at the end: first the focused emission pane has no volume,
    // then a reference series covers the CT.
    ctOnly.exporting().openExportTab(ctOnly);
    ctOnly.focus(Pane::anatomy);
    ctOnly.referenceSeries.set(ReferenceSeries{});
    ctOnly.exporting().openExportTab(ctOnly);
    EXPECT_FALSE(ctOnly.tabs().exportTab());
}

TEST(WorkspaceExport, PreviewOverAnObliqueSessionOpensAndCloses)
{
    Workspace window;
    // The oblique session is put together by hand. It needs the flag as well as its place in the
    // window's tabs for the export to treat it as one.
    auto oblique = std::make_shared<Workspace>();
    oblique->tabs().isObliqueSession = true;
    oblique->layout().gridLayout.set(GridLayout::mpr);
    oblique->anatomy.set(test::ct());
    oblique->nuclear.set(test::pet());
    oblique->windowing().alpha.set(0.3f);
    oblique->focus(Pane::coronal);
    oblique->clearedFusion.set({Pane::axial});
    // Only the sagittal pane gets a known size. The axial pane has none, which is why its size in
    // the plan falls back to 512 × 512.
    oblique->viewportSizes[Pane::sagittal] = {300, 200};
    window.tabs().obliqueTab.set(oblique);
    window.tabs().showingObliqueTab.set(true);

    // The window runs the command, but the preview is attached to the oblique session passed in.
    // The window's own export tab stays empty.
    window.exporting().openExportTab(*oblique);
    const std::shared_ptr<Workspace> preview = oblique->tabs().exportOverOblique();
    ASSERT_TRUE(preview);
    EXPECT_FALSE(window.tabs().exportTab());
    EXPECT_TRUE(window.tabs().showingObliqueTab());
    // The preview points back to its host with a plain pointer, so the session has to outlive the
    // link.
    EXPECT_EQ(preview->tabs().obliqueExportHost, oblique.get());
    EXPECT_EQ(preview->windowing().alpha(), 0.3f);
    EXPECT_EQ(preview->clearedFusion(), (std::set<Pane>{Pane::axial}));
    EXPECT_EQ(preview->exporting().batchPlan->target(), Pane::coronal);
    EXPECT_EQ(preview->focusedPane(), Pane::coronal);
    ASSERT_EQ(preview->exporting().batchPlan->bases.size(), 3u);
    // The plan must start from the view on screen, so the expected camera is worked out for the
    // same 300 × 200 pane.
    const Camera expected = oblique->camera(Pane::sagittal, {300, 200});
    EXPECT_EQ(preview->exporting().batchPlan->bases.at(Pane::sagittal).center, expected.center);
    EXPECT_EQ(preview->exporting().batchPlan->bases.at(Pane::sagittal).scale, expected.scale);
    EXPECT_EQ(preview->exporting().batchPlan->bases.at(Pane::axial).size, (Size{512, 512}));

    // The blend is one setting of the session and its preview.
    preview->windowing().alpha.set(0.6f);
    EXPECT_EQ(oblique->windowing().alpha(), 0.6f);

    // Over an oblique session the second call closes the preview, unlike the window's export tab,
    // which is reused.
    window.exporting().openExportTab(*oblique);
    EXPECT_FALSE(oblique->tabs().exportOverOblique());
}

TEST(WorkspaceExport, VRTCommandTogglesTheExportSheet)
{
    Workspace window;
    auto vrt = std::make_shared<Workspace>();
    vrt->isVRT.set(true);
    vrt->anatomy.set(test::ct());
    // A running cine pane is set so that the test can see the export stop it.
    vrt->cine().cinePane.set(Pane::fused);
    window.tabs().vrtTab.set(vrt);
    // A VRT workspace gets no preview tab. The command flips its own sheet: the first call opens
    // it and the second closes it.
    window.exporting().openExportTab(*vrt);
    EXPECT_TRUE(vrt->vrt().vrtExportPresented());
    EXPECT_FALSE(vrt->cine().rotating());
    EXPECT_FALSE(vrt->cine().cinePane());
    EXPECT_FALSE(window.tabs().exportTab());
    window.exporting().openExportTab(*vrt);
    EXPECT_FALSE(vrt->vrt().vrtExportPresented());
}

TEST(WorkspaceExport, PreviewTakesTheMarksOfItsVolumesOnce)
{
    Workspace window;
    window.anatomy.set(test::ct());
    window.nuclear.set(test::pet());
    const ImageMeasurement shown = markOn(window.nuclear(), DrawTool::roi, 4, 2);
    const ImageMeasurement other = markOn(window.anatomy(), DrawTool::measure, 2, 1);
    window.marks().replaceMeasurements({shown, other});

    // This note has no volume pointer and is tied to the PET by the series id alone. It must still
    // be found.
    ImageMeasurement noted = markOn(nullptr, DrawTool::roi, 9, 5);
    noted.emissionSourceID = window.nuclear()->id();
    // The copy keeps the id of the shown mark but differs in its note, which reveals which of the
    // two the preview takes.
    ImageMeasurement copy = shown;
    copy.note = QStringLiteral("changed elsewhere");
    // The mark belongs to a volume the window does not show. Its high numbers, 12 and 7, would
    // show up in the counters if it were taken by mistake.
    const ImageMeasurement foreign = markOn(petOfFrame("8.8"), DrawTool::roi, 12, 7);
    window.marks().patientNotes->setEntries({{noted.id, {nullptr, noted, 0}},
                                     {copy.id, {nullptr, copy, 1}},
                                     {foreign.id, {nullptr, foreign, 2}}});

    window.focus(Pane::fused);
    window.exporting().openExportTab(window);
    const Workspace& preview = *window.tabs().exportTab();
    // Five candidates give three marks: the copy is dropped for its repeated id and the foreign
    // mark for its volume. The window's measurements come first, then the note.
    ASSERT_EQ(preview.marks().measurements().size(), 3u);
    EXPECT_EQ(preview.marks().measurements()[0].id, shown.id);
    EXPECT_EQ(preview.marks().measurements()[0].note, shown.note);  // its place among the measurements
    EXPECT_EQ(preview.marks().measurements()[1].id, other.id);
    EXPECT_EQ(preview.marks().measurements()[2].id, noted.id);
    // The next number follows the highest one taken, 9 + 1 = 10. The name counters hold the
    // highest series number for each kind of label: 5 from 2 and 5 for the regions, and 1 for the
    // measurement.
    EXPECT_EQ(preview.marks().nextMeasurementNumber, 10);
    EXPECT_EQ(preview.marks().nameCounters.at(labelPrefix(DrawTool::roi)), 5);
    EXPECT_EQ(preview.marks().nameCounters.at(labelPrefix(DrawTool::measure)), 1);
}

// ---- The frozen copy ------------------------------------------------------------------

TEST(WorkspaceExport, FrozenCopyOfAPreviewCarriesItsMarks)
{
    Workspace window;
    window.anatomy.set(test::ct());
    window.nuclear.set(test::pet());
    window.marks().replaceMeasurements({markOn(window.nuclear(), DrawTool::roi, 1, 1)});
    window.focus(Pane::fused);
    window.exporting().openExportTab(window);
    const std::shared_ptr<Workspace> preview = window.tabs().exportTab();
    // The slab is set on the preview after it was made, so the copy has to read the preview's
    // present state and not the window's.
    preview->slabs.set({{Pane::axial, SlabSettings{5, SlabMode::average}}});

    const std::shared_ptr<Workspace> frozen = preview->exporting().frozenExportCopy();
    EXPECT_TRUE(frozen->exporting().isFrozenExport);
    EXPECT_TRUE(frozen->exporting().isBatchPreview);
    EXPECT_EQ(frozen->anatomy(), preview->anatomy());
    EXPECT_EQ(frozen->nuclear(), preview->nuclear());
    EXPECT_EQ(frozen->windowing().windows(), preview->windowing().windows());
    EXPECT_EQ(frozen->slabs(), preview->slabs());
    EXPECT_EQ(frozen->windowing().alpha(), preview->windowing().alpha());
    // The marks move to a separate list for drawing, while the copy's own measurements stay empty.
    ASSERT_EQ(frozen->exporting().exportMarks.size(), 1u);
    EXPECT_EQ(frozen->exporting().exportMarks[0].id, preview->marks().measurements()[0].id);
    EXPECT_TRUE(frozen->marks().measurements().empty());
    EXPECT_NE(frozen->marks().patientNotes, preview->marks().patientNotes);
    EXPECT_FALSE(frozen->cine().rotating());

    // Later changes of the live workspace stay out of the copy.
    preview->windowing().alpha.set(0.1f);
    EXPECT_NE(frozen->windowing().alpha(), 0.1f);
}

TEST(WorkspaceExport, FrozenCopiesOfVRTAndObliqueViews)
{
    test::ProbeWorkspace vrt;
    vrt.isVRT.set(true);
    vrt.anatomy.set(test::ct());
    vrt.vrt().sourceActivityPeak = 40;
    vrt.vrt().boneOpacity.set(0.7f);
    vrt.windowing().setAnatomicalWindow(1800, 400);
    const std::shared_ptr<Workspace> vrtCopy = vrt.exporting().frozenExportCopy();
    EXPECT_TRUE(vrtCopy->isVRT());
    // The VRT copy keeps the same patient notes object, whereas the copies of a preview and of an
    // oblique session get one of their own.
    EXPECT_EQ(vrtCopy->marks().patientNotes, vrt.marks().patientNotes);
    EXPECT_EQ(vrtCopy->vrt().tissue(), vrt.vrt().tissue());
    EXPECT_EQ(vrtCopy->windowing().windows(), vrt.windowing().windows());
    EXPECT_EQ(vrtCopy->vrt().sourceActivityPeak, 40);
    EXPECT_EQ(vrtCopy->vrt().boneOpacity(), 0.7f);

    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    oblique.anatomy.set(test::ct());
    oblique.nuclear.set(test::pet());
    // An oblique session switches its fusion for its three panes together and records this as the
    // single entry axial, whichever pane was named.
    oblique.clearFusion(Pane::coronal);
    ASSERT_EQ(oblique.clearedFusion(), (std::set<Pane>{Pane::axial}));
    const std::shared_ptr<Workspace> obliqueCopy = oblique.exporting().frozenExportCopy();
    // The copy lists the three panes one by one, so each of them shows the anatomy alone there.
    EXPECT_EQ(obliqueCopy->clearedFusion(), (std::set<Pane>{Pane::sagittal, Pane::axial, Pane::coronal}));
    for (Pane pane : Workspace::obliquePanes) EXPECT_EQ(obliqueCopy->role(pane), Pane::anatomy);
    EXPECT_FALSE(obliqueCopy->isVRT());
    EXPECT_NE(obliqueCopy->marks().patientNotes, oblique.marks().patientNotes);
}

}  // namespace
}  // namespace cardenor
