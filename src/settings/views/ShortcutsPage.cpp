// The Workstation & Shortcuts page: the mouse map and one recordable
// shortcut per workstation action.
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/KeyEquivalent.h"
#include "commands/ViewerTabKeys.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PaletteFollow.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationPreferences.h"
#include "settings/SettingsPageRules.h"
#include "settings/views/PreferencesView.h"
#include "settings/views/ShortcutRecorder.h"

namespace cardenor {

// Builds two sections. The mouse controls go through `switchList`, `slider` and `optionList`, tied
// to fields of StationConfiguration. The shortcut rows work together through `recording_`: a click
// on a row names the action being recorded, the hidden recorder passes key presses to
// `receiveShortcut`, and `shortcutColumn` works out what each row shows.
void PreferencesView::buildKeysPage(QVBoxLayout* column)
{
    QFormLayout* mouse = addSection(column, QStringLiteral("Mouse & trackpad"));
    QComboBox* wheel = switchList(wheelDirections(), &StationConfiguration::natural);
    wheel->setObjectName(QStringLiteral("natural"));
    mouse->addRow(QStringLiteral("Wheel direction"), wheel);
    // One label is handed to `slider` together with `sensitivityLabel` and also stands as the
    // row's label, so no separate value field is added to the form.
    auto* sensitivityText = new QLabel;
    sensitivityText->setObjectName(QStringLiteral("sensitivityLabel"));
    QSlider* sensitivity =
        slider(sensitivityScale, binding(&StationConfiguration::sensitivity), sensitivityText, sensitivityLabel);
    sensitivity->setObjectName(QStringLiteral("sensitivity"));
    mouse->addRow(sensitivityText, sensitivity);
    // Each caption is paired with a pointer to the configuration member it edits, so one loop
    // builds all four pickers. The caption is also the picker's object name, so rewording it
    // changes the name a lookup by object name must use.
    const std::pair<const char*, QString StationConfiguration::*> buttons[] = {
        {"Middle Click / Scroll-Wheel Press", &StationConfiguration::middle},
        {"Right Click Drag", &StationConfiguration::right},
        {"Button 4", &StationConfiguration::button4},
        {"Button 5", &StationConfiguration::button5},
    };
    for (const auto& [label, field] : buttons) {
        QComboBox* picker = optionList(mouseActionNames(), binding(field));
        picker->setObjectName(QString::fromUtf8(label));
        mouse->addRow(QString::fromUtf8(label), picker);
    }

    QFormLayout* keys = addSection(column, QStringLiteral("Keyboard shortcuts"));
    // The recorder sits in the section, drawing nothing.
    recorder_ = new ShortcutRecorder(keys->parentWidget());
    // The handler is passed whether or not a recording runs: `update` stores it when `recording_`
    // holds an action and drops it otherwise. A page built in the middle of a recording therefore
    // starts with an active recorder.
    recorder_->update(recording_.has_value(), [this](const QKeyEvent& event) { receiveShortcut(event); });
    for (const QString& action : shortcutActions()) keys->addRow(shortcutRow(action));
    // The keys no recording changes: the viewer's tabs.
    for (const FixedKey& key : viewerTabKeys()) {
        // A fixed row has no button and no refresher, because its text stays as built. Its margins
        // repeat those inside the record button of `shortcutRow`.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("fixed:") + key.what);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 2, 8, 2);
        line->addWidget(new QLabel(key.what, row));
        line->addStretch(1);
        auto* shown = new QLabel(key.keys, row);
        shown->setObjectName(QStringLiteral("shortcut"));
        shown->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(shown);
        keys->addRow(row);
    }
}

// A row is one flat button holding two labels, name on the left and keys on the right, with a
// separate clear button beside it. Clicking anywhere on the first button starts recording for
// `action`.
QWidget* PreferencesView::shortcutRow(const QString& action)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("row:") + action);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);

    auto* record = new QPushButton(row);
    record->setObjectName(QStringLiteral("record"));
    record->setFlat(true);
    // The button has no text of its own, only child labels, so a screen reader needs the name set
    // here and the keys set as the description in the refresher below.
    record->setAccessibleName(shownActionName(action));
    auto* label = new QHBoxLayout(record);
    label->setContentsMargins(8, 2, 8, 2);
    auto* name = new QLabel(shownActionName(action), record);
    name->setObjectName(QStringLiteral("name"));
    auto* shortcut = new QLabel(record);
    shortcut->setObjectName(QStringLiteral("shortcut"));
    shortcut->setForegroundRole(QPalette::PlaceholderText);
    // The labels cover much of the button, so they let the mouse through and clicks land on the
    // button beneath.
    for (QLabel* part : {name, shortcut}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(name);
    label->addStretch(1);
    label->addWidget(shortcut);
    // A push button works out its size hint from its own text and icon, both empty here, not from
    // the layout inside it. The height is therefore taken from the name label, plus 8 pixels of
    // room.
    record->setMinimumHeight(name->sizeHint().height() + 8);
    connect(record, &QPushButton::clicked, this, [this, action] { setRecording(action); });
    addRefresher(shortcut, [this, shortcut, record, action] {
        shortcut->setText(shortcutColumn(action));
        record->setAccessibleDescription(shortcut->text());
    });

    auto* clear = new QToolButton(row);
    clear->setObjectName(QStringLiteral("clear"));
    clear->setAutoRaise(true);
    // The icon is drawn in a given colour, so it is made in a callback that reads the placeholder
    // colour from the palette at that time.
    followPalette(*clear, [clear] {
        clear->setIcon(glyphIcon(QStringLiteral("xmark.circle"), clear->palette().color(QPalette::PlaceholderText)));
    });
    clear->setAccessibleName(QStringLiteral("Clear ") + action);
    clear->setToolTip(clear->accessibleName());
    connect(clear, &QToolButton::clicked, this, [this, action] { clearShortcut(action); });

    line->addWidget(record, 1);
    line->addWidget(clear);
    return row;
}

// The prompt comes before the stored keys, so a row being recorded hides its old shortcut until
// the recording ends. An empty `recording_` equals no action, and an action without an entry gives
// empty text.
QString PreferencesView::shortcutColumn(const QString& action) const
{
    if (recording_ == action) return QStringLiteral("Press shortcut…");
    const std::map<QString, QString> keys = prefs_.configuration().keys;
    const auto entry = keys.find(action);
    return entry == keys.end() ? QString() : shortcutDisplayText(entry->second);
}

// Erasing an action that has no entry changes nothing. Any recording ends too, even one started on
// another row.
void PreferencesView::clearShortcut(const QString& action)
{
    write([&](StationConfiguration& record) { record.keys.erase(action); });
    setRecording(std::nullopt);
}

// Runs for each key press the recorder hands over. A press that yields no text leaves the
// recording open; any other press ends it, whether the shortcut is then stored or refused.
void PreferencesView::receiveShortcut(const QKeyEvent& event)
{
    if (!recording_) return;
    const std::optional<QString> text = shortcutText({event.key(), event.modifiers()});
    if (!text) return;  // an arrow or a modifier alone: the recording goes on
    // Copied before the recording ends, since `recording_` names the action only while a recording
    // runs.
    const QString action = *recording_;
    setRecording(std::nullopt);
    // The result holds either a refusal text or the complete new key map. A refusal is shown as
    // the message and nothing is written.
    const auto recorded = recordShortcut(prefs_.configuration().keys, action, *text);
    if (const QString* refused = std::get_if<QString>(&recorded)) {
        setMessage(*refused);
        return;
    }
    // The whole map is replaced, not just the entry for `action`, so any other change
    // `recordShortcut` made to the map is stored with it.
    write([&](StationConfiguration& record) { record.keys = std::get<std::map<QString, QString>>(recorded); });
}

}  // namespace cardenor
