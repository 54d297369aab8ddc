/*
 * Gives each test its own defaults file in a temporary folder, with preferences and a preset
 * library working on that file. Tests derive from the class and change settings through its
 * helpers.
 */
#pragma once

#include <QTemporaryDir>

#include <memory>

#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/QtPrinting.h"

// Private settings, user defaults and a custom CT window library for the
// window-control tests.
namespace cardenor::test {

class DisplaySettings {
public:
    DisplaySettings()
        : defaults(folder.filePath(QStringLiteral("Defaults.plist"))), preferences(defaults),
          library(std::make_unique<CTWindowLibrary>(defaults, preferences, &authorizer))
    {
    }

    // Edits a copy of the whole configuration and writes it back, so untouched settings keep their
    // values.
    void change(const std::function<void(StationConfiguration&)>& edit)
    {
        StationConfiguration configuration = preferences.configuration();
        edit(configuration);
        preferences.update(configuration);
    }
    void save(const QString& name, float width, float level) { library->save(name, std::nullopt, width, level); }

    // Must come first: the defaults file lies inside this folder.
    QTemporaryDir folder;
    UserDefaults defaults;
    StationPreferences preferences;
    FakeAdminAuthorizer authorizer{&preferences};
    std::unique_ptr<CTWindowLibrary> library;
};

}  // namespace cardenor::test
