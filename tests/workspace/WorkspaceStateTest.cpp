#include <gtest/gtest.h>

#include "ToolsTesting.h"
#include "WorkspaceTesting.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

using test::ChangeCounter;

TEST(WorkspaceState, InitialValues)
{
    Workspace w;
    EXPECT_EQ(w.paneOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(w.rowSources(), (std::vector<QString>{QString(), QString()}));
    EXPECT_EQ(w.focusedPane(), Pane::fused);
    EXPECT_EQ(w.gridLayout(), GridLayout::clinical);
    EXPECT_EQ(w.clinicalPlane(), Pane::axial);
    EXPECT_EQ(w.preset(), PaneGridPreset::quad());
    EXPECT_EQ(w.tool(), DrawTool::cursor);
    EXPECT_EQ(w.windowing().threshold(), 2.5f);
    EXPECT_EQ(w.hotspotRadiusMM(), 18);
    EXPECT_EQ(w.boneOpacity(), 0.52f);
    EXPECT_EQ(w.vrtActivityLimit, 30);
    EXPECT_EQ(w.windowing().nativeWindowLimit, 30);
    EXPECT_EQ(w.scanScale, 1);
    EXPECT_EQ(w.nextMeasurementNumber, 1);
    EXPECT_EQ(w.folderName(), QStringLiteral("No folder loaded"));
    EXPECT_EQ(w.hardwareColor(), (Float4{0.74f, 0.85f, 0.98f, 1.0f}));
    EXPECT_EQ(w.dragRotation(), Quaternion::identity());
    EXPECT_EQ(w.windowing().lastAnatomyPane, Pane::anatomy);
    EXPECT_EQ(w.windowing().lastEmissionPane, Pane::emission);
    EXPECT_EQ(w.windowing().fusedWindowTarget(), WindowTarget::anatomy);
    EXPECT_EQ(w.cutPreview(), VRTCutPreview::highlight);
    EXPECT_EQ(w.segmentationSettings(), SegmentationSettings{});
    for (bool on : {w.rotating(), w.oblique(), w.referenceLines(), w.synchronized(), w.viewportTextVisible(),
                    w.browserVisible(), w.databaseVisible()})
        EXPECT_TRUE(on);
    for (bool off : {w.comparing(), w.isVRT(), w.loading(), w.details(), w.orthogonalRows(), w.sculpting(),
                     w.isBatchPreview, w.isFrozenExport, w.isObliqueSession})
        EXPECT_FALSE(off);
    EXPECT_TRUE(w.windowing().windows().empty());
    EXPECT_FALSE(w.sharedCursor());
    EXPECT_EQ(w.changeCount(), 0u);  // construction announces nothing

    // The defaults read from the settings.
    const StationConfiguration settings = StationPreferences::snapshot();
    EXPECT_EQ(w.windowing().alpha(), float(settings.balance));
    EXPECT_EQ(w.suppressTable(), settings.tableSuppression);
    EXPECT_EQ(rawValue(w.palettes().standard), settings.lut);
    EXPECT_EQ(rawValue(w.tissue()), settings.tissuePreset);
    EXPECT_TRUE(w.palettes().overrides.empty());
}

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
    EXPECT_EQ(w.tissue(), Tissue::bone);
    EXPECT_EQ(w.windowing().alpha(), 0.25f);
}

TEST(WorkspaceState, EveryWriteAnnouncesOnce)
{
    Workspace w;
    ChangeCounter changes(w);
    w.zoom.set({{Pane::axial, 2}});
    w.zoom.set({{Pane::axial, 2}});  // equal: announced all the same
    w.zoom.modify([](PaneMap<float>& zoom) { zoom[Pane::fused] = 3; });
    w.comparing.set(false);
    EXPECT_EQ(changes.of(&w.zoom), 3);
    EXPECT_EQ(changes.of(&w.comparing), 1);
    EXPECT_EQ(changes.total(), 4);
    EXPECT_EQ(w.changeCount(), 4u);
    // Plain stored state notifies nobody.
    w.scanScale = 2;
    w.windowing().nativeWindowLimit = 40;
    EXPECT_EQ(changes.total(), 4);
}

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
    test::ProbeWorkspace w;
    const Tissue current = w.tissue();
    ChangeCounter changes(w);
    w.tissue.set(current);
    EXPECT_EQ(w.tissueHooks, (std::vector<Tissue>{current}));
    EXPECT_EQ(changes.of(&w.tissue), 1);

    // In VRT a different tissue drops the look's own curves.
    w.isVRT.set(true);
    VRTLook look;
    look.curve = std::vector<float>(8, 0.5f);
    w.vrtLook.set(look);
    w.tissue.set(current);
    EXPECT_TRUE(w.vrtLook().curve);
    const Tissue other = current == Tissue::bone ? Tissue::lungs : Tissue::bone;
    w.tissue.set(other);
    EXPECT_EQ(w.tissueHooks.back(), current);
    EXPECT_FALSE(w.vrtLook().curve);
}

TEST(WorkspaceState, TreeOfWorkspaces)
{
    Workspace a;
    Workspace b;
    EXPECT_NE(a.browserSession, b.browserSession);
    EXPECT_NE(a.patientNotes, b.patientNotes);
    EXPECT_NE(a.batchPlan, b.batchPlan);
    EXPECT_NE(a.batchPreferences, b.batchPreferences);
    EXPECT_EQ(a.allWorkspaces(), (std::vector<Workspace*>{&a}));

    const auto slot = a.makeSlot(0);
    EXPECT_EQ(slot->patientNotes, a.patientNotes);
    const auto inner = slot->makeSlot(0);
    a.exportTab.set(std::make_shared<Workspace>());
    EXPECT_EQ(a.allWorkspaces(), (std::vector<Workspace*>{&a, slot.get(), inner.get(), a.exportTab().get()}));

    // Released with the owner when held nowhere else; a running task is
    // dropped, not cancelled.
    QPointer<Workspace> tab = a.exportTab().get();
    const CancellationToken task;
    a.exportTab()->statisticsTasks.emplace(QStringLiteral("X"), task);
    a.exportTab.set(nullptr);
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
    ct.id = newMeasurementID();
    ct.emissionSourceID.reset();
    ct.ctSourceID = s.ct->id();
    w.measurements.set({pet, ct});
    w.windowing().threshold.set(2.5f);
    EXPECT_TRUE(w.statisticsTasks.empty());
    w.windowing().threshold.set(3.0f);
    EXPECT_TRUE(w.statisticsTasks.contains(pet.id));
    EXPECT_FALSE(w.statisticsTasks.contains(ct.id));
}

TEST(WorkspaceState, BrowserToggles)
{
    Workspace w;
    BrowserStudy study;
    study.id = QStringLiteral("S");
    BrowserAcquisition acquisition;
    acquisition.id = QStringLiteral("A");
    study.acquisitions.push_back(acquisition);
    w.browserStudies.set({study});

    ChangeCounter changes(w);
    w.toggleStudyExpanded(QStringLiteral("nothing"));
    w.toggleAcquisitionExpanded(QStringLiteral("nothing"), QStringLiteral("S"));
    EXPECT_EQ(changes.total(), 0);
    w.toggleStudyExpanded(QStringLiteral("S"));
    EXPECT_FALSE(w.browserStudies()[0].expanded);
    w.toggleStudyExpanded(QStringLiteral("S"));
    EXPECT_TRUE(w.browserStudies()[0].expanded);
    w.toggleAcquisitionExpanded(QStringLiteral("A"), QStringLiteral("S"));
    EXPECT_TRUE(w.browserStudies()[0].acquisitions[0].expanded);
    EXPECT_EQ(changes.total(), 3);
}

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
    EXPECT_TRUE(w.vrtLesions().empty());
    w.patientNotes->setEntries({lesion("A", 2, volume, false), lesion("B", 1, volume, false),
                                lesion("C", 0, test::ct(), false), lesion("D", 3, volume, true)});
    EXPECT_TRUE(w.vrtLesions().empty());  // no anatomy
    EXPECT_EQ(w.vrtLesion(), nullptr);

    w.anatomy.set(volume);
    const auto lesions = w.vrtLesions();
    ASSERT_EQ(lesions.size(), 2u);
    EXPECT_EQ(lesions[0].id, QStringLiteral("B"));
    EXPECT_EQ(lesions[1].id, QStringLiteral("A"));
    EXPECT_EQ(w.vrtLesion(), lesions[0].segmentation);
    w.vrtLesionID.set(QStringLiteral("A"));
    EXPECT_EQ(w.vrtLesion(), lesions[1].segmentation);
    w.vrtLesionID.set(QStringLiteral("C"));
    EXPECT_EQ(w.vrtLesion(), lesions[0].segmentation);
}

TEST(WorkspaceState, FusionBlendMirrorsIntoItsPartner)
{
    Workspace oblique;
    oblique.isObliqueSession = true;
    oblique.exportOverOblique.set(std::make_shared<Workspace>());
    Workspace& preview = *oblique.exportOverOblique();
    preview.isBatchPreview = true;
    preview.obliqueExportHost = &oblique;

    preview.windowing().alpha.set(0.3f);
    EXPECT_EQ(oblique.windowing().alpha(), 0.3f);
    ChangeCounter changes(oblique);
    preview.windowing().alpha.set(0.3f);  // equal in the partner: left alone
    EXPECT_EQ(changes.total(), 0);
    oblique.windowing().alpha.set(0.7f);
    EXPECT_EQ(preview.windowing().alpha(), 0.7f);
}

}  // namespace
}  // namespace cardenor
