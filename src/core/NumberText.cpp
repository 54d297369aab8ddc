/*
 * Converts numbers to text and back with `to_chars` and `from_chars`, which ignore the locale. The
 * shortest form rearranges the digits of the scientific notation, and the three parsers share one
 * template that accepts a text if it is consumed whole.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace cardenor {

namespace {

// Lays out the shortest scientific digits of `value` ("d.ddde±XX" from
// to_chars) in fixed or exponent form, as decided by `exponential`.
template <typename T>
std::string describe(T value, T exponentFrom)
{
    // NaN and infinities have no exponent part for the code below to find.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, end);

    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    const auto ePos = scientific.find('e');
    const std::string mantissa = scientific.substr(0, ePos);
    const int exponent = std::stoi(scientific.substr(ePos + 1));

    const T magnitude = std::fabs(value);
    // Compares the value itself because the upper limit is not a power of ten: as float, 16777215
    // prints as "16777215.0", 16777216 as "1.6777216e+07".
    if (exponent < -4 || magnitude >= exponentFrom) return sign + scientific;

    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);

    std::string text;
    if (exponent >= 0) {
        // 30 arrives as "3e+01", one digit for two integer places, and is padded to "30.0"; 2.5
        // has digits "25" and one place, giving "2.5".
        const std::size_t integerDigits = std::size_t(exponent) + 1;
        if (digits.size() <= integerDigits) {
            text = digits + std::string(integerDigits - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    } else {
        text = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    return sign + text;
}

template <typename T>
std::optional<T> parseWhole(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        // `from_chars` takes '-' but not '+', so the plus is removed here; the next check keeps
        // "+-5" from passing as -5.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string shortestText(float value) { return describe<float>(value, 16777216.0f); }

std::string shortestText(double value) { return describe<double>(value, 9007199254740992.0); }

std::string fixedText(double value, int decimals)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 integer digits, leaving room for about 200 decimals; a longer
    // result fails and falls back to `shortestText`.
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      decimals < 0 ? 0 : decimals);
    if (error != std::errc()) return shortestText(value);
    return std::string(buffer, end);
}

std::optional<double> parseDouble(std::string_view text) { return parseWhole<double>(text); }

std::optional<float> parseFloat(std::string_view text) { return parseWhole<float>(text); }

std::optional<std::int64_t> parseInt64(std::string_view text) { return parseWhole<std::int64_t>(text); }

}  // namespace cardenor
