// The Quantification & Annotations page and the Presets Manager page.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/Failure.h"
#include "display/CTWindowLibrary.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationPreferences.h"
#include "scene/Palette.h"
#include "settings/SettingsPageRules.h"
#include "settings/views/PreferencesView.h"

namespace cardenor {

// Builds one checkbox group per metric group, then the lesion toggle and the two lung nodule
// bounds. The checkboxes edit the record through a binding, while the bounds go through their own
// setters because each must be judged beside the other before it is stored.
void PreferencesView::buildQuantPage(QVBoxLayout* column)
{
    for (const MetricGroup& group : metricGroups()) {
        QFormLayout* callouts = addSection(column, calloutHeader(group.group));
        for (const QString& metric : group.metrics) {
            const QString key = metricKey(group.group, metric);
            // The record lists the metrics that are hidden, so the membership is inverted: a
            // ticked box means the key is absent from hiddenMetrics, and clearing the box adds it.
            QCheckBox* shown = toggle(metric, membership(&StationConfiguration::hiddenMetrics, key, true));
            shown->setObjectName(QStringLiteral("metric:") + key);
            callouts->addRow(shown);
        }
    }
    QFormLayout* lesions = addSection(column, QStringLiteral("Lesion assessment"));
    lesions->addRow(toggle(QStringLiteral("Show Deauville score in statistics boxes"),
                           binding(&StationConfiguration::showDeauville)));

    QFormLayout* segmentation = addSection(column, QStringLiteral("Segmentation defaults"));
    // Reading takes the stored bound, but writing goes to setLungNoduleMinimum. A plain field
    // binding would store the number without comparing it with lungMax.
    QLineEdit* minimum = numberField({[this] { return prefs_.configuration().lungMin; },
                                      [this](const double& value) { setLungNoduleMinimum(value); }});
    minimum->setObjectName(QStringLiteral("lungMin"));
    segmentation->addRow(QStringLiteral("Lung nodule minimum HU"), minimum);
    QLineEdit* maximum = numberField({[this] { return prefs_.configuration().lungMax; },
                                      [this](const double& value) { setLungNoduleMaximum(value); }});
    maximum->setObjectName(QStringLiteral("lungMax"));
    segmentation->addRow(QStringLiteral("Lung nodule maximum HU"), maximum);
}

void PreferencesView::setLungNoduleMinimum(double value)
{
    // The third argument names the bound to compare with, here lungMax; the setter for the maximum
    // passes the same two fields the other way round. Swapping them would store the typed number
    // in the wrong field.
    setBound(value, &StationConfiguration::lungMin, &StationConfiguration::lungMax, acceptsLungMinimum);
}

void PreferencesView::setLungNoduleMaximum(double value)
{
    setBound(value, &StationConfiguration::lungMax, &StationConfiguration::lungMin, acceptsLungMaximum);
}

// Builds the preset editor, the number key pickers and the pinned palettes. The editor works on
// the view's own preset, name, width and level, so typing there changes no stored preset until
// saveCustomPreset runs; the key pickers and pins write to the record at once.
void PreferencesView::buildPresetsPage(QVBoxLayout* column)
{
    QFormLayout* windows = addSection(column, QStringLiteral("CT windows"));
    auto* count = new QLabel;
    count->setObjectName(QStringLiteral("presetCount"));
    count->setForegroundRole(QPalette::PlaceholderText);
    windows->addRow(count);
    addRefresher(count, [this, count] { count->setText(customPresetCaption(std::int64_t(windows_.saved().size()))); });

    // Makes the rows afresh from the saved presets at each call, so a saved or deleted preset
    // shows up in the editor's picker and in the key pickers alike. The first row carries an empty
    // QString instead of its title, which is how "no preset" reaches the setters. The pickers
    // capture this lambda by value because they call it after this function has returned.
    const auto choices = [this](const QString& first) {
        TaggedOptions options{{first, QString()}};
        for (const CTWindowPreset& choice : presetChoices(windows_.saved())) options.emplace_back(choice.name, choice.name);
        return options;
    };
    QComboBox* picker = taggedList([choices] { return choices(newCustomPresetTitle); },
                                   {[this] { return QVariant(preset); },
                                    [this](const QVariant& name) { choosePreset(name.toString()); }});
    picker->setObjectName(QStringLiteral("preset"));
    windows->addRow(QStringLiteral("Preset"), picker);

    auto* nameField = new QLineEdit;
    nameField->setObjectName(QStringLiteral("name"));
    // textEdited reports typing only, not setText, so the refresher below cannot feed its own text
    // back into name.
    connect(nameField, &QLineEdit::textEdited, this, [this](const QString& text) { name = text; });
    addRefresher(nameField, [this, nameField] {
        // Equal text is left alone because setText moves the cursor to the end, which would
        // disturb someone typing in the middle of the name.
        if (nameField->text() == name) return;
        const QSignalBlocker quiet(nameField);
        nameField->setText(name);
    });
    windows->addRow(QStringLiteral("Name"), nameField);
    QLineEdit* widthField = numberField({[this] { return width; }, [this](const double& value) { width = value; }});
    widthField->setObjectName(QStringLiteral("width"));
    windows->addRow(QStringLiteral("Window width"), widthField);
    QLineEdit* levelField = numberField({[this] { return level; }, [this](const double& value) { level = value; }});
    levelField->setObjectName(QStringLiteral("level"));
    windows->addRow(QStringLiteral("Window level"), levelField);

    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    auto* save = new QPushButton(QStringLiteral("Save Custom Preset"), buttons);
    save->setObjectName(QStringLiteral("savePreset"));
    auto* remove = new QPushButton(QStringLiteral("Delete Custom Preset"), buttons);
    remove->setObjectName(QStringLiteral("deletePreset"));
    line->addWidget(save);
    line->addWidget(remove);
    line->addStretch(1);
    windows->addRow(buttons);
    connect(save, &QPushButton::clicked, this, &PreferencesView::saveCustomPreset);
    connect(remove, &QPushButton::clicked, this, &PreferencesView::deleteCustomPreset);
    // One refresher, tied to the save button, sets both buttons. Saving over an existing custom
    // preset adds none, so Save stays enabled for it even when canAddPreset is false. Delete needs
    // the chosen name to be in the library, so it is disabled on the first row.
    addRefresher(save, [this, save, remove] {
        const bool editsSaved = windows_.preset(preset).has_value();
        save->setEnabled(windows_.canAddPreset() || editsSaved);
        remove->setEnabled(editsSaved);
    });

    // Each picker captures its own key by value. For key 3 the picker is named "key3" and reads
    // and writes the entry "3" of numberPresets.
    for (int key = 1; key <= 6; ++key) {
        QComboBox* keyPicker = taggedList([choices] { return choices(unassignedTitle); },
                                          {[this, key] { return QVariant(numberKeyPreset(key)); },
                                           [this, key](const QVariant& name) { setNumberKeyPreset(name.toString(), key); }});
        keyPicker->setObjectName(QStringLiteral("key%1").arg(key));
        windows->addRow(QStringLiteral("Key %1").arg(key), keyPicker);
    }

    QFormLayout* pinned = addSection(column, QStringLiteral("Pinned LUTs"));
    for (const Palette palette : allCases<Palette>()) {
        const QString table = rawValue(palette);
        // Not inverted, unlike the metrics: a ticked box means the palette's raw value is in
        // favorites.
        QCheckBox* pin = toggle(table, membership(&StationConfiguration::favorites, table, false));
        pin->setObjectName(QStringLiteral("pin:") + table);
        pinned->addRow(pin);
    }
}

// Choosing the current preset again returns early, so unsaved edits to the name, width and level
// are kept. Otherwise preset is set first, because loadSelectedPreset reads it, and the controls
// are refreshed last, once the new values are in place.
void PreferencesView::choosePreset(const QString& chosen)
{
    if (chosen == preset) return;
    preset = chosen;
    loadSelectedPreset();
    refreshControls();
}

void PreferencesView::loadSelectedPreset()
{
    // loadPreset works on a copy of the editor state. Name, width and level are copied back
    // afterwards; the selection itself is not.
    PresetEditor editor{preset, name, width, level};
    loadPreset(editor, presetChoices(windows_.saved()));
    name = editor.name;
    width = editor.width;
    level = editor.level;
}

void PreferencesView::saveCustomPreset()
{
    // Holds the library's name for the selected preset, taken before saving, so that a changed
    // name replaces that preset instead of adding another. It stays empty when the selection is
    // not a saved preset.
    std::optional<QString> replacing;
    if (const std::optional<CTWindowPreset> edited = windows_.preset(preset)) replacing = edited->name;
    // The administrator's prompt may run a nested loop, in which the
    // settings window may close.
    const QPointer<PreferencesView> self(this);
    try {
        const CTWindowPreset saved = windows_.save(name.trimmed(), replacing, float(width), float(level));
        if (!self) return;
        // Selecting the stored preset shows its stored (single-precision) values.
        choosePreset(saved.name);
    } catch (const Failure& error) {
        // The prompt may also have run before a failure, so the view is checked here too before
        // its members are touched.
        if (!self) return;
        setMessage(QString::fromStdString(error.message()));
    }
    // Needed when the preset was saved under its old name, since choosePreset then returns before
    // refreshing, and after a failure.
    refreshControls();
}

void PreferencesView::deleteCustomPreset()
{
    const QPointer<PreferencesView> self(this);
    try {
        // A failure leaves the selection as it was and shows its sentence. On success the
        // selection moves to the first row, as the old name no longer stands for a saved preset.
        windows_.deletePreset(preset);
    } catch (const Failure& error) {
        if (self) setMessage(QString::fromStdString(error.message()));
        return;
    }
    if (!self) return;
    choosePreset(QString());
    refreshControls();
}

QString PreferencesView::numberKeyPreset(int key) const
{
    // The map is copied into a local so that the iterator stays valid until the name is returned.
    // A key with no entry gives an empty QString, which selects the picker's first row.
    const std::map<QString, QString> presets = prefs_.configuration().numberPresets;
    const auto entry = presets.find(QString::number(key));
    return entry == presets.end() ? QString() : entry->second;
}

void PreferencesView::setNumberKeyPreset(const QString& chosen, int key)
{
    // Choosing the first row stores an empty name under the key and does not erase the entry;
    // numberKeyPreset gives an empty name in either case.
    write([&](StationConfiguration& record) { record.numberPresets[QString::number(key)] = chosen; });
}

}  // namespace cardenor
