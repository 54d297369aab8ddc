// The settings view: pages and the sidebar, the binders and their write
// path, the alert and the folder row.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

#include <cmath>
#include <limits>

#include "SettingsTesting.h"
#include "platform/views/Glyphs.h"
#include "preferences/SoftwareRenderer.h"

namespace cardenor {
namespace {

using test::ViewFixture;

// Titles match exactly, case included: "Presets Manager" finds its page, while "presets manager",
// an unknown title and a missing value all fall back to general. The loop walks the whole table,
// so an entry whose title does not map back to its own page, or whose symbol has no glyph, fails
// here.
TEST(SettingsPages, StoredTitlesChooseThePage)
{
    EXPECT_EQ(storedSettingsPage(std::nullopt), SettingsPage::general);
    EXPECT_EQ(storedSettingsPage(QStringLiteral("Presets Manager")), SettingsPage::presets);
    EXPECT_EQ(storedSettingsPage(QStringLiteral("presets manager")), SettingsPage::general);
    EXPECT_EQ(storedSettingsPage(QStringLiteral("Elsewhere")), SettingsPage::general);
    for (const SettingsPageInfo& info : settingsPages) {
        EXPECT_EQ(settingsPageNamed(QString::fromUtf8(info.title)), info.page);
        EXPECT_TRUE(hasGlyph(settingsPageSymbol(info.page))) << info.symbol;
    }
}

TEST(PreferencesView, ThePageIsKeptAndEachChangeBuildsAFreshFormAtTheTop)
{
    // The fixture and its store outlive the view of the inner block, so the stored title can be
    // read once that view is gone and later views can start from it.
    ViewFixture f;
    {
        auto view = f.view();
        EXPECT_EQ(view->page(), SettingsPage::general);
        EXPECT_TRUE(view->sidebarButton(SettingsPage::general)->isChecked());
        view->resize(900, 300);
        view->show();
        QScrollArea* general = view->form();
        // Needs a form taller than the window: with nothing to scroll, the bar's maximum is 0 and
        // the later comparisons with 0 would hold whatever the view did.
        general->verticalScrollBar()->setValue(general->verticalScrollBar()->maximum());
        view->setRecording(QStringLiteral("Zoom In"));
        view->sidebarButton(SettingsPage::presets)->click();
        EXPECT_EQ(view->page(), SettingsPage::presets);
        EXPECT_FALSE(view->recording());
        // The old form is compared as a pointer and not used again, because a page change puts
        // another one in its place. Ask form() anew after every change of page.
        EXPECT_NE(view->form(), general);
        EXPECT_EQ(view->form()->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(view->sidebarButton(SettingsPage::presets)->isChecked());
        EXPECT_FALSE(view->sidebarButton(SettingsPage::general)->isChecked());
        view->setPage(SettingsPage::general);
        EXPECT_EQ(view->form()->verticalScrollBar()->value(), 0);
        // Leaves presets as the last page. General would prove little below, since it is also the
        // fallback when nothing usable is stored.
        view->setPage(SettingsPage::presets);
    }
    EXPECT_EQ(f.store.defaults.string(selectedPageKey), QStringLiteral("Presets Manager"));
    EXPECT_EQ(f.view()->page(), SettingsPage::presets);
    f.store.defaults.set(selectedPageKey, PlistValue(QStringLiteral("presets manager")));
    EXPECT_EQ(f.view()->page(), SettingsPage::general);
}

// The sidebar is exactly 242 wide: a title longer than its room wraps onto
// a second line, whole, and its button grows to hold it.
TEST(PreferencesView, SidebarTitlesWrapWhole)
{
    ViewFixture f;
    auto view = f.view();
    view->resize(900, 600);
    view->show();
    const auto lines = [](QAbstractButton& button) {
        // The text gets the button's width less 48 (9 + 9 + 21 + 9), so a button 200 wide leaves
        // 152. These numbers must match the spacing the sidebar itself uses. The height of 1000
        // only gives the wrapped lines space. A single word too long for the room makes the
        // measured rectangle wider than the room, which the width check below catches.
        const int room = button.width() - 9 - 9 - 21 - 9;
        const QRect text = button.fontMetrics().boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, button.text());
        return std::pair{text, room};
    };
    for (const SettingsPageInfo& info : settingsPages) {
        QAbstractButton& button = *view->sidebarButton(info.page);
        const auto [text, room] = lines(button);
        EXPECT_LE(text.width(), room) << info.symbol;
        // The button needs 18 pixels of height beyond its wrapped text: text 32 high asks for a
        // button of at least 50.
        EXPECT_LE(text.height() + 18, button.height()) << info.symbol;
    }
    QAbstractButton& io = *view->sidebarButton(SettingsPage::io);
    EXPECT_GT(io.fontMetrics().horizontalAdvance(io.text()), lines(io).second);  // it needs its second line
    EXPECT_GT(io.height(), view->sidebarButton(SettingsPage::general)->height());
}

// A binding names a member of the record, and each write has to start from the record as the store
// holds it at that moment. If a binding kept the copy from its creation, the second of two quick
// writes would put the first one's field back.
TEST(PreferencesView, BindersWriteOneFieldOfAFreshRecord)
{
    ViewFixture f;
    auto view = f.view();

    // Membership, both ways round.
    f.store.change([](StationConfiguration& c) { c.hiddenOverlays.clear(); });
    // The last argument inverts the membership. With true the box is ticked while "Scale" is
    // absent from hiddenOverlays, so unticking inserts the name and ticking erases it. With false,
    // as for the favourites below, setting true inserts.
    QCheckBox* shown = view->toggle(QStringLiteral("Scale"), view->membership(&StationConfiguration::hiddenOverlays,
                                                                              QStringLiteral("Scale"), true));
    EXPECT_TRUE(shown->isChecked());
    shown->setChecked(false);
    EXPECT_EQ(f.record().hiddenOverlays, std::set<QString>{"Scale"});
    shown->setChecked(true);
    EXPECT_TRUE(f.record().hiddenOverlays.empty());
    const Binding<bool> favourite = view->membership(&StationConfiguration::favorites, QStringLiteral("Jet"), false);
    favourite.set(true);
    EXPECT_TRUE(f.record().favorites.count(QStringLiteral("Jet")));
    favourite.set(false);
    EXPECT_FALSE(f.record().favorites.count(QStringLiteral("Jet")));

    // A toggle and a picker changed in quick succession both persist.
    QCheckBox* archives = view->toggle(QStringLiteral("Archives"), view->binding(&StationConfiguration::archives));
    QComboBox* unit =
        view->optionList({QStringLiteral("mm"), QStringLiteral("cm")}, view->binding(&StationConfiguration::lengthUnit));
    archives->setChecked(!archives->isChecked());
    unit->setCurrentIndex(1);
    // A second UserDefaults on the same file decodes the record anew, so the checks look at what
    // was stored and not at what the preferences object holds.
    UserDefaults reread(f.store.defaults.filePath());
    const StationConfiguration stored =
        StationPreferences::loadConfiguration(reread.data(StationPreferences::defaultsKey).value());
    EXPECT_EQ(stored.archives, archives->isChecked());
    EXPECT_EQ(stored.lengthUnit, QStringLiteral("cm"));

    // A stored text that is no option selects nothing and writes nothing;
    // controls follow the store quietly.
    int writes = 0;
    // The count must end at 1, for the change made by the test itself. A second signal would mean
    // that the combo box, on moving to -1, had written back and replaced "inch". Passing the view
    // as context ends the connection with the view.
    QObject::connect(&f.store.preferences, &StationPreferences::changed, view.get(), [&] { ++writes; });
    f.store.change([](StationConfiguration& c) { c.lengthUnit = QStringLiteral("inch"); });
    EXPECT_EQ(unit->currentIndex(), -1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(f.record().lengthUnit, QStringLiteral("inch"));

    // The engine through the store's explicit pick.
    view->binding(&StationConfiguration::computeEngine).set(ComputeEngine::cpu);
    EXPECT_EQ(f.record().computeEngine, ComputeEngine::cpu);
    // Setting the engine also leaves an entry under a key of its own in the defaults, beside the
    // field in the record, so this member needs more than the plain write of a field.
    EXPECT_TRUE(f.store.defaults.object(gpuEnginePickedKey));
}

TEST(PreferencesView, ARefusedRecordShowsItsSentenceAndChangesNothing)
{
    ViewFixture f;
    auto view = f.view();
    const double before = f.record().lineWidth;
    const Binding<double> width = view->binding(&StationConfiguration::lineWidth);
    // NaN is unequal even to itself, so the comparison below would fail if it had been stored.
    width.set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(f.record().lineWidth, before);
    // Stops the test if there is no alert, since the lines below dereference it.
    ASSERT_TRUE(view->alert());
    EXPECT_FALSE(view->message().isEmpty());
    EXPECT_EQ(view->alert()->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(view->alert()->text(), view->message());
}

TEST(PreferencesView, TheAlertShowsEachMessageUntilOK)
{
    ViewFixture f;
    auto view = f.view();
    view->show();
    // The same sentence is set twice, so the second round passes only if OK leaves nothing behind
    // that keeps an equal message from showing again.
    for (int round = 0; round < 2; ++round) {
        view->setMessage(QStringLiteral("Thumbnail cache cleared."));
        QMessageBox* alert = view->alert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->text(), QStringLiteral("Thumbnail cache cleared."));
        QAbstractButton* ok = alert->button(QMessageBox::Ok);
        ASSERT_TRUE(ok);
        // Qt may put a mnemonic "&" into the button's text, depending on the platform, so it is
        // removed before comparing.
        EXPECT_EQ(ok->text().remove(u'&'), QStringLiteral("OK"));
        ok->click();
        EXPECT_TRUE(view->message().isEmpty());
        // The message is empty straight after the click, but the box may go later. The wait runs
        // the event loop until alert() returns null, for at most 1000 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->alert(); }, 1000));
    }
}

TEST(PreferencesView, TheFolderRowNamesTheFolderAndAsksForAnother)
{
    ViewFixture f;
    auto view = f.view();
    std::optional<QString> answer;
    // The chooser captures the answer by reference, so assigning it later changes what the next
    // click gets. An empty optional stands for a cancelled dialog, and the row must then not call
    // its setter.
    view->setFolderChooser([&](QWidget*) { return answer; });
    QStringList chosen;
    QWidget* empty = view->folderRow([] { return QString(); }, [&](const QString& path) { chosen << path; });
    // An empty path shows a placeholder text in the label, which is found by its object name
    // "path".
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("path"))->text(), QStringLiteral("Last used folder"));
    QPushButton* choose = empty->findChild<QPushButton*>();
    EXPECT_EQ(choose->text(), QStringLiteral("Choose Folder…"));
    choose->click();  // cancelled
    EXPECT_TRUE(chosen.isEmpty());
    answer = QStringLiteral("/data/export");
    choose->click();
    EXPECT_EQ(chosen, QStringList{"/data/export"});
    QWidget* named = view->folderRow([] { return QStringLiteral("/data/x"); }, [](const QString&) {});
    EXPECT_EQ(named->findChild<QLabel*>(QStringLiteral("path"))->text(), QStringLiteral("/data/x"));
    // Deleting a widget takes it out of its parent, so the view does not delete the rows a second
    // time.
    delete empty;
    delete named;
}

}  // namespace
}  // namespace cardenor
