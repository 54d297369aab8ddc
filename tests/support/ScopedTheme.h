#pragma once

#include <QGuiApplication>
#include <QPalette>

#include <functional>
#include <optional>

#include "support/SettingsStore.h"
#include "theme/Theme.h"

namespace cardenor::test {

// The running application's theme over settings of the test's own, for the
// life of the object; the application palette is put back after it.
class ScopedTheme {
public:
    explicit ScopedTheme(const std::function<void(StationConfiguration&)>& change)
    {
        store_.change(change);
        theme_.emplace(store_.preferences);
    }
    ~ScopedTheme()
    {
        theme_.reset();
        QGuiApplication::setPalette(saved_);
    }
    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

private:
    QPalette saved_ = QGuiApplication::palette();
    SettingsStore store_;
    std::optional<Theme> theme_;
};

}  // namespace cardenor::test
