/*
 * Drives the toolbar's state object without any widgets, checking which commands are enabled or
 * selected, what each one does to a workspace, and which popup or error it leaves behind. Two
 * states share one library workspace, one for the viewing sections and one for the study section,
 * so a posted shortcut can be shown to reach one and not the other. Tests set workspace
 * properties, perform commands or post notifications, then read the state back. Many results can
 * be read at once, while the refresh signal and a change of active slot need a turn of the event
 * loop first.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "commands/CommandToolbarState.h"
#include "commands/CommandsTesting.h"
#include "platform/NotificationCenter.h"
#include "preferences/SettingsTables.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using C = WorkCommand;

// Both states get the library as their first and second workspace, so what they read and change is
// the same object the tests set. The window is declared first because members are built in order
// and the others refer to it.
class CommandToolbarStateTest : public ::testing::Test {
protected:
    test::ToolbarWindow window;
    Workspace& library = *window.library;
    CommandToolbarState work{library, library, window.database,
                             {ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                              ToolSection::reconstruction}};
    CommandToolbarState study{library, library, window.database, {ToolSection::study}};

    void post(const QVariantMap& info, const QObject* object)
    {
        NotificationCenter::shared().post(workstationShortcutNotification, info, object);
    }
    // Names the library as sender, which is what gets the shortcut accepted; the two-argument form
    // lets a test choose another sender or a malformed payload.
    void post(const QString& name) { post({{QStringLiteral("command"), name}}, &library); }

    // The two hooks are global and tests fill them with lambdas that capture locals by reference,
    // so they must be emptied before a later test could call into a finished one.
    void TearDown() override
    {
        exportPlanarViewBody = nullptr;
        captureKeyImageBody = nullptr;
    }
};

TEST_F(CommandToolbarStateTest, ToolGroupsRememberTheirLastTool)
{
    // With the measure popup open a click on ROI changes nothing.
    work.openPopup(C::measure);
    // The command is swallowed rather than queued: the tool is still the cursor afterwards, and
    // ROI has to be performed again once the popup is dismissed.
    work.perform(C::roi);
    EXPECT_EQ(library.tools().tool(), DrawTool::cursor);
    work.dismissPopup(C::roi);  // another cell's dismissal keeps it
    EXPECT_EQ(work.popup(), C::measure);
    work.dismissPopup(C::measure);
    work.perform(C::roi);
    EXPECT_EQ(library.tools().tool(), DrawTool::roi);
    EXPECT_EQ(rawValue(library.tools().tool()), QStringLiteral("Circle"));

    // Closed polygon set any way: ROI shows selected and clicks pick it again.
    library.tools().tool.set(DrawTool::closedPolygon);
    // The tool was set on the workspace and not through the toolbar, so selection is judged by
    // which group the current tool belongs to.
    EXPECT_TRUE(work.isSelected(C::roi));
    EXPECT_FALSE(work.isSelected(C::measure));
    work.chooseTool(DrawTool::perpendicular);
    EXPECT_TRUE(work.isSelected(C::measure));
    // Zoom belongs to neither group, so both memories survive it: ROI then brings back
    // closedPolygon and Measure brings back perpendicular.
    work.perform(C::zoom);
    EXPECT_TRUE(work.isSelected(C::zoom));
    work.perform(C::roi);
    EXPECT_EQ(library.tools().tool(), DrawTool::closedPolygon);
    work.perform(C::measure);
    EXPECT_EQ(library.tools().tool(), DrawTool::perpendicular);

    // A new shown workspace whose tool differs counts as a change.
    Workspace tab;
    tab.tools().tool.set(DrawTool::square);
    // Square is a region tool, so adopting the tab replaces the remembered closedPolygon but
    // leaves the measure memory at perpendicular.
    work.setShown(tab);
    EXPECT_EQ(work.regionTool(), DrawTool::square);
    EXPECT_EQ(work.measureTool(), DrawTool::perpendicular);

    // A tool of a workspace the toolbar watches but no longer shows (the
    // library) is not remembered.
    library.tools().tool.set(DrawTool::freehand);
    // Lets queued work run first, so that the unchanged value below is not merely a change still
    // waiting to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(work.regionTool(), DrawTool::square);
    // The shown workspace is followed directly, with no event loop turn needed before the memory
    // changes.
    tab.tools().tool.set(DrawTool::openPolygon);
    EXPECT_EQ(work.regionTool(), DrawTool::openPolygon);

    // Segmentation closes the cell popup.
    work.openPopup(C::roi);
    work.perform(C::segmentation);
    EXPECT_FALSE(work.popup());
}

// The window makes its toolbars again when the shown or active workspace
// changes: a new one starts from the tool in use, so its cell shows selected.
TEST_F(CommandToolbarStateTest, ANewToolbarStartsFromTheToolInUse)
{
    library.tools().tool.set(DrawTool::closedPolygon);
    CommandToolbarState again{library, library, window.database, {ToolSection::analysis}};
    EXPECT_EQ(again.regionTool(), DrawTool::closedPolygon);
    EXPECT_TRUE(again.isSelected(C::roi));
    library.tools().tool.set(DrawTool::perpendicular);
    // Memory belongs to each state object. This one starts from perpendicular, so its region tool
    // is the default roi and not the closedPolygon that the previous one held.
    CommandToolbarState third{library, library, window.database, {ToolSection::analysis}};
    EXPECT_EQ(third.measureTool(), DrawTool::perpendicular);
    EXPECT_EQ(third.regionTool(), DrawTool::roi);
}

TEST_F(CommandToolbarStateTest, EnabledAndSelectedFollowTheWorkspaces)
{
    // Link shows selected for either of two reasons, a scan offset or a linked selection. The
    // offset is cleared in between so that each is tested alone.
    library.comparison().scanOffset.set(12.0f);
    EXPECT_TRUE(work.isSelected(C::link));
    library.comparison().scanOffset.set(std::nullopt);
    EXPECT_FALSE(work.isSelected(C::link));
    library.linking().linkedSelection.set({0, 1});
    EXPECT_TRUE(work.isSelected(C::link));

    // The oblique tab.
    Workspace tab;
    tab.tabs().isObliqueSession = true;
    tab.anatomy.set(library.anatomy());
    // In an oblique session the cell shows selected even though this flag is false. Performing the
    // command flips the flag on the tab itself and opens no oblique tab in the library.
    tab.oblique.set(false);
    CommandToolbarState obliqueBar(library, tab, window.database, {ToolSection::view, ToolSection::reconstruction});
    EXPECT_FALSE(obliqueBar.isEnabled(C::sync));
    EXPECT_TRUE(obliqueBar.isSelected(C::oblique));
    obliqueBar.perform(C::oblique);
    EXPECT_TRUE(tab.oblique());
    EXPECT_FALSE(library.tabs().obliqueTab());

    // Study commands while loading and without a browser study.
    EXPECT_TRUE(study.isEnabled(C::saveWorkspace));
    // Loading blocks all four commands, while an empty list of browser studies blocks saving and
    // restoring but leaves import available.
    library.study().loading.set(true);
    for (C c : {C::saveWorkspace, C::restoreWorkspace, C::importStudy, C::prior})
        EXPECT_FALSE(study.isEnabled(c)) << rawValue(c).toStdString();
    library.study().loading.set(false);
    library.study().browserStudies.set({});
    EXPECT_FALSE(study.isEnabled(C::saveWorkspace));
    EXPECT_FALSE(study.isEnabled(C::restoreWorkspace));
    EXPECT_TRUE(study.isEnabled(C::importStudy));

    // Slab summaries of the focused pane.
    library.focusedPane.set(Pane::axial);
    EXPECT_TRUE(work.slabAvailable());
    struct Case {
        SlabSettings slab;
        const char* value;
    };
    // Thickness decides before mode: 0 gives "Single plane" and an unselected cell even with
    // maximum set. Above 0 the text has one decimal, so 12 with minimum reads "12.0 mm · MinIP".
    for (const Case& c : {Case{{0, SlabMode::maximum}, "Single plane"}, Case{{2.5f, SlabMode::maximum}, "2.5 mm · MIP"},
                          Case{{12, SlabMode::minimum}, "12.0 mm · MinIP"},
                          Case{{10, SlabMode::average}, "10.0 mm · Average"}}) {
        library.slabs.set({{Pane::axial, c.slab}});
        EXPECT_EQ(work.slabValue(), QString::fromUtf8(c.value));
        EXPECT_EQ(work.isSelected(C::slab), c.slab.thickness > 0);
    }
    // The 10 mm average slab from the last case is still set, yet the override for the focused
    // pane makes the slab unavailable and its summary empty.
    library.projectionOverrides.set({{Pane::axial, true}});
    EXPECT_FALSE(work.slabAvailable());
    EXPECT_EQ(work.slabValue(), QString());
}

TEST_F(CommandToolbarStateTest, PlanarImagesAndReferenceSeries)
{
    // A nuclear volume with a detector view and no anatomy makes the workspace planar, which
    // disables the commands listed below.
    auto planar = test::makeVolume();
    planar->setDetectorView(Volume::DetectorView{QStringLiteral("1"), QStringLiteral("ANT"), false, false});
    library.nuclear.set(planar);
    library.anatomy.set(nullptr);
    ASSERT_TRUE(library.isPlanar());
    for (C c : {C::orthogonal, C::oblique, C::mip, C::slab, C::vrt})
        EXPECT_FALSE(work.isEnabled(c)) << rawValue(c).toStdString();

    std::vector<bool> frameOnly;
    // Stands in for the exporter and answers at once. The flag is true for Save and false for
    // Batch Export; an empty answer means success and a text is the error to show.
    exportPlanarViewBody = [&](Workspace&, Workspace& of, bool only, CaptureDone done) {
        EXPECT_EQ(&of, &library);
        frameOnly.push_back(only);
        done(only ? std::nullopt : std::optional<QString>(QStringLiteral("The cine could not be written.")));
    };
    // Would turn true if Save took the ordinary PNG route, which a planar workspace must bypass.
    bool pngSaved = false;
    study.savePNG = [&](Workspace&, CaptureDone) { pngSaved = true; };
    study.perform(C::save);
    study.perform(C::batchExport);
    EXPECT_EQ(frameOnly, (std::vector{true, false}));
    EXPECT_FALSE(pngSaved);
    EXPECT_FALSE(library.tabs().showingExport());
    // The first call succeeded, so both message and title come from the second one, the batch
    // export.
    EXPECT_EQ(study.saveError(), QStringLiteral("The cine could not be written."));
    EXPECT_EQ(study.saveErrorTitle(), QStringLiteral("Export"));

    // A reference series: cine needs two frames.
    ReferenceSeries reference;
    reference.frames.resize(1);
    library.referenceSeries.set(reference);
    EXPECT_FALSE(work.isEnabled(C::cine));
    reference.frames.resize(2);
    library.referenceSeries.set(reference);
    EXPECT_TRUE(work.isEnabled(C::cine));
    // A reference series hides the Deauville control, and clearing the series brings it back.
    EXPECT_FALSE(work.showsDeauville());
    library.referenceSeries.set(std::nullopt);
    EXPECT_TRUE(work.showsDeauville());
}

TEST_F(CommandToolbarStateTest, WorkspaceSaveAndRestoreReport)
{
    // Set beforehand to prove that a failed restore leaves the earlier message alone and reports
    // through saveError instead.
    library.study().snapshotMessage.set(QStringLiteral("Snapshot saved"));
    study.perform(C::restoreWorkspace);
    test::turnEventLoop();
    EXPECT_EQ(study.saveError(), QStringLiteral("This study has no saved workspace yet."));
    EXPECT_EQ(study.saveErrorTitle(), QStringLiteral("Restore Workspace"));
    EXPECT_EQ(library.study().snapshotMessage(), QStringLiteral("Snapshot saved"));
    // Empties the error, so that the check after the save below cannot pick up the one left by the
    // restore.
    study.dismissAlert();
    EXPECT_FALSE(study.saveError());

    // A successful save replaces the snapshot message and clears this path, so the old snapshot is
    // no longer presented beside the new message.
    library.study().lastSnapshot.set(QStringLiteral("/tmp/shot.dcm"));
    study.perform(C::saveWorkspace);
    EXPECT_FALSE(study.saveError());
    EXPECT_EQ(library.study().snapshotMessage(), QStringLiteral("Workspace saved"));
    EXPECT_FALSE(library.study().lastSnapshot());

    // The snapshot captures the active slot of `m`, and reports nothing itself.
    Workspace* captured = nullptr;
    captureKeyImageBody = [&](WorkspaceStudy&, Workspace& of, StudyDatabase&) { captured = &of; };
    study.perform(C::snapshot);
    EXPECT_EQ(captured, &library);
}

TEST_F(CommandToolbarStateTest, ShortcutsReachTheToolbarOfTheirSection)
{
    int chooser = 0;
    // Returning nothing acts as a cancelled folder choice, so no import follows. The count of 1
    // also shows that just one of the two states handled the shortcut.
    library.study().chooseFolder = [&](const WorkspaceStudy::FolderRequest&) -> std::optional<QString> {
        ++chooser;
        return std::nullopt;
    };
    post(QStringLiteral("Import DICOM"));
    EXPECT_EQ(chooser, 1);

    post(QStringLiteral("Custom Grid"));
    EXPECT_EQ(work.shortcutPopup(), C::layout);
    EXPECT_TRUE(work.customGridOptions());
    EXPECT_FALSE(work.comparativeOptions());
    EXPECT_FALSE(study.shortcutPopup());
    // The two layout flags exclude each other: this shortcut sets one and clears the other, and
    // Fit clears both.
    post(QStringLiteral("Comparative Options"));
    EXPECT_FALSE(work.customGridOptions());
    EXPECT_TRUE(work.comparativeOptions());
    post(QStringLiteral("Fit"));
    EXPECT_FALSE(work.customGridOptions());
    EXPECT_FALSE(work.comparativeOptions());
    work.dismissShortcutPopup();

    // Disabled: nothing opens.
    library.projectionOverrides.set({{library.focusedPane(), true}});
    post(QStringLiteral("Slab Thickness"));
    EXPECT_FALSE(work.shortcutPopup());

    // ROI selects the remembered region tool without a popup.
    library.tools().tool.set(DrawTool::freehand);
    library.tools().tool.set(DrawTool::zoom);
    post(QStringLiteral("ROI"));
    EXPECT_EQ(library.tools().tool(), DrawTool::freehand);
    EXPECT_FALSE(work.shortcutPopup());
    EXPECT_FALSE(work.popup());

    // Ignored: another window, a slot of this window, no or no text command.
    library.tools().tool.set(DrawTool::zoom);
    Workspace otherWindow;
    auto slot = std::make_shared<Workspace>();
    library.assignedPanes.set({{0, slot}});
    post({{QStringLiteral("command"), QStringLiteral("ROI")}}, &otherWindow);
    post({{QStringLiteral("command"), QStringLiteral("ROI")}}, slot.get());
    post({{QStringLiteral("command"), QStringLiteral("ROI")}}, nullptr);
    post({}, &library);
    post({{QStringLiteral("command"), 7}}, &library);
    // Qt can convert a one-item string list to its text, so the command must be checked for being
    // a string and not simply converted.
    post({{QStringLiteral("command"), QStringList{QStringLiteral("ROI")}}}, &library);
    // Command names are matched with their case, so the lower-case spelling selects nothing.
    post(QStringLiteral("roi"));
    EXPECT_EQ(library.tools().tool(), DrawTool::zoom);
}

TEST_F(CommandToolbarStateTest, WorkspaceChangesRefreshOncePerTurn)
{
    // Delivers refreshes left over from setup before the spy starts counting.
    test::turnEventLoop();
    QSignalSpy refreshes(&work, &CommandToolbarState::workspacesChanged);
    // Twelve zoom changes and one tool change make thirteen, yet they yield no signal until the
    // loop turns and then a single one.
    for (int i = 0; i < 12; ++i) library.zoom.set({{Pane::axial, 1.0f + float(i)}});
    library.tools().tool.set(DrawTool::pan);
    EXPECT_EQ(refreshes.count(), 0);
    test::turnEventLoop();
    EXPECT_EQ(refreshes.count(), 1);

    // A new active slot is watched from the next turn on.
    auto slot = std::make_shared<Workspace>();
    library.assignedPanes.set({{0, slot}});
    library.activeAssignment.set(0);
    test::turnEventLoop();
    ASSERT_EQ(work.active(), slot.get());
    // Drops the refresh caused by switching slots, so the count below belongs to the slot's own
    // zoom change.
    refreshes.clear();
    slot->zoom.set({{Pane::axial, 2.0f}});
    test::turnEventLoop();
    EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(CommandToolbarStateTest, LinkPopupActionsCloseBothPopups)
{
    // The cell popup and the shortcut popup are held separately, so Link can be open in both at
    // once and an action has to close both.
    work.perform(C::link);
    post(QStringLiteral("Sync"));
    EXPECT_EQ(work.popup(), C::link);
    EXPECT_EQ(work.shortcutPopup(), C::link);
    work.unlinkWindows();
    EXPECT_FALSE(work.popup());
    EXPECT_FALSE(work.shortcutPopup());
    work.perform(C::layout);
    work.layoutDone();
    EXPECT_FALSE(work.popup());
}

}  // namespace
}  // namespace cardenor
