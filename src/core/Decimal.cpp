/*
 * Performs base-10 arithmetic on a sign, a 128-bit integer coefficient and a power-of-ten
 * exponent. Parsing, the integer constructor and the operators +, * and / build a coefficient that
 * may be a few digits too long and pass it to `make`, which rounds once to 34 digits and strips
 * trailing zeros. Nonzero digits cut off before that call survive as its `sticky` flag, so the
 * single rounding matches rounding the exact value. Ordering goes through subtraction, and text
 * and floating-point output start from the coefficient's digits.
 */
#include "core/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace cardenor {

namespace {

using Coefficient = unsigned __int128;

// Exponents beyond this are refused when parsing; arithmetic moves them by
// at most one per operation.
constexpr std::int64_t exponentLimit = 6000;

// `n` must lie in 0 to 38: 10^38 still fits in 128 bits (the maximum is about 3.4 · 10^38), 10^39
// does not.
constexpr Coefficient powerOfTen(int n)
{
    Coefficient p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

int digitCount(Coefficient c)
{
    int n = 1;
    while (c >= 10) {
        c /= 10;
        ++n;
    }
    return n;
}

std::string digitsOf(Coefficient c)
{
    std::string digits;
    do {
        digits.push_back(char('0' + int(c % 10)));
        c /= 10;
    } while (c != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// "<digits>e<exponent>" for the standard library's correctly rounded parsers.
template <typename T>
T nearest(bool negative, Coefficient coefficient, std::int32_t exponent)
{
    if (coefficient == 0) return T(0);
    const std::string text = digitsOf(coefficient) + "e" + std::to_string(exponent);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On a range error `from_chars` leaves `value` untouched, so the position of the leading digit
    // tells overflow from underflow: 1e400 gives 400 + 1 > 0 and infinity, 1e-400 gives -400 + 1
    // and zero.
    if (error == std::errc::result_out_of_range) {
        const bool huge = std::int64_t(exponent) + digitCount(coefficient) > 0;
        value = huge ? std::numeric_limits<T>::infinity() : T(0);
    }
    return negative ? -value : value;
}

}  // namespace

Decimal::Decimal(std::int64_t value)
{
    // Through unsigned arithmetic so that the most negative value works too.
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? ~std::uint64_t(value) + 1 : std::uint64_t(value);
    *this = make(negative, Coefficient(magnitude), 0);
}

Decimal Decimal::make(bool negative, Coefficient coefficient, std::int64_t exponent, bool sticky)
{
    const int digits = digitCount(coefficient);
    if (digits > significantDigits) {
        const int dropped = digits - significantDigits;
        const Coefficient divisor = powerOfTen(dropped);
        Coefficient quotient = coefficient / divisor;
        const Coefficient remainder = coefficient % divisor;
        const Coefficient half = divisor / 2;
        // A remainder of exactly half goes to the even quotient unless `sticky` shows the true
        // value to be above half. With one digit dropped, 25 gives 2, 35 gives 4, and 25 with
        // `sticky` gives 3.
        if (remainder > half || (remainder == half && (sticky || (quotient & 1) != 0))) ++quotient;
        coefficient = quotient;
        exponent += dropped;
        if (coefficient == powerOfTen(significantDigits)) {
            coefficient /= 10;
            ++exponent;
        }
    }
    Decimal result;
    // Returning the default value gives zero a positive sign and exponent 0, and keeps the loop
    // below from dividing zero by ten forever.
    if (coefficient == 0) return result;
    while (coefficient % 10 == 0) {
        coefficient /= 10;
        ++exponent;
    }
    result.coefficient_ = coefficient;
    result.exponent_ = std::int32_t(exponent);
    result.negative_ = negative;
    return result;
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;  // significant digits, without leading zeros
    std::int64_t exponent = 0;
    bool sawDigit = false;
    bool dropped = false;  // nonzero digits beyond what we keep
    auto takeDigit = [&](char c, bool fraction) {
        sawDigit = true;
        // Leading zeros are not stored, but those after the point still shift the exponent:
        // "0.025" ends with digits "25" and exponent -3.
        if (digits.empty() && c == '0') {
            if (fraction) --exponent;
            return;
        }
        // Keep a few digits beyond the precision for correct rounding.
        if (int(digits.size()) < significantDigits + 3) {
            digits.push_back(c);
            if (fraction) --exponent;
        } else {
            if (c != '0') dropped = true;
            if (!fraction) ++exponent;
        }
    };
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) takeDigit(text[i], false);
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) takeDigit(text[i], true);
    }
    if (!sawDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        std::int64_t written = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            written = written * 10 + (text[i] - '0');
            // Stopping here keeps `written` from overflowing on a long exponent. The bound is ten
            // times the real limit because the digits before the 'e' can still bring the value
            // back into range.
            if (written > 10 * exponentLimit) return std::nullopt;
        }
        exponent += exponentNegative ? -written : written;
    }
    if (i != text.size()) return std::nullopt;
    if (digits.empty()) return Decimal();

    Coefficient coefficient = 0;
    for (char c : digits) coefficient = coefficient * 10 + Coefficient(c - '0');
    // The limit applies to the power of ten of the leading digit: "123" has exponent 0 and three
    // digits, so `adjusted` is 2.
    const std::int64_t adjusted = exponent + std::int64_t(digits.size()) - 1;
    if (adjusted > exponentLimit || adjusted < -exponentLimit) return std::nullopt;
    return make(negative, coefficient, exponent, dropped);
}

std::optional<Decimal> Decimal::fromDouble(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc()) return std::nullopt;
    return parse(std::string_view(buffer, std::size_t(end - buffer)));
}

std::string Decimal::text() const
{
    const std::string digits = digitsOf(coefficient_);
    std::string text = negative_ ? "-" : "";
    if (exponent_ >= 0) return text + digits + std::string(std::size_t(exponent_), '0');
    // Widened before negation, since the smallest 32-bit value has no positive counterpart. For
    // coefficient 25, exponent -1 gives "2.5", and -3 gives one padding zero, "0.025".
    const std::size_t fraction = std::size_t(-std::int64_t(exponent_));
    if (digits.size() > fraction)
        return text + digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
    return text + "0." + std::string(fraction - digits.size(), '0') + digits;
}

float Decimal::toFloat() const { return nearest<float>(negative_, coefficient_, exponent_); }

double Decimal::toDouble() const { return nearest<double>(negative_, coefficient_, exponent_); }

Decimal Decimal::operator-() const
{
    Decimal result = *this;
    // Zero keeps its positive sign, because a negative zero would differ from zero in the field
    // comparison of ==.
    if (!isZero()) result.negative_ = !negative_;
    return result;
}

Decimal operator+(const Decimal& a, const Decimal& b)
{
    using C = Decimal::Coefficient;
    // A zero must leave before alignment: its exponent of 0 says nothing about scale, and 0 +
    // 1e-100 would otherwise take the far-apart branch and give 1e-37.
    if (a.isZero()) return b;
    if (b.isZero()) return a;
    // `high` has the larger exponent.
    const bool aHigh = a.exponent_ >= b.exponent_;
    const Decimal& high = aHigh ? a : b;
    const Decimal& low = aHigh ? b : a;
    const std::int64_t difference = std::int64_t(high.exponent_) - low.exponent_;
    const bool subtract = high.negative_ != low.negative_;

    C highCoefficient = high.coefficient_;
    C lowCoefficient = low.coefficient_;
    std::int64_t exponent = low.exponent_;
    bool sticky = false;
    const int highDigits = digitCount(highCoefficient);
    // 1 + 0.01 has `difference` 2, so 1 becomes 100 and the sum is 101 at exponent -2. The bound
    // of 37 digits leaves room for the carry.
    if (highDigits + difference <= 37) {
        // Both fit at the lower exponent: the sum is exact before rounding.
        highCoefficient *= powerOfTen(int(difference));
    } else {
        // Far apart: widen `high` to 38 digits and cut `low` down to that
        // scale, keeping one digit that says whether anything nonzero was
        // cut off. Rounding to 34 digits then decides as the exact sum would.
        const int widen = 37 - highDigits;
        const std::int64_t cut = difference - widen;  // at least 1
        highCoefficient *= powerOfTen(widen + 1);
        C kept = 0;
        bool remainder = false;
        // Beyond 38 the divisor would not fit in 128 bits. `low` has at most 34 digits, so all of
        // it then lies below the cut, and it is nonzero because zeros returned early.
        if (cut <= 38) {
            const C divisor = powerOfTen(int(cut));
            kept = lowCoefficient / divisor;
            remainder = lowCoefficient % divisor != 0;
        } else {
            remainder = true;
        }
        lowCoefficient = kept * 10 + (remainder ? 1 : 0);
        sticky = remainder;
        exponent = std::int64_t(high.exponent_) - widen - 1;
    }

    bool negative = high.negative_;
    C sum;
    if (!subtract) {
        sum = highCoefficient + lowCoefficient;
    } else if (highCoefficient >= lowCoefficient) {
        sum = highCoefficient - lowCoefficient;
    } else {
        sum = lowCoefficient - highCoefficient;
        // The aligned `low` can be the larger one: 10 - 15 aligns 1e1 to 10 and leaves 5 with the
        // sign of `low`.
        negative = low.negative_;
    }
    return Decimal::make(negative, sum, exponent, sticky);
}

Decimal operator*(const Decimal& a, const Decimal& b)
{
    using C = Decimal::Coefficient;
    if (a.isZero() || b.isZero()) return Decimal();
    // Both coefficients have at most 34 digits: split each into two halves
    // of 17 digits, so that every partial product fits, and collect the
    // product in limbs of 17 digits.
    constexpr C limb = powerOfTen(17);
    const C ah = a.coefficient_ / limb, al = a.coefficient_ % limb;
    const C bh = b.coefficient_ / limb, bl = b.coefficient_ % limb;
    C limbs[4];
    // Schoolbook multiplication in base 10^17: each partial product is below 10^34, so two of them
    // plus a carry stay far inside 128 bits.
    C carry = al * bl;
    limbs[0] = carry % limb;
    carry = carry / limb + ah * bl + al * bh;
    limbs[1] = carry % limb;
    carry = carry / limb + ah * bh;
    limbs[2] = carry % limb;
    limbs[3] = carry / limb;

    std::string digits = digitsOf(limbs[3]);
    for (int i = 2; i >= 0; --i) {
        const std::string part = digitsOf(limbs[i]);
        // Lower limbs need their leading zeros: a limb 1 followed by a limb 0 stands for 10^17 and
        // would read as 10 without padding.
        digits += std::string(17 - part.size(), '0') + part;
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));

    // Keep 37 digits and remember whether anything nonzero was cut below
    // them; `make` then rounds to 34 as the exact product would.
    std::int64_t exponent = std::int64_t(a.exponent_) + b.exponent_;
    bool sticky = false;
    if (digits.size() > 37) {
        sticky = digits.find_first_not_of('0', 37) != std::string::npos;
        exponent += std::int64_t(digits.size() - 37);
        digits.resize(37);
    }
    C coefficient = 0;
    for (char c : digits) coefficient = coefficient * 10 + C(c - '0');
    return Decimal::make(a.negative_ != b.negative_, coefficient, exponent, sticky);
}

Decimal operator/(const Decimal& a, const Decimal& b)
{
    using C = Decimal::Coefficient;
    if (a.isZero() || b.isZero()) return Decimal();
    // Long division, one digit at a time: the remainder stays below the
    // divisor (at most 34 digits), so ten times it still fits.
    C quotient = a.coefficient_ / b.coefficient_;
    C remainder = a.coefficient_ % b.coefficient_;
    std::int64_t exponent = std::int64_t(a.exponent_) - b.exponent_;
    // Runs until the division is exact or 37 digits are found. 1 / 8 collects 1, 2, 5 and ends at
    // 125 with exponent -3; 1 / 3 stops at 37 threes with a remainder, which becomes `sticky`.
    while (remainder != 0 && digitCount(quotient) < 37) {
        remainder *= 10;
        quotient = quotient * 10 + remainder / b.coefficient_;
        remainder %= b.coefficient_;
        --exponent;
    }
    return Decimal::make(a.negative_ != b.negative_, quotient, exponent, remainder != 0);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    // Rounding shortens a difference but never turns a nonzero one into zero, so `equal` here
    // agrees with the field comparison of ==.
    const Decimal difference = a - b;
    if (difference.isZero()) return std::strong_ordering::equal;
    return difference.isNegative() ? std::strong_ordering::less : std::strong_ordering::greater;
}

}  // namespace cardenor
