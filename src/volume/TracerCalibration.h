#pragma once

#include <mutex>

#include "volume/TracerAdministration.h"

namespace cardenor {

// The acquired tracer administration of an emission volume with the one in
// force and its SUV multiplier. Shared between threads: displays read the
// multiplier anywhere while an edit replaces the pair on the main thread,
// so current and multiplier only ever change together, under the lock.
class TracerCalibration {
public:
    explicit TracerCalibration(const TracerAdministration& administration)
        : original(administration), current_(administration)
    {
    }
    TracerCalibration(const TracerCalibration&) = delete;
    TracerCalibration& operator=(const TracerCalibration&) = delete;

    // The administration documented in the dataset at import.
    const TracerAdministration original;

    TracerAdministration current() const
    {
        std::lock_guard guard(lock_);
        return current_;
    }
    float multiplier() const
    {
        std::lock_guard guard(lock_);
        return multiplier_;
    }
    void update(const TracerAdministration& administration, float multiplier)
    {
        std::lock_guard guard(lock_);
        current_ = administration;
        multiplier_ = multiplier;
    }

private:
    mutable std::mutex lock_;
    TracerAdministration current_;
    float multiplier_ = 1;
};

}  // namespace cardenor
