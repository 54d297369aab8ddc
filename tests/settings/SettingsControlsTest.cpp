// The shared controls (the SUV normalisation picker, the accent list) and
// the General page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "SettingsTesting.h"
#include "settings/views/AccentSelector.h"
#include "settings/views/SUVNormalizationPicker.h"

namespace cardenor {
namespace {

using test::ViewFixture;

// The authorizer of the fixture scripts the system check: settingsKey stands for the key settings
// window, answerLater keeps a question open until answer() is called, and requests counts the
// questions. The steps share one picker and one store, so each starts from the value the step
// before left.
TEST(SUVNormalizationPicker, OutsideTheKeyWindowTheLockedChoiceWaitsForTheCheck)
{
    ViewFixture f;
    // The check is asked for only while the lock is on, so security is set here along with a known
    // starting choice.
    f.store.change([](StationConfiguration& c) {
        c.normalization = QStringLiteral("SUVbw");
        c.security = true;
    });
    SUVNormalizationPicker picker(f.store.preferences);
    EXPECT_EQ(picker.objectName(), QStringLiteral("SUVNormalizationPicker"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Updates the open study and sets the default for subsequent studies."));

    // The stored choice again: nothing written, nothing asked.
    picker.choose(QStringLiteral("SUVbw"));
    EXPECT_EQ(f.authorizer.requests, 0);

    // Asked without blocking; refused: the stored value shows again.
    f.authorizer.answerLater = true;
    picker.choose(QStringLiteral("SUL"));
    EXPECT_EQ(f.authorizer.reasons, QStringList{"Change SUV normalization"});
    // While the question is open the record keeps the old value; nothing is written ahead of the
    // answer.
    EXPECT_EQ(f.record().normalization, QStringLiteral("SUVbw"));
    f.authorizer.answer(false);
    EXPECT_EQ(f.record().normalization, QStringLiteral("SUVbw"));
    EXPECT_EQ(picker.currentText(), QStringLiteral("SUVbw"));

    // Granted: stored, with a copy taken after the answer.
    picker.choose(QStringLiteral("SUL"));
    // Another field changes while the question is still open. Had the picker copied the record
    // before asking, storing that copy would put the old fps back over 22.
    f.store.change([](StationConfiguration& c) { c.fps = 22; });
    f.authorizer.answer(true);
    // The choice "SUL" is stored under the longer text "SUVlbm / SUL", so code that reads the
    // record must compare with that form.
    EXPECT_EQ(f.record().normalization, QStringLiteral("SUVlbm / SUL"));
    EXPECT_EQ(f.record().fps, 22);

    // On the key settings window it writes at once.
    f.authorizer.settingsKey = true;
    picker.choose(QStringLiteral("SUVbsa"));
    EXPECT_EQ(f.record().normalization, QStringLiteral("SUVbsa"));
    // The two requests are the refused one and the granted one. Choosing the stored value again
    // and choosing on the key window added none.
    EXPECT_EQ(f.authorizer.requests, 2);
}

TEST(AccentSelector, ListsTheAccentsThenTheSavedOnesAndStoresTheChoice)
{
    ViewFixture f;
    auto view = f.view();
    AccentSelector selector(view->configuration());
    EXPECT_EQ(selector.objectName(), QStringLiteral("WorkstationAccentPicker"));
    EXPECT_EQ(selector.accessibleName(), QStringLiteral("Accent color"));
    const auto titles = [&] {
        QStringList shown;
        for (int i = 0; i < selector.count(); ++i) shown << selector.itemText(i);
        return shown;
    };
    const QStringList seven{"Green", "Blue", "Teal", "Purple", "Pink", "Orange", "Custom"};
    EXPECT_EQ(titles(), seven);

    // Both accents go into one copy of the record and are stored by a single update. Saving an
    // accent also selects it, so the one saved last, "Night", is current after the refresh.
    StationConfiguration record = f.record();
    record.saveAccent(QStringLiteral("Clinic"));
    record.saveAccent(QStringLiteral("Night"));
    f.store.preferences.update(record);
    selector.refresh();
    // QComboBox counts a separator as an item: 0 to 6 are the built-in accents, 7 is the
    // separator, 8 is "Clinic" and 9 is "Night". The fixed indexes here move if a built-in accent
    // is added.
    ASSERT_EQ(selector.count(), 10);  // nine entries and the separator
    EXPECT_TRUE(selector.itemText(7).isEmpty());
    EXPECT_FALSE(selector.itemData(7).isValid());
    EXPECT_EQ(selector.itemText(8), QStringLiteral("Clinic"));
    EXPECT_EQ(selector.currentText(), QStringLiteral("Night"));
    EXPECT_FALSE(selector.itemIcon(0).isNull());

    selector.choose(selector.findText(QStringLiteral("Custom")));
    EXPECT_EQ(f.record().accent, WorkstationAccent::custom);
    // "Custom" and a saved accent both store the accent custom; only selectedAccentID tells them
    // apart, empty for the first and the saved id for the second. A choice therefore has to write
    // both fields, or an old id would survive a switch to "Teal".
    EXPECT_FALSE(f.record().selectedAccentID);
    selector.choose(8);
    EXPECT_EQ(f.record().accent, WorkstationAccent::custom);
    EXPECT_EQ(f.record().selectedAccentID, f.record().savedAccents[0].id);
    selector.choose(selector.findText(QStringLiteral("Teal")));
    EXPECT_EQ(f.record().accent, WorkstationAccent::teal);
    EXPECT_FALSE(f.record().selectedAccentID);
    selector.choose(7);  // the separator carries nothing
    EXPECT_EQ(f.record().accent, WorkstationAccent::teal);

    // A stale id with custom shows "Custom".
    f.store.change([](StationConfiguration& c) {
        c.accent = WorkstationAccent::custom;
        // A fresh random id matches no saved accent, so the selector has to fall back to the plain
        // entry.
        c.selectedAccentID = QUuid::createUuid();
    });
    selector.refresh();
    EXPECT_EQ(selector.currentText(), QStringLiteral("Custom"));
}

TEST(GeneralPage, CustomColoursAndSavedAccents)
{
    ViewFixture f;
    // Starts from a built-in accent, for which the three controls of the custom colour are hidden.
    f.store.change([](StationConfiguration& c) { c.accent = WorkstationAccent::blue; });
    auto view = f.view();
    // In Qt a child is visible only when its ancestors are shown as well. Without this call the
    // checks for hidden controls would pass for the wrong reason and those for visible ones would
    // fail.
    view->show();
    auto* well = view->findChild<QPushButton*>(QStringLiteral("customColor"));
    auto* name = view->findChild<QLineEdit*>(QStringLiteral("colorName"));
    auto* save = view->findChild<QPushButton*>(QStringLiteral("saveColor"));
    ASSERT_TRUE(well && name && save);
    EXPECT_FALSE(well->isVisible());
    EXPECT_FALSE(name->isVisible());
    EXPECT_FALSE(save->isVisible());

    auto* accent = view->findChild<AccentSelector*>();
    accent->choose(accent->findText(QStringLiteral("Custom")));
    EXPECT_TRUE(well->isVisible());
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Color name"));
    // Names are judged without outer spaces and without regard to case, so " green " counts as the
    // built-in "Green". Blank and empty names are refused too.
    for (const char* refused : {" green ", "   ", ""}) {
        name->setText(QString::fromUtf8(refused));
        EXPECT_FALSE(save->isEnabled()) << refused;
    }
    // With a stale id the well writes the unnamed colour.
    f.store.change([](StationConfiguration& c) { c.selectedAccentID = QUuid::createUuid(); });
    view->setCustomAccentColor(QColor(10, 20, 30));
    // Colour parts are stored as fractions from 0 to 1: 10 becomes 10 / 255, about 0.039. The
    // tolerance allows for rounding in the stored number.
    EXPECT_NEAR(f.record().customAccentRGB[0], 10 / 255.0, 1e-6);

    name->setText(QStringLiteral("Reading room"));
    EXPECT_TRUE(save->isEnabled());
    // Saving adds the named accent, selects it and empties both the field and the view's
    // accentTitle, which leaves the field ready for another name.
    save->click();
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(view->accentTitle.isEmpty());
    const StationConfiguration saved = f.record();
    ASSERT_EQ(saved.savedAccents.size(), 1u);
    EXPECT_EQ(saved.selectedAccentID, saved.savedAccents[0].id);
    EXPECT_EQ(accent->currentText(), QStringLiteral("Reading room"));
    // Now that the selected id matches a saved accent, the well edits that entry: its red becomes
    // 200 / 255, about 0.784, while the unnamed colour keeps the 10 / 255 from before.
    view->setCustomAccentColor(QColor(200, 100, 50));
    EXPECT_NEAR(f.record().savedAccents[0].rgb[0], 200 / 255.0, 1e-6);
    EXPECT_NEAR(f.record().customAccentRGB[0], 10 / 255.0, 1e-6);

    accent->choose(accent->findText(QStringLiteral("Green")));
    EXPECT_FALSE(well->isVisible());
}

TEST(GeneralPage, TheLockTheStepperAndTheSortSwitch)
{
    ViewFixture f;
    f.store.change([](StationConfiguration& c) { c.security = false; });
    auto view = f.view();
    auto* lock = view->findChild<QCheckBox*>(QStringLiteral("security"));
    ASSERT_TRUE(lock);

    // On needs the system right, asked although the lock is off.
    f.authorizer.grants = false;
    lock->setChecked(true);
    // After a refusal the box has to untick itself, and doing so must not count as another change:
    // one request is all that was made.
    EXPECT_FALSE(lock->isChecked());
    EXPECT_FALSE(f.record().security);
    EXPECT_EQ(f.authorizer.requests, 1);
    f.authorizer.grants = true;
    lock->setChecked(true);
    EXPECT_TRUE(f.record().security);
    lock->setChecked(false);
    EXPECT_FALSE(f.record().security);
    // The refused and the granted attempt to switch on make two requests; switching off asked
    // nothing.
    EXPECT_EQ(f.authorizer.requests, 2);

    auto* fps = view->findChild<QSpinBox*>(QStringLiteral("fps"));
    auto* label = view->findChild<QLabel*>(QStringLiteral("cineLabel"));
    EXPECT_EQ(label->text(), QStringLiteral("Cine playback · %1 fps").arg(f.record().fps));
    // Values outside 1 to 60 are pulled to the nearer end, so 0 is stored as 1 and 61 as 60, and
    // the label shows the number that was stored.
    fps->setValue(0);
    EXPECT_EQ(f.record().fps, 1);
    fps->setValue(61);
    EXPECT_EQ(f.record().fps, 60);
    EXPECT_EQ(label->text(), QStringLiteral("Cine playback · 60 fps"));

    auto* sort = view->findChild<QCheckBox*>(QStringLiteral("sortName"));
    sort->setChecked(true);
    // This switch lives under its own key in the defaults and not in the record.
    EXPECT_TRUE(f.store.defaults.boolean(sortLauncherByNameKey));
    // Written past the check box, to show that the box follows the key when something else changes
    // it.
    f.store.defaults.set(sortLauncherByNameKey, PlistValue(false));
    EXPECT_FALSE(sort->isChecked());

    auto* theme = view->findChild<QComboBox*>(QStringLiteral("theme"));
    theme->setCurrentIndex(theme->findText(QStringLiteral("System")));
    EXPECT_EQ(f.record().theme, QStringLiteral("System"));
}

}  // namespace
}  // namespace cardenor
