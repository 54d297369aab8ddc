// The statistics cards of a pane: placement, region sampling, card faces,
// MIP callouts, the segment card and the segment mode bar.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

#include "ViewportTesting.h"
#include "core/Failure.h"
#include "support/CapturedLog.h"
#include "support/ManualScheduler.h"
#include "theme/WorkstationTheme.h"
#include "database/StudyAnnotations.h"
#include "segmentation/LesionMask.h"
#include "segmentation/views/PrecisionSegmentationSlider.h"
#include "segmentation/views/SegmentationNumber.h"
#include "viewport/CardFace.h"
#include "viewport/MIPCallouts.h"
#include "viewport/PaneCards.h"
#include "viewport/RegionCallout.h"
#include "viewport/SegmentCardRows.h"
#include "viewport/ViewportModel.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/views/MIPRegionStatistics.h"
#include "viewport/views/Viewport.h"
#include "viewport/views/ViewportInput.h"
#include "viewport/views/SegmentCard.h"
#include "viewport/views/SegmentModeBar.h"
#include "viewport/views/StatisticsCardLayer.h"
#include "workspace/ToolsTesting.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// A circle ROI drawn in a camera at a view point with a radius in points.
ImageMeasurement circleAt(const Camera& camera, Point at, double radius, std::int64_t number)
{
    // The mark keeps two world points, the centre and a point on the rim straight to its right, so
    // the radius in view points becomes a world distance through this camera's scale. The normal
    // is the camera's own, which puts the circle in the plane the pane shows. A circle drawn for
    // one pane size therefore has another size in points when seen through a camera of a different
    // scale.
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.number = number;
    mark.seriesNumber = number;
    mark.normal = camera.normal;
    mark.a = camera.worldPoint(at);
    mark.b = camera.worldPoint({at.x + radius, at.y});
    return mark;
}

// ---- Placement ---------------------------------------------------------------------

TEST(PaneCardPlacement, ScaleAndContentSize)
{
    // The result agrees with a margin of 4 points per side around a card 138 points wide: (100 -
    // 8) / 138 = 0.667, with the width as the tighter direction. A roomy pane gives exactly 1, so
    // cards are not enlarged. A pane 8 points wide has nothing left after the margins, hence a
    // scale that is not positive.
    EXPECT_NEAR(paneCards::scale(StatisticsCard::compactSize, {100, 100}), 0.667, 0.001);
    EXPECT_EQ(paneCards::scale(StatisticsCard::compactSize, {400, 300}), 1);
    EXPECT_FALSE(paneCards::scale(StatisticsCard::compactSize, {8, 300}) > 0);

    // Six rows are what the compact size has room for, so this case is the base the later heights
    // are measured against.
    const Size base = paneCards::contentSize(true, false, 6, false);
    EXPECT_EQ(base, StatisticsCard::compactSize);
    // Three rows past the sixth add 42 points, 14 for each.
    EXPECT_EQ(paneCards::contentSize(true, false, 9, false).height - base.height, 42);
    // The editable card starts from 184 × 148 and grows by the same steps: 42 for the three extra
    // rows and 14 for the Deauville line, 204 in total.
    EXPECT_EQ(paneCards::contentSize(true, true, 9, true), (Size{184, 148 + 42 + 14}));
    // Region cards grow only by the Deauville line.
    EXPECT_EQ(paneCards::contentSize(false, true, 9, true), (Size{138, 124}));
}

// The circle stays the same world object for both calls; what differs is the pane width. At 8
// points the card scale is no longer positive, and the model must then return no card at all
// instead of one with an empty or inverted frame.
TEST(PaneCardPlacement, NoCardsInANarrowPane)
{
    auto w = test::petCTWorkspace();
    const Camera wide = w->camera(Pane::fused, {400, 300});
    w->marks().measurements.set({circleAt(wide, {200, 150}, 10, 1)});
    ViewportModel model(*w, Pane::fused);
    EXPECT_EQ(model.statisticsCards(wide, model.columnHeight(300)).size(), 1u);
    const Camera narrow = w->camera(Pane::fused, {8, 300});
    EXPECT_TRUE(model.statisticsCards(narrow, model.columnHeight(300)).empty());
}

// The frames are compared exactly, so a change to any margin shows here. Both corner rectangles
// end at the pane's lower edge (266 + 34 = 300), the swap handle's also at its right edge (364 +
// 36 = 400). The side column is centred in the height: 100 points in 300 start at 100, and 4
// points of clearance at either end give 96 and 108.
TEST(PaneCardPlacement, FixedObstaclesKeepTheCornersFree)
{
    auto w = test::petCTWorkspace();
    ViewportModel model(*w, Pane::fused);
    const Rect leading{0, 266, 34, 34}, swap{364, 266, 36, 34};
    const auto has = [](const std::vector<Rect>& rects, const Rect& r) {
        return std::find(rects.begin(), rects.end(), r) != rects.end();
    };
    auto obstacles = paneCards::fixedObstacles(model, {400, 300}, 100);
    EXPECT_TRUE(has(obstacles, leading));
    EXPECT_FALSE(has(obstacles, swap));
    EXPECT_TRUE(has(obstacles, (Rect{0, 96, 61, 108})));  // the side column of a fused pane
    // The handle's corner counts as taken just while the handle is shown, so without it a card may
    // use that space. The leading corner is blocked in both states.
    model.showsSwapHandle = true;
    obstacles = paneCards::fixedObstacles(model, {400, 300}, 100);
    EXPECT_TRUE(has(obstacles, leading));
    EXPECT_TRUE(has(obstacles, swap));
}

// Placement runs in the order of the marks. A card without a stored position looks for free space
// around the fixed obstacles and the cards placed before it, so adding a mark at the end must not
// move the cards already there. A stored position skips that search against other cards and may
// overlap them.
TEST(PaneCardPlacement, LaterCardsAvoidEarlierOnesAndStoredPositionsOnlyTheFixedObstacles)
{
    auto w = test::petCTWorkspace();
    const Camera camera = w->camera(Pane::fused, {400, 300});
    ViewportModel model(*w, Pane::fused);
    const double column = model.columnHeight(300);
    const ImageMeasurement first = circleAt(camera, {200, 150}, 10, 1);
    ImageMeasurement second = circleAt(camera, {100, 150}, 10, 2);

    // The first mark is placed by itself to get a reference frame; the two-mark run below must
    // reproduce it exactly.
    w->marks().measurements.set({first});
    const auto alone = model.statisticsCards(camera, column);
    ASSERT_EQ(alone.size(), 1u);

    w->marks().measurements.set({first, second});
    auto cards = model.statisticsCards(camera, column);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].expandedFrame, alone[0].expandedFrame);  // the first ignores the second
    // Growing the first frame by 2 points before the test demands a gap between the cards, not
    // merely that they do not overlap.
    EXPECT_FALSE(cards[1].expandedFrame.intersects(cards[0].expandedFrame.outset(2)));
    // The card carries the fixed obstacles alone, without the frames of other cards, so code that
    // uses this list later applies the same rule as a stored position.
    EXPECT_EQ(cards[0].fixedObstacles, paneCards::fixedObstacles(model, {400, 300}, column));

    // A stored position over the first card is taken: only the fixed
    // obstacles count for it.
    const Point c = cards[0].expandedFrame.center();
    // The anchor is the card's centre as a fraction of the pane, kept per pane, hence the division
    // by the 400 × 300 camera size. Changing the local mark does nothing by itself; the list has
    // to be set again before the model sees the anchor.
    second.statisticsBoxAnchors[Pane::fused] = {c.x / 400, c.y / 300};
    w->marks().measurements.set({first, second});
    cards = model.statisticsCards(camera, column);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_NEAR(cards[1].expandedFrame.center().x, c.x, 0.001);
    EXPECT_NEAR(cards[1].expandedFrame.center().y, c.y, 0.001);

    // It is relative to the pane: after a resize the card keeps its place.
    second.statisticsBoxAnchors[Pane::fused] = {0.75, 0.5};
    // With the second mark alone, no other card can influence the result: 0.75 of 400 gives a
    // centre at x = 300.
    w->marks().measurements.set({second});
    cards = model.statisticsCards(camera, column);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NEAR(cards[0].expandedFrame.center().x, 300, 0.001);
    const Camera larger = w->camera(Pane::fused, {600, 450});
    // The circle is rebuilt in the larger camera, which replaces the whole mark, so its anchor
    // must be assigned again. The same fractions now give 0.75 × 600 = 450 and 0.5 × 450 = 225.
    second = circleAt(larger, {322, 240}, 15, 2);
    second.statisticsBoxAnchors[Pane::fused] = {0.75, 0.5};
    w->marks().measurements.set({second});
    cards = model.statisticsCards(larger, model.columnHeight(450));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NEAR(cards[0].expandedFrame.center().x, 450, 0.001);
    EXPECT_NEAR(cards[0].expandedFrame.center().y, 225, 0.001);
}

// The place is worked out for the full-size card even while it is collapsed, and the small 110 ×
// 22 face is centred in it. If placement used the small size, the card could land elsewhere and
// would jump each time it is collapsed or expanded.
TEST(PaneCardPlacement, ACollapsedCardKeepsItsExpandedPlacement)
{
    auto w = test::petCTWorkspace();
    const Camera camera = w->camera(Pane::fused, {400, 300});
    ViewportModel model(*w, Pane::fused);
    ImageMeasurement mark = circleAt(camera, {200, 150}, 10, 1);
    w->marks().measurements.set({mark});
    const auto expanded = model.statisticsCards(camera, model.columnHeight(300));
    // Collapsing is stored on the mark as a set of panes, so the same mark can be collapsed in one
    // pane and open in another.
    mark.collapsedStatisticsPanes.insert(Pane::fused);
    w->marks().measurements.set({mark});
    const auto collapsed = model.statisticsCards(camera, model.columnHeight(300));
    ASSERT_EQ(collapsed.size(), 1u);
    EXPECT_EQ(collapsed[0].expandedFrame, expanded[0].expandedFrame);
    EXPECT_EQ(collapsed[0].frame().width, 110);
    EXPECT_EQ(collapsed[0].frame().height, 22);
    EXPECT_EQ(collapsed[0].frame().center(), expanded[0].expandedFrame.center());
}

TEST(PaneCardPlacement, StatisticsVolumeByRoleAndModality)
{
    auto w = test::petCTWorkspace();
    // The pane's role chooses the volume: the anatomy pane measures the anatomical one, while the
    // fused pane measures the nuclear one although it shows both.
    EXPECT_EQ(paneCards::statisticsVolume(*w, Pane::anatomy), w->anatomy());
    EXPECT_EQ(paneCards::statisticsVolume(*w, Pane::fused), w->nuclear());
    EXPECT_EQ(paneCards::statisticsVolume(*w, Pane::emission), w->nuclear());

    Workspace other;
    // A volume can be loaded and shown without being measurable. For modality OT no statistics
    // volume is returned, and the circle drawn below then gets no card, although the mark itself
    // is valid and the pane is large enough.
    other.loading().install(test::volumeOf("OT"), nullptr, {});
    EXPECT_EQ(paneCards::statisticsVolume(other, Pane::anatomy), nullptr);
    const Camera camera = other.camera(Pane::anatomy, {400, 300});
    other.marks().measurements.set({circleAt(camera, {200, 150}, 10, 1)});
    ViewportModel model(other, Pane::anatomy);
    EXPECT_TRUE(model.statisticsCards(camera, model.columnHeight(300)).empty());
}

// ---- Region sampling --------------------------------------------------------------------

// A statistics entry that holds its sample until released (or cancelled),
// tagging the result with the region's centre and the threshold.
struct SlowEntry {
    // The gate and the counter are shared pointers because samples run on other threads. The
    // function made by entry() copies the pointers and not this object, so a sample still running
    // after the test has ended touches memory that is alive.
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);

    RegionCallout::StatisticsEntry entry() const
    {
        return [open = open, finished = finished](const Volume&, const Region& region, float threshold,
                                                  const CancellationToken& token) {
            while (!*open && !token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // This point is reached after a cancel as well as after a release, so a cancelled
            // sample still hands back a complete result. Dropping it is up to the callout, which
            // is what the tests check. The mean tells which region was sampled, the maximum which
            // threshold was used.
            Measurements m;
            RegionStatistics stats;
            stats.count = 1;
            stats.mean = region.center.x;
            stats.maximum = threshold;
            m.distribution = stats;
            ++*finished;
            return m;
        };
    }
};

RegionCallout::Inputs inputsOn(const std::shared_ptr<Volume>& volume, Float3 centre)
{
    // The region is a circle of radius 5 around the given centre, so tests change the centre to
    // get a different region. The threshold of 2.5 is the starting value against which a later 4
    // counts as a change.
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.number = 1;
    mark.seriesNumber = 1;
    mark.normal = {0, 0, 1};
    mark.a = centre;
    mark.b = centre + Float3{5, 0, 0};
    RegionCallout::Inputs inputs;
    inputs.card = StatisticsCard{mark, {0, 0, 138, 110}, Pane::fused, {}, StatisticsCard::compactSize, false};
    // region() returns an optional and is dereferenced unchecked, so the mark built above must be
    // one that encloses a region.
    inputs.region = *mark.region();
    inputs.volume = volume;
    inputs.threshold = 2.5f;
    return inputs;
}

TEST(RegionSampling, SupersededSamplesAreCancelledAndNeverShown)
{
    SlowEntry slow;
    const auto pet = test::pet();
    // The constructor starts a sample at once, with centre 0. The gate is still closed, so that
    // sample cannot finish before the spy is attached on the next line.
    RegionCallout callout(inputsOn(pet, {0, 0, 0}), slow.entry());
    QSignalSpy sampled(&callout, &RegionCallout::sampled);
    // Nine further centres, 1 to 9, each replace the key while the previous sample is still held.
    // Together with the one from the constructor that makes 10 started and 9 cancelled, and centre
    // 9 is the single one still wanted.
    for (int i = 1; i < 10; ++i) {
        auto inputs = inputsOn(pet, {float(i), 0, 0});
        callout.setInputs(inputs);
        EXPECT_FALSE(callout.displayedStatistics());  // never an older region's numbers
    }
    EXPECT_EQ(callout.samplesStarted(), 10);
    EXPECT_EQ(callout.samplesCancelled(), 9);
    *slow.open = true;
    // Results arrive through the event loop, which this wait runs. Until then nothing has been
    // shown, and the single signal must belong to the last key, recognised by its mean of 9.
    ASSERT_TRUE(sampled.wait(5000));
    QTest::qWait(20);  // late results of cancelled samples would arrive now
    EXPECT_EQ(sampled.count(), 1);
    ASSERT_TRUE(callout.displayedStatistics());
    EXPECT_EQ(callout.displayedStatistics()->distribution->mean, 9);
}

// Through the test's scheduler: a sample whose key was replaced before it
// came back is never applied, even when it ran to its end.
TEST(RegionSampling, ASampleThatComesBackAfterANewKeyIsDropped)
{
    // The scheduler has to be in place before the callout exists, because the constructor already
    // queues a sample. Samples then run when the test says so, which makes the order of the
    // results fixed and not a matter of thread timing.
    test::ScopedManualScheduler scheduler;
    SlowEntry fast;
    *fast.open = true;
    const auto pet = test::pet();
    RegionCallout callout(inputsOn(pet, {1, 0, 0}), fast.entry());
    callout.setInputs(inputsOn(pet, {2, 0, 0}));
    QSignalSpy sampled(&callout, &RegionCallout::sampled);
    // Replacing the key does not remove the queued work, so both samples are pending. Index 0 is
    // the older one, with centre 1; once it has run, index 0 is the sample for centre 2.
    ASSERT_EQ(scheduler->pendingWork(), 2u);
    scheduler->runWork(0);
    EXPECT_EQ(sampled.count(), 0);
    EXPECT_FALSE(callout.displayedStatistics());
    // The stale result must not end the sampling state either: the sample for the current key is
    // still outstanding, and a callout that stopped here would look finished without figures.
    EXPECT_TRUE(callout.isSampling());
    scheduler->runWork(0);
    EXPECT_EQ(sampled.count(), 1);
    ASSERT_TRUE(callout.displayedStatistics());
    EXPECT_EQ(callout.displayedStatistics()->distribution->mean, 2);
}

// A sample that throws ends the sampling with a logged line and no figures;
// the next key samples again.
TEST(RegionSampling, ASampleThatThrowsEndsTheSampling)
{
    // Two unrelated kinds of exception are tried, the program's own Failure and the standard
    // bad_alloc, because a handler for the one would not catch the other. An exception that
    // escaped the work would reach runAllWork.
    const std::vector<std::pair<const char*, std::function<void()>>> failures{
        {"a failure", [] { throw Failure("The region holds no voxels."); }},
        {"exhausted memory", [] { throw std::bad_alloc(); }},
    };
    for (const auto& [what, fail] : failures) {
        // Scheduler and log are new for each kind, so the count of one warning below cannot
        // include a line from the previous round.
        test::ScopedManualScheduler scheduler;
        test::CapturedLog log;
        const auto pet = test::pet();
        RegionCallout callout(inputsOn(pet, {1, 0, 0}),
                              [fail = fail](const Volume&, const Region&, float, const CancellationToken&) {
                                  fail();
                                  // Never reached, as both functions throw. It gives the lambda
                                  // its return type, without which it would not fit the callout's
                                  // statistics entry.
                                  return Measurements{};
                              });
        EXPECT_NO_THROW(scheduler->runAllWork()) << what;
        EXPECT_FALSE(callout.isSampling()) << what;
        EXPECT_FALSE(callout.displayedStatistics()) << what;
        EXPECT_EQ(log.warnings(QStringLiteral("cardenor.viewport.callout")).size(), 1u) << what;
        callout.setInputs(inputsOn(pet, {2, 0, 0}));
        // The count is 2 since the failed sample was counted as started and the new region starts
        // another. A failure thus leaves the callout usable.
        EXPECT_EQ(callout.samplesStarted(), 2) << what;
    }
}

// The key decides whether new inputs start a sample. A threshold that cannot change the figures is
// left out of it, since otherwise moving the threshold would resample CT regions for nothing.
TEST(RegionSampling, TheKeyFollowsRegionVolumeAndSUVThreshold)
{
    SlowEntry slow;
    *slow.open = true;
    const auto ct = test::ct();
    RegionCallout onCT(inputsOn(ct, {0, 0, 0}), slow.entry());
    auto inputs = inputsOn(ct, {0, 0, 0});
    inputs.threshold = 4;
    onCT.setInputs(inputs);
    EXPECT_EQ(onCT.samplesStarted(), 1);  // HU: the threshold is not part of the key
    // For HU the key holds 0 in place of the real threshold, so inputs with 2.5 and with 4 give
    // equal keys.
    EXPECT_EQ(onCT.currentKey()->threshold, 0);

    const auto pet = test::pet();
    RegionCallout onPET(inputsOn(pet, {0, 0, 0}), slow.entry());
    QSignalSpy sampled(&onPET, &RegionCallout::sampled);
    // The first result is awaited before the threshold changes, so the second wait can be
    // satisfied by the second sample alone.
    ASSERT_TRUE(sampled.wait(5000));
    inputs = inputsOn(pet, {0, 0, 0});
    inputs.threshold = 4;
    onPET.setInputs(inputs);
    EXPECT_EQ(onPET.samplesStarted(), 2);
    ASSERT_TRUE(sampled.wait(5000));
    // The test entry writes the threshold it was given into the maximum, so 4 here proves the
    // sample ran with the new value.
    EXPECT_EQ(onPET.displayedStatistics()->distribution->maximum, 4);

    // New vertices at the same centre and radius are sampled again.
    inputs.region.vertices = {{1, 1, 0}, {2, 1, 0}};
    onPET.setInputs(inputs);
    EXPECT_EQ(onPET.samplesStarted(), 3);
}

TEST(RegionSampling, StoredValuesAndHiddenMetricGroups)
{
    SlowEntry slow;
    *slow.open = true;
    const auto pet = test::pet();
    // A finished sample is put in place first. Its mean would be 0, the region's centre, so the
    // stored mean of 3.5 below can come from the mark alone.
    RegionCallout callout(inputsOn(pet, {0, 0, 0}), slow.entry());
    QSignalSpy sampled(&callout, &RegionCallout::sampled);
    ASSERT_TRUE(sampled.wait(5000));

    // A stored-values card shows the mark's statistics even with a sample held.
    auto inputs = inputsOn(pet, {0, 0, 0});
    RegionStatistics stored;
    stored.count = 10;
    stored.mean = 3.5;
    stored.maximum = 7.25;
    inputs.card.mark.stats.distribution = stored;
    inputs.usesStoredValues = true;
    inputs.score = {{QStringLiteral("Deauville"), QStringLiteral("3")}};
    callout.setInputs(inputs);
    // Without a key there is nothing to sample: stored values need no volume access, and the count
    // of started samples stays at the one from the constructor.
    EXPECT_FALSE(callout.currentKey());
    ASSERT_TRUE(callout.displayedStatistics());
    EXPECT_EQ(callout.displayedStatistics()->distribution->mean, 3.5);
    EXPECT_EQ(callout.samplesStarted(), 1);

    StationConfiguration configuration;
    const auto labelled = [](const std::vector<Measurements::Row>& rows, const char* label) {
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.first == label; });
    };
    const auto all = callout.rows(configuration);
    EXPECT_TRUE(labelled(all, "SUVmax"));
    // The score rows are appended after the measured ones. Hiding a metric filters the measured
    // rows, so the last row is the same before and after.
    EXPECT_EQ(all.back(), inputs.score.back());
    // The hidden name carries its modality group in front of the metric, so the same configuration
    // can hide a row for PET and leave CT rows alone.
    configuration.hiddenMetrics.insert(QStringLiteral("PET/SPECT.SUVmax"));
    const auto hidden = callout.rows(configuration);
    EXPECT_FALSE(labelled(hidden, "SUVmax"));
    EXPECT_EQ(hidden.back(), inputs.score.back());  // the Deauville rows stay

    const auto ct = test::ct();
    inputs.volume = ct;
    RegionCallout onCT(inputs, slow.entry());
    // The row count on CT is compared with that of an empty configuration; equal counts mean the
    // PET/SPECT entry removed nothing there.
    EXPECT_EQ(onCT.rows(configuration).size(), onCT.rows(StationConfiguration{}).size());
}

// ---- Card face -------------------------------------------------------------------------

StatisticsCard cardOf(std::int64_t seriesNumber, bool collapsed)
{
    // The number stays 1 while the series number varies, which lets the title tests show that the
    // latter is used. The frame and content size are the expanded ones in both cases; the
    // collapsed state lives in the mark's set of panes.
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.number = 1;
    mark.seriesNumber = seriesNumber;
    if (collapsed) mark.collapsedStatisticsPanes.insert(Pane::fused);
    return StatisticsCard{mark, {0, 0, 138, 110}, Pane::fused, {}, StatisticsCard::compactSize, false};
}

TEST(MeasurementCardFace, TitlesRowsAndAccessibility)
{
    // A mark without a series number (0) is titled by its shape. The unit follows the title for
    // SUV but is left out for HU.
    EXPECT_EQ(cardFace::title(cardOf(0, false).mark, QStringLiteral("SUVbw")), "Circle · SUVbw");
    EXPECT_EQ(cardFace::title(cardOf(3, false).mark, QStringLiteral("SUVbw")), "ROI3 · SUVbw");
    EXPECT_EQ(cardFace::title(cardOf(3, false).mark, QStringLiteral("HU")), "ROI3");
    EXPECT_EQ(cardFace::accessibilityLabel(cardOf(3, false).mark), "ROI3 statistics");

    // Twelve rows are far more than a collapsed card could hold, so a single row drawn or read out
    // by mistake would show in the checks.
    std::vector<Measurements::Row> twelve(12, {QStringLiteral("Mean"), QStringLiteral("1.0")});
    const StatisticsCard collapsed = cardOf(3, true);
    EXPECT_EQ(cardFace::accessibilityValue(collapsed, QStringLiteral("SUVbw"), twelve), "Collapsed · SUVbw");
    EXPECT_EQ(cardFace::accessibilityValue(collapsed, QStringLiteral("HU"), twelve), "Collapsed");
    EXPECT_EQ(cardFace::accessibilityValue(cardOf(3, false), QStringLiteral("HU"), {{"Area", "2.0"}, {"Mean", "3.0"}}),
              "Area 2.0, Mean 3.0");

    // Collapsed: the title alone, centred in 110 × 22.
    test::RecordingDevice device;
    {
        // The painter lives in its own block because its destructor ends the painting; the
        // recorded texts are read after that.
        QPainter painter(&device);
        cardFace::draw(painter, collapsed, false, QStringLiteral("SUVbw"), twelve);
    }
    ASSERT_EQ(device.texts().size(), 1u);
    EXPECT_EQ(device.texts()[0].text, "ROI3 · SUVbw");
    // Half of the collapsed height of 22 is 11; the tolerance leaves room for font metrics.
    EXPECT_NEAR(device.texts()[0].textCentre().y(), 11, 1.5);

    // No rows: the title alone at the top.
    test::RecordingDevice empty;
    {
        QPainter painter(&empty);
        cardFace::draw(painter, cardOf(3, false), false, QStringLiteral("HU"), {});
    }
    ASSERT_EQ(empty.texts().size(), 1u);
    EXPECT_LT(empty.texts()[0].textBox.top(), 8);
}

TEST(MeasurementCardFace, SevenRowsOfACompactCardStayInsideItsBox)
{
    // Title and seven rows do not fit 110 points at full size: every line
    // shrinks together (not below 80 %) instead of the last row being cut.
    const std::vector<Measurements::Row> seven = {{"Area", "44.62 mm²"}, {"Mean", "4.00"}, {"Median", "4.00"},
                                                  {"SD", "0.00"},        {"Min", "4.00"},  {"Max", "4.00"},
                                                  {"Sum", "40.00"}};
    const StatisticsCard card = cardOf(3, false);
    const cardFace::Lines lines = cardFace::layout(card, seven.size());
    const double full = workstationFont(cardFace::fontSize).pointSizeF();
    EXPECT_GE(lines.font.pointSizeF(), full * cardFace::shrink - 1e-9);
    EXPECT_LT(lines.font.pointSizeF(), full);
    // Eight lines, the title and seven rows, with seven gaps of one point between them must end 4
    // points above the lower edge of the 110-point card, at 106 or higher up.
    EXPECT_LE(lines.top + 8 * lines.lineHeight + 7, 110 - 4 + 1e-9);

    test::RecordingDevice device;
    {
        QPainter painter(&device);
        cardFace::draw(painter, card, false, QStringLiteral("SUVbw"), seven);
    }
    // One title plus 7 × 2 texts makes 15, so a row that was skipped for lack of space would be
    // noticed.
    ASSERT_EQ(device.texts().size(), 15u);  // the title, then label and value per row
    for (const auto& text : device.texts()) EXPECT_LE(text.textBox.bottom(), 110.5) << text.text.toStdString();

    // Two rows keep the full size.
    EXPECT_DOUBLE_EQ(cardFace::layout(card, 2).font.pointSizeF(), full);
}

TEST(MeasurementCardFace, LongTextsShrinkBeforeTheyAreCut)
{
    const QFont font = workstationFont(10.5);
    const QString text = QStringLiteral("A rather long statistics title");
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // The font may shrink to 0.8 of its size. At 0.9 of the natural width shrinking is enough and
    // the text stays whole; at 0.5 even the smallest font is too wide, so the text is cut and ends
    // in an ellipsis.
    const FittedText slight = fitText(text, font, natural * 0.9, 0.8);
    EXPECT_EQ(slight.text, text);
    EXPECT_LE(QFontMetricsF(slight.font).horizontalAdvance(slight.text), natural * 0.9 + 0.5);
    const FittedText cut = fitText(text, font, natural * 0.5, 0.8);
    EXPECT_NE(cut.text, text);
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
}

// ---- MIP callouts -------------------------------------------------------------------------

TEST(MIPCallouts, SizesHeadersAndLeaders)
{
    auto w = test::petCTWorkspace();
    const auto pet = w->nuclear();
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.number = 2;
    mark.seriesNumber = 2;
    mark.normal = {0, 0, 1};
    // A mark without statistics shows a dash, so a missing maximum is not mistaken for a measured
    // zero.
    EXPECT_EQ(mipCallouts::maximumText(mark, w->windowing().suvDisplay(*pet)), "—");
    RegionStatistics stats;
    stats.count = 4;
    stats.maximum = 7.3;
    mark.stats.distribution = stats;

    EXPECT_EQ(mipCallouts::boxSize(w->marks(), w->windowing(), mark, *pet, true), (Size{135, 19}));
    EXPECT_EQ(mipCallouts::boxSize(w->marks(), w->windowing(), mark, *w->anatomy(), true), (Size{87, 19}));
    EXPECT_EQ(mipCallouts::header(mark, w->windowing().suvDisplay(*pet), true), "ROI2 · 7.3 SUVbw");
    EXPECT_EQ(mipCallouts::header(mark, w->windowing().suvDisplay(*w->anatomy()), true), "ROI2 · 7.3");
    EXPECT_EQ(mipCallouts::boxSize(w->marks(), w->windowing(), mark, *pet, false), (Size{118, 76}));
    // The TLG line appears once the value exists and makes the open box 11 points taller, 76 to
    // 87.
    mark.stats.tlg = 12;
    EXPECT_EQ(mipCallouts::boxSize(w->marks(), w->windowing(), mark, *pet, false), (Size{118, 87}));

    const Camera camera = w->camera(Pane::mip, {400, 300});
    const Point p = camera.viewPoint(mark.a);
    // This box reaches from 20 points left of the mark to 98 points right of it and covers it
    // vertically too. With the mark under its own box there is nothing to connect, so no leader is
    // returned.
    EXPECT_FALSE(mipCallouts::leader(mark, {p.x - 20, p.y - 10, 118, 87}, camera));
    const auto line = mipCallouts::leader(mark, {p.x + 100, p.y - 10, 100, 40}, camera);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->first.x, p.x, 1e-6);
    EXPECT_NEAR(line->second.x, p.x + 100, 1e-6);  // where the line leaves the box
}

TEST(MIPCallouts, DragStoresTheFractionAndSavesTheBoxFile)
{
    test::ReadingStudy s;
    const ImageMeasurement roi = s.circle({0, 0, 1}, 4);
    // This gives the same mark a stored position on the axial pane, so the checks below also show
    // that the MIP box keeps its own position under its own key.
    s.w.marks().moveStatisticsBox(roi.id, Pane::axial, {100, 100}, {400, 400});  // a card state of another pane
    const Camera camera = s.w.camera(Pane::mip, {400, 300});
    const auto entries = s.w.marks().patientNotes->emissionEntries(s.pet->id());
    ASSERT_EQ(entries.size(), 1u);

    MIPRegionStatistics layer(s.w, Pane::mip);
    layer.resize(400, 300);
    MIPRegionStatistics::Inputs inputs{entries, s.pet, camera, 0, std::nullopt, {}, s.w.marks().patientNotes.get()};
    layer.configure(inputs);
    MIPCallout* box = layer.callout(roi.id);
    ASSERT_NE(box, nullptr);
    // The centre is read before the drag; the expected fractions are this point plus the total
    // mouse travel.
    const Point centre = box->face().card.frame().center();

    const QPoint start = box->rect().center() + QPoint(10, 0);
    QTest::mousePress(box, Qt::LeftButton, {}, start);
    // The move events are built by hand because they must report the left button as held; a move
    // has no button of its own, hence NoButton as the first of the two.
    QMouseEvent move1(QEvent::MouseMove, QPointF(start + QPoint(15, -5)), box->mapToGlobal(QPointF(start + QPoint(15, -5))),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(box, &move1);
    // This offset is measured from the press, not from the previous move. The box must end 30
    // points to the right; adding 15 and 30 would put it at 45.
    QMouseEvent move2(QEvent::MouseMove, QPointF(start + QPoint(30, -10)),
                      box->mapToGlobal(QPointF(start + QPoint(30, -10))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(box, &move2);
    QTest::mouseRelease(box, Qt::LeftButton, {}, start + QPoint(30, -10));

    const Point stored = s.w.marks().mipCalloutAnchors().at(Pane::mip).at(roi.id);
    EXPECT_NEAR(stored.x, (centre.x + 30) / 400, 1e-9);
    EXPECT_NEAR(stored.y, (centre.y - 10) / 300, 1e-9);
    // The box file is written in the background, so the pending writes must be finished before it
    // is read back.
    s.store().finishWrites();
    const auto boxes = s.store().loadBoxes(roi.id, *s.pet);
    ASSERT_TRUE(boxes.contains(QStringLiteral("MIP/3D MIP")));
    EXPECT_EQ(boxes.at(QStringLiteral("MIP/3D MIP")).center, stored);
    EXPECT_TRUE(s.w.marks().selectedIDs().size() <= 1u);  // a drag is no click
}

TEST(MIPCallouts, ClicksSelectAndTheChevronCollapses)
{
    test::ReadingStudy s;
    const ImageMeasurement first = s.circle({0, 0, 1}, 4);
    const ImageMeasurement second = s.circle({-40, -40, 1}, 4);
    s.w.marks().selectMeasurement(first.id);
    const Camera camera = s.w.camera(Pane::mip, {400, 300});
    MIPRegionStatistics layer(s.w, Pane::mip);
    layer.resize(400, 300);
    MIPRegionStatistics::Inputs inputs{s.w.marks().patientNotes->emissionEntries(s.pet->id()), s.pet, camera, 0,
                                       std::nullopt, {}, s.w.marks().patientNotes.get()};
    layer.configure(inputs);
    MIPCallout* box = layer.callout(second.id);
    ASSERT_NE(box, nullptr);
    // With Ctrl the clicked mark joins the selection and the earlier one stays, in the order in
    // which they were selected.
    QTest::mouseClick(box, Qt::LeftButton, Qt::ControlModifier, box->rect().center() + QPoint(10, 0));
    EXPECT_EQ(s.w.marks().selectedIDs(), (std::vector<QString>{first.id, second.id}));

    QTest::mouseClick(box, Qt::LeftButton, {}, box->chevronRect().center().toPoint());
    EXPECT_TRUE(mipCallouts::isCollapsed(s.w.marks(), Pane::mip, second.id));
    // The click changes the state in the marks; the box takes its new size when the layer is
    // configured again.
    layer.configure(inputs);
    EXPECT_EQ(layer.callout(second.id)->face().card.contentSize(), (Size{135, 19}));

    // An entry whose owner is gone gets no box.
    PatientNotes notes;
    auto entries = s.w.marks().patientNotes->entries();
    for (auto& [id, entry] : entries) entry.owner = nullptr;
    notes.setEntries(entries);
    // The swap touches the notes alone and leaves the entries in the inputs as they were, so it is
    // the missing owner in the notes that removes the boxes.
    inputs.notes = &notes;
    layer.configure(inputs);
    EXPECT_TRUE(layer.callouts().empty());
}

// ---- Segment card -------------------------------------------------------------------------

TEST(SegmentCardRows, RowsRangesAndWrites)
{
    auto mark = test::segmentMark(test::lesionOf(test::readingVolume("PT", 1, 9), {{9, 9, 5}}), 1);
    // An adjustment without an HU window is one by fraction of the maximum: it gets a threshold
    // row and a radius row. With a window, the threshold row gives way to a lower and an upper HU
    // row.
    SegmentationAdjustment emission{std::nullopt, 0.41f, 40};
    auto rows = segmentCard::rows(mark, emission, 400);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Threshold");
    EXPECT_EQ(rows[0].label(), "Threshold %");
    // The fraction is stored as 0.41 and shown as 41, and a step of 0.001 moves the shown number
    // by 0.1.
    EXPECT_EQ(rows[0].multiplier, 100);
    EXPECT_EQ(rows[0].step, 0.001f);
    EXPECT_EQ(rows[1].title, "Radius");
    EXPECT_EQ(rows[1].label(), "Radius mm");
    EXPECT_EQ(rows[1].step, 0.5f);

    // The first two numbers are the adjustment's window, the last two the slider range expected
    // for it. The mode gives a usual range, -1000 to 500 for lung and -300 to 500 for a lesion,
    // and a window reaching beyond it widens it: -1200 to 700 in the third case, so the handles
    // stay on the track.
    struct Case {
        float lo, hi;
        SegmentationMode mode;
        float low, high;
    } cases[] = {
        {-900, -400, SegmentationMode::lung, -1000, 500},
        {-50, 150, SegmentationMode::lesion, -300, 500},
        {-1200, 700, SegmentationMode::lesion, -1200, 700},
    };
    for (const Case& c : cases) {
        mark.segmentation->settings.mode = c.mode;
        rows = segmentCard::rows(mark, {ClosedRange<float>{c.lo, c.hi}, 0.41f, 40}, 400);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].title, "Min HU");
        EXPECT_EQ(rows[1].title, "Max HU");
        EXPECT_EQ(rows[2].title, "Radius");
        EXPECT_EQ(rows[0].sliderRange, (ClosedRange<float>{c.low, c.high})) << c.lo;
        // The typed number has a wider range than the slider, so values off the track can still be
        // entered.
        EXPECT_EQ(rows[0].numberRange.upperBound, 65535);
    }

    // A radius of 120 stretches the slider to 120, while the number field keeps the limit of 400
    // passed in.
    rows = segmentCard::rows(mark, {std::nullopt, 0.41f, 120}, 400);
    EXPECT_EQ(rows[1].sliderRange.upperBound, 120);
    EXPECT_EQ(rows[1].numberRange.upperBound, 400);

    const SegmentationAdjustment window{ClosedRange<float>{-50, 150}, 0.41f, 40};
    // A bound moved past the other stops at it, so the range is never inverted: a minimum of 300
    // against a maximum of 150 becomes 150 to 150, and a maximum of -100 against a minimum of -50
    // becomes -50 to -50.
    EXPECT_EQ(segmentCard::withValue(window, QStringLiteral("Min HU"), 300)->hu, (ClosedRange<float>{150, 150}));
    EXPECT_EQ(segmentCard::withValue(window, QStringLiteral("Max HU"), -100)->hu, (ClosedRange<float>{-50, -50}));
    // A title that has no row for this kind of adjustment yields no result, not an unchanged
    // adjustment that the caller might apply.
    EXPECT_FALSE(segmentCard::withValue(emission, QStringLiteral("Min HU"), 3));
    EXPECT_EQ(segmentCard::withValue(emission, QStringLiteral("Radius"), 12)->radius, 12);
}

// A lesion of the reading study, committed and selected, with its cards on
// the fused pane.
struct LesionCards {
    // The study is declared before the layer, so the layer is destroyed first, while the marks its
    // cards refer to still exist.
    test::ReadingStudy s;
    ImageMeasurement lesion;
    Camera camera;
    StatisticsCardLayer layer;

    LesionCards()
    {
        s.w.marks().commitMeasurement(test::segmentMark(test::lesionOf(s.pet, {{9, 9, 5}, {10, 9, 5}, {9, 10, 5}}), 1));
        // The lesion is read back from the marks after the commit, so the tests use the mark, and
        // the id, that the workspace holds.
        lesion = s.w.marks().measurements().back();
        s.w.marks().selectMeasurement(lesion.id);
        camera = s.w.camera(Pane::fused, {600, 400});
        layer.resize(600, 400);
        refresh();
    }
    void refresh()
    {
        // A new model for each refresh means nothing set on an earlier one, such as a pin, carries
        // over. Tests ask the layer for a card again after a refresh and do not keep the old
        // pointer.
        ViewportModel model(s.w, Pane::fused);
        layer.setCards(model.statisticsCards(camera, model.columnHeight(400)), camera, model);
    }
};

TEST(SegmentCard, EditableCardRowsAndHeaderClick)
{
    LesionCards f;
    SegmentCard* card = f.layer.segmentCard(f.lesion.id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->card().expandedContentSize.width, 184);
    const auto labels = card->rowLabels();
    ASSERT_EQ(labels.size(), 2u);
    // Whole, at most shrunk to 0.85 of the 9-point mini size to fit 48
    // points; the whole text is in the tooltip too.
    for (QLabel* label : labels) {
        EXPECT_EQ(label->text(), label->toolTip());
        // The smallest size allowed is 9 × 0.85 = 7.65 pixels; times 0.75 that is about 5.74 in
        // the points a font reports.
        EXPECT_GE(label->font().pointSizeF(), 0.75 * 9 * 0.85 - 0.01);
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()), 48);
    }
    EXPECT_EQ(labels[0]->toolTip(), "Threshold %");
    EXPECT_EQ(labels[1]->toolTip(), "Radius mm");
    EXPECT_EQ(card->numbers()[0]->text(), "41");
    EXPECT_EQ(card->numbers()[0]->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(card->errorLabel()->isVisible());

    // With Ctrl only the selection changes.
    const QPoint header = card->headerRect().center().toPoint();
    // The lesion is already selected, so the Ctrl click takes it out of the selection and must
    // leave the card open.
    QTest::mouseClick(card, Qt::LeftButton, Qt::ControlModifier, header);
    EXPECT_TRUE(f.s.w.marks().selectedIDs().empty());
    EXPECT_TRUE(f.s.w.marks().measurements().back().collapsedStatisticsPanes.empty());
    f.s.w.marks().selectMeasurement(f.lesion.id);
    f.refresh();
    card = f.layer.segmentCard(f.lesion.id);
    ASSERT_NE(card, nullptr);
    // A plain click selects the lesion alone and collapses its card here.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->headerRect().center().toPoint());
    EXPECT_EQ(f.s.w.marks().selectedIDs(), std::vector<QString>{f.lesion.id});
    EXPECT_TRUE(f.s.w.marks().measurements().back().collapsedStatisticsPanes.contains(Pane::fused));
    // Collapsed, the card is a painted face that takes no drags.
    f.refresh();
    EXPECT_EQ(f.layer.segmentCard(f.lesion.id), nullptr);
}

TEST(SegmentCard, EditingPinsTheCardAndErrorsShowInOrange)
{
    LesionCards f;
    std::vector<std::optional<PinnedAdjustment>> pins;
    f.layer.setPinHandler([&](std::optional<PinnedAdjustment> pin) { pins.push_back(pin); });
    f.refresh();
    SegmentCard* card = f.layer.segmentCard(f.lesion.id);
    ASSERT_NE(card, nullptr);
    const Rect frame = card->card().expandedFrame;
    // The slider's signals are sent directly, as a drag would send them at its start and end. The
    // start pins the card to its current frame, so it cannot move away under the pointer while the
    // lesion changes; the end sends an empty pin.
    emit card->sliders()[0]->editingChanged(true);
    emit card->sliders()[0]->editingChanged(false);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0], (PinnedAdjustment{f.lesion.id, frame}));
    EXPECT_FALSE(pins[1]);

    // A pinned card keeps its frame.
    ViewportModel model(f.s.w, Pane::fused);
    // The pinned frame lies where automatic placement has no say, so getting exactly these numbers
    // back shows that the search was skipped for this card.
    model.pinnedAdjustment = PinnedAdjustment{f.lesion.id, {20, 40, 184, 148}};
    const auto cards = model.statisticsCards(f.camera, model.columnHeight(400));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].expandedFrame, (Rect{20, 40, 184, 148}));

    f.s.w.marks().adjustmentErrors.set({{f.lesion.id, QStringLiteral("The lesion could not be segmented again.")}});
    f.layer.show();
    f.refresh();
    card = f.layer.segmentCard(f.lesion.id);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->errorLabel()->isVisibleTo(card));
    EXPECT_TRUE(card->errorLabel()->styleSheet().contains("orange"));
    // The message wraps to two lines at most, so a long error cannot push the rows out of the
    // card.
    EXPECT_LE(card->errorLabel()->height(), std::ceil(2 * QFontMetricsF(card->errorLabel()->font()).lineSpacing()));
}

// A sphere's card samples at the threshold its MTV is counted at: the one
// its record keeps, the default for a record that keeps none, whatever
// threshold is in force.
TEST(PaintedCards, ASphereCardSamplesAtTheThresholdItsRecordKeeps)
{
    test::ReadingStudy s;
    // The threshold in force is 3. The first case keeps the same value, the second keeps 2, and
    // the third keeps none and must fall back to the default, not to the 3 of the windowing.
    s.w.windowing().threshold.set(3.0f);
    s.w.tools().tool.set(DrawTool::voi);
    s.draw(Pane::axial, {0, 0, 1}, {4, 0, 1});
    ImageMeasurement sphere = s.w.marks().measurements().back();
    ASSERT_EQ(sphere.tool, DrawTool::voi);
    const Camera camera = s.w.camera(Pane::axial, {600, 400});
    StatisticsCardLayer layer;
    layer.resize(600, 400);
    for (const auto& [kept, counted] : std::vector<std::pair<std::optional<float>, float>>{
             {3.0f, 3.0f}, {2.0f, 2.0f}, {std::nullopt, defaultMTVThreshold}}) {
        sphere.mtvThreshold = kept;
        s.w.marks().measurements.set({sphere});
        ViewportModel model(s.w, Pane::axial);
        layer.setCards(model.statisticsCards(camera, model.columnHeight(400)), camera, model);
        ASSERT_NE(layer.callout(sphere.id), nullptr);
        EXPECT_EQ(layer.callout(sphere.id)->inputs().threshold, counted) << kept.value_or(-1);
    }
}

// The painted cards are accessibility elements: a region card a button
// whose default action collapses and expands it on its pane, a read-only
// segment face its label and value. Neither takes clicks.
TEST(PaintedCards, AccessibilityElements)
{
    test::ReadingStudy s;
    const ImageMeasurement roi = s.circle({0, 0, 1}, 4);
    const Camera camera = s.w.camera(Pane::axial, {600, 400});
    StatisticsCardLayer layer;
    layer.resize(600, 400);
    const auto refresh = [&] {
        ViewportModel model(s.w, Pane::axial);
        layer.setCards(model.statisticsCards(camera, model.columnHeight(400)), camera, model);
    };
    refresh();
    QWidget* element = layer.accessibleCard(roi.id);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->testAttribute(Qt::WA_TransparentForMouseEvents));
    const Rect frame = layer.cards().at(0).frame();
    // The card's frame has fractions while a widget's geometry is whole, so the element takes the
    // smallest whole rectangle around the frame.
    EXPECT_EQ(element->geometry(), QRectF(frame.x, frame.y, frame.width, frame.height).toAlignedRect());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(element);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), roi.label() + " statistics");
    EXPECT_EQ(a->text(QAccessible::Description), "Collapse statistics");
    EXPECT_FALSE(a->text(QAccessible::Value).startsWith("Collapsed"));
    // The spoken value is built from the callout's own unit and rows, so what is read out matches
    // the figures on the painted card.
    EXPECT_EQ(a->text(QAccessible::Value),
              cardFace::accessibilityValue(layer.cards()[0],
                                           layer.callout(roi.id)->unit(ViewportModel(s.w, Pane::axial).settings),
                                           layer.callout(roi.id)->rows(ViewportModel(s.w, Pane::axial).settings)));
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // The default action collapses the card on this pane only, and again expands it.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(s.w.marks().measurements().back().collapsedStatisticsPanes, std::set<Pane>{Pane::axial});
    refresh();
    // Keeping the same widget matters to assistive technology, which would otherwise lose its
    // focus, and to this test, which goes on using the interfaces it got before the refresh.
    ASSERT_EQ(layer.accessibleCard(roi.id), element);  // kept between refreshes
    EXPECT_EQ(a->text(QAccessible::Description), "Show full statistics");
    EXPECT_TRUE(a->text(QAccessible::Value).startsWith("Collapsed"));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(s.w.marks().measurements().back().collapsedStatisticsPanes.empty());

    // A mark without a card loses its element.
    s.w.marks().selectMeasurement(roi.id);
    s.w.marks().deleteSelection();
    refresh();
    EXPECT_EQ(layer.accessibleCard(roi.id), nullptr);

    // A collapsed lesion card is a painted read-only face: label and value, no action.
    LesionCards f;
    f.s.w.marks().toggleStatisticsBox(f.lesion.id, Pane::fused, false);
    f.refresh();
    ASSERT_EQ(f.layer.segmentCard(f.lesion.id), nullptr);
    QWidget* face = f.layer.accessibleCard(f.lesion.id);
    ASSERT_NE(face, nullptr);
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(face);
    EXPECT_EQ(b->text(QAccessible::Name), f.lesion.label() + " statistics");
    EXPECT_TRUE(b->text(QAccessible::Value).startsWith("Collapsed"));
    // Either having no action interface or having one without a press action is accepted; what
    // counts is that pressing is not offered.
    EXPECT_FALSE(b->actionInterface() && b->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// ---- Segment mode bar ---------------------------------------------------------------------

TEST(SegmentModeBar, ButtonsAndAClickThatOnlySetsTheMode)
{
    Workspace w;
    w.tools().tool.set(DrawTool::roi);
    SegmentModeBar bar(w.marks());
    bar.resize(SegmentModeBar::fullWidth, SegmentModeBar::barHeight);
    // The bar is never shown here, so its layout is run by hand to give the buttons their geometry
    // before they are clicked.
    bar.layout()->activate();
    const auto& buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 5u);
    const char* titles[] = {"PET", "Lesion", "Lymph Node", "Lung Nodule", "Adjust Contour"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[i]->text(), titles[i]);
        // The button carries a short title, the tooltip the mode's raw value, and the accessible
        // name the title with a suffix.
        EXPECT_EQ(buttons[i]->toolTip(), rawValue(buttons[i]->mode()));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(buttons[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), QString(titles[i]) + " segmentation mode");
    }
    EXPECT_TRUE(buttons[0]->isSelected());
    const SegmentationSettings before = w.marks().segmentationSettings();
    // Button 3 is Lung Nodule. The click must change the mode alone: the fraction and the ROI tool
    // stay, and an empty status shows that no message about a segmentation was produced.
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    EXPECT_EQ(w.marks().segmentationSettings().mode, SegmentationMode::lung);
    EXPECT_EQ(w.marks().segmentationSettings().fraction, before.fraction);
    EXPECT_EQ(w.tools().tool(), DrawTool::roi);
    EXPECT_TRUE(w.marks().segmentationStatus().isEmpty());
    EXPECT_TRUE(buttons[3]->isSelected());
    EXPECT_FALSE(buttons[0]->isSelected());
}


// ---- In the pane ------------------------------------------------------------------------

TEST(ViewportCards, TheLayerTheInputViewAndTheMIPShareTheMarks)
{
    // The folder is declared first and so removed last, after the defaults, preferences and
    // library that depend on it. They in turn outlive the viewports made below, which hold
    // pointers to them.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    const auto log = std::make_shared<test::CanvasLog>();
    test::ReadingStudy s;
    const ImageMeasurement roi = s.circle({0, 0, 1}, 4);
    const auto make = [&](Pane pane) {
        auto v = std::make_unique<Viewport>(s.w, pane,
                                            Viewport::Environment{QColor(Qt::green), &library, &settings,
                                                                  test::fakeCanvases(log), &defaults});
        v->resize(400, 300);
        v->show();
        // The refresh is asked for directly, so the cards exist as soon as the pane is returned
        // and the checks need no event loop.
        v->refreshNow();
        return v;
    };

    const auto axial = make(Pane::axial);
    ASSERT_EQ(axial->cardLayer()->cards().size(), 1u);
    EXPECT_EQ(axial->inputView()->callouts().size(), 1u);
    // The input view works with the same frames the card layer paints; if the two differed, clicks
    // would miss the card the user sees.
    EXPECT_EQ(axial->inputView()->callouts()[0].expandedFrame, axial->cardLayer()->cards()[0].expandedFrame);
    EXPECT_NE(axial->cardLayer()->callout(roi.id), nullptr);
    // Clicks on a region card fall through to the input view.
    const Rect frame = axial->cardLayer()->cards()[0].frame();
    // childAt passes over widgets that are transparent for the mouse, so it names the widget that
    // would get the click. Region cards leave clicks to the input view, while a MIP callout and
    // the mode bar's buttons, checked below, take them themselves.
    EXPECT_EQ(axial->childAt(QPoint(int(frame.center().x), int(frame.center().y))), axial->inputView());

    const auto mip = make(Pane::mip);
    ASSERT_EQ(mip->mipStatistics()->callouts().size(), 1u);
    MIPCallout* box = mip->mipStatistics()->callouts()[0];
    EXPECT_EQ(mip->childAt(box->geometry().center()), box);

    // The segment bar: its buttons take the clicks.
    s.w.tools().tool.set(DrawTool::segment);
    // The bar is checked with the segment tool chosen and this pane focused, followed by a
    // refresh, as the tool was changed after the pane was built.
    s.w.focus(Pane::axial);
    axial->refreshNow();
    ASSERT_TRUE(axial->segmentBar()->isVisibleTo(axial.get()));
    axial->segmentBar()->layout()->activate();
    auto* lung = axial->segmentBar()->buttons()[3];
    // The button sits inside the bar, so its centre is mapped to the pane's coordinates, which
    // childAt expects.
    const QPoint centre = lung->mapTo(axial.get(), lung->rect().center());
    EXPECT_EQ(axial->childAt(centre), lung);
}

}  // namespace
}  // namespace cardenor
