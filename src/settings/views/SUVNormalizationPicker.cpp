/*
 * Shows the stored normalization in a combo box and writes the reader's choice back to the
 * preferences. A choice from the list or from choose() ends in chosen(), which writes at once or
 * after the administrator's answer. refresh() then sets the box from the store, so a refused
 * choice does not stay on show.
 */
#include "settings/views/SUVNormalizationPicker.h"

#include <QPointer>
#include <QSignalBlocker>

#include "platform/AdminAuthorizer.h"
#include "platform/views/ColumnWheel.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

SUVNormalizationPicker::SUVNormalizationPicker(StationPreferences& preferences, QWidget* parent)
    : QComboBox(parent), preferences_(preferences)
{
    setObjectName(QStringLiteral("SUVNormalizationPicker"));
    setAccessibleName(labelText);
    setToolTip(QStringLiteral("Updates the open study and sets the default for subsequent studies."));
    keepWheelFromChoice(*this);  // every card follows it
    for (const Option& option : options) addItem(QString::fromUtf8(option.shown), QString::fromUtf8(option.stored));
    // activated is emitted for the user's choices, not for setCurrentIndex, so refresh() cannot
    // cause a write.
    connect(this, &QComboBox::activated, this, &SUVNormalizationPicker::chosen);
    connect(&preferences_, &StationPreferences::changed, this, &SUVNormalizationPicker::refresh);
    refresh();
}

void SUVNormalizationPicker::refresh()
{
    // The lookup is by stored text: "SUVlbm / SUL" selects the row shown as "SUL". An unknown
    // value gives -1, which leaves the box with no selection.
    const int index = findData(preferences_.configuration().normalization);
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void SUVNormalizationPicker::choose(const QString& shown)
{
    const int index = findText(shown);
    if (index < 0) return;
    setCurrentIndex(index);
    // Called directly because setCurrentIndex does not emit activated.
    chosen(index);
}

void SUVNormalizationPicker::chosen(int index)
{
    const QString stored = itemData(index).toString();
    if (stored.isEmpty() || stored == preferences_.configuration().normalization) return;
    // The record is taken when the answer comes, so changes made while the
    // prompt was open survive.
    StationPreferences* store = &preferences_;
    // Captures the store and not the picker, so a granted change is still written if the picker
    // has been destroyed in the meantime.
    const auto write = [store, stored] {
        StationConfiguration configuration = store->configuration();
        configuration.normalization = stored;
        store->update(configuration);
    };
    AdminAuthorizer& authorizer = AdminAuthorizer::shared();
    if (preferences_.configuration().security && !authorizer.settingsWindowIsKey()) {
        authorizer.authorize(authorizationReason, [picker = QPointer(this), write](bool granted) {
            if (granted) write();
            if (picker) picker->refresh();
        });
        return;
    }
    write();
    refresh();
}

}  // namespace cardenor
