/*
 * Pins down decimal arithmetic that keeps 34 significant digits and rounds half to even. Operands
 * are written as text and go through d(), so that no binary fraction slips in on the way, and
 * results are compared by value or by their written text. The later tests cross into float and
 * double, where the conversion has to round once and a float must survive the trip to decimal and
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/Decimal.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

// Parses a literal for the tests. A text that does not parse is reported as a failure without
// ending the test, and zero stands in so that the expression around it can still be evaluated.
Decimal d(const char* text)
{
    auto value = Decimal::parse(text);
    if (!value) ADD_FAILURE() << "does not parse: " << text;
    return value.value_or(Decimal());
}

TEST(Decimal, ParsesAndWritesPlainDecimalText)
{
    // The written form is plain: no exponent, no leading or trailing zeros beyond the one before
    // the point, and no sign on zero.
    const std::pair<const char*, const char*> cases[] = {
        {"2.5", "2.5"},          {"2.50", "2.5"},       {"0", "0"},           {"-0", "0"},
        {"-0.000", "0"},         {"0.000001", "0.000001"}, {"100000", "100000"}, {"1e5", "100000"},
        {"1E-3", "0.001"},       {"+3", "3"},           {".5", "0.5"},        {"5.", "5"},
        {"-12.340", "-12.34"},   {"007", "7"},          {"2.5e-1", "0.25"},   {"123456789.987654321", "123456789.987654321"},
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(d(text).text(), written) << text;

    // The whole text has to be a number, so spaces around it are refused, and so is an exponent as
    // large as 99999999.
    for (const char* bad : {"", "-", "+", ".", "1,5", " 2", "2 ", "abc", "1e", "1e+", "..5", "1.2.3", "nan", "inf",
                            "0x10", "1e99999999"})
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

TEST(Decimal, AddsAndSubtractsExactly)
{
    EXPECT_EQ(d("0.1") + d("0.2"), d("0.3"));
    EXPECT_EQ(d("5") - d("0.01"), d("4.99"));
    EXPECT_EQ(d("5") - d("0.000001"), d("4.999999"));
    EXPECT_EQ((d("100000") + d("0.000001")).text(), "100000.000001");
    EXPECT_EQ(d("2") - d("2.01"), d("-0.01"));
    EXPECT_EQ(d("2.5") - d("2.5"), Decimal());
    EXPECT_FALSE((d("2.5") - d("2.5")).isNegative());
    EXPECT_EQ(-d("3"), d("-3"));
    // The magnitude of the smallest int64 is one more than the largest int64, so negating it in 64
    // bits would overflow.
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    // 0.001 has no exact binary form; a thousand additions reach exactly 1 only if each step is
    // decimal.
    Decimal sum;
    for (int i = 0; i < 1000; ++i) sum += d("0.001");
    EXPECT_EQ(sum, Decimal(1));
}

TEST(Decimal, RoundsHalfToEvenBeyondThirtyFourDigits)
{
    // 34 significant digits are kept; a tie goes to the even neighbour,
    // anything past the tie (however far down) goes up.
    const Decimal even = d("1234567890123456789012345678901234");
    const Decimal odd = d("1234567890123456789012345678901235");
    // The sum ends in 4.5, a tie, and stays at the even 4; the next one ends in 5.5 and goes up to
    // 6.
    EXPECT_EQ(even + d("0.5"), even);
    EXPECT_EQ(odd + d("0.5"), d("1234567890123456789012345678901236"));
    EXPECT_EQ(even + d("0.500000000000000000000000000000001"), odd);
    EXPECT_EQ(even + d("1e-60"), even);
    EXPECT_EQ(even - d("1e-60"), even);
    // The difference ends in 4.499...9, just under the tie, and drops to 4. The line after it ends
    // in 4.500...01, just over, and returns to 5.
    EXPECT_EQ(odd - d("0.500000000000000000000000000000001"), even);
    EXPECT_EQ(odd - d("0.499999999999999999999999999999999"), odd);
    EXPECT_EQ(d("1e40") + d("1"), d("1e40"));
    // The carry runs through all 34 nines and makes a 35th digit; what is dropped is a zero, so
    // the result is exact.
    EXPECT_EQ(d("9999999999999999999999999999999999") + d("1"), d("1e34"));
    EXPECT_EQ(d("0.12345678901234567890123456789012345").text(), "0.1234567890123456789012345678901234");
    EXPECT_EQ(d("0.12345678901234567890123456789012355").text(), "0.1234567890123456789012345678901236");
}

TEST(Decimal, MultipliesAndDividesRoundingToThirtyFourDigits)
{
    EXPECT_EQ(d("0.03") * d("100"), d("3"));
    EXPECT_EQ(d("-1.5") * d("0.2"), d("-0.3"));
    EXPECT_EQ(d("6") / d("200"), d("0.03"));
    EXPECT_EQ(d("5.99") / d("2"), d("2.995"));
    EXPECT_EQ(d("7") / d("-4"), d("-1.75"));
    EXPECT_EQ((d("1") / d("3")).text(), "0.3333333333333333333333333333333333");
    EXPECT_EQ((d("2") / d("3")).text(), "0.6666666666666666666666666666666667");
    // The quotient is rounded before the product is taken: 34 threes times 3 are 34 nines, not 1.
    EXPECT_EQ(d("1") / d("3") * d("3"), d("0.9999999999999999999999999999999999"));
    EXPECT_EQ(d("0") * d("5"), Decimal());
    // Division by zero gives zero instead of throwing, so a caller who must tell the two apart has
    // to check the divisor first.
    EXPECT_EQ(d("5") / d("0"), Decimal());
    EXPECT_EQ(d("1e-300") * d("1e-300"), d("1e-600"));

    // Full 34-digit operands: the 68-digit product is rounded once, a tie
    // to even and anything past it up.
    const Decimal big = d("9999999999999999999999999999999999");
    // The square is 10^68 - 2 * 10^34 + 1: the upper 34 digits are 99...98 and the lower ones
    // 00...01, far below half, so they fall away.
    EXPECT_EQ(big * big, d("9999999999999999999999999999999998e34"));
    // The exact product ends in 1.5, one digit too many, and the tie goes to 2. The two products
    // after it end in 1.5 and 0.5 but have only 34 digits, so they stay exact.
    EXPECT_EQ(d("1000000000000000000000000000000001") * d("1.5"), d("1500000000000000000000000000000002"));
    EXPECT_EQ(d("1000000000000000000000000000000003") * d("0.5"), d("500000000000000000000000000000001.5"));
    EXPECT_EQ(d("1000000000000000000000000000000001") * d("0.5"), d("500000000000000000000000000000000.5"));
    EXPECT_EQ(d("1234567890123456789012345678901234") * d("1.000000000000000000000000000000001"),
              d("1234567890123456789012345678901235"));
}

TEST(Decimal, ComparesByValue)
{
    EXPECT_LT(d("0.01"), d("0.1"));
    EXPECT_LT(d("-5"), d("-4.99"));
    EXPECT_GT(d("100000"), d("99999.999999"));
    EXPECT_EQ(d("2.5"), d("2.500"));
    EXPECT_LT(d("1e-40"), d("1e-39"));
    EXPECT_GT(d("1e40"), d("9.99e39"));
    EXPECT_TRUE(d("0") <= Decimal());
}

TEST(Decimal, ConvertsFromFloatsThroughTheirDoubleValue)
{
    EXPECT_EQ(Decimal::fromFloat(30.0f), Decimal(30));
    EXPECT_EQ(Decimal::fromFloat(2.5f), d("2.5"));
    // 0.1f is 0.100000001490116119384765625; its double's shortest text is kept.
    EXPECT_EQ(Decimal::fromFloat(0.1f)->text(), "0.10000000149011612");
    EXPECT_EQ(Decimal::fromDouble(0.1), d("0.1"));
    EXPECT_EQ(Decimal::fromFloat(-0.0f), Decimal());
    EXPECT_FALSE(Decimal::fromFloat(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(Decimal::fromFloat(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(Decimal::fromDouble(-std::numeric_limits<double>::infinity()));
}

TEST(Decimal, ConvertsToTheNearestFloat)
{
    EXPECT_EQ(d("0.1").toFloat(), 0.1f);
    EXPECT_EQ(d("4.99").toFloat(), 4.99f);
    EXPECT_EQ(d("0.000001").toFloat(), 0.000001f);
    EXPECT_EQ(d("16777217").toFloat(), 16777216.0f);  // a tie goes to even
    // Just above the tie: the nearest float is the upper one, although the
    // nearest double is the tie itself (no double rounding).
    EXPECT_EQ(d("16777217.0000000001").toFloat(), 16777218.0f);
    // Beyond the float range the result is a signed infinity, and below half the smallest
    // subnormal it is zero.
    EXPECT_EQ(d("1e50").toFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(d("-1e50").toFloat(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(d("1e-50").toFloat(), 0.0f);
    EXPECT_EQ(d("0.1").toDouble(), 0.1);

    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach all exponents evenly, subnormals included, which random values
        // from a range would not. The fixed seed repeats the same patterns on each run.
        const std::uint32_t pattern = bits(random);
        float f;
        std::memcpy(&f, &pattern, sizeof f);
        if (!std::isfinite(f)) continue;
        const auto decimal = Decimal::fromFloat(f);
        ASSERT_TRUE(decimal);
        // Comparing with == lets -0.0f pass: the decimal has no negative zero, and 0.0f equals it.
        ASSERT_EQ(decimal->toFloat(), f) << decimal->text();
    }
}

}  // namespace
}  // namespace cardenor
