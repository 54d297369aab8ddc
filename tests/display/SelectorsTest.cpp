// The inspector's selectors: the palette selector with its menu and the
// anatomical window selector with its preset menu and editor.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "DisplayTesting.h"
#include "display/views/AnatomicalWindowSelector.h"
#include "display/views/CTWindowPresetMenu.h"
#include "display/views/CustomWindowEditor.h"
#include <QLineEdit>
#include "display/views/DisplaySelector.h"
#include "display/views/PaletteMenu.h"
#include "display/views/PaletteSelector.h"
#include "display/views/Swatch.h"
#include "display/WindowNumberText.h"
#include "platform/views/StationaryToolbarTip.h"
#include "platform/views/Glyphs.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

// Gives the texts in menu order, so one comparison covers both the content and the order of the
// rows.
QStringList rowTitles(const std::vector<PaletteMenuRow*>& rows)
{
    QStringList titles;
    for (const PaletteMenuRow* row : rows) titles.append(row->text());
    return titles;
}

QStringList rowTitles(const std::vector<PresetMenuRow*>& rows)
{
    QStringList titles;
    for (const PresetMenuRow* row : rows) titles.append(row->text());
    return titles;
}

class SelectorsTest : public ::testing::Test, protected test::DisplaySettings {};

TEST_F(SelectorsTest, ThePaletteMenuListsFavouritesFirstAndChoosingWritesThenCloses)
{
    // Stored with HotIron first, yet the menu lists BW first: the favourites move to the top
    // without keeping their stored order.
    change([](StationConfiguration& c) { c.favorites = {QStringLiteral("HotIron"), QStringLiteral("BW")}; });
    Palette selection = Palette::jet;
    QStringList events;
    // The menu holds no selection of its own. It reads and writes the local variable through the
    // two functions, and the event list records that the write comes before the dismissal.
    PaletteMenu menu({[&] { return selection; },
                      [&](const Palette& p) {
                          selection = p;
                          events.append(QStringLiteral("select ") + rawValue(p));
                      }},
                     [&] { events.append(QStringLiteral("dismiss")); }, preferences);
    const QStringList titles = rowTitles(menu.rows());
    ASSERT_EQ(titles.size(), 28);
    EXPECT_EQ(titles.mid(0, 3), QStringList({"BW", "HotIron", "BWInverse"}));
    EXPECT_EQ(titles.last(), QStringLiteral("VRRedVessels"));
    EXPECT_EQ(menu.size(), QSize(208, 405));

    const auto jet = std::find_if(menu.rows().begin(), menu.rows().end(),
                                  [](const PaletteMenuRow* r) { return r->palette() == Palette::jet; });
    EXPECT_TRUE((*jet)->isSelectedRow());
    // The menu is never shown in this test, so visibility is asked relative to the row;
    // isVisible() would be false for every child.
    EXPECT_TRUE((*jet)->checkmark()->isVisibleTo(*jet));
    EXPECT_EQ((*jet)->checkmark()->symbolName(), QStringLiteral("checkmark"));
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(*jet);
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("Jet"));
    EXPECT_TRUE(shown->state().selected);

    // Row 1 is HotIron because of the favourites. After the click the marks must follow the
    // variable that the menu itself has just written.
    menu.rows()[1]->click();
    EXPECT_EQ(events, QStringList({"select HotIron", "dismiss"}));
    EXPECT_TRUE(menu.rows()[1]->isSelectedRow());
    EXPECT_FALSE((*jet)->isSelectedRow());
}

TEST_F(SelectorsTest, ThePaletteMenuOpensWithTheSelectedRowCentred)
{
    for (Palette selected : {Palette::bw, Palette::pet, Palette::redVessels}) {
        SCOPED_TRACE(rawValue(selected).toStdString());
        PaletteMenu menu({[&] { return selected; }, [](const Palette&) {}}, {}, preferences);
        menu.show();
        // The enum value serves as the row index, which holds as long as no favourites move rows
        // to the top.
        const int index = int(selected);
        const int viewport = menu.viewport()->height();
        // Rows are 25 high, and the 12 leads to the middle of one. Row 20 in a viewport of 400
        // gives 500 + 12 - 200 = 312, which is clamped to 700 - 400 = 300; rows near the top clamp
        // to 0.
        const int expected = std::clamp(index * 25 + 12 - viewport / 2, 0, 28 * 25 - viewport);
        EXPECT_EQ(menu.verticalScrollBar()->value(), expected);
        EXPECT_EQ(menu.verticalScrollBar()->maximum(), 28 * 25 - viewport);
    }
}

TEST_F(SelectorsTest, ThePaletteSelectorShowsTheTableAndOpensItsMenuBelow)
{
    QWidget window;
    Palette selection = Palette::iron;
    auto* selector = new PaletteSelector({[&] { return selection; }, [&](const Palette& p) { selection = p; }},
                                         QStringLiteral("Fusion LUT"), preferences, &window);
    window.show();
    DisplaySelector* button = selector->selector();
    EXPECT_EQ(button->title(), QStringLiteral("Fusion LUT"));
    // The value is the palette's raw name, which differs from its name in the code: Palette::iron
    // reads HotIron.
    EXPECT_EQ(button->value(), QStringLiteral("HotIron"));
    EXPECT_EQ(qobject_cast<Swatch*>(button->preview())->shownPalette(), Palette::iron);
    EXPECT_EQ(button->chevron()->symbolName(), QStringLiteral("chevron.down"));
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(button->button());
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("Fusion LUT"));
    EXPECT_EQ(shown->text(QAccessible::Value), QStringLiteral("HotIron"));

    QTest::mouseClick(button->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->isOpen());
    ASSERT_NE(selector->menu(), nullptr);
    // The choice is written through the binding. The title row, the swatch and the accessible
    // value must all follow it, although nothing but the selector's own menu reports the change.
    selector->menu()->rows()[0]->click();  // "BW"
    EXPECT_EQ(selection, Palette::bw);
    EXPECT_FALSE(selector->isOpen());
    EXPECT_EQ(button->value(), QStringLiteral("BW"));
    EXPECT_EQ(qobject_cast<Swatch*>(button->preview())->shownPalette(), Palette::bw);
    EXPECT_EQ(shown->text(QAccessible::Value), QStringLiteral("BW"));
}

TEST_F(SelectorsTest, APaletteSelectorMadeWithoutATitleReadsFusionLUT)
{
    Palette selection = Palette::bw;
    // Uses the constructor without a title, which has to supply the default one.
    PaletteSelector selector({[&] { return selection; }, [&](const Palette& p) { selection = p; }}, preferences);
    EXPECT_EQ(selector.selector()->title(), QStringLiteral("Fusion LUT"));
}

class WindowSelectorTest : public SelectorsTest {
protected:
    // The window is shown first so that the click reaches a visible button. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void open()
    {
        window.show();
        QTest::mouseClick(selector->selector()->button(), Qt::LeftButton);
        ASSERT_TRUE(selector->isOpen());
    }
    Workspace model;
    QWidget window;
    // The window owns the selector. It is declared after the model, so the selector is destroyed
    // while the model and the library still exist.
    AnatomicalWindowSelector* selector = new AnatomicalWindowSelector(model, *library, &window);
};

TEST_F(WindowSelectorTest, AnMRAnatomyOffersItsTwoPresetsAndCustomButNoManaging)
{
    model.anatomy.set(test::volumeOf("MR"));
    EXPECT_EQ(selector->selector()->title(), QStringLiteral("MR Window"));
    open();
    CTWindowPresetMenu* menu = selector->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(rowTitles(menu->rows()), QStringList({"DICOM", "MR soft tissue", "Custom"}));

    // "Custom" turns the popup into the plain editor without a name field.
    menu->row(QStringLiteral("Custom"))->click();
    ASSERT_NE(selector->editor(), nullptr);
    EXPECT_TRUE(selector->isEditing());
    EXPECT_FALSE(selector->isManaging());
    EXPECT_EQ(selector->editor()->nameField(), nullptr);
}

TEST_F(WindowSelectorTest, ACTWithTwoCustomPresetsHasA311PointList)
{
    save(QStringLiteral("Custom 1"), 300, 30);
    save(QStringLiteral("Custom 2"), 200, 20);
    model.anatomy.set(test::ct());
    open();
    CTWindowPresetMenu* menu = selector->menu();
    ASSERT_NE(menu, nullptr);
    // The seven rows of the plain CT menu, "Custom", the two saved presets and the row for adding
    // one make 11.
    EXPECT_EQ(menu->rows().size(), 11u);
    EXPECT_EQ(menu->rows().back()->text(), QStringLiteral("Add Custom CT Window\u2026"));
    EXPECT_EQ(menu->listHeight(), 311);
    // Checks that the scroll area really takes the height that the menu calculated.
    EXPECT_EQ(menu->findChild<QScrollArea*>()->height(), 311);
    EXPECT_EQ(menu->width(), 196);

    menu->rows().back()->click();
    ASSERT_NE(selector->editor(), nullptr);
    EXPECT_TRUE(selector->isManaging());
    // Two of the three places are taken, so the manager can still offer a new preset, under the
    // first free name.
    EXPECT_EQ(selector->editor()->form().name, QStringLiteral("Custom 3"));
}

TEST_F(WindowSelectorTest, WithoutAnAnatomyTheSelectorReadsADashAndIsDisabled)
{
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("\u2014"));
    EXPECT_FALSE(selector->isEnabled());
    EXPECT_FALSE(selector->selector()->button()->isEnabled());
    // Setting a volume is enough to enable the selector. The default window is recognised as a
    // preset by its numbers.
    model.anatomy.set(test::ct());
    EXPECT_TRUE(selector->isEnabled());
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("Soft Tissue"));  // 400 / 40
    // 123 / 45 matches no preset and carries no name, so the selector falls back to "Custom".
    model.windowing().setAnatomicalWindow(123, 45, std::nullopt, Pane::fused);
    EXPECT_EQ(selector->selector()->value(), QStringLiteral("Custom"));
}

TEST_F(WindowSelectorTest, APresetChosenWhileTheMIPOrEmissionPaneHasFocusSetsTheCTOnlyPane)
{
    model.anatomy.set(test::ct());
    // Linking is off so that the checks below can tell the pane that was written from the one that
    // has the focus.
    model.linking().synchronized.set(false);
    for (Pane focused : {Pane::mip, Pane::emission}) {
        SCOPED_TRACE(rawValue(focused).toStdString());
        // Clears the result of the previous pass; otherwise "Lung" would already be set and the
        // second pass could not fail.
        model.windowing().windows.set({});
        model.focusedPane.set(focused);
        open();
        selector->menu()->row(QStringLiteral("Lung"))->click();
        EXPECT_FALSE(selector->isOpen());
        const CTWindowPreset& lung = CTWindowPreset::presets()[1];
        EXPECT_EQ(model.windowing().intensity(Pane::anatomy).anatomicalSetting,
                  (AnatomicalWindow{lung.window, QStringLiteral("Lung")}));
        // The focused pane keeps the default window, while the selector goes on to show the window
        // of the CT-only pane.
        EXPECT_EQ(model.windowing().intensity(focused).windowWidthLevel(), (WidthLevel{400, 40}));
        EXPECT_EQ(selector->selector()->value(), QStringLiteral("Lung"));
    }
}

TEST_F(WindowSelectorTest, TheTipShowsOnlyWhileThePopupIsClosedAndTheMenuFollowsTheWindow)
{
    model.anatomy.set(test::ct());
    model.windowing().setAnatomicalWindow(123, 45, std::nullopt, Pane::fused);
    EXPECT_TRUE(selector->tip()->isEnabled());
    EXPECT_EQ(selector->tip()->text(),
              QStringLiteral("Anatomical window \u2014 Choose a window preset for the active series"));
    open();
    // The tip is switched off while the popup is open and comes back after it closes, as checked
    // at the end.
    EXPECT_FALSE(selector->tip()->isEnabled());
    EXPECT_TRUE(selector->menu()->row(QStringLiteral("Custom"))->isSelectedRow());

    const CTWindowPreset& bone = CTWindowPreset::presets()[2];
    // Changes the model behind the open menu. No name is passed, so the mark moves to the bone row
    // because the numbers are equal.
    model.windowing().setAnatomicalWindow(bone.window.width, bone.window.level, std::nullopt, Pane::fused);
    EXPECT_TRUE(selector->menu()->row(bone.name)->isSelectedRow());
    EXPECT_FALSE(selector->menu()->row(QStringLiteral("Custom"))->isSelectedRow());

    selector->menu()->row(QStringLiteral("Custom"))->click();
    CustomWindowEditor* editor = selector->editor();
    ASSERT_NE(editor, nullptr);
    // The editor starts from the window in use at that moment, written in its own locale.
    EXPECT_EQ(editor->form().width, windowNumberText(bone.window.width, editor->locale()));
    editor->levelField()->selectAll();
    QTest::keyClicks(editor->levelField(), QStringLiteral("123"));
    QTest::keyClick(editor->levelField(), Qt::Key_Return);
    EXPECT_FALSE(selector->isOpen());
    EXPECT_TRUE(selector->tip()->isEnabled());
    // Only the level was typed, so the width stays that of the bone preset. The result has no name
    // because the plain editor was given none.
    EXPECT_EQ(model.windowing().intensity(Pane::fused).anatomicalSetting, (AnatomicalWindow{{bone.window.width, 123}, std::nullopt}));
}

}  // namespace
}  // namespace cardenor
