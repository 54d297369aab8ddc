/*
 * Checks the conversion between floating-point numbers and text: the shortest form that reads back
 * as the same value, a form with a fixed number of decimals, and parsers that accept whole texts
 * only. The last test repeats a few of these under a locale with a decimal comma, because the text
 * must be the same on any machine.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <cstring>

#include "core/NumberText.h"

namespace cardenor {
namespace {

TEST(NumberText, FloatShortestForms)
{
    // Whole numbers keep a ".0". Plain notation runs from 0.0001 up to 16777215; from 16777216,
    // which is 2^24, and below 0.0001 the exponent form takes over, with at least two exponent
    // digits.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},          {2.5f, "2.5"},           {30.0f, "30.0"},         {-30.0f, "-30.0"},
        {0.0f, "0.0"},          {-0.0f, "-0.0"},         {1.0f / 3.0f, "0.33333334"}, {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},    {0.000123f, "0.000123"}, {0.0000123f, "1.23e-05"},
        {16777215.0f, "16777215.0"}, {16777216.0f, "1.6777216e+07"}, {1e8f, "1e+08"},
        {-1e-10f, "-1e-10"},    {123456.7f, "123456.7"}, {3.1415925f, "3.1415925"},
        {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

TEST(NumberText, DoubleShortestForms)
{
    // For doubles the upper switch to the exponent form lies at 2^53 = 9007199254740992.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},           {30.0, "30.0"},          {1.0 / 3.0, "0.3333333333333333"},
        {1e-05, "1e-05"},       {1e15, "1000000000000000.0"}, {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9.007199254740992e+15"}, {1e100, "1e+100"}, {-2.5e-300, "-2.5e-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

TEST(NumberText, ShortestTextReadsBackTheSameValue)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t word = bits(random);
        float value;
        std::memcpy(&value, &word, sizeof value);
        if (!std::isfinite(value)) continue;
        const auto back = parseFloat(shortestText(value));
        ASSERT_TRUE(back.has_value()) << shortestText(value);
        // The bytes are compared because == would take -0.0 for 0.0 and hide a lost sign.
        EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << shortestText(value);
    }
}

TEST(NumberText, FixedDecimals)
{
    EXPECT_EQ(fixedText(2.5, 2), "2.50");
    // The sign survives even when the rounded digits are all zero.
    EXPECT_EQ(fixedText(-0.004, 2), "-0.00");
    EXPECT_EQ(fixedText(1234567.891, 1), "1234567.9");
    EXPECT_EQ(fixedText(7, 0), "7");
}

TEST(NumberText, ParsesWholeTextsOnly)
{
    EXPECT_EQ(parseDouble("2.5"), 2.5);
    EXPECT_EQ(parseDouble("+2.5"), 2.5);
    EXPECT_EQ(parseDouble("-1e-3"), -0.001);
    EXPECT_FALSE(parseDouble("2,5"));
    EXPECT_FALSE(parseDouble("2.5 "));
    EXPECT_FALSE(parseDouble(""));
    EXPECT_FALSE(parseDouble("+"));
    // One leading plus is accepted, but dropping it and then parsing the rest would wrongly let
    // "-2" through here.
    EXPECT_FALSE(parseDouble("+-2"));
    EXPECT_EQ(parseInt64("-42"), -42);
    EXPECT_FALSE(parseInt64("4.2"));
    EXPECT_FALSE(parseInt64("99999999999999999999"));
}

// Number punctuation in the German manner. "\3" is the character with value 3, a group size, not
// the digit; under it 1234567.5 would come out as 1.234.567,5.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumberText, TextDoesNotDependOnTheProcessLocale)
{
    // The test machine provides de_DE.UTF-8 (scripts/deps generates it).
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Asserted before the C++ locale is replaced: a failed setlocale changes nothing, so leaving
    // the test here needs no restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    // The new locale owns the facet and deletes it with its last copy.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));

    EXPECT_EQ(shortestText(2.5f), "2.5");
    EXPECT_EQ(shortestText(1234567.5), "1234567.5");
    EXPECT_EQ(shortestText(0.00001f), "1e-05");
    EXPECT_EQ(fixedText(1234.5, 2), "1234.50");
    EXPECT_EQ(parseDouble("2.5"), 2.5);
    EXPECT_FALSE(parseDouble("2,5"));

    std::locale::global(previousGlobal);
    // Comes last because setting a named global C++ locale also sets the C locale. The name was
    // kept in a std::string, since a later setlocale call may overwrite the buffer it returns.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace cardenor
