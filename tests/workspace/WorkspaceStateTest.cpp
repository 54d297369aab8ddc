/*
 * Pins down the state a workspace holds: its starting values, which writes announce a change, and
 * what a write to one field does to other fields or other workspaces. Observable fields are
 * written with `set` or `modify` and read by calling them, while plain members such as `scanScale`
 * are assigned directly and notify nobody. A ChangeCounter counts from where it is attached, so
 * the tests finish their setup before making one. Workspaces form a tree through slots and export
 * tabs, and the later tests follow values, ownership and shared notes along it.
 */
#include <gtest/gtest.h>

#include "ProbeVRT.h"
#include "ToolsTesting.h"
#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::ChangeCounter;

// Checks the fixed defaults literally, and the defaults that depend on the station against a
// snapshot of the preferences, so the second group holds whatever the settings happen to be.
TEST(WorkspaceState, InitialValues)
{
    Workspace w;
    EXPECT_EQ(w.layout().paneOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QString(), QString()}));
    EXPECT_EQ(w.focusedPane(), Pane::fused);
    EXPECT_EQ(w.layout().gridLayout(), GridLayout::clinical);
    EXPECT_EQ(w.clinicalPlane(), Pane::axial);
    EXPECT_EQ(w.layout().preset(), PaneGridPreset::quad());
    EXPECT_EQ(w.tools().tool(), DrawTool::cursor);
    EXPECT_EQ(w.windowing().threshold(), 2.5f);
    EXPECT_EQ(w.vrt().hotspotRadiusMM(), 18);
    EXPECT_EQ(w.vrt().boneOpacity(), 0.52f);
    EXPECT_EQ(w.vrt().vrtActivityLimit, 30);
    EXPECT_EQ(w.windowing().nativeWindowLimit, 30);
    EXPECT_EQ(w.comparison().scanScale, 1);
    EXPECT_EQ(w.marks().nextMeasurementNumber, 1);
    EXPECT_EQ(w.study().folderName(), QStringLiteral("No folder loaded"));
    EXPECT_EQ(w.vrt().hardwareColor(), (Float4{0.74f, 0.85f, 0.98f, 1.0f}));
    EXPECT_EQ(w.dragRotation(), Quaternion::identity());
    EXPECT_EQ(w.windowing().lastAnatomyPane, Pane::anatomy);
    EXPECT_EQ(w.windowing().lastEmissionPane, Pane::emission);
    EXPECT_EQ(w.windowing().fusedWindowTarget(), WindowTarget::anatomy);
    EXPECT_EQ(w.vrt().sculpt().cutPreview(), VRTCutPreview::highlight);
    EXPECT_EQ(w.marks().segmentationSettings(), SegmentationSettings{});
    for (bool on : {w.cine().rotating(), w.oblique(), w.referenceLines(), w.linking().synchronized(),
                    w.viewportTextVisible(), w.study().browserVisible(), w.study().databaseVisible()})
        EXPECT_TRUE(on);
    for (bool off : {w.comparison().comparing(), w.isVRT(), w.study().loading(), w.study().details(), w.layout().orthogonalRows(),
                     w.vrt().sculpt().sculpting(), w.exporting().isBatchPreview, w.exporting().isFrozenExport, w.tabs().isObliqueSession})
        EXPECT_FALSE(off);
    EXPECT_TRUE(w.windowing().windows().empty());
    EXPECT_FALSE(w.sharedCursor());
    EXPECT_EQ(w.changeCount(), 0u);  // construction announces nothing

    // The defaults read from the settings.
    const StationConfiguration settings = StationPreferences::snapshot();
    // The setting is cast to float before comparing so that both sides carry the same rounding; an
    // exact comparison with the unrounded value could fail.
    EXPECT_EQ(w.windowing().alpha(), float(settings.balance));
    EXPECT_EQ(w.vrt().sculpt().suppressTable(), settings.tableSuppression);
    EXPECT_EQ(rawValue(w.palettes().standard), settings.lut);
    EXPECT_EQ(rawValue(w.vrt().tissue()), settings.tissuePreset);
    EXPECT_TRUE(w.palettes().overrides.empty());
}

// An unknown palette name gives metal and an unknown tissue name gives bone. The balance set
// beside them still applies, so one unusable name does not discard the other settings. 0.25 is
// exact in binary, which allows the exact comparison.
TEST(WorkspaceState, SettingsNamingNothingFallBack)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& c) {
        c.lut = QStringLiteral("No Such Table");
        c.tissuePreset = QStringLiteral("No Such Tissue");
        c.balance = 0.25;
    });
    Workspace w(store.source());
    EXPECT_EQ(w.palettes().standard, Palette::metal);
    EXPECT_EQ(w.vrt().tissue(), Tissue::bone);
    EXPECT_EQ(w.windowing().alpha(), 0.25f);
}

// Writes are counted, not differences: two `set` calls with equal maps and one `modify` make 3 for
// `zoom`, and writing false over the initial false makes 1 for `comparing`. The total of 4 must
// match the workspace's own count, which starts at 0.
TEST(WorkspaceState, EveryWriteAnnouncesOnce)
{
    Workspace w;
    ChangeCounter changes(w);
    w.zoom.set({{Pane::axial, 2}});
    w.zoom.set({{Pane::axial, 2}});  // equal: announced all the same
    // Edits the stored map in place and still counts as a single announcement.
    w.zoom.modify([](PaneMap<float>& zoom) { zoom[Pane::fused] = 3; });
    w.comparison().comparing.set(false);
    EXPECT_EQ(changes.of(&w.zoom), 3);
    EXPECT_EQ(changes.of(&w.comparison().comparing), 1);
    EXPECT_EQ(changes.total(), 4);
    EXPECT_EQ(w.changeCount(), 4u);
    // Plain stored state notifies nobody.
    w.comparison().scanScale = 2;
    w.windowing().nativeWindowLimit = 40;
    EXPECT_EQ(changes.total(), 4);
}

// Both slots exist before the write, so the value has to travel down two levels, from the window
// to its slot and from there to the inner slot.
TEST(WorkspaceState, ReferenceLinesReachSlotsOfSlots)
{
    Workspace window;
    const auto slot = window.makeSlot(0);
    const auto inner = slot->makeSlot(1);
    window.setReferenceLines(false);
    EXPECT_FALSE(slot->referenceLines());
    EXPECT_FALSE(inner->referenceLines());
    // A slot made later takes the owner's value.
    EXPECT_FALSE(window.makeSlot(2)->referenceLines());
}

// The frame index belongs to a series identified by its `id`, not by its whole content. Renaming
// series 1.1 keeps frame 3, while going to 2.2 or to no series returns to frame 0, so an index
// never carries over to another series.
TEST(WorkspaceState, ReferenceSeriesResetsItsFrame)
{
    Workspace w;
    ReferenceSeries first;
    first.id = QStringLiteral("1.1");
    ReferenceSeries second;
    second.id = QStringLiteral("2.2");

    w.referenceFrame.set(3);
    w.referenceSeries.set(first);
    EXPECT_EQ(w.referenceFrame(), 0);
    // Moves the frame off 0 again; otherwise the next check could not tell a kept frame from a
    // reset one.
    w.referenceFrame.set(3);
    first.name = QStringLiteral("renamed");
    w.referenceSeries.set(first);  // the same series
    EXPECT_EQ(w.referenceFrame(), 3);
    w.referenceSeries.set(second);
    EXPECT_EQ(w.referenceFrame(), 0);
    w.referenceFrame.set(2);
    w.referenceSeries.set(std::nullopt);
    EXPECT_EQ(w.referenceFrame(), 0);
}

TEST(WorkspaceState, TissueHookRunsOnEveryWrite)
{
    test::ProbeVRTWorkspace w;
    const Tissue current = w.vrt().tissue();
    ChangeCounter changes(w);
    // Writes the value already held: the hook must still run and the change must still be
    // announced.
    w.vrt().tissue.set(current);
    EXPECT_EQ(w.tissueHooks, (std::vector<Tissue>{current}));
    EXPECT_EQ(changes.of(&w.vrt().tissue), 1);

    // In VRT a different tissue drops the look's own curves.
    w.isVRT.set(true);
    VRTLook look;
    look.curve = std::vector<float>(8, 0.5f);
    w.vrt().vrtLook.set(look);
    // The same tissue again, now in VRT, keeps the curve. The hook runs here too, so it has to
    // compare the tissues before dropping anything.
    w.vrt().tissue.set(current);
    EXPECT_TRUE(w.vrt().vrtLook().curve);
    // The starting tissue comes from the settings, so the other one is picked relative to it to
    // guarantee a real change.
    const Tissue other = current == Tissue::bone ? Tissue::lungs : Tissue::bone;
    w.vrt().tissue.set(other);
    // The hook receives the tissue being replaced, which is how it can compare old and new. The
    // earlier check could not show this because both were equal there.
    EXPECT_EQ(w.tissueHooks.back(), current);
    EXPECT_FALSE(w.vrt().vrtLook().curve);
}

// Two separate workspaces share no browser session, notes, batch plan or batch preferences,
// whereas a slot uses its owner's patient notes. `allWorkspaces` starts with the workspace itself,
// goes through a slot and that slot's own slot, and ends with the export tab.
TEST(WorkspaceState, TreeOfWorkspaces)
{
    Workspace a;
    Workspace b;
    EXPECT_NE(a.study().browserSession, b.study().browserSession);
    EXPECT_NE(a.marks().patientNotes, b.marks().patientNotes);
    EXPECT_NE(a.exporting().batchPlan, b.exporting().batchPlan);
    EXPECT_NE(a.exporting().batchPreferences, b.exporting().batchPreferences);
    EXPECT_EQ(a.allWorkspaces(), (std::vector<Workspace*>{&a}));

    const auto slot = a.makeSlot(0);
    EXPECT_EQ(slot->marks().patientNotes, a.marks().patientNotes);
    const auto inner = slot->makeSlot(0);
    a.tabs().exportTab.set(std::make_shared<Workspace>());
    EXPECT_EQ(a.allWorkspaces(), (std::vector<Workspace*>{&a, slot.get(), inner.get(), a.tabs().exportTab().get()}));

    // Released with the owner when held nowhere else; a running task is
    // dropped, not cancelled.
    QPointer<Workspace> tab = a.tabs().exportTab().get();
    // Kept outside the tab so that its state can still be asked after the tab and its task table
    // are gone.
    const CancellationToken task;
    a.tabs().exportTab()->marks().statisticsTasks.emplace(QStringLiteral("X"), task);
    a.tabs().exportTab.set(nullptr);
    EXPECT_TRUE(tab.isNull());
    EXPECT_FALSE(task.isCancelled());
}

TEST(WorkspaceState, ThresholdRestartsTheStatisticsOfEmissionMarks)
{
    test::ReadingStudy s;
    Workspace& w = s.w;
    ImageMeasurement pet;
    pet.tool = DrawTool::roi;
    pet.normal = {0, 0, 1};
    pet.a = {0, 0, 1};
    pet.b = {4, 0, 1};
    pet.emissionSourceID = s.pet->id();
    ImageMeasurement ct = pet;
    // The copy carries the PET mark's id, and tasks are keyed by id, so without a new one the two
    // marks could not be told apart in the checks below.
    ct.id = newMeasurementID();
    ct.emissionSourceID.reset();
    ct.ctSourceID = s.ct->id();
    w.marks().measurements.set({pet, ct});
    // Writes the threshold already in force: no statistics task may start. Only the move to 3.0
    // starts one, and only for the mark measured on the PET.
    w.windowing().threshold.set(2.5f);
    EXPECT_TRUE(w.marks().statisticsTasks.empty());
    w.windowing().threshold.set(3.0f);
    EXPECT_TRUE(w.marks().statisticsTasks.contains(pet.id));
    EXPECT_FALSE(w.marks().statisticsTasks.contains(ct.id));
}

// Ids that match nothing change nothing and announce nothing, even when the study exists and just
// the acquisition is unknown. A study starts expanded and an acquisition collapsed, so their first
// toggles go opposite ways. The three toggles that find their target give the count of 3.
TEST(WorkspaceState, BrowserToggles)
{
    Workspace w;
    BrowserStudy study;
    study.id = QStringLiteral("S");
    BrowserAcquisition acquisition;
    acquisition.id = QStringLiteral("A");
    study.acquisitions.push_back(acquisition);
    w.study().browserStudies.set({study});

    ChangeCounter changes(w);
    w.study().toggleStudyExpanded(QStringLiteral("nothing"));
    w.study().toggleAcquisitionExpanded(QStringLiteral("nothing"), QStringLiteral("S"));
    EXPECT_EQ(changes.total(), 0);
    w.study().toggleStudyExpanded(QStringLiteral("S"));
    EXPECT_FALSE(w.study().browserStudies()[0].expanded);
    w.study().toggleStudyExpanded(QStringLiteral("S"));
    EXPECT_TRUE(w.study().browserStudies()[0].expanded);
    w.study().toggleAcquisitionExpanded(QStringLiteral("A"), QStringLiteral("S"));
    EXPECT_TRUE(w.study().browserStudies()[0].acquisitions[0].expanded);
    EXPECT_EQ(changes.total(), 3);
}

// A lesion is listed when its mask was made on the very volume now shown as anatomy and has cells,
// sorted by `order`. Here B (1) comes before A (2); C falls out because its source is a second CT,
// and D because its mask is empty.
TEST(WorkspaceState, VRTLesionsOfTheAnatomy)
{
    Workspace w;
    const auto volume = test::ct();
    const auto lesion = [&](const char* id, std::int64_t order, std::shared_ptr<Volume> source, bool empty) {
        PatientNotes::Entry entry;
        entry.mark.id = QString::fromLatin1(id);
        entry.mark.segmentation = std::make_shared<LesionMask>();
        entry.mark.segmentation->source = std::move(source);
        if (!empty) entry.mark.segmentation->cells = {1, 2};
        entry.order = order;
        return std::pair(entry.mark.id, entry);
    };
    EXPECT_TRUE(w.vrt().vrtLesions().empty());
    w.marks().patientNotes->setEntries({lesion("A", 2, volume, false), lesion("B", 1, volume, false),
                                lesion("C", 0, test::ct(), false), lesion("D", 3, volume, true)});
    EXPECT_TRUE(w.vrt().vrtLesions().empty());  // no anatomy
    EXPECT_EQ(w.vrt().vrtLesion(), nullptr);

    w.anatomy.set(volume);
    const auto lesions = w.vrt().vrtLesions();
    ASSERT_EQ(lesions.size(), 2u);
    EXPECT_EQ(lesions[0].id, QStringLiteral("B"));
    EXPECT_EQ(lesions[1].id, QStringLiteral("A"));
    // With no lesion chosen, the first of the list is used.
    EXPECT_EQ(w.vrt().vrtLesion(), lesions[0].segmentation);
    w.vrt().vrtLesionID.set(QStringLiteral("A"));
    EXPECT_EQ(w.vrt().vrtLesion(), lesions[1].segmentation);
    // C exists in the notes but not in the list for this anatomy, so the choice falls back to B,
    // the first one.
    w.vrt().vrtLesionID.set(QStringLiteral("C"));
    EXPECT_EQ(w.vrt().vrtLesion(), lesions[0].segmentation);
}

// The partners are wired by hand in both directions: the oblique session owns the preview through
// `exportOverOblique`, and the preview points back through `obliqueExportHost`. The blend must
// then travel either way.
TEST(WorkspaceState, FusionBlendMirrorsIntoItsPartner)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    oblique.tabs().exportOverOblique.set(std::make_shared<Workspace>());
    Workspace& preview = *oblique.tabs().exportOverOblique();
    preview.exporting().isBatchPreview = true;
    preview.tabs().obliqueExportHost = &oblique;

    preview.windowing().alpha.set(0.3f);
    EXPECT_EQ(oblique.windowing().alpha(), 0.3f);
    ChangeCounter changes(oblique);
    // Because equal writes announce too, the mirror has to compare before writing to its partner.
    // Mirroring unconditionally in both directions would never come to an end.
    preview.windowing().alpha.set(0.3f);  // equal in the partner: left alone
    EXPECT_EQ(changes.total(), 0);
    oblique.windowing().alpha.set(0.7f);
    EXPECT_EQ(preview.windowing().alpha(), 0.7f);
}

}  // namespace
}  // namespace cardenor
