// The workstation's actions by name: which workspace each row acts on, and
// what is posted for the command toolbars.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "app/WorkstationKeys.h"
#include "commands/WorkstationActions.h"
#include "measure/ImageMeasurement.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preferences/SettingsTables.h"
#include "volume/DICOMCornerText.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

// The notifications of one test.
struct Posted {
    // A QObject cannot be copied, so neither can this struct. That matters because both callbacks
    // capture its address.
    QObject context;
    std::vector<QString> commands;
    std::vector<QString> forOther;
    Posted(const Workspace& mine, const Workspace& other)
    {
        // The last argument names the sender. The same notification is observed twice, once per
        // workspace, so a post that reaches the wrong window ends up in the second list instead of
        // going unnoticed.
        NotificationCenter::shared().observe(
            workstationShortcutNotification, &context,
            [this](const QVariantMap& info) { commands.push_back(info.value(QStringLiteral("command")).toString()); },
            &mine);
        NotificationCenter::shared().observe(
            workstationShortcutNotification, &context,
            [this](const QVariantMap& info) { forOther.push_back(info.value(QStringLiteral("command")).toString()); },
            &other);
    }
};

ImageMeasurement mark(const char* id)
{
    ImageMeasurement m;
    m.id = QString::fromLatin1(id);
    m.tool = DrawTool::measure;
    return m;
}

TEST(WorkstationActions, ToolsGoToTheShownWorkspaceAndTablesToTheActiveSlot)
{
    Workspace root;
    root.anatomy.set(test::ct());
    root.nuclear.set(test::pet());
    const auto slot = root.makeSlot(2);
    slot->anatomy.set(test::ct());
    root.activeAssignment.set(2);
    // The rest depends on this routing: if slot 2 were not the active one, the palette and window
    // rows would act on another workspace.
    ASSERT_EQ(&root.activeSlotWorkspace(), slot.get());
    // Palette and window rows act on the focused pane, so the focus has to be set before they run.
    slot->focus(Pane::fused);

    performMenuAction(QStringLiteral("Length"), root, &root, {});
    // The tool lands on the root although a slot is active, while the palette below goes to the
    // slot and leaves the root's own fused pane alone.
    EXPECT_EQ(root.tools().tool(), DrawTool::measure);
    performMenuAction(QStringLiteral("BW"), root, &root, {});
    EXPECT_EQ(slot->palette(Pane::fused), Palette::bw);
    EXPECT_NE(root.palette(Pane::fused), Palette::bw);
    performMenuAction(QStringLiteral("CT Window \u00B7 Lung"), root, &root, {});
    // A fused pane carries an anatomical setting within its intensity, and the CT preset is stored
    // in that part.
    EXPECT_EQ(slot->windowing().intensity(Pane::fused).anatomicalSetting.presetName, QStringLiteral("Lung"));
    performMenuAction(QStringLiteral("VOI"), root, &root, {});
    EXPECT_EQ(root.tools().tool(), DrawTool::voi);
}

TEST(WorkstationActions, HidePatientDataTwiceRestoresTheFlag)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Starts with no stored value, so the first call has to turn the flag on from its default.
    defaults.remove(DICOMCornerText::hidePatientDataKey);
    Workspace w;
    w.defaults = &defaults;  // the window's, as the shell hands them
    performMenuAction(QStringLiteral("Hide Patient Data"), w, &w, {});
    EXPECT_TRUE(defaults.boolean(DICOMCornerText::hidePatientDataKey));
    performMenuAction(QStringLiteral("Hide Patient Data"), w, &w, {});
    EXPECT_FALSE(defaults.boolean(DICOMCornerText::hidePatientDataKey));
    // The second call stores an explicit false rather than removing the key, so the value remains
    // present.
    ASSERT_TRUE(defaults.object(DICOMCornerText::hidePatientDataKey));
}

TEST(WorkstationActions, UnknownNamesArePostedForTheirOwnWindowOnly)
{
    Workspace mine, other;
    Posted posted(mine, other);
    // None of these is handled as an action here, so each is passed on under its exact name and in
    // the order of the calls.
    for (const char* name : {"zoom", "Fit", "Crosshair", "Rotate"}) performMenuAction(QString::fromLatin1(name), mine, &mine, {});
    EXPECT_EQ(posted.commands, (std::vector<QString>{QStringLiteral("zoom"), QStringLiteral("Fit"),
                                                     QStringLiteral("Crosshair"), QStringLiteral("Rotate")}));
    EXPECT_TRUE(posted.forOther.empty());
    EXPECT_EQ(mine.tools().tool(), DrawTool::cursor);  // "zoom" is not "Zoom"
    performMenuAction(QStringLiteral("Zoom"), mine, &mine, {});
    EXPECT_EQ(mine.tools().tool(), DrawTool::zoom);
    // "Zoom" was handled directly, so the count stays at the four names posted before.
    EXPECT_EQ(posted.commands.size(), 4u);
}

TEST(WorkstationActions, DeauvilleWithoutAnEmissionVolumeDoesNothing)
{
    Workspace w, other;
    w.anatomy.set(test::ct());
    Posted posted(w, other);
    performMenuAction(QStringLiteral("Deauville"), w, &w, {});
    EXPECT_TRUE(w.marks().patientNotes->assessments().empty());
    // A known name whose condition is not met ends quietly. It is not passed on as an unknown one
    // would be.
    EXPECT_TRUE(posted.commands.empty());

    // With a PET shown it switches that volume's assessment.
    w.nuclear.set(test::pet());
    performMenuAction(QStringLiteral("Deauville"), w, &w, {});
    // Assessments are looked up by the id of the PET volume, so the entry belongs to that volume
    // and not to the workspace.
    EXPECT_TRUE(w.marks().patientNotes->assessments().contains(w.nuclear()->id()));
}

TEST(WorkstationActions, ClearAllInAnExportPreviewClearsThatPreviewOnly)
{
    Workspace window;
    window.marks().replaceMeasurements({mark("A")});
    Workspace preview;
    // The flag is what keeps the action inside the preview, even though the window's workspace is
    // handed over as well. Each side holds one measurement, so clearing the wrong one would show.
    preview.exporting().isBatchPreview = true;
    preview.marks().replaceMeasurements({mark("B")});
    performMenuAction(QStringLiteral("Clear All"), preview, &window, {});
    EXPECT_TRUE(preview.marks().measurements().empty());
    EXPECT_EQ(window.marks().measurements().size(), 1u);

    performMenuAction(QStringLiteral("Clear All"), window, &window, {});
    EXPECT_TRUE(window.marks().measurements().empty());
}

TEST(WorkstationActions, CloseStudyRunsTheActionOfTheMenuOrOfALiveKeyView)
{
    Workspace w;
    int menuCloses = 0, keyCloses = 0;
    performMenuAction(QStringLiteral("Close Study"), w, &w, [&] { ++menuCloses; });
    EXPECT_EQ(menuCloses, 1);

    auto keys = std::make_unique<WorkstationKeys>();
    keys->closeStudy = [&] { ++keyCloses; };
    performShortcut(QStringLiteral("Close Study"), w, &w, keys.get());
    EXPECT_EQ(keyCloses, 1);
    // Taken while the object still exists: a QPointer becomes null by itself once its QObject is
    // destroyed, whereas a raw pointer would dangle. The shortcut then finds no key view and the
    // counter stays at 1.
    const QPointer<WorkstationKeys> gone(keys.get());
    keys.reset();
    performShortcut(QStringLiteral("Close Study"), w, &w, gone);
    EXPECT_EQ(keyCloses, 1);

    // Without a window workspace the window-wide rows do nothing.
    performMenuAction(QStringLiteral("Study Database"), w, nullptr, {});
    performMenuAction(QStringLiteral("Hide Viewport Overlays"), w, nullptr, {});
    EXPECT_TRUE(w.viewportTextVisible());
    // The same row takes effect as soon as a window workspace is given, which shows that the null
    // pointer alone held it back before.
    performMenuAction(QStringLiteral("Hide Viewport Overlays"), w, &w, {});
    EXPECT_FALSE(w.viewportTextVisible());
}

}  // namespace
}  // namespace cardenor
