// The plain rules under the window controls: number texts, the window
// bar's arithmetic, the palette menu order and the anatomical selector.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/AnatomicalWindowChoice.h"
#include "display/PaletteMenuOrder.h"
#include "display/WindowBarMath.h"
#include "display/WindowNumberText.h"
#include "support/QtPrinting.h"
#include "support/ValueTesting.h"
#include "volume/Volume.h"
#include "vrt/VRTActivityScale.h"

namespace cardenor {

namespace {

// The two locales swap the roles of comma and point, so the same text can be a decimal number in
// one and a grouped number in the other: "1,5" is one and a half in German, while "1,500" is
// fifteen hundred in English.
const QLocale english(QStringLiteral("en_US"));
const QLocale german(QStringLiteral("de_DE"));

// Dereferences the parse result without a check, so the text must be a literal that parses.
// Starting from text also keeps values such as 0.135 exact, which a double could not.
Decimal dec(const char* text) { return *Decimal::parse(text); }

TEST(WindowNumberText, EditorNumbersAreShortPlainAndInTheLocale)
{
    EXPECT_EQ(windowNumberText(400, english), QStringLiteral("400"));
    EXPECT_EQ(windowNumberText(-600, english), QStringLiteral("-600"));
    EXPECT_EQ(windowNumberText(1500, english), QStringLiteral("1500"));  // no grouping
    EXPECT_EQ(windowNumberText(0.5f, german), QStringLiteral("0,5"));
    // 0.1f is really about 0.1000000015, so the text has to come from the float's own precision
    // and not from its value widened to double.
    EXPECT_EQ(windowNumberText(0.1f, english), QStringLiteral("0.1"));
    EXPECT_EQ(windowNumberText(1e-5f, english), QStringLiteral("0.00001"));  // never exponent form
    // Near 123456 floats are 1/128 apart. The stored value is 123456.7890625, and two decimals are
    // enough to tell it from its neighbours.
    EXPECT_EQ(windowNumberText(123456.789f, english), QStringLiteral("123456.79"));

    struct Case {
        const char* text;
        const QLocale& locale;
        std::optional<float> expected;
    };
    // An empty expected value means that the text is refused. Grouping separators are refused
    // rather than skipped or read as decimal points, which is why "1,500" fails in English and
    // "1.500" in German. Spaces, a plus sign and exponents are refused as well, while a missing
    // leading zero as in ".5" is accepted.
    const Case cases[] = {
        {"1500", english, 1500.0f},     {"-600", english, -600.0f},    {"0.5", english, 0.5f},
        {"1,5", german, 1.5f},          {".5", english, 0.5f},         {"1,500", english, std::nullopt},
        {"1.500", german, std::nullopt}, {" 5", english, std::nullopt}, {"5 ", english, std::nullopt},
        {"", english, std::nullopt},    {"-", english, std::nullopt},  {"1e3", english, std::nullopt},
        {"1.2.3", english, std::nullopt}, {"+5", english, std::nullopt}, {"1e39", english, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing with the optional checks both outcomes at once: the number for accepted texts
        // and the absence of one for refused texts.
        EXPECT_EQ(parseWindowNumber(QString::fromLatin1(c.text), c.locale), c.expected);
    }
    // Plain digits break none of the rules about form, so this input tests the range by itself.
    // "1e39" above is also too large, but its exponent alone would have it refused.
    EXPECT_FALSE(parseWindowNumber(QStringLiteral("9").repeated(40), english));  // beyond a float
}

TEST(WindowNumberText, LimitTextsHaveTwoFractionDigitsRoundedHalfToEven)
{
    struct Case {
        const char* value;
        const char* text;
    };
    // A tie goes to the even last digit: 0.125 lies exactly between 0.12 and 0.13 and gives 0.12,
    // while 0.135 gives 0.14. 0.1251 is past the tie and rounds up. A carry may add a digit, as in
    // 9.995 to 10.00, and a negative value that rounds to zero loses its sign.
    const Case cases[] = {
        {"-160", "-160.00"}, {"12345.678", "12345.68"}, {"0.125", "0.12"}, {"0.135", "0.14"},
        {"0.1251", "0.13"},  {"9.995", "10.00"},        {"-0.001", "0.00"}, {"2.5", "2.50"},
        {"0", "0.00"},       {"99.999", "100.00"},      {"-9.999", "-10.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(decimalFixedText(dec(c.value), 2), c.text);
    }
    // The locale changes the decimal separator but adds no grouping, so the German text is not
    // 12.345,68.
    EXPECT_EQ(windowLimitText(dec("12345.678"), german), QStringLiteral("12345,68"));
    EXPECT_EQ(windowLimitText(dec("-160"), english), QStringLiteral("-160.00"));
}

TEST(WindowNumberText, ExactEntriesAcceptTheLocaleSeparatorOrAPoint)
{
    using Kind = ExactEntry::Kind;
    struct Case {
        const char* text;
        const QLocale& locale;
        Kind kind;
        const char* value;
    };
    // These entries follow looser rules than parseWindowNumber: a point works as decimal separator
    // in German too, surrounding whitespace is ignored and "1e3" is read as 1000. A comma in
    // English is still invalid, so "1,200" is never taken for 1.2 or 1200. Whitespace alone counts
    // as empty, which callers can tell apart from invalid.
    const Case cases[] = {
        {"1,5", german, Kind::value, "1.5"},    {"1.5", german, Kind::value, "1.5"},
        {"1,200", english, Kind::invalid, ""},  {" 42 \n", english, Kind::value, "42"},
        {"", english, Kind::empty, ""},         {"  \n", german, Kind::empty, ""},
        {"-0.25", english, Kind::value, "-0.25"}, {"1e3", english, Kind::value, "1000"},
        {"inf", english, Kind::invalid, ""},    {"nan", english, Kind::invalid, ""},
        {"1,5,0", german, Kind::invalid, ""},   {"abc", english, Kind::invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ExactEntry entry = parseExactEntry(QString::fromLatin1(c.text), c.locale);
        EXPECT_EQ(entry.kind, c.kind);
        // Rows of the other kinds carry no number to compare, so what entry.value holds for them
        // is left open.
        if (c.kind == Kind::value) EXPECT_EQ(entry.value, dec(c.value));
    }
    EXPECT_EQ(exactEntryPlaceholder(dec("2.5"), german), QStringLiteral("2,5"));
    // Small values must be written out in full, without an exponent and without rounding to the
    // two digits of the limit texts.
    EXPECT_EQ(exactEntryPlaceholder(dec("0.000001"), english), QStringLiteral("0.000001"));
}

TEST(WindowBarMath, TheHUScaleTakesInEveryWindowAndNeverShrinks)
{
    ClosedRange<double> scale{-1024, 3071};
    // Width 400 at level 40 covers 40 - 200 to 40 + 200, that is -160 to 240, which already lies
    // inside the scale. Each result is passed to the next call, and that is how the scale
    // remembers an earlier, wider window.
    scale = WindowBarMath::anatomicalScale({-160, 240}, scale);  // 400 / 40
    EXPECT_EQ(scale, (ClosedRange<double>{-1024, 3071}));
    scale = WindowBarMath::anatomicalScale({0, 4000}, scale);  // 4000 / 2000
    EXPECT_EQ(scale, (ClosedRange<double>{-1024, 4000}));
    scale = WindowBarMath::anatomicalScale({-160, 240}, scale);
    EXPECT_EQ(scale, (ClosedRange<double>{-1024, 4000}));
}

TEST(WindowBarMath, APressTakesTheNearerLimitOrInVolumeRenderingTheCentre)
{
    using H = WindowBarHandle;
    // The midpoint belongs to the maximum.
    EXPECT_EQ(WindowBarMath::pickHandle(130, 100, 160, false), H::maximum);
    // Positions grow downward, so the maximum sits at 100 and the minimum at 160. At 130 both are
    // 30 away and the maximum wins; any step further down gives the minimum. Presses outside the
    // two limits still take the nearer one.
    EXPECT_EQ(WindowBarMath::pickHandle(130.001, 100, 160, false), H::minimum);
    EXPECT_EQ(WindowBarMath::pickHandle(20, 100, 160, false), H::maximum);
    EXPECT_EQ(WindowBarMath::pickHandle(300, 100, 160, false), H::minimum);

    // d = 60 / 3 capped at 7: only 107 < y < 153 takes the centre.
    struct Case {
        double y, upper, lower;
        H handle;
    };
    // The bounds of the centre zone are exclusive: a press exactly d away from a limit still takes
    // that limit, as at 107 and 153. In the last row the press lies right on the lower position,
    // yet the maximum is expected.
    const Case cases[] = {
        {107, 100, 160, H::maximum}, {107.01, 100, 160, H::center}, {130, 100, 160, H::center},
        {152.99, 100, 160, H::center}, {153, 100, 160, H::minimum},
        // d = 9 / 3 = 3: only 103 < y < 106.
        {103, 100, 109, H::maximum}, {104, 100, 109, H::center}, {105.9, 100, 109, H::center},
        {106, 100, 109, H::minimum},
        // Crossed limits leave no centre.
        {100, 120, 100, H::maximum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(WindowBarMath::pickHandle(c.y, c.upper, c.lower, true), c.handle);
    }
}

TEST(WindowBarMath, ValuesSitOnTheColumnAndTheActivityScaleIsInset)
{
    const WindowBarColumn linear = WindowBarColumn::make(200, false);
    const WindowBarScale hu{-1024, 3071};
    EXPECT_DOUBLE_EQ(linear.y(hu.fraction(3071)), 0);
    EXPECT_DOUBLE_EQ(linear.y(hu.fraction(-1024)), 200);
    // 4000 lies 5024 above the low end of a span of 4095, a fraction of about 1.23, which puts it
    // some 45 above the top of the column.
    EXPECT_DOUBLE_EQ(linear.y(hu.fraction(4000)), 200 - 200 * 5024.0 / 4095);  // above: not clamped

    const WindowBarColumn activity = WindowBarColumn::make(200, true);
    // The inset is taken off at both ends, 200 - 2 * 4 = 192. A column of height 8 gets a smaller
    // inset of 2, and a height of 0 is raised to 1.
    EXPECT_EQ(activity.inset, 4);
    EXPECT_EQ(activity.height, 192);
    EXPECT_EQ(WindowBarColumn::make(8, true).inset, 2);
    EXPECT_EQ(WindowBarColumn::make(0, false).fullHeight, 1);

    const WindowBarScale suv{0, 30, true, 12};
    EXPECT_DOUBLE_EQ(suv.fraction(30), 1);
    // Unlike the linear scale above, the activity scale clamps, so a value below its low end stays
    // at 0.
    EXPECT_DOUBLE_EQ(suv.fraction(-3), 0);
    // VRTActivityScale::value is the inverse of fraction for the same parameters, so 7.5 must
    // survive the round trip up to rounding.
    EXPECT_NEAR(VRTActivityScale::value(suv.fraction(7.5), 12, 30), 7.5, 1e-12);
    EXPECT_EQ(VRTActivityScale::value(std::nan(""), 12, 30), 0);
    EXPECT_NEAR(VRTActivityScale::value(2, 12, 30), 30, 1e-12);  // clamped to 1
}

TEST(WindowBarMath, AScaleWithoutSpanPlacesNothing)
{
    // A span has to be finite and positive. Equal ends, an infinite or NaN end and reversed ends
    // all leave no range in which a fraction would have a meaning.
    EXPECT_TRUE((WindowBarScale{0, 30}).hasSpan());
    EXPECT_FALSE((WindowBarScale{0, 0}).hasSpan());
    EXPECT_FALSE((WindowBarScale{0, 0, true, 5}).hasSpan());
    EXPECT_FALSE((WindowBarScale{0, std::numeric_limits<double>::infinity()}).hasSpan());
    EXPECT_FALSE((WindowBarScale{0, std::nan("")}).hasSpan());
    EXPECT_FALSE((WindowBarScale{10, 5}).hasSpan());
}

TEST(WindowBarMath, DragsMoveByTheSpanOfThePressAndStopAtTheScaleEnds)
{
    // A drag is worked out from the value and span stored at the press plus the whole movement
    // since then, not from the previous step. Moving up is negative: -0.1 of the column adds 0.1 *
    // 4095 = 409.5 to 240.
    WindowBarDrag drag;
    drag.handle = WindowBarHandle::maximum;
    drag.initialValue = dec("240");
    drag.span = 4095;
    const WindowBarScale hu{-1024, 3071};
    // A tenth of the column upward raises the limit by a tenth of the span.
    EXPECT_EQ(WindowBarMath::dragLimit(drag, -0.1, hu), dec("649.5"));
    EXPECT_EQ(WindowBarMath::dragLimit(drag, 0, hu), dec("240"));
    EXPECT_EQ(WindowBarMath::dragLimit(drag, -5, hu), dec("3071"));
    EXPECT_EQ(WindowBarMath::dragLimit(drag, 5, hu), dec("-1024"));
    // A movement that is not a number gives no limit at all, rather than one of the scale's ends.
    EXPECT_FALSE(WindowBarMath::dragLimit(drag, std::nan(""), hu));

    // Emission values in volume rendering move along the activity scale.
    const WindowBarScale suv{0, 30, true, 12};
    drag.initialValue = dec("6");
    drag.span = 30;
    EXPECT_EQ(WindowBarMath::dragLimit(drag, -3, suv), dec("30"));
    EXPECT_EQ(WindowBarMath::dragLimit(drag, 3, suv), dec("0"));
    const double f0 = suv.fraction(6);
    // The movement is added to the fraction of the start value, and the sum is then turned back
    // into a value, so the result is not simply 6 + 0.1 * 30.
    EXPECT_NEAR(WindowBarMath::dragLimit(drag, -0.1, suv)->toDouble(), VRTActivityScale::value(f0 + 0.1, 12, 30),
                1e-9);
}

TEST(WindowBarMath, TheCentreKeepsTheWindowOnTheScale)
{
    const WidthLevel window{400, 40};
    EXPECT_DOUBLE_EQ(WindowBarMath::centreLevel(window, -0.1, 4095, -1024, 3071), 449.5);
    // The width stays 400 and half of it is kept free at each end: the level stops at 3071 - 200 =
    // 2871 going up and at -1024 + 200 = -824 going down.
    EXPECT_DOUBLE_EQ(WindowBarMath::centreLevel(window, -5, 4095, -1024, 3071), 2871);
    EXPECT_DOUBLE_EQ(WindowBarMath::centreLevel(window, 5, 4095, -1024, 3071), -824);
    // Wider than the scale: the low edge rests on the scale's low end.
    EXPECT_DOUBLE_EQ(WindowBarMath::centreLevel({6000, 0}, 0, 4095, -1024, 3071), 1976);
}

TEST(PaletteMenuOrder, FavouritesComeFirstInCaseOrderThenTheRest)
{
    const auto plain = paletteMenuOrder({});
    ASSERT_EQ(plain.size(), 28u);
    EXPECT_EQ(plain.front(), Palette::bw);
    EXPECT_EQ(plain.back(), Palette::redVessels);

    // Names match regardless of case, a repeated favourite counts once and an unknown name is
    // dropped, so the menu still has 28 entries. BW comes before HotIron although it was named
    // second.
    const auto order = paletteMenuOrder({QStringLiteral("HotIron"), QStringLiteral("BW"), QStringLiteral("hotiron"),
                                         QStringLiteral("Nothing")});
    ASSERT_EQ(order.size(), 28u);
    EXPECT_EQ(order[0], Palette::bw);
    EXPECT_EQ(order[1], Palette::iron);
    EXPECT_EQ(order[2], Palette::inverse);
    EXPECT_EQ(order[9], Palette::hotGreen);
    EXPECT_EQ(order[10], Palette::metal);
    EXPECT_EQ(order.back(), Palette::redVessels);
}

TEST(PaletteMenuOrder, TheSelectedRowIsCentredAsFarAsTheRangeAllows)
{
    // 28 rows of 25 in a 405 high view: the range is 0 … 295.
    EXPECT_EQ(centredScrollOffset(0, 25, 28, 405), 0);
    // The row's middle, 14 * 25 + 12, is moved to the view's middle at 202, both halves rounded
    // down, which gives 160. The last row would need 485 and stops at 28 * 25 - 405 = 295. Five
    // rows fit into the view, so nothing scrolls.
    EXPECT_EQ(centredScrollOffset(14, 25, 28, 405), 14 * 25 + 12 - 202);
    EXPECT_EQ(centredScrollOffset(27, 25, 28, 405), 295);
    EXPECT_EQ(centredScrollOffset(3, 25, 5, 405), 0);
}

// Volumes made here differ only in their modality, so any difference in the selector's answers
// comes from that text.
std::shared_ptr<Volume> anatomyOf(const char* modality)
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.size = {2, 2, 2};
    p.spacing = {1, 1, 1};
    p.window = WidthLevel{1200, 600};
    return Volume::make(std::move(p));
}

TEST(AnatomicalWindowChoice, MRGetsItsOwnTwoPresetsAndEverythingElseTheCTList)
{
    // One saved preset shows which lists take in the user's own: the MR list stays at two entries,
    // while the other lists end with it.
    const std::vector<CTWindowPreset> saved{{QStringLiteral("Custom 1"), {300, 20}}};
    const auto mr = anatomyOf("MR");
    const auto mrPresets = AnatomicalWindowChoice::presets(mr.get(), saved);
    ASSERT_EQ(mrPresets.size(), 2u);
    EXPECT_EQ(mrPresets[0].name, QStringLiteral("DICOM"));
    EXPECT_EQ(mrPresets[0].window, mr->defaultWindow());
    EXPECT_EQ(mrPresets[1], (CTWindowPreset{QStringLiteral("MR soft tissue"), {800, 400}}));
    EXPECT_EQ(AnatomicalWindowChoice::title(mr.get()), QStringLiteral("MR Window"));
    EXPECT_FALSE(AnatomicalWindowChoice::offersManaging(mr.get()));
    EXPECT_FALSE(AnatomicalWindowChoice::allowsSaving(mr.get()));

    // The modality is compared exactly, so lower-case "mr" gets the CT list. Managing is offered
    // for all three, but saving only for "CT".
    for (const char* other : {"CT", "mr", "PT"}) {
        SCOPED_TRACE(other);
        const auto anatomy = anatomyOf(other);
        const auto list = AnatomicalWindowChoice::presets(anatomy.get(), saved);
        ASSERT_EQ(list.size(), 8u);
        EXPECT_EQ(list.back().name, QStringLiteral("Custom 1"));
        EXPECT_EQ(AnatomicalWindowChoice::title(anatomy.get()), QStringLiteral("CT Window"));
        EXPECT_TRUE(AnatomicalWindowChoice::offersManaging(anatomy.get()));
        EXPECT_EQ(AnatomicalWindowChoice::allowsSaving(anatomy.get()), QString::fromLatin1(other) == u"CT");
    }
    // Without a volume the selector falls back to the CT list and title.
    EXPECT_EQ(AnatomicalWindowChoice::presets(nullptr, saved).size(), 8u);
    EXPECT_EQ(AnatomicalWindowChoice::title(nullptr), QStringLiteral("CT Window"));
}

TEST(AnatomicalWindowChoice, TargetValueAndMenuHeight)
{
    EXPECT_EQ(AnatomicalWindowChoice::targetPane(Pane::mip), Pane::anatomy);
    EXPECT_EQ(AnatomicalWindowChoice::targetPane(Pane::emission), Pane::anatomy);
    EXPECT_EQ(AnatomicalWindowChoice::targetPane(Pane::fused), Pane::fused);
    EXPECT_EQ(AnatomicalWindowChoice::targetPane(Pane::coronal), Pane::coronal);

    const auto ct = anatomyOf("CT");
    // Without a volume the value is a dash even when a preset name is given. With a volume but no
    // name, the window counts as custom.
    EXPECT_EQ(AnatomicalWindowChoice::value(nullptr, QStringLiteral("Lung")), QStringLiteral("\u2014"));
    EXPECT_EQ(AnatomicalWindowChoice::value(ct.get(), QStringLiteral("Lung")), QStringLiteral("Lung"));
    EXPECT_EQ(AnatomicalWindowChoice::value(ct.get(), std::nullopt), QStringLiteral("Custom"));

    // Each preset takes 28, the first flag adds 31 and the second another 28: 9 * 28 + 59 = 311.
    // Eleven presets would need 367, so the height is capped at 360.
    EXPECT_EQ(AnatomicalWindowChoice::presetMenuHeight(9, true, true), 311);
    EXPECT_EQ(AnatomicalWindowChoice::presetMenuHeight(10, true, true), 339);
    EXPECT_EQ(AnatomicalWindowChoice::presetMenuHeight(11, true, true), 360);
    EXPECT_EQ(AnatomicalWindowChoice::presetMenuHeight(2, true, false), 87);
    EXPECT_EQ(AnatomicalWindowChoice::presetMenuHeight(7, false, false), 196);
}

}  // namespace
}  // namespace cardenor
