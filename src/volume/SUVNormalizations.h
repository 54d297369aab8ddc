#pragma once

#include <optional>

namespace cardenor {

// Ratios that turn a body-weight SUV into another normalisation.
struct SUVNormalizations {
    // Lean body mass (Janmahasatian) / body weight: SUL = SUVbw × sul.
    std::optional<float> sul;
    // BSA in cm² (DuBois) / weight in g: SUVbsa = SUVbw × bsa.
    std::optional<float> bsa;

    friend bool operator==(const SUVNormalizations&, const SUVNormalizations&) = default;
};

}  // namespace cardenor
