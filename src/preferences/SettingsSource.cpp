/*
 * Reads the settings from a live store or from one fixed record. Each constructor fills just one
 * of the two members, and a null `store_` is what sends a read to `fixed_`.
 */
#include "preferences/SettingsSource.h"

#include "preferences/StationPreferences.h"

namespace cardenor {

SettingsSource::SettingsSource() : fixed_(std::make_shared<const StationConfiguration>()) {}

SettingsSource::SettingsSource(const StationPreferences& store) : store_(&store) {}

SettingsSource::SettingsSource(StationConfiguration record)
    : fixed_(std::make_shared<const StationConfiguration>(std::move(record)))
{
}

std::shared_ptr<const StationConfiguration> SettingsSource::current() const
{
    return store_ ? store_->current() : fixed_;
}

ComputeEngine SettingsSource::projectionEngine() const
{
    return store_ ? store_->projectionEngine() : fixed_->computeEngine;
}

}  // namespace cardenor
