#pragma once

#include <memory>

#include "preferences/StationConfiguration.h"

namespace cardenor {

class StationPreferences;

// Where a model reads the settings: the record as it is at the moment of
// the read. The shell hands down the station's store; a model made outside
// a window (a test, a benchmark) reads the default record or one it is
// given. A read shares the store's current record; nothing is copied.
class SettingsSource {
public:
    // The default record.
    SettingsSource();
    // The store's record at every read; the store must outlive the source.
    explicit SettingsSource(const StationPreferences& store);
    // This record at every read.
    explicit SettingsSource(StationConfiguration record);

    // The record now: for a store, the one it holds at this moment, as a
    // fresh snapshot would give it.
    std::shared_ptr<const StationConfiguration> current() const;
    // The engine projection panes use now: the store's choice for this
    // renderer (StationPreferences::projectionEngine), the record's
    // `computeEngine` for a fixed record.
    ComputeEngine projectionEngine() const;

    // The store read, whose `changed` tells of new records; none for a
    // fixed record.
    const StationPreferences* store() const { return store_; }

private:
    const StationPreferences* store_ = nullptr;
    std::shared_ptr<const StationConfiguration> fixed_;
};

}  // namespace cardenor
