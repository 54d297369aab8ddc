// The custom CT window editor: its rules without a window, then the view
// in a popup and as a sheet.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DisplayTesting.h"
#include "display/CustomWindowForm.h"
#include "display/views/CustomWindowEditor.h"
#include "theme/Contrast.h"

namespace cardenor {
namespace {

// One call of the apply callback. An unset name means the window was applied without going through
// a named preset.
struct Applied {
    WidthLevel window;
    std::optional<QString> name;
};

class CustomWindowEditorTest : public ::testing::Test, protected test::DisplaySettings {
protected:
    // Starts every form from the window 400 / 40 on the fixture's library. The locale is fixed
    // because the number texts checked here would otherwise depend on the machine.
    CustomWindowForm form(bool canSave, bool manage)
    {
        CustomWindowForm f(*library, {400, 40}, canSave, manage, QLocale(QStringLiteral("en_US")));
        f.start();
        return f;
    }
    // The callback appends, so a later commit is checked at the next index. It captures the
    // fixture and must not be called after the test ends.
    CustomWindowForm::Apply recorder()
    {
        return [this](WidthLevel window, const std::optional<QString>& name) { applied.push_back({window, name}); };
    }
    std::vector<Applied> applied;
};

TEST_F(CustomWindowEditorTest, OnlyAWidthOfAtLeastOneAndANumericLevelCanBeApplied)
{
    CustomWindowForm f = form(true, false);
    EXPECT_EQ(f.width, QStringLiteral("400"));
    EXPECT_EQ(f.level, QStringLiteral("40"));
    struct Case {
        const char* width;
        const char* level;
        bool enabled;
    };
    // 0.999 and 1 sit on both sides of the smallest width, while a level may be negative. "1,500"
    // is refused although the comma groups digits in the form's own locale.
    const Case cases[] = {
        {"0.5", "40", false}, {"", "40", false},   {"1", "-600", true},   {"1500", "-600", true},
        {"1,500", "40", false}, {"400", "", false}, {"400", "abc", false}, {"0.999", "40", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " / " + c.level);
        f.width = QString::fromLatin1(c.width);
        f.level = QString::fromLatin1(c.level);
        // The name stays empty, which plain mode allows, so here the two numbers alone decide
        // whether the button is enabled.
        EXPECT_EQ(f.primaryEnabled(), c.enabled);
        EXPECT_EQ(f.parsedWindow().has_value(), c.enabled);
    }
}

TEST_F(CustomWindowEditorTest, ReservedNamesAreRefusedInAnyLetterCase)
{
    CustomWindowForm f = form(true, false);
    // The blanks around " custom " show that the name is trimmed before it is compared; "soft
    // tissue" stands for the names of the built-in presets.
    for (const char* name : {"Custom", "cUsToM", " custom ", "soft tissue"}) {
        SCOPED_TRACE(name);
        f.name = QString::fromLatin1(name);
        EXPECT_TRUE(f.nameIsReserved());
        EXPECT_FALSE(f.primaryEnabled());
    }
    // Only the whole name is reserved: "Custom 1" is also what the form itself proposes in manage
    // mode.
    f.name = QStringLiteral("Custom 1");
    EXPECT_FALSE(f.nameIsReserved());
    EXPECT_TRUE(f.primaryEnabled());
}

TEST_F(CustomWindowEditorTest, PlainModeAppliesUnnamedOrSavesAndUpdatesByName)
{
    CustomWindowForm f = form(true, false);
    EXPECT_EQ(f.title(), QStringLiteral("Custom window"));
    EXPECT_EQ(f.name, QString());
    EXPECT_EQ(f.primaryTitle(), QStringLiteral("Apply"));
    // Without a name the window goes to the callback and the library stays empty.
    f.commit(recorder());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].window, (WidthLevel{400, 40}));
    EXPECT_FALSE(applied[0].name);
    EXPECT_TRUE(library->saved().empty());

    f.name = QStringLiteral("Abdomen");
    // The button title follows the name as it is typed: empty applies, an unknown name saves, a
    // known one updates.
    EXPECT_EQ(f.primaryTitle(), QStringLiteral("Save & Apply"));
    f.width = QStringLiteral("350");
    f.commit(recorder());
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1].name, QStringLiteral("Abdomen"));
    ASSERT_EQ(library->saved().size(), 1u);

    // Another letter case names the same preset, which is updated.
    f.name = QStringLiteral("ABDOMEN");
    EXPECT_EQ(f.primaryTitle(), QStringLiteral("Update & Apply"));
    f.width = QStringLiteral("360");
    f.commit(recorder());
    ASSERT_EQ(library->saved().size(), 1u);
    // The update replaces the spelling of the name as well as the width, and the count stays at
    // one.
    EXPECT_EQ(library->saved()[0], (CTWindowPreset{QStringLiteral("ABDOMEN"), {360, 40}}));
}

TEST_F(CustomWindowEditorTest, ManageModeWithAFullLibraryStartsOnTheFirstPreset)
{
    // Saved out of order on purpose. The picker must sort the numbers by value, since a plain text
    // comparison would put "Custom 10" before "Custom 2".
    save(QStringLiteral("Custom 2"), 300, 30);
    save(QStringLiteral("Custom 10"), 100, 10);
    save(QStringLiteral("Abdomen"), 350, 50);
    CustomWindowForm f = form(true, true);
    EXPECT_EQ(f.title(), QStringLiteral("Custom CT Windows"));
    // Three presets fill the library, so there is no entry for a new one and the form opens on the
    // first in sorted order, with that preset's 350 instead of the current 400.
    EXPECT_EQ(f.original, QStringLiteral("Abdomen"));
    EXPECT_EQ(f.name, QStringLiteral("Abdomen"));
    EXPECT_EQ(f.width, QStringLiteral("350"));
    const auto options = f.pickerOptions();
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].first, QStringLiteral("Abdomen"));
    EXPECT_EQ(options[1].first, QStringLiteral("Custom 2"));
    EXPECT_EQ(options[2].first, QStringLiteral("Custom 10"));
    EXPECT_EQ(f.countLine(), QStringLiteral("3 of 3 custom presets"));
    EXPECT_TRUE(f.showsDelete());
    EXPECT_EQ(f.primaryTitle(), QStringLiteral("Update & Apply"));

    // Picking an entry loads its numbers into the fields, replacing those of the preset shown
    // before.
    f.pick(QStringLiteral("Custom 10"));
    EXPECT_EQ(f.width, QStringLiteral("100"));
    EXPECT_EQ(f.level, QStringLiteral("10"));
}

TEST_F(CustomWindowEditorTest, ManageModeOffersANewPresetUnderTheFirstFreeName)
{
    save(QStringLiteral("Custom 1"), 300, 30);
    CustomWindowForm f = form(true, true);
    // An empty original marks a preset that is not saved yet. Its width is the current window's
    // 400, not the 300 of the saved preset.
    EXPECT_EQ(f.original, QString());
    EXPECT_EQ(f.name, QStringLiteral("Custom 2"));
    EXPECT_EQ(f.width, QStringLiteral("400"));
    // The second half of an entry is the name to pick, which is empty for the new preset.
    EXPECT_EQ(f.pickerOptions().front(), (std::pair(QStringLiteral("New custom preset"), QString())));
    EXPECT_EQ(f.countLine(), QStringLiteral("1 of 3 custom presets"));
    EXPECT_FALSE(f.showsDelete());
    f.name = QString();
    EXPECT_FALSE(f.primaryEnabled());  // manage mode saves under a name
}

TEST_F(CustomWindowEditorTest, DeletingResetsTheFormAndARefusalKeepsThePreset)
{
    save(QStringLiteral("Custom 1"), 300, 30);
    save(QStringLiteral("Custom 2"), 200, 20);
    save(QStringLiteral("Custom 3"), 100, 10);
    // The presets are stored first, so that the deletion is the request that meets the refusing
    // authorizer.
    change([](StationConfiguration& c) { c.security = true; });
    authorizer.grants = false;
    CustomWindowForm f = form(true, true);
    ASSERT_EQ(f.original, QStringLiteral("Custom 1"));
    f.deleteSelected();
    EXPECT_EQ(f.saveError, QStringLiteral("Authentication cancelled."));
    EXPECT_EQ(library->saved().size(), 3u);
    EXPECT_EQ(f.original, QStringLiteral("Custom 1"));

    authorizer.grants = true;
    f.deleteSelected();
    // Deleting frees a place, so the form falls back to a new preset with the current window.
    // "Custom 1" was just removed and is therefore the first free name; the earlier error goes
    // away.
    EXPECT_EQ(library->saved().size(), 2u);
    EXPECT_EQ(f.original, QString());
    EXPECT_EQ(f.name, QStringLiteral("Custom 1"));  // the first free name again
    EXPECT_EQ(f.width, QStringLiteral("400"));
    EXPECT_FALSE(f.saveError);
}

TEST_F(CustomWindowEditorTest, LibraryErrorsShowInRedAndNothingIsApplied)
{
    save(QStringLiteral("Custom 1"), 300, 30);
    QWidget window;
    // The parent window owns the editor and deletes it at the end of the test.
    auto* editor = new CustomWindowEditor(*library, {400, 40}, true, true, {}, recorder(), &window);
    window.show();
    ASSERT_EQ(editor->nameField()->text(), QStringLiteral("Custom 2"));
    QTest::keyClicks(editor->nameField(), QStringLiteral("x"));  // "Custom 2x"
    editor->nameField()->selectAll();
    // The form is on a new preset, so the name of a saved one is a clash in manage mode. Plain
    // mode would update that preset under the same name.
    QTest::keyClicks(editor->nameField(), QStringLiteral("custom 1"));
    EXPECT_EQ(editor->primaryButton()->text(), QStringLiteral("Update & Apply"));
    QTest::mouseClick(editor->primaryButton(), Qt::LeftButton);
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(editor->errorLabel()->isVisible());
    EXPECT_EQ(editor->errorLabel()->text(), QStringLiteral("A preset with this name already exists."));
    // Red, as dark or as light as it needs to read on the editor.
    const QColor red = editor->errorLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(red.hue(), 0);
    EXPECT_GT(red.saturation(), 0);
    // 4.5 to 1 is the WCAG minimum contrast for normal text. It is measured against the editor's
    // own background, so the check holds in a light and in a dark theme.
    EXPECT_GE(contrastRatio(red, editor->palette().color(QPalette::Window)), 4.5);
    EXPECT_EQ(editor->width(), 282);

    editor->nameField()->selectAll();
    QTest::keyClicks(editor->nameField(), QStringLiteral("CUSTOM"));
    EXPECT_TRUE(editor->reservedLabel()->isVisible());
    EXPECT_FALSE(editor->primaryButton()->isEnabled());
}

TEST_F(CustomWindowEditorTest, APlainEditorWithoutSavingHasNoNameField)
{
    QWidget window;
    auto* editor = new CustomWindowEditor(*library, {800, 400}, false, false, {}, recorder(), &window);
    window.show();
    // Parts the editor was made without are null, so callers must check before using them.
    EXPECT_EQ(editor->nameField(), nullptr);
    EXPECT_EQ(editor->picker(), nullptr);
    EXPECT_EQ(editor->width(), 210);
    EXPECT_EQ(editor->primaryButton()->text(), QStringLiteral("Apply"));
    // Selecting first makes the typed digits replace 400; otherwise they would be added to it.
    // Return in the field then commits as the button does.
    editor->levelField()->selectAll();
    QTest::keyClicks(editor->levelField(), QStringLiteral("350"));
    QTest::keyClick(editor->levelField(), Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].window, (WidthLevel{800, 350}));
    EXPECT_FALSE(applied[0].name);
}

TEST_F(CustomWindowEditorTest, TheSheetIsWindowModalCancelsAndClosesAfterApplying)
{
    QWidget window;
    window.show();
    // The sheet deletes itself, and the guarded pointer turns null when that happens.
    QPointer<QDialog> sheet = CustomWindowEditor::presentSheet(&window, *library, {400, 40}, recorder());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* editor = sheet->findChild<CustomWindowEditor*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->cancelButton(), nullptr);
    // The proposed name shows that the sheet opens in manage mode, as a plain form starts with an
    // empty name.
    EXPECT_EQ(editor->form().name, QStringLiteral("Custom 1"));
    QTest::mouseClick(editor->primaryButton(), Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].name, QStringLiteral("Custom 1"));
    EXPECT_FALSE(sheet->isVisible());
    // Deferred deletion waits for an event loop, which does not run here, so the pending deletions
    // are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);  // deleted once closed

    sheet = CustomWindowEditor::presentSheet(&window, *library, {400, 40}, recorder());
    QTest::mouseClick(sheet->findChild<CustomWindowEditor*>()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // Still the one entry from the first sheet: cancelling never reached the callback.
    EXPECT_EQ(applied.size(), 1u);
}

}  // namespace
}  // namespace cardenor
