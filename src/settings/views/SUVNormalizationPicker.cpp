#include "settings/views/SUVNormalizationPicker.h"

#include <QSignalBlocker>

#include "platform/AdminAuthorizer.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

SUVNormalizationPicker::SUVNormalizationPicker(StationPreferences& preferences, QWidget* parent)
    : QComboBox(parent), preferences_(preferences)
{
    setObjectName(QStringLiteral("SUVNormalizationPicker"));
    setAccessibleName(QStringLiteral("SUV normalization"));
    setToolTip(QStringLiteral("Updates the open study and sets the default for subsequent studies."));
    for (const Option& option : options) addItem(QString::fromUtf8(option.shown), QString::fromUtf8(option.stored));
    connect(this, &QComboBox::activated, this, &SUVNormalizationPicker::chosen);
    connect(&preferences_, &StationPreferences::changed, this, &SUVNormalizationPicker::refresh);
    refresh();
}

void SUVNormalizationPicker::refresh()
{
    const int index = findData(preferences_.configuration().normalization);
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void SUVNormalizationPicker::choose(const QString& shown)
{
    const int index = findText(shown);
    if (index < 0) return;
    setCurrentIndex(index);
    chosen(index);
}

void SUVNormalizationPicker::chosen(int index)
{
    StationConfiguration configuration = preferences_.configuration();
    const QString stored = itemData(index).toString();
    if (stored == configuration.normalization) return;
    if (configuration.security && !AdminAuthorizer::shared().authorizeAdministrator(false, true)) {
        refresh();
        return;
    }
    configuration.normalization = stored;
    preferences_.update(configuration);
    refresh();
}

}  // namespace cardenor
