/*
 * Pins down the pane-grid presets: their fixed order, titles and pane counts, the geometry of
 * their cells, and the stored form. The layout tests use sizes that divide evenly after the gaps
 * are taken off, so the expected rectangles are exact. The coding test starts from the valid 2×2
 * dictionary and spoils one aspect at a time, so a rejection can be traced to that change.
 */
#include <gtest/gtest.h>

#include "platform/PropertyList.h"
#include "scene/PaneGridPreset.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

TEST(PaneGridPreset, FourteenBuiltInGridsWithTheirTitles)
{
    const struct {
        int rows;
        int columns;
        bool splitLeft;
        const char* title;
        int paneCount;
    } table[] = {
        {1, 1, false, "1×1", 1}, {1, 2, false, "1×2", 2},  {2, 1, false, "2×1", 2},  {2, 2, false, "2×2", 4},
        {2, 2, true, "2+1", 3},  {1, 3, false, "1×3", 3},  {2, 3, false, "2×3", 6},  {3, 3, false, "3×3", 9},
        {3, 1, false, "3×1", 3}, {3, 2, false, "3×2", 6},  {1, 4, false, "1×4", 4},  {2, 4, false, "2×4", 8},
        {2, 5, false, "2×5", 10}, {2, 6, false, "2×6", 12},
    };
    const auto& presets = PaneGridPreset::presets();
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(presets.size(), std::size(table));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(table[i].title);
        EXPECT_EQ(presets[i], (PaneGridPreset{table[i].rows, table[i].columns, table[i].splitLeft}));
        EXPECT_EQ(presets[i].title(), QString::fromUtf8(table[i].title));
        EXPECT_EQ(presets[i].paneCount(), table[i].paneCount);
    }
    // The separator is the multiplication sign, not the letter x.
    EXPECT_EQ(presets[6].title().at(1), QChar(0x00D7));
    // With splitLeft set, rows and columns no longer affect the title or the count: 3 by 4 is
    // still "2+1" with three panes.
    EXPECT_EQ((PaneGridPreset{3, 4, true}).title(), "2+1");
    EXPECT_EQ((PaneGridPreset{3, 4, true}).paneCount(), 3);
    EXPECT_EQ((PaneGridPreset{2, 2}), PaneGridPreset::quad());
    EXPECT_NE((PaneGridPreset{2, 2, true}), PaneGridPreset::quad());
    EXPECT_EQ(PaneGridPreset::single(), presets[0]);
}

TEST(PaneGridPreset, CellFrames)
{
    const PaneGridPreset split{2, 2, true};
    // Two columns share 201 − 1 = 200, so each is 100 wide; the left one is split again into (101
    // − 1) / 2 = 50 high. Cell 2 takes the right column at full height.
    EXPECT_EQ(split.cellFrame(0, {201, 101}, 1), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(split.cellFrame(1, {201, 101}, 1), (Rect{0, 51, 100, 50}));
    EXPECT_EQ(split.cellFrame(2, {201, 101}, 1), (Rect{101, 0, 100, 101}));
    // An index past the three panes falls back to the frame of cell 0.
    EXPECT_EQ(split.cellFrame(3, {201, 101}, 1), (Rect{0, 0, 100, 50}));
    // Smaller than its gaps: zero-sized cells, the right cell still full height.
    EXPECT_EQ(split.cellFrame(2, {4, 3}, 10), (Rect{10, 0, 0, 3}));

    const PaneGridPreset grid{2, 3};
    // Cells run row by row: 4 is row 1, column 1. Widths are (302 − 2) / 3 = 100 and heights (201
    // − 1) / 2 = 100, so a step is 101 both ways.
    EXPECT_EQ(grid.cellFrame(4, {302, 201}, 1), (Rect{101, 101, 100, 100}));
    EXPECT_EQ(grid.cellFrame(5, {302, 201}, 1), (Rect{202, 101, 100, 100}));
    EXPECT_EQ(grid.cellFrame(6, {302, 201}, 1), (Rect{0, 202, 100, 100}));  // below the last row
    // Two gaps of 10 exceed the width of 5, so cells shrink to zero, never negative, while the
    // offsets still add up the gaps: 2 × (0 + 10) = 20.
    EXPECT_EQ(grid.cellFrame(2, {5, 5}, 10), (Rect{20, 0, 0, 0}));
    // Cells are (100 − 4) / 3 = 32 wide; the last starts at 2 × 34 = 68 and must end at 100,
    // leaving no strip uncovered.
    const Rect last = PaneGridPreset{3, 3}.cellFrame(8, {100, 100}, 2);
    EXPECT_DOUBLE_EQ(last.x + last.width, 100);
    EXPECT_DOUBLE_EQ(last.y + last.height, 100);
}

TEST(PaneGridPreset, CodedFormNeedsAllThreeKeys)
{
    const PlistValue quad = PaneGridPreset::quad().encode();
    EXPECT_EQ(quad, PlistValue(PlistDict{{"rows", PlistValue(2)}, {"columns", PlistValue(2)}, {"splitLeft", PlistValue(false)}}));
    EXPECT_EQ(PaneGridPreset::decode(PropertyList::read(PropertyList::writeBinary(quad))), PaneGridPreset::quad());
    EXPECT_EQ(PaneGridPreset::decode(PaneGridPreset{2, 2, true}.encode()), (PaneGridPreset{2, 2, true}));

    PlistDict withoutSplit = quad.dictValue();
    withoutSplit.erase("splitLeft");
    EXPECT_THROW(PaneGridPreset::decode(PlistValue(withoutSplit)), CodingError);
    PlistDict wrongKind = quad.dictValue();
    // An integer 0 is not accepted for a Boolean; the kind of the value has to match.
    wrongKind["splitLeft"] = PlistValue(0);
    EXPECT_THROW(PaneGridPreset::decode(PlistValue(wrongKind)), CodingError);
    // Zero and negative counts are refused, and so are 3 × 5 = 15 and 13 × 1 = 13 panes, both more
    // than the largest built-in grid of 12.
    for (auto [rows, columns] : {std::pair{0, 2}, {2, 0}, {-1, 3}, {3, 5}, {13, 1}}) {
        PlistDict bad = quad.dictValue();
        bad["rows"] = PlistValue(rows);
        bad["columns"] = PlistValue(columns);
        EXPECT_THROW(PaneGridPreset::decode(PlistValue(bad)), CodingError) << rows << " x " << columns;
    }
}

}  // namespace
}  // namespace cardenor
