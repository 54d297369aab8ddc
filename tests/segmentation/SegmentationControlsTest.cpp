/*
 * Checks the number field and the precision slider of the segmentation controls at two levels. The
 * first tests call the plain functions that format, parse, clamp and step values, with no widget
 * involved. The later ones send key and mouse events to real widgets and record the signals, to
 * see when a value is written and when editing begins and ends. Numbers are stored as floats and
 * shown multiplied by a factor, so a stored 0.41 can read as 41 percent.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "segmentation/SegmentationControlValues.h"
#include "segmentation/views/PrecisionSegmentationSlider.h"
#include "segmentation/views/SegmentationNumber.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

// Fixed locales keep the expected texts independent of the machine's own settings.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

TEST(SegmentationNumberValues, TextParseAndClamp)
{
    const ClosedRange<float> fraction{0.05f, 0.95f};
    // The text shows value times multiplier: 0.41 * 100 = 41.
    EXPECT_EQ(segmentationNumberText(0.41f, 100, english), "41");
    EXPECT_EQ(segmentationNumberText(0.3f, 1, english), "0.3");
    EXPECT_EQ(segmentationNumberText(2.5f, 1, german), "2,5");
    EXPECT_EQ(segmentationNumberText(12345.5f, 1, english), "12345.5");  // no grouping
    EXPECT_EQ(segmentationNumberText(1.0f / 3, 1, english), "0.333333");

    // Parsing reverses the multiplier, 38 / 100 = 0.38, and then clamps to the range: 150 becomes
    // 1.5 and ends at 0.95, and -3 ends at 0.05.
    EXPECT_EQ(parsedSegmentationNumber("38", 100, fraction, english), 0.38f);
    EXPECT_EQ(parsedSegmentationNumber("150", 100, fraction, english), 0.95f);
    EXPECT_EQ(parsedSegmentationNumber("-3", 100, fraction, english), 0.05f);
    EXPECT_EQ(parsedSegmentationNumber("abc", 100, fraction, english), std::nullopt);
    // Infinity is refused like text that is no number; it is not clamped to the upper bound.
    EXPECT_EQ(parsedSegmentationNumber("inf", 1, {0, 1e9f}, english), std::nullopt);
    EXPECT_EQ(parsedSegmentationNumber("", 1, {0, 10}, english), std::nullopt);
    // A German reader may type a comma or a point, and surrounding blanks or a line break do not
    // matter.
    for (const char* typed : {"2,5", "2.5", " 2,5\n"})
        EXPECT_EQ(parsedSegmentationNumber(QString::fromUtf8(typed), 1, {0, 10}, german), 2.5f) << typed;

    EXPECT_EQ(segmentationNumberToolTip("Radius", "mm"), "Radius (mm)");
    EXPECT_EQ(segmentationNumberToolTip("Threshold", ""), "Threshold");
}

TEST(SegmentationNumberValues, ComputedValuesShowWithoutFloatNoise)
{
    // Six significant digits; whole digits stay.
    struct Shown {
        float stored;
        float multiplier;
        const char* text;
    };
    // 1234567 has seven whole digits and keeps them. Small numbers count significant digits, not
    // decimals, so 0.000012345 stays complete and is written without an exponent.
    for (const Shown& c : {Shown{0.6f * 34, 1, "20.4"},  // a search radius, 20.400002 as a float
                           Shown{0.204f, 100, "20.4"},
                           Shown{0.3f * 3, 1, "0.9"},
                           Shown{0.15f + 0.15f + 0.15f, 100, "45"},
                           Shown{0.7f + 0.1f, 1, "0.8"},
                           Shown{1.45f * 13.1f + 2 * 0.8f, 1, "20.595"},
                           Shown{65535, 1, "65535"},
                           Shown{1234567, 1, "1234567"},
                           Shown{-32768.5f, 1, "-32768.5"},
                           Shown{0.000012345f, 1, "0.000012345"},
                           Shown{0, 100, "0"}})
        EXPECT_EQ(segmentationNumberText(c.stored, c.multiplier, english), c.text) << c.text;
    EXPECT_EQ(segmentationNumberText(0.6f * 34, 1, german), "20,4");
}

TEST(PrecisionSliderValues, QuarterRateDragAndSteps)
{
    const ClosedRange<float> range{0, 100};
    const PrecisionSliderLayout layout = precisionSliderLayout(409, 50, range, 1);
    // The usable length is 9 points less than the width: 409 - 9 = 400.
    EXPECT_EQ(layout.usableLength, 400);
    EXPECT_EQ(layout.fraction, 0.5);
    EXPECT_EQ(layout.fillWidth(), 204.5);
    // A drag of 100 over 400 points is a quarter of the span, 25; at a quarter rate that is 6.25,
    // and 56.25 snaps to 56. The next drag would land at -12.5 and is clamped to 0.
    EXPECT_EQ(precisionSliderDragValue(50, 100, layout.usableLength, layout.span, 1, range), 56);
    EXPECT_EQ(precisionSliderDragValue(50, -1000, layout.usableLength, layout.span, 1, range), 0);

    // A range narrower than its step spans the step; a narrow slider has a
    // usable length of one point.
    const PrecisionSliderLayout narrow = precisionSliderLayout(5, 0.2f, {0, 0.5f}, 1);
    EXPECT_EQ(narrow.usableLength, 1);
    EXPECT_EQ(narrow.span, 1);
    // The fraction is measured against the widened span: 0.2 / 1, not 0.2 / 0.5.
    EXPECT_FLOAT_EQ(narrow.fraction, 0.2f);

    EXPECT_EQ(precisionSliderStepped(0.45f, 1, 0.05f, {0.05f, 0.95f}), 0.5f);
    // A step from the upper bound stays there instead of passing it.
    EXPECT_EQ(precisionSliderStepped(0.95f, 1, 0.05f, {0.05f, 0.95f}), 0.95f);
    EXPECT_EQ(snappedSliderValue(2.5f, 1, {0, 10}), 3);   // halves away from zero
    EXPECT_EQ(snappedSliderValue(-2.5f, 1, {-10, 10}), -3);
}

TEST(SegmentationControls, NumberFieldWritesTypedNumbers)
{
    SegmentationNumber field("Threshold", {0.05f, 0.95f}, 100, "%");
    field.setLocale(english);
    field.setValue(0.41f);
    EXPECT_EQ(field.text(), "41");
    EXPECT_EQ(field.toolTip(), "Threshold (%)");
    EXPECT_EQ(field.accessibleName(), "Threshold");

    std::vector<float> written;
    std::vector<bool> editing;
    QObject::connect(&field, &SegmentationNumber::valueEdited, [&](float v) { written.push_back(v); });
    QObject::connect(&field, &SegmentationNumber::editingChanged, [&](bool e) { editing.push_back(e); });
    // Types as a reader would: selecting everything first makes the first key replace the old
    // text, and Return commits.
    const auto type = [&](const QString& text) {
        field.selectAll();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&field, &press);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
    };
    type("38");
    // Two digits were typed but one value was written, so the intermediate 3 never reaches the
    // model. Editing opens and closes once around it.
    EXPECT_EQ(written, (std::vector<float>{0.38f}));
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
    EXPECT_EQ(field.text(), "38");

    // The model does not overwrite what the reader is typing.
    field.selectAll();
    QKeyEvent five(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("5"));
    QApplication::sendEvent(&field, &five);
    field.setValue(0.2f);
    EXPECT_EQ(field.text(), "5");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&field, &enter);
    // The typed 5 wins over the 0.2 set meanwhile: 5 / 100 = 0.05, just inside the range.
    EXPECT_EQ(field.value(), 0.05f);

    type("abc");
    // Text that does not parse is replaced by the text of the last good value, which stays as it
    // was.
    EXPECT_EQ(field.text(), "5");
    EXPECT_EQ(field.value(), 0.05f);
}

TEST(SegmentationControls, SliderDragsAtAQuarterRate)
{
    PrecisionSegmentationSlider slider({0, 100}, 1);
    // The width of 409 gives the same 400 usable points as the layout test, so the same drag must
    // give 56 here too.
    slider.resize(409, 15);
    slider.setValue(50);
    std::vector<float> written;
    std::vector<bool> editing;
    QObject::connect(&slider, &PrecisionSegmentationSlider::valueEdited, [&](float v) { written.push_back(v); });
    QObject::connect(&slider, &PrecisionSegmentationSlider::editingChanged, [&](bool e) { editing.push_back(e); });

    // During a release the button still names what changed, but it is no longer among the buttons
    // held down, as Qt reports it.
    const auto mouse = [&](QEvent::Type type, double x) {
        QMouseEvent event(type, QPointF(x, 7), QPointF(x + 1000, 507), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    };
    mouse(QEvent::MouseButtonPress, 300);
    EXPECT_TRUE(slider.isDragging());
    mouse(QEvent::MouseMove, 400);
    // The press at 300 does not make the value jump to the pointer. Only the distance moved
    // counts, 100 points, which takes 50 to 56.
    EXPECT_EQ(slider.value(), 56);
    mouse(QEvent::MouseButtonRelease, 400);
    EXPECT_FALSE(slider.isDragging());
    // The release adds no second value; it just ends the editing.
    EXPECT_EQ(written, (std::vector<float>{56}));
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));

    // Arrow keys and assistive technologies step without editing callbacks.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&slider, &right);
    EXPECT_EQ(slider.value(), 57);
    EXPECT_EQ(editing.size(), 2u);
    // Qt owns this interface through its accessibility cache, so the test does not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Value), "57.0");
    EXPECT_EQ(accessible->childCount(), 0);

    // A range narrower than its step still draws.
    PrecisionSegmentationSlider tight({0, 0.5f}, 1);
    // A width of 6 is less than the 9 points taken off for the usable length, so drawing relies on
    // its minimum of one point.
    tight.resize(6, 15);
    QImage image(6, 15, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    tight.render(&image);
    // The image starts fully transparent, so a non-zero pixel near the middle proves that
    // something was painted.
    EXPECT_NE(image.pixel(3, 7), 0u);
}

}  // namespace
}  // namespace cardenor
