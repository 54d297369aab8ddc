// The General page: appearance, the administrator lock, archives and the
// clinical defaults.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/AdminAuthorizer.h"
#include "platform/views/ColumnWheel.h"
#include "platform/views/PaletteFollow.h"
#include "preferences/StationPreferences.h"
#include "settings/views/AccentSelector.h"
#include "settings/views/PreferencesView.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

QString cineLabel(std::int64_t fps) { return QStringLiteral("Cine playback · %1 fps").arg(fps); }

}  // namespace

// buildForm() calls this with an empty column for every build of the page, so nothing may count on
// controls from an earlier one. addRefresher() runs its function on the spot, which is why a
// refresher is registered only after the widgets it touches exist.
void PreferencesView::buildGeneralPage(QVBoxLayout* column)
{
    QFormLayout* appearance = addSection(column, QStringLiteral("Appearance"));
    QComboBox* theme =
        optionList({QStringLiteral("Dark Mode"), QStringLiteral("Light Mode"), QStringLiteral("System")},
                   binding(&StationConfiguration::theme));
    theme->setObjectName(QStringLiteral("theme"));
    appearance->addRow(QStringLiteral("Theme"), theme);

    auto* accent = new AccentSelector(configuration());
    addRefresher(accent, [accent] { accent->refresh(); });
    appearance->addRow(QStringLiteral("Accent color"), accent);

    // The custom colour rows, shown only while the accent is custom.
    auto* well = new QPushButton;
    well->setObjectName(QStringLiteral("customColor"));
    well->setAccessibleName(QStringLiteral("Custom color"));
    well->setFixedSize(44, 24);
    well->setIconSize(QSize(14, 14));
    auto* wellLabel = new QLabel(QStringLiteral("Custom color"));
    appearance->addRow(wellLabel, well);
    connect(well, &QPushButton::clicked, this, [this] {
        // open() returns at once, so no nested loop runs here, and the dialog deletes itself on
        // closing. colorSelected comes only when the user accepts, so a cancelled dialog leaves
        // the record as it was.
        auto* dialog = new QColorDialog(accentColor(prefs_.configuration()), window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QColorDialog::colorSelected, this, &PreferencesView::setCustomAccentColor);
        dialog->open();
    });

    auto* saveRow = new QWidget;
    auto* saveLine = new QHBoxLayout(saveRow);
    saveLine->setContentsMargins(0, 0, 0, 0);
    // The text starts from accentTitle, a member of the view, so a name typed but not yet saved is
    // still there after the page has been rebuilt.
    auto* title = new QLineEdit(accentTitle, saveRow);
    title->setObjectName(QStringLiteral("colorName"));
    title->setPlaceholderText(QStringLiteral("Color name"));
    title->setAccessibleName(QStringLiteral("Color name"));
    auto* save = new QPushButton(QStringLiteral("Save Color"), saveRow);
    save->setObjectName(QStringLiteral("saveColor"));
    saveLine->addStretch(1);
    saveLine->addWidget(title);
    saveLine->addWidget(save);
    saveLine->addStretch(1);
    appearance->addRow(saveRow);
    const auto enableSave = [this, save] { save->setEnabled(prefs_.configuration().canSaveAccent(accentTitle)); };
    connect(title, &QLineEdit::textChanged, this, [this, enableSave](const QString& text) {
        accentTitle = text;
        enableSave();
    });
    connect(save, &QPushButton::clicked, this, &PreferencesView::saveAccentColor);
    addRefresher(well, [this, well, wellLabel, saveRow, title, enableSave] {
        const StationConfiguration record = prefs_.configuration();
        const bool custom = record.accent == WorkstationAccent::custom;
        well->setVisible(custom);
        wellLabel->setVisible(custom);
        saveRow->setVisible(custom);
        well->setIcon(AccentSelector::swatch(accentColor(record), palette().color(QPalette::Text)));
        // setText() moves the cursor to the end, so the field is left alone while it already holds
        // the draft. The two differ, for example, after saveAccentColor() has cleared accentTitle;
        // the field is then emptied without textChanged running.
        if (title->text() != accentTitle) {
            const QSignalBlocker quiet(title);
            title->setText(accentTitle);
        }
        enableSave();
    });

    // The well's outline is the text colour: drawn again at a switch of appearance.
    followPalette(*well, [this, well] {
        well->setIcon(AccentSelector::swatch(accentColor(prefs_.configuration()), well->palette().color(QPalette::Text)));
    });

    QFormLayout* security = addSection(column, QStringLiteral("Security"));
    // The setter is setSecurity() and not a plain binding, so that the administrator right is
    // asked before the lock is stored.
    QCheckBox* lock = toggle(
        QStringLiteral("Require Administrator Authentication to Modify Preferences or Anonymize Studies"),
        {[this] { return prefs_.configuration().security; }, [this](const bool& on) { setSecurity(on); }});
    lock->setObjectName(QStringLiteral("security"));
    security->addRow(lock);

    QFormLayout* import = addSection(column, QStringLiteral("Import"));
    QCheckBox* archives = toggle(QStringLiteral("Automatically Unzip & Import Compressed Archives"),
                                 binding(&StationConfiguration::archives));
    archives->setObjectName(QStringLiteral("archives"));
    import->addRow(archives);

    QFormLayout* clinical = addSection(column, QStringLiteral("Clinical defaults"));
    QComboBox* startup = optionList({QStringLiteral("Launcher"), QStringLiteral("Reopen Last Study")},
                                    binding(&StationConfiguration::startup));
    startup->setObjectName(QStringLiteral("startup"));
    clinical->addRow(QStringLiteral("On launch"), startup);
    // This choice is kept in the user defaults and not in the configuration record, hence the
    // hand-made binding; the constructor observes its key to keep the box current.
    QCheckBox* sort = toggle(QStringLiteral("Sort launcher by patient name"),
                             {[this] { return sortName(); }, [this](const bool& on) { setSortName(on); }});
    sort->setObjectName(QStringLiteral("sortName"));
    clinical->addRow(sort);
    QComboBox* length =
        optionList({QStringLiteral("mm"), QStringLiteral("cm")}, binding(&StationConfiguration::lengthUnit));
    length->setObjectName(QStringLiteral("lengthUnit"));
    keepWheelFromChoice(*length);
    clinical->addRow(QStringLiteral("Length"), length);
    auto* cine = new QLabel;
    cine->setObjectName(QStringLiteral("cineLabel"));
    QSpinBox* fps = stepper(1, 60, binding(&StationConfiguration::fps));
    fps->setObjectName(QStringLiteral("fps"));
    clinical->addRow(cine, fps);
    // The label reads the spin box, which holds the value clamped to 1–60. It needs both hooks: a
    // refresh sets the box with its signals blocked, so valueChanged alone would miss it.
    // stepper() has registered its own refresher first, and refreshers run in that order, so the
    // box is up to date when the label reads it.
    const auto label = [cine, fps] { cine->setText(cineLabel(fps->value())); };
    connect(fps, &QSpinBox::valueChanged, cine, label);
    addRefresher(cine, label);
}

void PreferencesView::setCustomAccentColor(const QColor& colour)
{
    if (!colour.isValid()) return;
    // The picked colour may be held in another model, such as HSV, so it is turned into RGB before
    // its parts are read as fractions: 255, 0, 51 becomes 1.0, 0.0, 0.2.
    const QColor rgb = colour.toRgb();
    if (!rgb.isValid()) return;
    write([&](StationConfiguration& record) {
        // The namespace is spelled out because the plain name would find this member function,
        // which takes a QColor, and not the free one that edits a record.
        cardenor::setCustomAccentColor(record, {rgb.redF(), rgb.greenF(), rgb.blueF()});
    });
}

void PreferencesView::saveAccentColor()
{
    write([this](StationConfiguration& record) { record.saveAccent(accentTitle); });
    // The draft is cleared only after write() has used it, and the refresh follows so that the
    // name field is emptied and the Save button judged again.
    accentTitle.clear();
    refreshControls();
}

void PreferencesView::setSecurity(bool on)
{
    // Switching the lock on needs the system right even though it is off
    // now; switching it off needs nothing (the window was opened past it).
    // The system right is asked in a nested loop, in which the settings
    // window may close.
    const QPointer<PreferencesView> self(this);
    // The right is asked only when switching on. By now the click has already ticked the box, so a
    // refusal refreshes the controls to bring back the stored state.
    if (on && !AdminAuthorizer::shared().hasAdministratorRight(true)) {
        if (self) refreshControls();
        return;
    }
    // A granted request may also outlast the view, and write() would then work on a destroyed
    // object.
    if (!self) return;
    write([on](StationConfiguration& record) { record.security = on; });
}

}  // namespace cardenor
