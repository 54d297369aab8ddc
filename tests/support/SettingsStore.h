#pragma once

#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationPreferences.h"

namespace cardenor::test {

// A settings store and user defaults of the test's own, as a window hands
// them down: models read it through `source()`, and `change` updates it as
// the settings window would.
class SettingsStore {
public:
    SettingsStore() : defaults(folder.filePath(QStringLiteral("Defaults.plist"))), preferences(defaults) {}

    SettingsSource source() const { return SettingsSource(preferences); }

    // A refused change fails the test: it would go on with the old record.
    void change(const std::function<void(StationConfiguration&)>& edit)
    {
        StationConfiguration configuration = preferences.configuration();
        edit(configuration);
        if (const auto error = preferences.update(configuration))
            ADD_FAILURE() << "The settings were refused: " << error->toStdString();
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    StationPreferences preferences;
};

}  // namespace cardenor::test
