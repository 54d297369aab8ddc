// The window bar of a pane and its exact limit entry, on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "DisplayTesting.h"
#include "display/views/CTWindowPresetMenu.h"
#include "display/views/ExactWindowField.h"
#include "display/views/IntensityWindowControl.h"
#include "display/views/PaletteMenu.h"
#include "platform/views/Accessible.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// The text must be a valid number, because the parse result is used without a check.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Sends the event straight to the widget with a fractional position. The QTest mouse functions
// take whole pixels, too coarse for a press 0.01 below the midpoint.
void press(QWidget* widget, QPointF at, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, modifiers);
    QApplication::sendEvent(widget, &event);
}

// In a move no button causes the event, but the left one is reported as held, which is how Qt
// describes a drag.
void move(QWidget* widget, QPointF to)
{
    QMouseEvent event(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// After the release no button is held any more, so the left one appears only as the cause.
void release(QWidget* widget, QPointF at)
{
    QMouseEvent event(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// ---- The exact limit entry -------------------------------------------------

class ExactFieldTest : public ::testing::Test {
protected:
    // An entry needs keyboard focus, which a widget gets only in the active window, so this waits
    // for activation. The window owns the field.
    void make(const char* locale, const char* value)
    {
        window.resize(200, 60);
        field = new ExactWindowField(&window);
        field->setGeometry(10, 10, 80, 16);
        configure(locale, value);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Called again during a test, it plays the part of the model handing the field a new value.
    void configure(const char* locale, const char* value)
    {
        const QLocale shown{QString::fromLatin1(locale)};
        field->configure({QString::fromLatin1(value), dec(value), QStringLiteral("CT Only max HU"), shown, false,
                          [this] { ++activations; }, [this](const Decimal& v) { applied.push_back(v); }});
    }
    void startEditing()
    {
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, 8));
        ASSERT_TRUE(field->isEditingNumber());
    }
    // Return commits the entry by default; passing Escape abandons it.
    void type(const QString& text, Qt::Key end = Qt::Key_Return)
    {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, end);
    }

    QWidget window;
    ExactWindowField* field = nullptr;
    int activations = 0;
    std::vector<Decimal> applied;
};

TEST_F(ExactFieldTest, AClickStartsAnEntryWithTheValueAsPlaceholder)
{
    make("de_DE", "2.5");
    // The resting text is shown exactly as it was handed in. The placeholder below is formatted
    // from the number in the field's locale, hence the German comma.
    EXPECT_EQ(field->text(), QStringLiteral("2.5"));
    EXPECT_EQ(field->toolTip(), QStringLiteral("Click to edit. Return applies the value. Escape cancels."));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("CT Only max HU"));
    startEditing();
    // Starting an entry reports the activation once, which lets the owner focus its pane.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("2,5"));
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(ExactFieldTest, ACommaOrAPointAppliesInGerman)
{
    make("de_DE", "2.5");
    // Both spellings must give 1.5. The second pass also shows that a committed field can be
    // edited again.
    for (const char* typed : {"1,5", "1.5"}) {
        SCOPED_TRACE(typed);
        startEditing();
        type(QString::fromLatin1(typed));
        EXPECT_FALSE(field->isEditingNumber());
        EXPECT_EQ(field->text(), QStringLiteral("2.5"));  // the resting text until the model says otherwise
    }
    EXPECT_EQ(applied, (std::vector<Decimal>{dec("1.5"), dec("1.5")}));
}

TEST_F(ExactFieldTest, AGroupedNumberIsRefusedAndStaysSelectedForCorrection)
{
    make("en_US", "240");
    startEditing();
    QSignalSpy refused(field, &ExactWindowField::entryRefused);
    // Read as a decimal comma this would be 1.2, as a grouped number 1200. The field applies
    // neither and keeps the entry open.
    type(QStringLiteral("1,200"));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(field->isEditingNumber());
    EXPECT_EQ(field->selectedText(), QStringLiteral("1,200"));
    EXPECT_TRUE(applied.empty());
    // The refused text is still selected, so the new digits replace it without any clearing.
    type(QStringLiteral("1200"));
    EXPECT_EQ(applied, std::vector<Decimal>{dec("1200")});
}

TEST_F(ExactFieldTest, BlanksAroundANumberAreDropped)
{
    make("en_US", "240");
    startEditing();
    type(QStringLiteral(" 42 "));
    EXPECT_EQ(applied, std::vector<Decimal>{dec("42")});
}

TEST_F(ExactFieldTest, AnEmptyEntryOrEscapeChangesNothing)
{
    make("en_US", "240");
    startEditing();
    // Return on an empty entry ends it without a value; the second entry is typed and then
    // abandoned. The checks below cover both, because applied values would pile up.
    type(QString());
    startEditing();
    type(QStringLiteral("77"), Qt::Key_Escape);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(field->isEditingNumber());
    EXPECT_EQ(field->text(), QStringLiteral("240"));
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(ExactFieldTest, TheModelLeavesTypedTextAloneUntilTheEntryEnds)
{
    make("en_US", "240");
    startEditing();
    QTest::keyClicks(field, QStringLiteral("5"));
    // The new value arrives in the middle of an entry. It must be remembered without touching the
    // typed text.
    configure("en_US", "250");
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    // Switching windows keeps the entry going.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // The event is sent by hand with the reason Qt gives when another window becomes active, so no
    // second window is needed.
    QApplication::sendEvent(field, &away);
    EXPECT_TRUE(field->isEditingNumber());
    QTest::keyClick(field, Qt::Key_Escape);
    // Escape returns to the latest value, 250, not to the 240 that was shown when the entry began.
    EXPECT_EQ(field->text(), QStringLiteral("250"));
}

// ---- The window bar --------------------------------------------------------

class WindowBarTest : public ::testing::Test, protected test::DisplaySettings {
protected:
    // The focus starts on the fused pane so that tests of the CT-only bar can see a press move it.
    WindowBarTest()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        model.anatomy.set(test::ct());
        model.focusedPane.set(Pane::fused);
    }
    // The default locale belongs to the whole process, so it is reset to keep later tests
    // independent of this one.
    ~WindowBarTest() override { QLocale::setDefault(QLocale::c()); }

    // The window owns the bar. State that a test needs from the start, such as a nuclear volume or
    // volume rendering, is set on the model before this call.
    IntensityWindowControl* makeBar(Pane pane, std::optional<bool> anatomical)
    {
        bar = new IntensityWindowControl(model, pane, Palette::iron, QStringLiteral("CT Only"), false, anatomical,
                                         *library, preferences, &window);
        bar->setGeometry(0, 0, 50, 442);  // a column of 400 between the labels
        window.resize(200, 500);
        window.show();
        return bar;
    }
    double middleX() const { return bar->columnRect().center().x(); }
    // The underscore keeps the name apart from the widget called window.
    WidthLevel window_(Pane pane = Pane::anatomy) const { return model.windowing().intensity(pane).windowWidthLevel(); }

    // Declared before the window, so the model outlives the bar that reads it.
    test::ProbeWorkspace model;
    QWidget window;
    IntensityWindowControl* bar = nullptr;
};

TEST_F(WindowBarTest, TheHUScaleGrowsWithTheWindowAndNeverShrinks)
{
    makeBar(Pane::anatomy, true);
    EXPECT_EQ(bar->huScale(), (ClosedRange<double>{-1024, 3071}));
    // Width 4000 at level 2000 covers 0 to 4000. Only the upper end lies outside the scale, so
    // only that end grows.
    model.windowing().setAnatomicalWindow(4000, 2000, std::nullopt, Pane::anatomy);
    EXPECT_EQ(bar->huScale(), (ClosedRange<double>{-1024, 4000}));
    model.windowing().setAnatomicalWindow(400, 40, std::nullopt, Pane::anatomy);
    // Going back to a narrow window keeps the wider scale.
    EXPECT_EQ(bar->huScale(), (ClosedRange<double>{-1024, 4000}));
    EXPECT_EQ(bar->scaleRange(), (ClosedRange<double>{-1024, 4000}));
}

TEST_F(WindowBarTest, LimitsReadInTheLocaleWithTwoFractionDigits)
{
    makeBar(Pane::anatomy, true);
    // Level 40 plus and minus half of the width 400 gives 240 and -160.
    EXPECT_EQ(bar->maximumField()->text(), QStringLiteral("240.00"));
    EXPECT_EQ(bar->minimumField()->text(), QStringLiteral("-160.00"));
    EXPECT_EQ(bar->unitText(), QStringLiteral("HU"));
    // A change of locale has to rewrite the texts by itself, without a change in the model.
    bar->setLocale(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(bar->minimumField()->text(), QStringLiteral("-160,00"));
    model.windowing().setAnatomicalWindow(401, 40.5, std::nullopt, Pane::anatomy);
    // 40.5 + 401 / 2 = 241.
    EXPECT_EQ(bar->maximumField()->text(), QStringLiteral("241,00"));
}

TEST_F(WindowBarTest, APressHalfwayBetweenTheLimitsDragsTheMaximum)
{
    makeBar(Pane::anatomy, true);
    // Positions count downward from the top of the bar, so the maximum has the smaller one.
    const auto [upper, lower] = *bar->limitPositions();
    EXPECT_LT(upper, lower);
    // The exact midpoint is a tie and goes to the maximum. The second press, a hundredth of a
    // pixel lower, takes the minimum.
    press(bar, {middleX(), (upper + lower) / 2});
    EXPECT_EQ(bar->dragging(), WindowBarHandle::maximum);
    EXPECT_EQ(model.focusedPane(), Pane::anatomy);
    // The press applies the limit again at its value; a move upward raises it.
    EXPECT_EQ(window_(), (WidthLevel{400, 40}));
    move(bar, {middleX(), (upper + lower) / 2 - 40});  // a tenth of the column
    // The scale spans 4095 HU over 400 pixels, so 40 pixels are 409.5 HU. The maximum rises from
    // 240 to 649.5 while the minimum stays, and the width grows by the same amount.
    EXPECT_FLOAT_EQ(window_().width, 400 + 409.5f);
    release(bar, {middleX(), 0});
    EXPECT_FALSE(bar->dragging());

    // Read again because the drag has moved the maximum, and the midpoint with it.
    const auto [upper2, lower2] = *bar->limitPositions();
    press(bar, {middleX(), (upper2 + lower2) / 2 + 0.01});
    EXPECT_EQ(bar->dragging(), WindowBarHandle::minimum);
    release(bar, {middleX(), 0});
}

TEST_F(WindowBarTest, ALimitDraggedPastTheScaleStopsAtItsEnd)
{
    makeBar(Pane::anatomy, true);
    const auto [upper, lower] = *bar->limitPositions();
    press(bar, {middleX(), upper - 1});
    // Far beyond the bar: the limit stops at the end of the scale, and the scale does not grow as
    // it does for a window set on the model.
    move(bar, {middleX(), upper - 5000});
    EXPECT_EQ(model.windowing().intensity(Pane::anatomy).anatomicalRange(), (ClosedRange<double>{-160, 3071}));
    release(bar, {middleX(), 0});
    // The first drag left the minimum and the scale alone, so its position from before is still
    // valid.
    press(bar, {middleX(), lower + 1});
    move(bar, {middleX(), lower + 5000});
    EXPECT_EQ(model.windowing().intensity(Pane::anatomy).anatomicalRange(), (ClosedRange<double>{-1024, 3071}));
    release(bar, {middleX(), 0});
}

TEST_F(WindowBarTest, InVolumeRenderingAPressBetweenTheLimitsMovesTheWholeWindow)
{
    model.isVRT.set(true);
    makeBar(Pane::anatomy, true);
    const auto [upper, lower] = *bar->limitPositions();
    // The same midpoint press that takes the maximum in the test above takes the centre here.
    press(bar, {middleX(), (upper + lower) / 2});
    EXPECT_EQ(bar->dragging(), WindowBarHandle::center);
    move(bar, {middleX(), (upper + lower) / 2 - 40});
    // Both limits move together: the width stays 400 and the level rises by 409.5.
    EXPECT_EQ(window_(), (WidthLevel{400, 40 + 409.5f}));
    move(bar, {middleX(), (upper + lower) / 2 - 4000});  // kept on the scale
    // The maximum stops at 3071, so the level can reach only 3071 - 200 = 2871.
    EXPECT_EQ(window_(), (WidthLevel{400, 2871}));
    release(bar, {middleX(), 0});
}

TEST_F(WindowBarTest, ARightClickOrControlClickFocusesThePaneAndOpensTheMenuWithoutMovingALimit)
{
    makeBar(Pane::anatomy, true);
    const auto [upper, lower] = *bar->limitPositions();
    // The press lands exactly on the maximum's handle, where a left press would start a drag. The
    // menu opens on the press, with no release needed.
    press(bar, {middleX(), upper}, Qt::RightButton);
    EXPECT_EQ(model.focusedPane(), Pane::anatomy);
    EXPECT_TRUE(bar->isMenuOpen());
    EXPECT_FALSE(bar->dragging());
    EXPECT_EQ(window_(), (WidthLevel{400, 40}));

    // The CT presets, with neither "Custom" nor managing.
    auto* menu = qobject_cast<CTWindowPresetMenu*>(bar->menuContent());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->rows().size(), 7u);
    EXPECT_TRUE(menu->row(QStringLiteral("Soft Tissue"))->isSelectedRow());
    // Choosing a row closes the menu and stores the name of the preset together with its window.
    menu->row(QStringLiteral("Bone"))->click();
    EXPECT_FALSE(bar->isMenuOpen());
    EXPECT_EQ(model.windowing().intensity(Pane::anatomy).anatomicalSetting.presetName, QStringLiteral("Bone"));

    // Moves the focus away again; otherwise the next check would pass on the result of the right
    // click.
    model.focusedPane.set(Pane::fused);
    const WidthLevel bone = window_();
    // On macOS, Qt reports the Control key as the Meta modifier.
    press(bar, {middleX(), lower}, Qt::LeftButton, Qt::MetaModifier);
    EXPECT_EQ(model.focusedPane(), Pane::anatomy);
    EXPECT_TRUE(bar->isMenuOpen());
    EXPECT_EQ(window_(), bone);

    // A press beside the column is not the bar's.
    model.focusedPane.set(Pane::fused);
    // Built here and not with press(), because the test has to read the event afterwards. At 45 it
    // lies inside the bar, which is 50 wide, but beyond the 24 of the column.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(45, 220), QPointF(45, 220), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(bar, &outside);
    // A mouse event starts out accepted, so the bar must refuse it explicitly for the parent to
    // receive it.
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_EQ(model.focusedPane(), Pane::fused);
}

TEST_F(WindowBarTest, TheEmissionMenuClearsFusionAndChoosesTheColourTable)
{
    // Set before the bar is made, so that the fused pane has an emission image to clear.
    model.nuclear.set(test::pet());
    makeBar(Pane::fused, false);
    ASSERT_TRUE(model.isFused(Pane::fused));
    bar->openMenu();
    QWidget* content = bar->menuContent();
    ASSERT_NE(content, nullptr);
    auto* clear = content->findChild<QPushButton*>();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Clear Fusion"));
    auto* palettes = content->findChild<PaletteMenu*>();
    ASSERT_NE(palettes, nullptr);
    palettes->rows()[0]->click();  // BW
    EXPECT_FALSE(bar->isMenuOpen());
    EXPECT_EQ(model.palette(Pane::fused), Palette::bw);

    bar->openMenu();
    // The first choice closed the menu, so the content is fetched from the newly opened one and
    // the earlier pointers are not used again.
    bar->menuContent()->findChild<QPushButton*>()->click();
    EXPECT_FALSE(bar->isMenuOpen());
    EXPECT_TRUE(model.isFusionCleared(Pane::fused));
}

TEST_F(WindowBarTest, HiddenTextKeepsItsPlaceButTakesNoClicks)
{
    makeBar(Pane::anatomy, true);
    // Taken while the label is visible, to test the same spot after it is hidden.
    const QRect label = bar->maximumField()->geometry();
    EXPECT_EQ(bar->childAt(label.center()), bar->maximumField());
    bar->setTextVisible(false);
    EXPECT_FALSE(bar->maximumField()->isVisible());
    EXPECT_FALSE(bar->minimumField()->isVisible());
    EXPECT_NE(bar->childAt(label.center()), bar->maximumField());
    // The height 442 less the column's 400 leaves 21 above and 21 below, and this room remains
    // when the labels are hidden.
    EXPECT_EQ(bar->columnRect(), QRect(0, 21, 24, 400));
}

TEST_F(WindowBarTest, TypedLimitsAndAccessibleSlidersGoThroughTheSetters)
{
    makeBar(Pane::anatomy, true);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(bar->maximumField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 8));
    // Clicking into a limit focuses the pane of the bar, just as a press on the column does.
    EXPECT_EQ(model.focusedPane(), Pane::anatomy);
    QTest::keyClicks(bar->maximumField(), QStringLiteral("5000"));
    QTest::keyClick(bar->maximumField(), Qt::Key_Return);
    // Typed values are not clamped to the scale: the setters decide.
    EXPECT_EQ(model.windowing().intensity(Pane::anatomy).anatomicalRange(), (ClosedRange<double>{-160, 5000}));
    EXPECT_EQ(bar->maximumField()->text(), QStringLiteral("5000.00"));

    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(bar->maximumSlider());
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("CT Only maximum HU"));
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 5000);
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("5000.00"));
    // The typed 5000 lies above the old end of 3071, so the scale has grown to hold it and the
    // slider reports the new end.
    EXPECT_EQ(slider->valueInterface()->maximumValue().toDouble(), 5000);
    // A value set through accessibility changes its own limit and leaves the other at 5000.
    QAccessible::queryAccessibleInterface(bar->minimumSlider())->valueInterface()->setCurrentValue(-500.0);
    EXPECT_EQ(model.windowing().intensity(Pane::anatomy).anatomicalRange(), (ClosedRange<double>{-500, 5000}));
}

TEST_F(WindowBarTest, AnEmissionScaleWithoutSpanDrawsNoHandlesAndIgnoresDrags)
{
    // An emission unit outside SUV with no native limit: the scale maximum is 0.
    model.nuclear.set(test::volumeOf("PT", "BQML"));
    model.windowing().nativeWindowLimit = 0;
    makeBar(Pane::emission, false);
    // Confirms the condition that the rest of the test depends on.
    ASSERT_EQ(model.windowing().emissionScaleMaximum(), 0);
    // Without a span a value has no position on the column, so there is nothing to grab.
    EXPECT_FALSE(bar->limitPositions());
    const PaneIntensity before = model.windowing().intensity(Pane::emission);
    press(bar, {middleX(), 200});
    EXPECT_FALSE(bar->dragging());
    move(bar, {middleX(), 100});
    release(bar, {middleX(), 100});
    // A complete press, move and release must leave the whole intensity of the pane unchanged.
    EXPECT_EQ(model.windowing().intensity(Pane::emission), before);
    EXPECT_FALSE(bar->grab().isNull());  // paints strip and border only

    // The activity scale of volume rendering with a zero limit likewise.
    model.isVRT.set(true);
    model.vrt().vrtActivityLimit = 0;
    model.vrt().sourceActivityPeak = 0;
    // The two limits above are assigned directly and not through set(), so the change is announced
    // by hand before the bar is read.
    model.announceChange();
    ASSERT_EQ(model.windowing().emissionScaleMaximum(), 0);
    EXPECT_TRUE(bar->usesActivityScale());
    EXPECT_FALSE(bar->limitPositions());
    press(bar, {middleX(), 200});
    EXPECT_FALSE(bar->dragging());
    EXPECT_FALSE(bar->grab().isNull());
}

TEST_F(WindowBarTest, AnotherVolumeEndsAnEntryInProgress)
{
    makeBar(Pane::anatomy, true);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(bar->maximumField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 8));
    QTest::keyClicks(bar->maximumField(), QStringLiteral("77"));
    // The window changes under the open entry: the typed text stays, but the new limits are kept
    // for later.
    model.windowing().setAnatomicalWindow(500, 50, std::nullopt, Pane::anatomy);
    EXPECT_EQ(bar->maximumField()->text(), QStringLiteral("77"));  // the same volume: kept
    model.anatomy.set(test::ct());
    EXPECT_FALSE(bar->maximumField()->isEditingNumber());
    // 50 + 500 / 2 = 300. The entry is dropped without applying 77, and the field shows the window
    // that was set meanwhile.
    EXPECT_EQ(bar->maximumField()->text(), QStringLiteral("300.00"));
}

}  // namespace
}  // namespace cardenor
