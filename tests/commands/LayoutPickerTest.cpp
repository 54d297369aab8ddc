// The layout picker: its two forms, the apply rules, the selection marks,
// the hover of the arrangement rows and the drawn tiles.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "commands/views/LayoutPicker.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"
#include "theme/Contrast.h"

namespace cardenor {
namespace {

// Titles of the marked tiles in the picker's order. Comparing the whole list also catches a second
// tile marked by mistake, which a check of the expected tile alone would miss.
std::vector<QString> selectedTiles(const LayoutPicker& picker)
{
    std::vector<QString> titles;
    for (PresetTile* tile : picker.tiles())
        if (tile->selected()) titles.push_back(tile->preset().title());
    return titles;
}

TEST(LayoutPicker, OpensInComparisonModeOrReducedFromTheGrid)
{
    Workspace m;
    // The first flag opens the comparison part and the second asks for the reduced form without
    // tiles. The last argument is the callback run on dismissal, left empty where nothing is
    // applied.
    LayoutPicker comparing(m, true, false, {});
    EXPECT_TRUE(comparing.comparingExpanded());
    EXPECT_TRUE(comparing.customExpanded());
    EXPECT_EQ(comparing.rows(), 2);
    EXPECT_EQ(comparing.columns(), 4);
    EXPECT_TRUE(comparing.applyComparisonButton()->isVisibleTo(&comparing));
    ASSERT_EQ(comparing.tiles().size(), 14u);
    ASSERT_EQ(comparing.comparisonGridButtons().size(), 4u);
    EXPECT_EQ(comparing.comparisonGridButtons()[3]->text(), "4×2");
    EXPECT_EQ(comparing.customNote()->text(), "Choose an even total of 2\u201312 panes.");

    LayoutPicker plain(m, false, false, {});
    EXPECT_FALSE(plain.applyComparisonButton()->isVisibleTo(&plain));

    // Set before the picker is built, which takes its starting numbers from the current grid: 3
    // rows and 2 columns.
    m.layout().preset.set({3, 2, false});
    LayoutPicker reduced(m, false, true, {});
    EXPECT_EQ(reduced.rows(), 3);
    EXPECT_EQ(reduced.columns(), 2);
    EXPECT_TRUE(reduced.tiles().empty());
    EXPECT_EQ(reduced.rowsStepper()->text(), "Rows  3");
    EXPECT_EQ(reduced.columnsStepper()->text(), "Columns 2");
    EXPECT_EQ(reduced.rowsStepper()->maximum(), 12);
}

TEST(LayoutPicker, ApplyButtonsFollowTheTotalsAndDismiss)
{
    Workspace m;
    m.loading().install(test::ct(), test::pet(), {0, 0, 0});
    int dismissed = 0;
    LayoutPicker reduced(m, false, true, [&] { ++dismissed; });
    LayoutPicker full(m, true, false, [&] { ++dismissed; });
    // The layout button needs a total of at most 12 panes, the comparison button also an even one.
    // 5 × 3 = 15 is too many for both, 3 × 3 = 9 and 1 × 1 = 1 are odd and suit a layout only, and
    // 2 × 3 = 6 suits both.
    const struct {
        int rows, columns;
        bool layout, comparison;
    } table[] = {{5, 3, false, false}, {3, 3, true, false}, {1, 1, true, false}, {2, 3, true, true}};
    for (const auto& row : table) {
        // Both forms get the same numbers, because the layout button is read from the reduced one
        // and the comparison button from the full one.
        for (LayoutPicker* picker : {&reduced, &full}) {
            picker->rowsStepper()->setValue(row.rows);
            picker->columnsStepper()->setValue(row.columns);
        }
        EXPECT_EQ(reduced.applyLayoutButton()->isEnabled(), row.layout) << row.rows << "×" << row.columns;
        EXPECT_EQ(full.applyComparisonButton()->isEnabled(), row.comparison) << row.rows << "×" << row.columns;
    }

    // 1 × 1 enlarges the focused pane instead of changing the grid.
    m.focus(Pane::emission);
    reduced.rowsStepper()->setValue(1);
    reduced.columnsStepper()->setValue(1);
    reduced.applyLayoutButton()->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(m.layout().maximizedPane(), Pane::emission);
    // The stored grid stays 2 × 2, so clearing the maximised pane is enough to bring it back.
    EXPECT_EQ(m.layout().preset(), PaneGridPreset::quad());

    // A tile applies its grid; the toggles only expand.
    m.layout().maximizedPane.set(std::nullopt);
    LayoutPicker tiles(m, false, false, [&] { ++dismissed; });
    // Neither click may reach the callback, so the count stays at 1 until a tile is chosen.
    tiles.comparisonToggle()->click();
    tiles.customButton()->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(tiles.comparingExpanded());
    EXPECT_TRUE(tiles.customExpanded());
    // Tile 6 is the 2 × 3 grid. One click both stores it and dismisses the picker, which raises
    // the count to 2.
    QTest::mouseClick(tiles.tiles()[6], Qt::LeftButton);
    EXPECT_EQ(m.layout().preset(), (PaneGridPreset{2, 3, false}));
    EXPECT_EQ(dismissed, 2);
}

TEST(LayoutPicker, SelectionMarksAndTheComparisonTitle)
{
    Workspace m;
    LayoutPicker picker(m, false, false, {});
    // The accent as text that reads on the picker.
    const QColor accent = accentText(currentAccentColor(), picker.palette().color(QPalette::Window));
    EXPECT_GE(contrastRatio(accent, picker.palette().color(QPalette::Window)), 4.5);
    EXPECT_EQ(selectedTiles(picker), std::vector<QString>{"2×2"});
    EXPECT_EQ(picker.arrangementRows()[0]->colour(), accent);
    EXPECT_NE(picker.arrangementRows()[1]->colour(), accent);
    EXPECT_NE(picker.comparisonToggle()->colour(), accent);

    // An enlarged pane counts as 1 × 1 although the stored grid is still 2 × 2, so the mark moves
    // to that tile and the arrangement row loses its own.
    m.layout().maximizedPane.set(Pane::fused);
    // Nothing in this test runs the event loop, so the picker is told to refresh after each change
    // of the workspace.
    picker.refreshNow();
    EXPECT_EQ(selectedTiles(picker), std::vector<QString>{"1×1"});
    EXPECT_NE(picker.arrangementRows()[0]->colour(), accent);

    m.layout().maximizedPane.set(std::nullopt);
    // Comparing takes the mark from all tiles and gives the accent to the comparison title. The
    // part under the title stays closed: being marked and being expanded are independent.
    m.comparison().comparing.set(true);
    picker.refreshNow();
    EXPECT_TRUE(selectedTiles(picker).empty());
    EXPECT_FALSE(picker.comparingExpanded());
    EXPECT_EQ(picker.comparisonToggle()->colour(), accent);
    EXPECT_NE(picker.arrangementRows()[0]->colour(), accent);
}

TEST(LayoutPicker, HoverLeavesOnlyTheLastRowEntered)
{
    Workspace m;
    m.layout().preset.set({2, 3, false});  // no row selected
    LayoutPicker picker(m, false, false, {});
    PickerRow* first = picker.arrangementRows()[0];
    PickerRow* second = picker.arrangementRows()[1];
    const QColor accent = accentText(currentAccentColor(), picker.palette().color(QPalette::Window));
    // Sent by hand so that the test decides the order of enter and leave events.
    const auto enter = [](QWidget* row) {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(row, &event);
    };
    const auto leave = [](QWidget* row) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(row, &event);
    };
    // The first row's leave event comes before the second row's enter event in one pass and after
    // it in the other. A late leave must not clear the hover that the second row already holds.
    // Each pass ends with no row hovered, so the next starts from the same state.
    for (const bool leaveFirst : {true, false}) {
        SCOPED_TRACE(leaveFirst);
        enter(first);
        EXPECT_EQ(first->colour(), accent);
        if (leaveFirst) leave(first);
        enter(second);
        if (!leaveFirst) leave(first);
        EXPECT_EQ(picker.hoveredOption(), second->text());
        EXPECT_NE(first->colour(), accent);
        EXPECT_EQ(second->colour(), accent);
        leave(second);
        EXPECT_FALSE(picker.hoveredOption());
    }
}

TEST(LayoutPicker, ThumbnailsDrawTheCellsOfTheirGrid)
{
    const QImage split = PresetTile::thumbnail({2, 2, true}, false);
    // (48 − 2) / 2 = 23 and (32 − 2) / 2 = 15, so the second column starts at x = 25 and the
    // second row at y = 17. The flag joins the right column into one cell, which is why (36, 16)
    // is filled although y = 16 lies in the gap on the left.
    ASSERT_EQ(split.size(), QSize(48, 32));
    // Cells of 23 × 15 with gap 2: top left, bottom left, and the full right.
    for (const QPoint centre : {QPoint(11, 7), QPoint(11, 24), QPoint(36, 16)})
        EXPECT_NEAR(qAlpha(split.pixel(centre)), 214, 1) << centre.x() << "," << centre.y();
    EXPECT_EQ(qAlpha(split.pixel(24, 7)), 0);  // the gap between the columns
    EXPECT_EQ(qAlpha(split.pixel(11, 16)), 0);  // between the two left cells

    // A single cell covers the middle of the image, a point that falls in the gap of a 2 × 2
    // thumbnail.
    const QImage selected = PresetTile::thumbnail(PaneGridPreset::single(), true);
    EXPECT_EQ(qRed(selected.pixel(24, 16)), 0);
    EXPECT_NEAR(qAlpha(selected.pixel(24, 16)), 196, 1);
}

}  // namespace
}  // namespace cardenor
