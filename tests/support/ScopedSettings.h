#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "preferences/StationPreferences.h"

namespace cardenor::test {

// Sets the shared settings for the life of the object, then puts them back.
// A refused change fails the test: it would run on the old settings.
class ScopedSettings {
public:
    explicit ScopedSettings(const std::function<void(StationConfiguration&)>& change)
        : saved_(StationPreferences::snapshot())
    {
        StationConfiguration changed = saved_;
        change(changed);
        if (const std::optional<QString> error = StationPreferences::shared().update(changed))
            ADD_FAILURE() << "The settings were refused: " << error->toStdString();
    }
    ~ScopedSettings() { StationPreferences::shared().update(saved_); }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    StationConfiguration saved_;
};

}  // namespace cardenor::test
