#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsPages.h"
#include "settings/views/PreferencesView.h"
#include "settings/views/SettingsWindow.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/SettingsStore.h"

// A settings view over a store of the test's own, and the shared window's
// helpers.
namespace cardenor::test {

struct ViewFixture {
    SettingsStore store;
    StudyDatabase database{store.folder.filePath(QStringLiteral("Database/Studies.json"))};
    FakeAdminAuthorizer authorizer{&store.preferences};
    CTWindowLibrary windows{store.defaults, store.preferences, &authorizer};

    ViewFixture() { AdminAuthorizer::setShared(&authorizer); }
    ~ViewFixture() { AdminAuthorizer::setShared(nullptr); }

    std::unique_ptr<PreferencesView> view()
    {
        return std::make_unique<PreferencesView>(database, windows, store.preferences, store.defaults);
    }
    StationConfiguration record() const { return store.preferences.configuration(); }
};

// Closes the shared settings window, if open, and waits until it is gone.
inline void closeSettingsWindow()
{
    if (QWidget* window = SettingsWindow::shared().window()) {
        window->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return !SettingsWindow::shared().window(); }, 2000))
            << "the settings window closes";
    }
}

}  // namespace cardenor::test
