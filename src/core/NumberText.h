#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number text that never depends on the process locale: a decimal point,
// never a comma, and no grouping.
namespace cardenor {

// The shortest text that reads back as the same value, in the customary
// form of a floating-point description: "0.1", "2.5", "30.0", "-0.0";
// exponent form below 1e-4 and from 2^24 (float) or 2^53 (double) up:
// "1e-05", "1.6777216e+07"; "nan", "inf", "-inf".
std::string shortestText(float value);
std::string shortestText(double value);

// Fixed notation with exactly `decimals` fraction digits ("2.50" for 2.5, 2).
std::string fixedText(double value, int decimals);

// Whole-text parses: leading or trailing garbage, an empty text or an
// out-of-range value give nothing. Accepts an optional leading '+'.
std::optional<double> parseDouble(std::string_view text);
std::optional<float> parseFloat(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace cardenor
