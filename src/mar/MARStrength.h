#pragma once

namespace cardenor {

// How strongly metal-artifact reduction corrects a CT volume.
// Completed by the metal-artifact reduction work: titles and stored form.
enum class MARStrength {
    low,
    medium,
    high,
};

}  // namespace cardenor
