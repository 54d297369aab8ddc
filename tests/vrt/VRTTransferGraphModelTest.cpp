// The transfer graph's rules without its widget: the curve flow and its
// commit rule, the plot geometry, the hit test, the gestures and the
// throttle on a fake clock and timer.
#include <gtest/gtest.h>

#include <cmath>

#include "vrt/VRTTransferGraphModel.h"

namespace cardenor {
namespace {

using Layer = HUColorCurve::Layer;
using Stop = HUColorCurve::Stop;
using Kind = VRTTransferGraphModel::HitKind;
using Item = VRTTransferGraphModel::MenuItem;

Layer layerOf(const char* id, std::vector<Stop> stops, bool extendEnds = false)
{
    return {QString::fromLatin1(id), QString::fromLatin1(id), std::move(stops), extendEnds};
}

// Stops of one colour at (HU, opacity).
std::vector<Stop> stopsAt(std::vector<std::pair<int, float>> points, Float3 c = {0.2f, 0.4f, 0.6f})
{
    std::vector<Stop> stops;
    for (auto [hu, a] : points) stops.push_back({hu, {c.x, c.y, c.z, a}});
    return stops;
}

const Layer base = layerOf("original", stopsAt({{-1024, 0}, {200, 0.2f}, {1000, 0.8f}, {3071, 1}}), true);

// A 300 × 176 graph (plot 7, 34, 286 × 100) on a fake clock and timer,
// counting what leaves it.
struct Graph {
    double now = 100;
    std::optional<double> timer;  // the wait of the running timer
    int controlsSynced = 0;
    std::vector<HUColorCurve> delivered;
    VRTTransferGraphModel m{[this] { return now; }};

    explicit Graph(std::vector<Layer> layers = {}, std::optional<WidthLevel> window = {})
    {
        m.setBounds({300, 176});
        m.hooks.startTimer = [this](double wait) { timer = wait; };
        m.hooks.stopTimer = [this] { timer.reset(); };
        m.hooks.syncControls = [this] { ++controlsSynced; };
        m.setEdit([this](const HUColorCurve& c) { delivered.push_back(c); });
        if (!layers.empty()) m.update(*HUColorCurve::make(std::move(layers), window));
    }
    QPointF at(int hu, float opacity) const { return m.point(hu, opacity); }
    const Layer& layer(std::size_t i) const { return m.curve().layers()[i]; }
};

}  // namespace

TEST(VRTTransferGraphModel, ControlsListAndSelectionFollowTheCurve)
{
    Graph g;
    EXPECT_FALSE(g.m.controls().enabled);
    EXPECT_EQ(g.m.controls().detail, QStringLiteral("No filters"));

    ASSERT_TRUE(g.m.addFilter(QStringLiteral("Trapezoid")));
    EXPECT_FALSE(g.m.addFilter(QStringLiteral("Cube")));
    ASSERT_EQ(g.delivered.size(), 1u);
    EXPECT_EQ(g.m.selection(), g.layer(0).id);
    EXPECT_EQ(g.m.controls().detail, QStringLiteral("250 to 550 HU"));
    g.m.press(g.at(325, 0.35f));
    EXPECT_EQ(g.m.selectedNode(), 1);
    EXPECT_EQ(g.m.controls().detail, QStringLiteral("325 HU   35%"));
    g.m.release();
    EXPECT_EQ(g.delivered.size(), 1u);  // a still press delivers nothing

    g.m.addFilter(QStringLiteral("Tent / Triangle"));
    g.m.addFilter(QStringLiteral("Step"));
    ASSERT_EQ(g.m.listTitles().size(), 3u);
    EXPECT_EQ(g.m.listTitles()[2], QStringLiteral("3. Step"));
    EXPECT_EQ(g.m.controls().listIndex, 2);

    // Same ids, one name changed: the list is rebuilt, the selection kept.
    int rebuilt = 0;
    g.m.hooks.rebuildList = [&] { ++rebuilt; };
    ASSERT_TRUE(g.m.chooseFilter(1));
    g.m.press(g.at(400, 0.35f));
    ASSERT_EQ(g.m.selectedNode(), 1);
    std::vector<Layer> renamed = g.m.curve().layers();
    renamed[0].name = QStringLiteral("Vessels");
    g.m.update(*HUColorCurve::make(renamed));
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(g.m.listTitles()[0], QStringLiteral("1. Vessels"));
    EXPECT_EQ(g.m.selection(), renamed[1].id);
    EXPECT_EQ(g.m.selectedNode(), 1);
    g.m.update(*HUColorCurve::make(renamed));  // the same again: controls only
    EXPECT_EQ(rebuilt, 1);
    EXPECT_FALSE(g.m.chooseFilter(3));

    // A curve without the selected layer: its last layer, no node.
    g.m.update(*HUColorCurve::make({renamed[0], renamed[2]}));
    EXPECT_EQ(g.m.selection(), renamed[2].id);
    EXPECT_FALSE(g.m.selectedNode());
    EXPECT_EQ(rebuilt, 2);
}

TEST(VRTTransferGraphModel, DeletingTheOnlyLayerDeliversTheEmptyCurveOnce)
{
    Graph g({layerOf("A", stopsAt({{0, 0}, {100, 1}}))});
    g.m.press(g.at(100, 1));  // a node selected: the whole filter goes all the same
    ASSERT_TRUE(g.m.deleteFilter());
    ASSERT_EQ(g.delivered.size(), 1u);
    EXPECT_TRUE(g.delivered[0].layers().empty());
    EXPECT_FALSE(g.m.selection());
    EXPECT_FALSE(g.m.deleteFilter());
    EXPECT_EQ(g.delivered.size(), 1u);
    EXPECT_EQ(g.m.controls().detail, QStringLiteral("No filters"));
}

// The native window of the next curve: kept or gained while "original"
// stays as it was, dropped when it changes unless the curve has a basis.
TEST(VRTTransferGraphModel, CommitKeepsTheNativeWindowOnlyWithAnUntouchedBase)
{
    const Layer filter = layerOf("F", stopsAt({{0, 0}, {100, 0.5f}}));
    const WidthLevel own{400, 40}, host{1500, 300};
    Layer bent = base;
    bent.stops[1].hu = 250;
    const std::optional<HUColorCurve::Basis> basis = HUColorCurve::Basis::make(3, {base});
    ASSERT_TRUE(basis);
    struct Case {
        const char* what;
        std::optional<WidthLevel> curveWindow;
        bool withBasis;
        std::vector<Layer> edited;
        std::optional<WidthLevel> expected;
    };
    Layer moved = filter;
    moved.stops[1].hu = 150;
    const Case cases[] = {
        {"filter edit keeps the window", own, false, {base, moved}, own},
        {"filter edit gains the host's", std::nullopt, false, {base, moved}, host},
        {"base changed drops it", own, false, {bent, filter}, std::nullopt},
        {"base removed drops it", own, false, {moved}, std::nullopt},
        {"a basis keeps its own", own, true, {bent, filter}, own},
        {"a basis without one gains none", std::nullopt, true, {base, moved}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        g.m.setNativeWindow(host);
        g.m.update(*HUColorCurve::make({base, filter}, c.curveWindow, c.withBasis ? basis : std::nullopt));
        g.m.commit(c.edited);
        ASSERT_EQ(g.delivered.size(), 1u);
        EXPECT_EQ(g.delivered[0].nativeWindow(), c.expected);
        EXPECT_EQ(g.delivered[0].layers(), c.edited);
        EXPECT_EQ(g.m.curve(), g.delivered[0]);
    }

    // Invalid or unchanged: nothing leaves, the controls are refreshed.
    Graph g({base, filter}, own);
    const int synced = g.controlsSynced;
    Layer backwards = filter;
    backwards.stops[1].hu = -5;
    g.m.commit({base, backwards});
    g.m.commit({base, filter});
    g.m.replace(layerOf("unknown", stopsAt({{0, 0}, {1, 1}})));
    EXPECT_TRUE(g.delivered.empty());
    EXPECT_EQ(g.controlsSynced, synced + 2);
    EXPECT_EQ(g.m.curve().layers()[1], filter);
}

TEST(VRTTransferGraphModel, PlotGeometryRoundsHalvesAwayFromZero)
{
    Graph g;
    EXPECT_EQ(g.m.plotRect(), QRectF(7, 34, 286, 100));
    EXPECT_EQ(g.at(-1024, 0), QPointF(7, 134));
    EXPECT_EQ(g.at(3071, 1), QPointF(293, 34));
    EXPECT_EQ(g.m.huAt(7), -1024);
    EXPECT_EQ(g.m.huAt(293), 3071);

    // 4095 HU over 4095 / 2 points: half a point is exactly one HU.
    g.m.setBounds({4095.0 / 2 + 14, 176});
    EXPECT_EQ(g.m.huDistance(0.25), 1);  // 0.5 HU
    EXPECT_EQ(g.m.huDistance(-0.25), -1);
    EXPECT_EQ(g.m.huAt(7 + 0.25), -1023);

    g.m.setBounds({0, 0});
    EXPECT_EQ(g.m.plotRect(), QRectF(7, 34, 1, 1));
    EXPECT_TRUE(std::isfinite(g.at(500, 0.5f).x()));
    EXPECT_EQ(g.m.huAt(7.5), -1024 + 2048);  // 2047.5 rounds up
}

TEST(VRTTransferGraphModel, HitTestPrefersNodesThenTheTopLayer)
{
    // Opacity 0 lies on the bottom edge, y 134: straight above a stop the
    // distance is exact.
    const Layer lower = layerOf("L", stopsAt({{-500, 0}, {1500, 0.5f}}));
    const Layer upper = layerOf("U", stopsAt({{0, 0.3f}, {300, 0.95f}, {2000, 0.95f}, {2400, 0}}));
    Graph g({lower, upper});
    g.m.select(QStringLiteral("U"));
    const QPointF node = g.at(-500, 0);
    std::optional<VRTTransferGraphModel::Hit> h = g.m.hit(node - QPointF(0, 6.0));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, Kind::node);
    EXPECT_EQ(h->layer.id, QStringLiteral("L"));
    h = g.m.hit(node - QPointF(0, 6.1));
    EXPECT_FALSE(h && h->kind == Kind::node);

    // The lower layer's node within 6 points, inside the selected layer's area.
    const QPointF inside = g.at(1500, 0.5f) + QPointF(0, 5);
    ASSERT_TRUE(g.m.fillPath(upper.stops, false).contains(inside));
    h = g.m.hit(inside);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::pair(h->layer.id, h->kind), std::pair(QStringLiteral("L"), Kind::node));
    EXPECT_EQ(h->index, 1);

    // Inside the area but within 4 points of its own top segment.
    const QPointF top = (g.at(300, 0.95f) + g.at(2000, 0.95f)) / 2;
    h = g.m.hit(top + QPointF(0, 4));
    ASSERT_TRUE(h);
    EXPECT_EQ(std::pair(h->layer.id, h->kind), std::pair(QStringLiteral("U"), Kind::segment));
    EXPECT_EQ(h->index, 1);
    h = g.m.hit(top + QPointF(0, 20));
    ASSERT_TRUE(h);
    EXPECT_EQ(std::pair(h->layer.id, h->kind), std::pair(QStringLiteral("U"), Kind::area));
    EXPECT_FALSE(g.m.hit({298, 30}));  // outside everything

    // Two stops at the same distance: the lower index.
    // (A plot 4095 points wide puts every HU on a whole point.)
    Graph tie({layerOf("T", stopsAt({{0, 0.5f}, {10, 0.5f}}))});
    tie.m.setBounds({4095 + 14, 176});
    const QPointF between = (tie.at(0, 0.5f) + tie.at(10, 0.5f)) / 2;
    h = tie.m.hit(between);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, Kind::node);
    EXPECT_EQ(h->index, 0);
}

TEST(VRTTransferGraphModel, FillReachesThePlotEdgesOnlyWithExtendedEnds)
{
    Graph g;
    const std::vector<Stop> stops = stopsAt({{0, 0.4f}, {1000, 0.6f}});
    const QRectF extended = g.m.fillPath(stops, true).boundingRect();
    EXPECT_DOUBLE_EQ(extended.left(), 7);
    EXPECT_DOUBLE_EQ(extended.right(), 293);
    const QRectF own = g.m.fillPath(stops, false).boundingRect();
    EXPECT_DOUBLE_EQ(own.left(), g.at(0, 0).x());
    EXPECT_DOUBLE_EQ(own.right(), g.at(1000, 0).x());
    EXPECT_DOUBLE_EQ(own.bottom(), 134);

    // The selected layer is drawn last.
    Graph two({layerOf("A", stops), layerOf("B", stopsAt({{1500, 0}, {2000, 1}}))});
    two.m.select(QStringLiteral("A"));
    const auto order = two.m.drawingOrder();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1]->id, QStringLiteral("A"));
}

// A drag step after a pause goes out at once; a quicker one waits for the
// rest of 1/60 s on the timer, or goes out on release.
TEST(VRTTransferGraphModel, DragStepsAreDeliveredAtMostOncePerSixtiethOfASecond)
{
    Graph g({layerOf("A", stopsAt({{0, 0.2f}, {1000, 0.2f}, {2000, 0.2f}}))});
    const QPointF node = g.at(1000, 0.2f);
    g.m.press(node);
    g.m.dragTo(node + QPointF(2.9, 0));
    EXPECT_FALSE(g.m.didStartDrag());
    EXPECT_FALSE(g.m.pendingDrag());
    g.m.dragTo(node + QPointF(0, -3));
    EXPECT_TRUE(g.m.didStartDrag());
    ASSERT_EQ(g.delivered.size(), 1u);  // the first step, at once
    EXPECT_EQ(g.m.lastDelivery(), 100);
    EXPECT_FLOAT_EQ(g.layer(0).stops[1].rgba.w, 0.23f);

    g.now += 0.005;
    g.m.dragTo(node + QPointF(10, 0));
    EXPECT_EQ(g.delivered.size(), 1u);
    ASSERT_TRUE(g.timer);
    EXPECT_NEAR(*g.timer, 1.0 / 60 - 0.005, 1e-9);
    g.now += 0.002;
    g.m.dragTo(node + QPointF(20, 0));  // replaces the undelivered step
    EXPECT_NEAR(*g.timer, 1.0 / 60 - 0.005, 1e-9);
    g.now = 100 + 1.0 / 60;
    g.m.deliverPendingDrag();  // as the timer does
    ASSERT_EQ(g.delivered.size(), 2u);
    EXPECT_FALSE(g.timer);
    EXPECT_EQ(g.layer(0).stops[1].hu, 1000 + g.m.huDistance(20));

    g.now += 0.005;
    g.m.dragTo(node + QPointF(30, 0));
    EXPECT_TRUE(g.timer);
    g.m.release();  // at once, whatever the spacing
    ASSERT_EQ(g.delivered.size(), 3u);
    EXPECT_FALSE(g.timer);
    EXPECT_FALSE(g.m.drag());
    EXPECT_EQ(g.layer(0).stops[1].hu, 1000 + g.m.huDistance(30));

    // After detach() nothing undelivered leaves.
    g.now += 1;
    g.m.press(g.at(1000 + g.m.huDistance(30), 0.2f));
    g.m.dragTo(g.at(1000, 0.2f) + QPointF(30, 10));
    g.now += 0.001;
    g.m.dragTo(g.at(1000, 0.2f) + QPointF(40, 10));
    ASSERT_TRUE(g.timer);
    g.m.detach();
    EXPECT_FALSE(g.timer);
    g.m.release();
    EXPECT_EQ(g.delivered.size(), 4u);
    EXPECT_FALSE(g.m.isAttached());
}

TEST(VRTTransferGraphModel, DraggedStopsKeepTheirOrderTheAxisAndTheOpacityRange)
{
    const std::vector<Stop> trapezoid = stopsAt({{250, 0}, {325, 0.35f}, {475, 0.35f}, {550, 0}});
    struct Case {
        const char* what;
        int hu;
        float opacity;
        QPointF by;
        std::vector<std::pair<int, float>> expected;
    };
    const Case cases[] = {
        {"past the right neighbour", 325, 0.35f, {200, 0}, {{250, 0}, {474, 0.35f}, {475, 0.35f}, {550, 0}}},
        {"past the left neighbour", 475, 0.35f, {-200, 0}, {{250, 0}, {325, 0.35f}, {326, 0.35f}, {550, 0}}},
        {"first stop far left", 250, 0, {-300, 0}, {{-1024, 0}, {325, 0.35f}, {475, 0.35f}, {550, 0}}},
        {"last stop far right", 550, 0, {300, 0}, {{250, 0}, {325, 0.35f}, {475, 0.35f}, {3071, 0}}},
        {"above the plot", 325, 0.35f, {0, -200}, {{250, 0}, {325, 1}, {475, 0.35f}, {550, 0}}},
        {"below the plot", 325, 0.35f, {0, 200}, {{250, 0}, {325, 0}, {475, 0.35f}, {550, 0}}},
        // The area: every stop by the same HU, no opacity changes.
        {"the filter", 400, 0.1f, {20, -30}, {{536, 0}, {611, 0.35f}, {761, 0.35f}, {836, 0}}},
        {"the filter far right", 400, 0.1f, {400, 0}, {{2771, 0}, {2846, 0.35f}, {2996, 0.35f}, {3071, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g({layerOf("T", trapezoid)});
        const QPointF start = g.at(c.hu, c.opacity);
        g.m.press(start);
        g.m.dragTo(start + c.by);
        g.m.release();
        ASSERT_EQ(g.delivered.size(), 1u);
        EXPECT_EQ(g.layer(0).stops, stopsAt(c.expected));
    }

    // A segment of a base curve spanning the axis bends there; the same
    // press on a layer whose ends lie inside the axis moves all of it.
    Graph bend({base});
    const QPointF middle = (bend.at(200, 0.2f) + bend.at(1000, 0.8f)) / 2;
    bend.m.press(middle);
    bend.m.dragTo(middle + QPointF(10, -10));
    bend.m.release();
    const int by = bend.m.huDistance(10);
    EXPECT_EQ(bend.layer(0).stops, stopsAt({{-1024, 0}, {200 + by, 0.2f}, {1000 + by, 0.8f}, {3071, 1}}));

    Layer inside = base;
    inside.stops.front().hu = -1000;
    inside.stops.back().hu = 3000;
    Graph whole({inside});
    whole.m.press(middle);
    whole.m.dragTo(middle + QPointF(3, 0));
    whole.m.release();
    const int by3 = whole.m.huDistance(3);
    EXPECT_EQ(whole.layer(0).stops,
              stopsAt({{-1000 + by3, 0}, {200 + by3, 0.2f}, {1000 + by3, 0.8f}, {3000 + by3, 1}}));
}

TEST(VRTTransferGraphModel, DoubleClickInsertsAStopStrictlyBetweenItsNeighbours)
{
    const Layer two = layerOf("S", {{0, {1, 0, 0, 0.2f}}, {100, {0, 0, 1, 0.8f}}});
    Graph g({two});
    const QPointF middle = (g.at(0, 0.2f) + g.at(100, 0.8f)) / 2;
    g.m.press(middle, 1);  // the first press of the double click: a still drag
    g.m.release();
    EXPECT_TRUE(g.delivered.empty());
    g.m.press(middle, 2);
    ASSERT_EQ(g.delivered.size(), 1u);  // at once
    ASSERT_EQ(g.layer(0).stops.size(), 3u);
    const Stop added = g.layer(0).stops[1];
    EXPECT_EQ(added.hu, 50);
    EXPECT_FLOAT_EQ(added.rgba.x, 0.5f);
    EXPECT_FLOAT_EQ(added.rgba.z, 0.5f);
    EXPECT_FLOAT_EQ(added.rgba.w, 0.5f);
    EXPECT_EQ(g.m.selectedNode(), 1);
    EXPECT_FALSE(g.m.drag());

    // On the segment, 20 points above the first stop and at its very HU.
    Graph on({two});
    on.m.press(on.at(0, 0.2f) - QPointF(0, 20), 2);
    EXPECT_TRUE(on.delivered.empty());
    EXPECT_EQ(on.layer(0).stops.size(), 2u);
}

TEST(VRTTransferGraphModel, ContextMenuColoursAndDeletingNodes)
{
    const Layer two = layerOf("A", stopsAt({{0, 0.1f}, {1000, 0.9f}}));
    const Layer three = layerOf("B", stopsAt({{1500, 0.2f}, {2000, 0.5f}, {2500, 0.2f}}));
    Graph g({two, three});
    EXPECT_TRUE(g.m.rightPress({298, 30}).empty());
    const QPointF segment = (g.at(0, 0.1f) + g.at(1000, 0.9f)) / 2;
    EXPECT_EQ(g.m.rightPress(segment), (std::vector{Item::filterColor, Item::deleteFilter}));
    EXPECT_EQ(g.m.selection(), QStringLiteral("A"));
    EXPECT_EQ(g.m.rightPress(g.at(1000, 0.9f)), (std::vector{Item::filterColor, Item::nodeColor, Item::deleteFilter}));
    EXPECT_EQ(g.m.rightPress(g.at(2000, 0.5f)),
              (std::vector{Item::filterColor, Item::nodeColor, Item::deleteNode, Item::deleteFilter}));

    // The node's colour alone, then the whole filter's.
    g.m.pickColor(true);
    EXPECT_EQ(g.m.controls().wellColor, (Float3{0.2f, 0.4f, 0.6f}));
    g.m.recolor({1, 0, 0});
    ASSERT_EQ(g.delivered.size(), 1u);
    EXPECT_EQ(g.layer(1).stops[1].rgba, (Float4{1, 0, 0, 0.5f}));
    EXPECT_EQ(g.layer(1).stops[0].rgba, (Float4{0.2f, 0.4f, 0.6f, 0.2f}));
    g.m.recolor({1, 0, 0});  // the same colour: nothing
    EXPECT_EQ(g.delivered.size(), 1u);
    g.m.pickColor(false);
    g.m.recolor({1, 0, 0});
    ASSERT_EQ(g.delivered.size(), 2u);
    for (const Stop& s : g.layer(1).stops) EXPECT_EQ((Float3{s.rgba.x, s.rgba.y, s.rgba.z}), (Float3{1, 0, 0}));

    g.m.deleteNode();
    ASSERT_EQ(g.delivered.size(), 3u);
    EXPECT_EQ(g.layer(1).stops.size(), 2u);
    EXPECT_FALSE(g.m.selectedNode());
    g.m.rightPress(g.at(2500, 0.2f));
    g.m.deleteNode();  // two stops stay
    EXPECT_EQ(g.delivered.size(), 3u);
}

}  // namespace cardenor
