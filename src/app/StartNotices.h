#pragma once

#include <QStringList>

class QMessageBox;
class QWidget;

namespace cardenor {

class StationPreferences;
class UserDefaults;

// What could not be read of the settings at start: the sentence of the
// settings file, then that of the settings record, where each was kept.
QStringList settingsLoadFailures(const UserDefaults& defaults, const StationPreferences& settings);

// The window-modal alert "Settings" over `window` that says them; none
// when there is nothing to say.
QMessageBox* showSettingsNotice(QWidget& window, const QStringList& sentences);

}  // namespace cardenor
