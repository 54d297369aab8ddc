// The planar NM viewer on the offscreen platform: the ROI drag, the
// colouring up to the ceiling, secondary captures, the overlay row, the
// colour table setting, the cine on a manual clock and the scroll wheel.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <memory>

#include "PlanarTesting.h"
#include "planar/views/PlanarNMView.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationPreferences.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinting.h"
#include "support/ScopedSettings.h"
#include "viewport/views/PaneControls.h"
#include "volume/views/DICOMCorners.h"

namespace cardenor::test {
namespace {

using namespace std::chrono_literals;

// What a pane's owner keeps: the frame index, a playback flag and how often
// the view asked to be selected.
struct Owner {
    int index = 0;
    bool playing = false;
    int selections = 0;
    // Counts the sets made through indexBinding(), so a test can tell a view that left the index
    // alone from one that wrote the same value again.
    int writes = 0;

    // Getter and setter both point back at this Owner, so it has to stay in place while a view may
    // call them. A test may also set index directly; that does not count as a write, and the view
    // picks it up on refresh().
    Binding<int> indexBinding()
    {
        return {[this] { return index; }, [this](const int& value) {
                    index = value;
                    ++writes;
                }};
    }
    Binding<bool> playbackBinding()
    {
        return {[this] { return playing; }, [this](const bool& value) { playing = value; }};
    }
    // The tests compare this count to see that one tap, drag, scroll or press of the play button
    // selects the pane once, however many events or frames it covers.
    std::function<void()> select()
    {
        return [this] { ++selections; };
    }
};

// Builds a view on the owner's bindings without showing it; tests that check visibility call
// show() themselves. Without withPlayback the view gets no playback binding and runs its own cine.
// Settings are read from the shared preferences, so a test sets up its ScopedSettings before
// calling this.
std::unique_ptr<PlanarNMView> makeView(Owner& owner, const ReferenceSeries& series, bool withPlayback = false,
                                       QSize size = {256, 256})
{
    auto view = std::make_unique<PlanarNMView>(
        series, owner.indexBinding(), true,
        withPlayback ? std::optional(owner.playbackBinding()) : std::nullopt, owner.select(),
        SettingsSource(StationPreferences::shared()));
    view->resize(size);
    return view;
}

// Delivers one wheel event synchronously. The angle is in eighths of a degree, 120 to a notch, and
// is how a plain mouse wheel reports; a pixel delta stands for a precise device such as a
// touchpad. The position is the same for every target, since the receiving widget is chosen by the
// caller.
void sendWheel(QWidget& target, QPoint angle, QPoint pixels = {})
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
}

// With every count at 1, the sum over an ROI equals its area in pixels and the mean is 1, so
// expected texts can be worked out by hand.
ReferenceCapture onesFrame() { return countsCapture(128, 128, std::vector<float>(128 * 128, 1)); }

TEST(PlanarNMView, DragDrawsAnRoiWithItsCounts)
{
    Owner owner;
    // 356 × 256: the frame at scale 2, 50 points in from the left.
    auto view = makeView(owner, planarSeries(onesFrame(), 1), false, {356, 256});
    view->show();
    // The height limits the fit: 256 / 128 = 2. The frame is then 256 wide, leaving (356 − 256) /
    // 2 = 50 on each side. The positions below are chosen from these two numbers.
    ASSERT_DOUBLE_EQ(view->fittedImage().scale, 2);
    ASSERT_EQ(view->fittedImage().rect, QRectF(50, 0, 256, 256));

    // Under 3 points: a tap, no ROI.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // The pointer ends √5, about 2.24 points, from the press, so this stays below the drag
    // threshold.
    QTest::mouseMove(view.get(), QPoint(102, 101));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(102, 101));
    EXPECT_FALSE(view->roi());
    EXPECT_FALSE(view->roiLine()->isVisible());
    // A tap still selects the pane although it leaves no ROI.
    EXPECT_EQ(owner.selections, 1);

    // The 3 × 3 pixels at (10, 10).
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(70, 20));
    // Widget to image is (x − 50) / 2 and y / 2, so the press at (70, 20) is image (10, 10) and
    // the release at (76, 26) is (13, 13). This first move is already 4.2 points away and starts
    // the drag.
    QTest::mouseMove(view.get(), QPoint(73, 23));
    QTest::mouseMove(view.get(), QPoint(76, 26));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(76, 26));
    ASSERT_TRUE(view->roi());
    EXPECT_EQ(*view->roi(), QRectF(10, 10, 3, 3));
    EXPECT_TRUE(view->roiLine()->isVisible());
    // Nine pixels of one count each: sum 9, mean 1.
    EXPECT_EQ(view->roiLine()->text(), "ROI · Sum 9.0 · Mean 1.00 counts");
    EXPECT_EQ(owner.selections, 2);  // once for the drag

    // Far past the frame on both sides: clamped to the image.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseMove(view.get(), QPoint(1000, 1000));
    // The press at (60, 10) is image (5, 5). The far corner is clamped to (128, 128), which leaves
    // 123 each way. The ROI is read before the release, so it has to follow the pointer during the
    // drag.
    EXPECT_EQ(*view->roi(), QRectF(5, 5, 123, 123));
    QTest::mouseMove(view.get(), QPoint(-500, -500));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(-500, -500));
    // The corner has now crossed the starting point and is clamped to (0, 0). The rectangle comes
    // back normalised, with its origin at the smaller corner and a positive size.
    EXPECT_EQ(*view->roi(), QRectF(0, 0, 5, 5));

    // A press on the black beside the frame draws nothing.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(20, 100));
    // The pointer moves onto the frame here, but where the press landed decides: x = 20 lies left
    // of the frame's edge at 50, so the earlier ROI stays.
    QTest::mouseMove(view.get(), QPoint(120, 200));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(120, 200));
    EXPECT_EQ(*view->roi(), QRectF(0, 0, 5, 5));
}

TEST(PlanarNMView, ColoursUpToTheCeilingOnEveryChange)
{
    ScopedSettings settings([](StationConfiguration& c) { c.lut = QStringLiteral("GEcolor"); });
    std::vector<float> counts(64, 0);
    // The first count sets the peak. The next three sit at, at half of and above the ceiling of 5
    // used further down; the remaining pixels are zero.
    counts[0] = 1000;
    counts[1] = 5;
    counts[2] = 2.5f;
    counts[3] = 6;
    Owner owner;
    ReferenceSeries series = planarSeries(countsCapture(8, 8, counts), 2);
    // The second frame peaks at 500, half the series' peak, which shows further down that colours
    // are scaled to the whole series and not to the frame on screen.
    series.frames[1] = countsCapture(8, 8, std::vector<float>(64, 500));
    auto view = makeView(owner, series);
    EXPECT_EQ(view->seriesPeak(), 1000.0f);
    EXPECT_EQ(view->level(), 1.0);
    EXPECT_EQ(view->ceilingLabel()->text(), "1000 counts");

    const auto& tables = *paletteTableData();
    // Each table takes 1024 bytes, 256 entries of four, of which the first three are read as red,
    // green and blue. The casts matter where char is signed: a byte above 127 would otherwise turn
    // negative and give an invalid colour.
    const auto entry = [&](Palette palette, int i) {
        const char* e = tables.constData() + tableIndex(palette) * 1024 + i * 4;
        return QColor(std::uint8_t(e[0]), std::uint8_t(e[1]), std::uint8_t(e[2]));
    };
    ASSERT_FALSE(view->image().isNull());
    EXPECT_EQ(QColor(view->image().pixel(1, 0)), entry(Palette::geColor, 1));  // 5 / 1000 × 255

    // The slider's lowest step: level 0.005, a ceiling of 5.
    view->ceilingSlider()->setValue(view->ceilingSlider()->minimum());
    EXPECT_EQ(view->level(), 0.005);
    EXPECT_EQ(view->ceilingLabel()->text(), "5 counts");
    // Counts of 1000, 5 and 6 are at or above the ceiling, so all three take the last entry.
    for (int x : {0, 1, 3}) EXPECT_EQ(QColor(view->image().pixel(x, 0)), entry(Palette::geColor, 255)) << x;
    // 2.5 / 5 × 255 = 127.5, which lands on entry 127.
    EXPECT_EQ(QColor(view->image().pixel(2, 0)), entry(Palette::geColor, 127));
    EXPECT_EQ(QColor(view->image().pixel(4, 0)), entry(Palette::geColor, 0));

    // Another table from the picker; then the owner's next frame.
    view->lutPicker()->setCurrentIndex(tableIndex(Palette::jet));
    EXPECT_EQ(view->palette(), Palette::jet);
    // Changing the table recolours the image at once and keeps the ceiling of 5, so the same entry
    // number is expected from the other table.
    EXPECT_EQ(QColor(view->image().pixel(2, 0)), entry(Palette::jet, 127));
    owner.index = 1;
    // The index was set behind the view's back, so the view has to be told. Every count of 500
    // then lies above the ceiling of 5.
    view->refresh();
    EXPECT_EQ(QColor(view->image().pixel(2, 0)), entry(Palette::jet, 255));
    view->setLevel(1);
    // Setting the level from code moves the slider as well, here to its top step.
    EXPECT_EQ(view->ceilingSlider()->value(), PlanarNMView::ceilingSliderSteps);
    EXPECT_EQ(QColor(view->image().pixel(2, 0)), entry(Palette::jet, 127));  // 500 / 1000 × 255

    // A series of zeros (peak 1) at level 1: every pixel takes entry 0.
    Owner zeroOwner;
    // This view starts from the setting again, so its colours come from GEcolor although the first
    // view was switched to jet. The peak of 1 comes from countsCapture(), which starts its search
    // there and so leaves no zero to divide by.
    auto zeros = makeView(zeroOwner, planarSeries(countsCapture(8, 8, std::vector<float>(64, 0)), 1));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(QColor(zeros->image().pixel(x, y)), entry(Palette::geColor, 0));
    EXPECT_EQ(zeros->ceilingLabel()->text(), "1 counts");

    auto* slider = QAccessible::queryAccessibleInterface(view->ceilingSlider());
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->text(QAccessible::Name), "Intensity ceiling");
    EXPECT_LE(view->ceilingSlider()->maximumWidth(), 100);
    EXPECT_EQ(view->lutPicker()->parentWidget()->width(), 118);
}

TEST(PlanarNMView, SecondaryCaptureShowsItsDecodedImage)
{
    // The capture has a picture but no counts, so there is nothing to colour through a table.
    ReferenceCapture capture;
    capture.image = QImage(64, 32, QImage::Format_RGB888);
    capture.image.fill(QColor(30, 160, 90));
    ReferenceSeries series;
    series.frames = {capture};
    Owner owner;
    auto view = makeView(owner, series, false, {256, 128});
    view->show();
    // At 256 × 128 the 64 × 32 picture fills the view at scale 4, so the sampled point is inside
    // the picture.
    const auto shown = [&] { return view->grab().toImage().pixelColor(128, 50); };
    // image() holds the frame coloured from counts and stays null here; what is painted is the
    // capture's own picture.
    EXPECT_TRUE(view->image().isNull());
    EXPECT_EQ(shown(), QColor(30, 160, 90));

    // Neither the table nor the ceiling may touch a picture that has no counts.
    view->lutPicker()->setCurrentIndex(tableIndex(Palette::jet));
    view->ceilingSlider()->setValue(view->ceilingSlider()->minimum());
    EXPECT_TRUE(view->image().isNull());
    EXPECT_EQ(shown(), QColor(30, 160, 90));

    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view.get(), QPoint(40, 40));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(view->roi());
    EXPECT_TRUE(view->roiLine()->isVisible());
    // The ROI is drawn and its line shown, but without counts there is no sum or mean to write.
    EXPECT_EQ(view->roiLine()->text(), "");
}

TEST(PlanarNMView, OverlayRowShowsFramesAndThePlayButton)
{
    Owner owner;
    auto single = makeView(owner, planarSeries(onesFrame(), 1));
    single->show();
    EXPECT_FALSE(single->playButton()->isVisible());
    EXPECT_EQ(single->frameLabel()->text(), "Frame 1/1");
    EXPECT_EQ(single->corners()->content().image, (ImagePosition{1, 1}));

    Owner pairOwner;
    auto pair = makeView(pairOwner, planarSeries(onesFrame(), 2));
    pair->show();
    EXPECT_TRUE(pair->playButton()->isVisible());
    EXPECT_EQ(pair->playButton()->face().symbol, "play.fill");

    ReferenceSeries dynamic = planarSeries(onesFrame(), 60);
    // Just one frame gets a time and a series name, so the label and corner text below can come
    // from nowhere but the current frame. Index 10 is shown as 11, since the reader counts from 1.
    dynamic.frames[10].elapsedSeconds = 10;
    dynamic.frames[10].clinical.series = QStringLiteral("Renal dynamic");
    Owner dynamicOwner;
    dynamicOwner.index = 10;
    auto view = makeView(dynamicOwner, dynamic);
    EXPECT_EQ(view->frameLabel()->text(), "Frame 11/60 · 10.00 s");
    EXPECT_EQ(view->corners()->content().image, (ImagePosition{11, 60}));
    EXPECT_EQ(view->corners()->content().metadata.series, "Renal dynamic");

    // Without overlays: the frame alone, the ROI still drawn by a drag.
    view->setOverlays(false);
    view->show();
    // The view has to be shown before these checks: a child of a hidden widget reports itself
    // invisible anyway. With 60 frames the play button would otherwise be on screen.
    EXPECT_FALSE(view->corners()->isVisible());
    EXPECT_FALSE(view->frameLabel()->isVisible());
    EXPECT_FALSE(view->playButton()->isVisible());
}

TEST(PlanarNMView, ColourTableFromTheSetting)
{
    const ReferenceSeries series = planarSeries(onesFrame(), 1);
    Owner owner;
    {
        // The block ends the first settings before the second are made, so the two do not overlap.
        ScopedSettings settings([](StationConfiguration& c) { c.lut = QStringLiteral("HotIron"); });
        auto view = makeView(owner, series);
        EXPECT_EQ(view->palette(), Palette::iron);
        EXPECT_EQ(view->lutPicker()->currentText(), "HotIron");
        // The picker lists tables in the order of tableIndex(), so the last of 28 has index 27.
        EXPECT_EQ(view->lutPicker()->count(), 28);
        EXPECT_EQ(view->lutPicker()->itemText(0), "BW");
        EXPECT_EQ(view->lutPicker()->itemText(27), "VRRedVessels");
    }
    ScopedSettings settings([](StationConfiguration& c) { c.lut = QStringLiteral("No such table"); });
    auto view = makeView(owner, series);
    // An unknown name falls back to GEcolor, and the picker shows the table in use, not the name
    // in the setting.
    EXPECT_EQ(view->palette(), Palette::geColor);
    EXPECT_EQ(view->lutPicker()->currentText(), "GEcolor");
}

TEST(PlanarNMView, LocalCineStepsOnTheClockAndWraps)
{
    // Made before the view, so that the cine's timers land on the manual clock and time passes
    // when the test advances it.
    ScopedManualScheduler clock;
    // A rate of 0 still plays, at one frame a second: nothing at 999 ms, a step at 1000 ms.
    ScopedSettings settings([](StationConfiguration& c) { c.fps = 0; });
    Owner owner;
    auto view = makeView(owner, planarSeries(onesFrame(), 3));
    view->show();

    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    EXPECT_TRUE(view->localCine());
    EXPECT_EQ(view->playButton()->face().symbol, "pause.fill");
    EXPECT_EQ(owner.selections, 1);
    clock->advance(999ms);
    EXPECT_EQ(owner.index, 0);
    clock->advance(1ms);
    EXPECT_EQ(owner.index, 1);
    EXPECT_EQ(view->frameLabel()->text(), "Frame 2/3");
    clock->advance(1000ms);
    EXPECT_EQ(owner.index, 2);
    clock->advance(1000ms);
    EXPECT_EQ(owner.index, 0);  // wrapped

    // The rate is read again at every step.
    StationConfiguration faster = StationPreferences::snapshot();
    faster.fps = 4;
    StationPreferences::shared().update(faster);
    clock->advance(1000ms);  // the step already waiting
    EXPECT_EQ(owner.index, 1);
    // The rate is now 4 a second, so 500 ms holds two steps of 250 ms: from frame 1 to 2, then
    // round to 0.
    clock->advance(500ms);
    EXPECT_EQ(owner.index, 0);

    // Hidden, it waits; stopped, it stays.
    view->hide();
    clock->advance(2000ms);
    EXPECT_EQ(owner.index, 0);
    view->show();
    // One interval after being shown again gives one step; the time spent hidden is not caught up.
    clock->advance(250ms);
    EXPECT_EQ(owner.index, 1);
    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    EXPECT_FALSE(view->localCine());
    EXPECT_EQ(view->playButton()->face().symbol, "play.fill");
    clock->advance(5000ms);
    EXPECT_EQ(owner.index, 1);
}

TEST(PlanarNMView, PlaybackBindingTogglesTheOwnersFlag)
{
    ScopedManualScheduler clock;
    Owner owner;
    auto view = makeView(owner, planarSeries(onesFrame(), 3), true);
    view->show();
    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    EXPECT_TRUE(owner.playing);
    EXPECT_FALSE(view->localCine());
    EXPECT_EQ(view->playButton()->face().symbol, "pause.fill");
    // With a playback binding the click just flips the owner's flag. The view starts no timer, as
    // two cines would both move the same index.
    EXPECT_EQ(clock->pendingTimers(), 0u);

    // The owner stops it; the view shows so once told.
    owner.playing = false;
    view->refresh();
    EXPECT_EQ(view->playButton()->face().symbol, "play.fill");
}

TEST(PlanarNMView, WheelStepsFramesWithinTheSeries)
{
    ScopedSettings settings([](StationConfiguration& c) { c.natural = false; });
    QWidget window;
    Owner owner;
    owner.index = 5;
    // The window is the view's parent and deletes it, hence the plain pointer.
    auto* view = new PlanarNMView(planarSeries(onesFrame(), 8), owner.indexBinding(), true, std::nullopt,
                                  owner.select(), SettingsSource(StationPreferences::shared()), nullptr, &window);
    view->setGeometry(0, 0, 256, 256);
    auto* beside = new QWidget(&window);
    beside->setGeometry(260, 0, 100, 100);
    window.resize(400, 300);
    window.show();

    sendWheel(*view, {0, 120});
    EXPECT_EQ(owner.index, 6);
    EXPECT_EQ(view->frameLabel()->text(), "Frame 7/8");
    // Three notches back take index 6 to 3 but count as one scroll, so the selections stand at
    // two.
    sendWheel(*view, {0, -360});
    EXPECT_EQ(owner.index, 3);
    EXPECT_EQ(owner.selections, 2);

    // Precise deltas of 2: one frame every fourth scroll.
    for (int i = 0; i < 3; ++i) sendWheel(*view, {0, 0}, {0, 2});
    EXPECT_EQ(owner.index, 3);
    // Four times 2 pixels makes the 8 that are worth one frame; the three before it added up to 6
    // and were kept. Nothing is left over afterwards, which the next sum relies on.
    sendWheel(*view, {0, 0}, {0, 2});
    EXPECT_EQ(owner.index, 4);

    // 0.6 then −0.2 notches: nothing yet, 0.4 kept.
    sendWheel(*view, {0, 72});
    sendWheel(*view, {0, -24});
    EXPECT_EQ(owner.index, 4);
    EXPECT_NEAR(view->wheel().remainder(), 0.4, 1e-12);

    // Scrolling over the ceiling slider steps frames, not the ceiling.
    sendWheel(*view->ceilingSlider(), {0, 120});
    // The 0.4 kept from before plus this notch is 1.4: one frame, with 0.4 kept again.
    EXPECT_EQ(owner.index, 5);
    EXPECT_EQ(view->level(), 1.0);

    // The last frame holds.
    sendWheel(*view, {0, 1200});
    EXPECT_EQ(owner.index, 7);
    // At the end of the series a further step must not write the same index again, so the number
    // of writes is compared as well as the value.
    const int writes = owner.writes;
    sendWheel(*view, {0, 120});
    EXPECT_EQ(owner.index, 7);
    EXPECT_EQ(owner.writes, writes);

    // Consumed over the viewer, even without a whole step; passed on
    // beside it.
    QWheelEvent fraction(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 10), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    // A new event counts as accepted, so the flag is cleared first; the check then proves that the
    // view accepted it. The angle of 10 is a twelfth of a notch, too little to step.
    fraction.ignore();
    QApplication::sendEvent(view, &fraction);
    EXPECT_TRUE(fraction.isAccepted());
    QWheelEvent outside(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(beside, &outside);
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_EQ(owner.index, 7);
}

TEST(PlanarNMView, EmptySeriesOrIndexOutsideShowsBlack)
{
    Owner owner;
    auto empty = makeView(owner, ReferenceSeries{});
    empty->show();
    EXPECT_FALSE(empty->currentCapture());
    EXPECT_FALSE(empty->ceilingSlider()->isEnabled());
    EXPECT_EQ(empty->frameLabel()->text(), "");
    EXPECT_EQ(empty->grab().toImage().pixelColor(128, 128), QColor(Qt::black));
    // With no frames there is no index to step to, so the binding is not written.
    sendWheel(*empty, {0, 120});
    EXPECT_EQ(owner.writes, 0);

    Owner outside;
    outside.index = 9;
    auto view = makeView(outside, planarSeries(onesFrame(), 3));
    view->show();
    EXPECT_FALSE(view->currentCapture());
    EXPECT_FALSE(view->lutPicker()->isEnabled());
    EXPECT_FALSE(view->playButton()->isEnabled());
    EXPECT_TRUE(view->image().isNull());
    // A wheel step brings it back into the series.
    sendWheel(*view, {0, 120});
    // One step from 9 would be 10, which is clamped to the last of three frames, index 2. The
    // controls come back with the capture.
    EXPECT_EQ(outside.index, 2);
    EXPECT_TRUE(view->currentCapture());
    EXPECT_TRUE(view->lutPicker()->isEnabled());
}

}  // namespace
}  // namespace cardenor::test
