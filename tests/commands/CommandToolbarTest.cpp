/*
 * Exercises the toolbar widget in a shown window with real clicks, long presses and posted
 * shortcuts, checking that cells, popovers, sections and alerts mirror the state object
 * underneath. Input goes to the widgets and its effect is read from the library workspace, or the
 * workspace is changed and the widgets are read. Widgets catch up on a later turn of the event
 * loop, so tests turn it between a change and the check. A popover and its contents are gone once
 * closed, so pointers to them must be fetched again after reopening.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include "commands/CommandsTesting.h"
#include "commands/views/CommandPopups.h"
#include "commands/views/CommandToolbar.h"
#include "measure/views/DeauvilleButton.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/SidebarSection.h"
#include "platform/views/StationaryToolbarTip.h"
#include "preferences/SettingsTables.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using C = WorkCommand;

const std::vector<ToolSection> workSections{ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                                            ToolSection::reconstruction};

// The toolbar is built by a member initialiser that calls open, which uses the window and the
// library, so those two must stay declared above it.
class CommandToolbarTest : public ::testing::Test {
protected:
    test::ToolbarWindow window;
    Workspace& library = *window.library;
    std::unique_ptr<CommandToolbar> toolbar = open(workSections);

    // Shows and activates the toolbar and waits until it is exposed, because popups and simulated
    // mouse input need a window on screen. The wait uses EXPECT because a fatal ASSERT cannot be
    // used in a function that returns a value.
    std::unique_ptr<CommandToolbar> open(const std::vector<ToolSection>& sections)
    {
        auto opened = std::make_unique<CommandToolbar>(library, library, window.database, sections);
        opened->resize(240, 700);
        opened->show();
        QApplication::setActiveWindow(opened.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
        return opened;
    }

    // Finds buttons as assistive tools would, by accessible name, and gives null when none
    // matches, which the cell test relies on for study commands.
    QAbstractButton* named(const QString& name) const
    {
        for (QAbstractButton* button : toolbar->findChildren<QAbstractButton*>())
            if (button->accessibleName() == name) return button;
        return nullptr;
    }

    // Whether any cell would show its resting tip.
    bool tipsEnabled() const
    {
        // A single disabled tip is enough for false; a toolbar with no tips at all gives true.
        for (StationaryToolbarTip* tip : toolbar->findChildren<StationaryToolbarTip*>())
            if (!tip->isEnabled()) return false;
        return true;
    }

    // Null both when no cell popover is open and when the open one holds something other than a
    // tool list. The list is a child of the popover and must not be used after it closes.
    ToolList* openList() const
    {
        return toolbar->cellPopover() ? toolbar->cellPopover()->findChild<ToolList*>() : nullptr;
    }
};

TEST_F(CommandToolbarTest, CellsCarryTitleStateAndSlabValue)
{
    for (WorkCommand c : allCases<WorkCommand>()) {
        QAbstractButton* cell = named(rawValue(c));
        // Runs over every command: one from the study section must have no cell here, since
        // workSections leaves that section out, and any other must have one.
        ASSERT_EQ(cell != nullptr, section(c) != ToolSection::study) << rawValue(c).toStdString();
        if (cell) {
            // Qt's own tooltip stays empty because the toolbar has separate StationaryToolbarTip
            // objects for its tips.
            EXPECT_TRUE(cell->toolTip().isEmpty());
        }
    }
    // Only the tool groups have a chevron.
    int chevrons = 0;
    // The suffix includes its leading space, so it matches names such as "ROI options", a command
    // title followed by the word.
    for (QAbstractButton* button : toolbar->findChildren<QAbstractButton*>())
        if (button->accessibleName().endsWith(QStringLiteral(" options"))) ++chevrons;
    EXPECT_EQ(chevrons, 2);
    EXPECT_TRUE(named(QStringLiteral("Measure options")));
    EXPECT_TRUE(named(QStringLiteral("ROI options")));

    library.focusedPane.set(Pane::axial);
    library.slabs.set({{Pane::axial, SlabSettings{2.5f, SlabMode::maximum}}});
    library.tools().tool.set(DrawTool::pan);
    // The three changes above reach the cells together, after one turn of the event loop.
    test::turnEventLoop();
    EXPECT_EQ(toolbar->cell(C::slab)->accessibleDescription(), QStringLiteral("2.5 mm · MIP"));
    EXPECT_TRUE(toolbar->cell(C::slab)->isChecked());
    EXPECT_TRUE(toolbar->cell(C::pan)->isChecked());
    EXPECT_FALSE(toolbar->cell(C::zoom)->isChecked());
    EXPECT_TRUE(toolbar->cell(C::mip)->isEnabled());
    // The slab of 2.5 mm is still set, but the override disables the cell and clears its
    // description.
    library.projectionOverrides.set({{Pane::axial, true}});
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->cell(C::slab)->isEnabled());
    EXPECT_EQ(toolbar->cell(C::slab)->accessibleDescription(), QString());
}

TEST_F(CommandToolbarTest, MeasureListByLongPressAndItsRows)
{
    QAbstractButton* measure = toolbar->cell(C::measure);
    // Press and release are sent separately because a click would end before the long press is
    // recognised.
    QTest::mousePress(measure, Qt::LeftButton);
    // Held until the long press opens the list, however late its timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar->cellPopover() && toolbar->cellPopover()->isVisible(); }, 10000));
    QTest::mouseRelease(measure, Qt::LeftButton);
    // The release that ends a long press must not count as a click, which would have picked a
    // measure tool.
    EXPECT_EQ(library.tools().tool(), DrawTool::cursor);
    ASSERT_TRUE(toolbar->cellPopover());
    EXPECT_TRUE(toolbar->cellPopover()->isVisible());
    ToolList* list = openList();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->checkedTool());  // the cursor is no measure tool

    // Choosing a row sets the tool, closes the popover and makes it the tool that a plain click on
    // the cell brings back after zoom.
    list->row(DrawTool::perpendicular)->click();
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->state().popup());
    EXPECT_FALSE(toolbar->cellPopover());
    EXPECT_TRUE(measure->isChecked());
    library.tools().tool.set(DrawTool::zoom);
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(library.tools().tool(), DrawTool::perpendicular);

    // The checkmark marks only the current tool.
    toolbar->chevron(C::measure)->click();
    // The earlier list went away with its popover, so the pointer has to be fetched anew.
    list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->checkedTool(), DrawTool::perpendicular);
    // Changed on the workspace while the list stays open: the checkmark must move from
    // perpendicular to angle without reopening it.
    library.tools().tool.set(DrawTool::angle);
    test::turnEventLoop();
    EXPECT_EQ(list->checkedTool(), DrawTool::angle);
}

TEST_F(CommandToolbarTest, TheClickThatClosesAPopupDoesNothingElse)
{
    toolbar->chevron(C::measure)->click();
    ASSERT_TRUE(toolbar->cellPopover());
    QAbstractButton* roi = toolbar->cell(C::roi);
    // With the Measure popup open, this click may close it but must not also select ROI, so the
    // tool stays at the cursor.
    QTest::mouseClick(roi, Qt::LeftButton);
    test::turnEventLoop();
    EXPECT_EQ(library.tools().tool(), DrawTool::cursor);
    // The offscreen platform does not always route the click to the popup:
    // dismiss it as a click outside would.
    if (toolbar->cellPopover()) toolbar->cellPopover()->close();
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->state().popup());
    // The same click, now with no popup open, selects the tool, which shows that the earlier one
    // was held back by the popup alone.
    QTest::mouseClick(roi, Qt::LeftButton);
    EXPECT_EQ(rawValue(library.tools().tool()), QStringLiteral("Circle"));
}

TEST_F(CommandToolbarTest, LinkPopupRowsFollowTheWorkspace)
{
    // Syncing needs at least two marked panes and windows not yet synchronized. One marked pane
    // leaves the button disabled, and marking panes 0 and 1 enables it.
    library.linking().synchronized.set(false);
    library.linking().markedPanes.set({0});
    toolbar->cell(C::link)->click();
    ASSERT_TRUE(toolbar->cellPopover());
    auto* options = toolbar->cellPopover()->findChild<LinkOptions*>();
    ASSERT_TRUE(options);
    // Resting tips are switched off while a cell popover is open, so that they cannot appear over
    // it, and come back once it closes.
    EXPECT_FALSE(tipsEnabled());
    EXPECT_FALSE(options->syncWindows()->isEnabled());
    library.linking().markedPanes.set({0, 1});
    test::turnEventLoop();
    EXPECT_TRUE(options->syncWindows()->isEnabled());
    EXPECT_FALSE(options->unlinkWindows()->isVisibleTo(options));
    // Without a comparison both scan buttons show disabled.
    EXPECT_FALSE(options->scanButton()->isEnabled());
    EXPECT_TRUE(options->landmarksButton()->isVisibleTo(options));
    EXPECT_FALSE(options->landmarksButton()->isEnabled());
    // A scan offset means the scans are linked, so the button offers to unlink them and the
    // landmarks button is hidden instead of disabled.
    library.comparison().scanOffset.set(4.0f);
    test::turnEventLoop();
    EXPECT_EQ(options->scanButton()->text(), QStringLiteral("Unlink Current & Prior Scans"));
    EXPECT_FALSE(options->landmarksButton()->isVisibleTo(options));
    library.comparison().scanOffset.set(std::nullopt);
    // Two panes are still marked here, so it is the synchronized flag alone that disables the
    // button.
    library.linking().synchronized.set(true);
    test::turnEventLoop();
    EXPECT_FALSE(options->syncWindows()->isEnabled());

    library.linking().synchronized.set(false);
    // The unlink row appears once a linked selection exists. Clicking it empties the selection and
    // closes the popover.
    library.linking().linkedSelection.set({0, 1});
    test::turnEventLoop();
    ASSERT_TRUE(options->unlinkWindows()->isVisibleTo(options));
    options->unlinkWindows()->click();
    test::turnEventLoop();
    EXPECT_TRUE(library.linking().linkedSelection().empty());
    EXPECT_FALSE(toolbar->state().popup());
    EXPECT_FALSE(toolbar->cellPopover());
    EXPECT_TRUE(tipsEnabled());
}

TEST_F(CommandToolbarTest, ShortcutPopupsHangOffTheToolbar)
{
    NotificationCenter::shared().post(workstationShortcutNotification,
                                      {{QStringLiteral("command"), QStringLiteral("Custom Grid")}}, &library);
    ASSERT_TRUE(toolbar->shortcutPopover());
    // A shortcut popover is anchored to the whole toolbar instead of a cell, and unlike a cell
    // popover it leaves the resting tips on.
    EXPECT_EQ(toolbar->shortcutPopover()->anchor(), toolbar.get());
    QWidget* picker = toolbar->shortcutPopover()->findChild<QWidget*>(QStringLiteral("LayoutPicker"));
    ASSERT_TRUE(picker);
    // The picker is looked up by object name as a plain QWidget, so its flags are read through Qt
    // properties.
    EXPECT_TRUE(picker->property("customGridOnly").toBool());
    EXPECT_FALSE(picker->property("comparisonOptions").toBool());
    EXPECT_TRUE(tipsEnabled());
    // Done returns to the layout tab and closes the popover.
    for (QAbstractButton* button : picker->findChildren<QAbstractButton*>()) button->click();
    // The loop has clicked each button in the picker, Done among them, without needing to know
    // which one it is.
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->state().shortcutPopup());
    EXPECT_FALSE(toolbar->shortcutPopover());

    // From the cell the picker gets neither flag.
    NotificationCenter::shared().post(workstationShortcutNotification,
                                      {{QStringLiteral("command"), QStringLiteral("Comparative Options")}}, &library);
    // Closing the popover directly, without Done, clears the shortcut popup but leaves the
    // comparative flag set in the state.
    toolbar->shortcutPopover()->close();
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->state().shortcutPopup());
    EXPECT_TRUE(toolbar->state().comparativeOptions());
    // That leftover flag must not leak into the picker opened from the cell, which is why the
    // state was left this way.
    toolbar->cell(C::layout)->click();
    ASSERT_TRUE(toolbar->cellPopover());
    picker = toolbar->cellPopover()->findChild<QWidget*>(QStringLiteral("LayoutPicker"));
    ASSERT_TRUE(picker);
    EXPECT_FALSE(picker->property("comparisonOptions").toBool());
}

TEST_F(CommandToolbarTest, SectionsRememberTheirStateAndTheDeauvilleButtonFollows)
{
    SidebarSection* reconstruction = toolbar->section(ToolSection::reconstruction);
    ASSERT_TRUE(reconstruction);
    EXPECT_TRUE(reconstruction->isExpanded());
    reconstruction->disclosure()->click();
    const QString key = QStringLiteral("workstation.sidebar.expanded.Reconstruction & MPR");
    // The key must exist first, so that the false read next is a stored value and not the answer
    // for a missing one.
    ASSERT_TRUE(UserDefaults::standard().object(key));
    EXPECT_FALSE(UserDefaults::standard().boolean(key));
    // A second toolbar over the same library starts collapsed, so the state comes from the saved
    // defaults and not from the first widget.
    auto second = open(workSections);
    EXPECT_FALSE(second->section(ToolSection::reconstruction)->isExpanded());
    EXPECT_FALSE(second->section(ToolSection::reconstruction)->contentWidget()->isVisibleTo(second.get()));
    reconstruction->setExpanded(true);

    // The button is removed, not just disabled: it is null while a reference series is set or when
    // there is no nuclear volume, and it is created again when the series is cleared.
    ASSERT_TRUE(toolbar->deauvilleButton());
    ReferenceSeries reference;
    reference.frames.resize(2);
    library.referenceSeries.set(reference);
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->deauvilleButton());
    library.referenceSeries.set(std::nullopt);
    test::turnEventLoop();
    EXPECT_TRUE(toolbar->deauvilleButton());
    library.nuclear.set(nullptr);
    test::turnEventLoop();
    EXPECT_FALSE(toolbar->deauvilleButton());
}

TEST_F(CommandToolbarTest, FailuresShowInAnAlertTitledForWhatWasBeingDone)
{
    // Needs its own toolbar because the fixture's one has no study cells.
    auto study = open({ToolSection::study});
    library.study().snapshotMessage.set(QStringLiteral("Snapshot saved"));
    study->cell(C::restoreWorkspace)->click();
    test::turnEventLoop();
    QMessageBox* alert = study->alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Restore Workspace"));
    EXPECT_EQ(alert->text(), QStringLiteral("This study has no saved workspace yet."));
    // Window modality blocks just the toolbar's window and its parents, leaving other windows of
    // the application usable.
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(library.study().snapshotMessage(), QStringLiteral("Snapshot saved"));
    // Dismissing the alert must also clear the error in the state, otherwise a later refresh would
    // still find something to report.
    alert->button(QMessageBox::Ok)->click();
    test::turnEventLoop();
    EXPECT_FALSE(study->state().saveError());
    EXPECT_FALSE(study->alert());

    // Save as PNG… that fails says so in its own alert.
    study->state().savePNG = [](Workspace&, CaptureDone done) {
        // Reports a failure at once through the callback; the text is passed on unchanged as the
        // body of the alert.
        done(QStringLiteral("The file could not be written: \u201C/x/a.png\u201D (File too large)."));
    };
    // The workspace here is not planar, so Save goes through savePNG, and the alert's title names
    // that action rather than the earlier restore.
    study->cell(C::save)->click();
    test::turnEventLoop();
    ASSERT_TRUE(study->alert());
    EXPECT_EQ(study->alert()->windowTitle(), QStringLiteral("Save as PNG"));
    EXPECT_EQ(study->alert()->text(), QStringLiteral("The file could not be written: \u201C/x/a.png\u201D (File too large)."));
}

}  // namespace
}  // namespace cardenor
