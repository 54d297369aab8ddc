#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cardenor {

// An exact base-10 number for emission display ranges: 0.01 is exactly one
// hundredth, and sums and differences are exact up to 34 significant digits
// (beyond that they round half to even). Values are always finite.
class Decimal {
public:
    static constexpr int significantDigits = 34;

    Decimal() = default;
    Decimal(int value) : Decimal(std::int64_t(value)) {}
    Decimal(std::int64_t value);

    // Plain decimal text with an optional sign, fraction and exponent
    // ("2.5", "-0.000001", "1e5"); nothing for anything else, including
    // blanks and a comma as decimal separator.
    static std::optional<Decimal> parse(std::string_view text);

    // A double becomes the decimal of its shortest round-trip text, so 30
    // stays exactly 30 and 0.1 is exactly 0.1. A float goes through its
    // double value. Infinities and NaN give nothing.
    static std::optional<Decimal> fromDouble(double value);
    static std::optional<Decimal> fromFloat(float value) { return fromDouble(double(value)); }

    // Plain decimal text without exponent: "2.5", "0.000001", "100000", "-3".
    std::string text() const;

    // The nearest single- (double-) precision value; magnitudes beyond the
    // type's range give an infinity or zero.
    float toFloat() const;
    double toDouble() const;

    bool isZero() const { return coefficient_ == 0; }
    bool isNegative() const { return negative_; }

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }
    Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
    Decimal& operator-=(const Decimal& b) { return *this = *this - b; }
    // Products and quotients are rounded (half to even) to 34 significant
    // digits. Dividing by zero gives zero: callers keep divisors nonzero.
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    friend Decimal operator/(const Decimal& a, const Decimal& b);

    // Values are kept normalised, so equal numbers have equal fields
    // ("2.50" and "2.5" are one value).
    friend bool operator==(const Decimal&, const Decimal&) = default;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

private:
    using Coefficient = unsigned __int128;

    // Rounds (half to even) to `significantDigits`, strips trailing zeros
    // and makes zero positive. `sticky` says that nonzero digits were
    // dropped below the last digit of `coefficient` before the call.
    static Decimal make(bool negative, Coefficient coefficient, std::int64_t exponent, bool sticky = false);

    // value = (negative_ ? −1 : 1) · coefficient_ · 10^exponent_
    Coefficient coefficient_ = 0;
    std::int32_t exponent_ = 0;
    bool negative_ = false;
};

}  // namespace cardenor
