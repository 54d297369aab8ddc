// The transfer graph widget at 300 × 176 offscreen, driven with real mouse
// and key events: controls, drags through the delivery timer, double
// clicks, the context menu, the Delete keys, the colour well and painting.
#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "support/QtPrinting.h"
#include "vrt/views/NodeColorWell.h"
#include "vrt/views/VRTTransferGraph.h"

namespace cardenor {
namespace {

using Layer = HUColorCurve::Layer;
using Stop = HUColorCurve::Stop;

Layer layerOf(const char* id, std::vector<Stop> stops)
{
    return {QString::fromLatin1(id), QString::fromLatin1(id), std::move(stops), false};
}

// Opacity is stored as the w of rgba, after the colour. The default colour has three different
// components, so a mix-up of channels shows.
Stop stop(int hu, float opacity, Float3 c = {0.2f, 0.4f, 0.6f}) { return {hu, {c.x, c.y, c.z, opacity}}; }

QStringList titles(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions) texts << action->text();
    return texts;
}

// The graph on a fake clock, counting what it delivers.
struct GraphWidget {
    // Seconds on the fake clock, moved only by the tests. It and delivered stand before graph
    // because graph's callbacks use them: members are destroyed in reverse order, so the graph
    // goes first. The callbacks hold this, so a GraphWidget must stay where it was built.
    double now = 100;
    std::vector<HUColorCurve> delivered;
    VRTTransferGraph graph{nullptr, [this] { return now; }};

    explicit GraphWidget(std::vector<Layer> layers = {})
    {
        // The size comes first, since the expected rectangles and pixels rely on it. Handing over
        // the curve with update() is no edit: tests below expect delivered to be empty until the
        // user changes something.
        graph.resize(300, 176);
        graph.setEdit([this](const HUColorCurve& c) { delivered.push_back(c); });
        graph.update(*HUColorCurve::make(std::move(layers)));
        graph.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&graph));
    }
    // Asks the graph's own model for the position, rounded to whole pixels as a QPoint needs, so a
    // click can be half a pixel off the exact point.
    QPoint at(int hu, float opacity) const { return graph.model().point(hu, opacity).toPoint(); }
    const Layer& layer(std::size_t i) const { return graph.curve().layers()[i]; }
};

}  // namespace

TEST(VRTTransferGraph, ControlsAreLaidOutAndFollowTheCurve)
{
    GraphWidget g;
    EXPECT_FALSE(g.graph.list().isEnabled());
    EXPECT_FALSE(g.graph.trash().isEnabled());
    EXPECT_FALSE(g.graph.well().isEnabled());
    EXPECT_EQ(g.graph.detail().text(), QStringLiteral("No filters"));
    EXPECT_EQ(g.graph.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(g.graph.list().accessibleName(), QStringLiteral("Selected tissue filter"));
    EXPECT_EQ(g.graph.trash().accessibleName(), QStringLiteral("Delete Filter"));
    EXPECT_EQ(g.graph.trash().toolTip(), QStringLiteral("Delete Filter (Backspace)"));
    EXPECT_EQ(g.graph.trash().property("symbolName").toString(), QStringLiteral("trash"));

    // The top row fills the width of 300: 105 for the button, a gap of 3, 192 for the list. Below,
    // the well ends at x 29, the detail text runs from 33 to 274 and the trash button from 275 to
    // 299.
    EXPECT_EQ(g.graph.addButton().geometry(), QRect(0, 0, 105, 24));
    EXPECT_EQ(g.graph.list().geometry(), QRect(108, 0, 192, 24));
    EXPECT_EQ(g.graph.well().geometry(), QRect(4, 156, 25, 18));
    EXPECT_EQ(g.graph.trash().geometry(), QRect(275, 155, 24, 20));
    EXPECT_EQ(g.graph.detail().geometry(), QRect(33, 157, 241, 16));

    QMenu* shapes = g.graph.addButton().menu();
    ASSERT_TRUE(shapes);
    EXPECT_EQ(titles(shapes->actions()), (QStringList{QStringLiteral("Trapezoid"), QStringLiteral("Tent / Triangle"),
                                                      QStringLiteral("Ascending Ramp"), QStringLiteral("Step")}));
    shapes->actions()[0]->trigger();
    ASSERT_EQ(g.delivered.size(), 1u);
    EXPECT_TRUE(g.graph.list().isEnabled());
    EXPECT_TRUE(g.graph.well().isEnabled());
    EXPECT_EQ(g.graph.detail().text(), QStringLiteral("250 to 550 HU"));
    EXPECT_EQ(g.graph.well().color(), QColor::fromRgbF(0.25f, 0.76f, 0.91f));
    shapes->actions()[3]->trigger();
    ASSERT_EQ(g.graph.list().count(), 2);
    EXPECT_EQ(g.graph.list().itemText(1), QStringLiteral("2. Step"));
    EXPECT_EQ(g.graph.list().currentIndex(), 1);

    // Choosing in the list selects that layer.
    g.graph.list().setCurrentIndex(0);
    // setCurrentIndex() does not send activated(), which Qt keeps for choices by the user, so the
    // test sends it. The count stays at the two additions: selecting is not an edit.
    emit g.graph.list().activated(0);
    EXPECT_EQ(g.graph.model().selection(), g.layer(0).id);
    EXPECT_EQ(g.delivered.size(), 2u);
}

TEST(VRTTransferGraph, MouseDragsGoOutThroughTheDeliveryTimer)
{
    GraphWidget g({layerOf("A", {stop(0, 0.2f), stop(1000, 0.2f), stop(2000, 0.2f)})});
    const QPoint node = g.at(1000, 0.2f);
    QTest::mousePress(&g.graph, Qt::LeftButton, {}, node);
    EXPECT_TRUE(g.graph.hasFocus());
    EXPECT_EQ(g.graph.detail().text(), QStringLiteral("1000 HU   20%"));
    // A drag starts 3 points from the press: (2, 2) is √8 ≈ 2.8 and moves nothing, while (3, 0)
    // reaches it and delivers at once.
    QTest::mouseMove(&g.graph, node + QPoint(2, 2));  // 2.8 points
    EXPECT_TRUE(g.delivered.empty());
    QTest::mouseMove(&g.graph, node + QPoint(3, 0));
    ASSERT_EQ(g.delivered.size(), 1u);
    // Only 5 ms after the first delivery the next one is held back: 16.67 − 5 = 11.67 ms remain,
    // 12 in the timer's whole milliseconds.
    g.now += 0.005;
    QTest::mouseMove(&g.graph, node + QPoint(10, 0));
    EXPECT_EQ(g.delivered.size(), 1u);
    EXPECT_TRUE(g.graph.dragTimer().isActive());
    EXPECT_EQ(g.graph.dragTimer().interval(), 12);  // the rest of 1/60 s
    // The release sends the waiting change at once and stops the timer, so the last position is
    // not lost.
    QTest::mouseRelease(&g.graph, Qt::LeftButton, {}, node + QPoint(10, 0));
    ASSERT_EQ(g.delivered.size(), 2u);
    EXPECT_FALSE(g.graph.dragTimer().isActive());
    // The distance counts from the press, so the 3 points needed to start the drag are part of the
    // 10.
    EXPECT_EQ(g.layer(0).stops[1].hu, 1000 + g.graph.model().huDistance(10));
}

TEST(VRTTransferGraph, DoubleClickInsertsAMeanStop)
{
    GraphWidget g({layerOf("A", {stop(0, 0.2f, {1, 0, 0}), stop(100, 0.4f, {0, 0, 1})})});
    // x 82 reads 50 HU, on the segment and 10 points from either stop.
    QTest::mouseDClick(&g.graph, Qt::LeftButton, {}, QPoint(82, 104));
    // The presses within a double click edit nothing, so just one delivery arrives. The new stop
    // is sorted in by HU and, lying midway, gets the mean of its neighbours: red 1 and 0 give 0.5,
    // opacity 0.2 and 0.4 give 0.3.
    ASSERT_EQ(g.delivered.size(), 1u);
    ASSERT_EQ(g.layer(0).stops.size(), 3u);
    EXPECT_EQ(g.layer(0).stops[1].hu, 50);
    EXPECT_FLOAT_EQ(g.layer(0).stops[1].rgba.x, 0.5f);
    EXPECT_FLOAT_EQ(g.layer(0).stops[1].rgba.z, 0.5f);
    EXPECT_FLOAT_EQ(g.layer(0).stops[1].rgba.w, 0.3f);
    EXPECT_EQ(g.graph.detail().text(), QStringLiteral("50 HU   30%"));
}

TEST(VRTTransferGraph, RightPressMenusAndTheDeleteKeys)
{
    GraphWidget g({layerOf("A", {stop(-800, 0.1f), stop(0, 0.9f)}),
                   layerOf("B", {stop(1500, 0.2f), stop(2000, 0.5f), stop(2500, 0.2f)})});
    QTest::mousePress(&g.graph, Qt::RightButton, {}, QPoint(298, 30));  // nothing there
    EXPECT_FALSE(g.graph.contextMenu());

    const QPoint segment = (g.at(-800, 0.1f) + g.at(0, 0.9f)) / 2;
    QTest::mousePress(&g.graph, Qt::RightButton, {}, segment);
    ASSERT_TRUE(g.graph.contextMenu());
    EXPECT_EQ(titles(g.graph.contextMenu()->actions()),
              (QStringList{QStringLiteral("Change Filter Color\u2026"), QStringLiteral("Delete Filter")}));
    g.graph.contextMenu()->close();

    // The entries depend on the target: a node adds its own colour entry, and Delete Node appears
    // for B with its three stops, but not here, where A has two.
    QTest::mousePress(&g.graph, Qt::RightButton, {}, g.at(0, 0.9f));
    ASSERT_TRUE(g.graph.contextMenu());
    EXPECT_EQ(titles(g.graph.contextMenu()->actions()),
              (QStringList{QStringLiteral("Change Filter Color\u2026"), QStringLiteral("Change Node Color\u2026"),
                           QStringLiteral("Delete Filter")}));
    g.graph.contextMenu()->close();

    QTest::mousePress(&g.graph, Qt::RightButton, {}, g.at(2000, 0.5f));
    ASSERT_TRUE(g.graph.contextMenu());
    const QList<QAction*> actions = g.graph.contextMenu()->actions();
    ASSERT_EQ(titles(actions).size(), 4);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Delete Node"));
    actions[2]->trigger();
    g.graph.contextMenu()->close();
    ASSERT_EQ(g.delivered.size(), 1u);
    EXPECT_EQ(g.layer(1).stops.size(), 2u);

    // Backspace deletes the whole selected filter, also with a node selected.
    QTest::mouseClick(&g.graph, Qt::LeftButton, {}, g.at(2500, 0.2f));
    // With the stop at 2000 gone, the one at 2500 has moved from index 2 to 1. Clicking it
    // delivers nothing, so the count of 2 below is due to Backspace alone.
    ASSERT_EQ(g.graph.model().selectedNode(), 1);
    QTest::keyClick(&g.graph, Qt::Key_Backspace);
    ASSERT_EQ(g.delivered.size(), 2u);
    ASSERT_EQ(g.graph.curve().layers().size(), 1u);
    // Deleting B passes the selection to A, which is why the Delete key has a filter to remove
    // straight away.
    EXPECT_EQ(g.graph.model().selection(), QStringLiteral("A"));
    QTest::keyClick(&g.graph, Qt::Key_Delete);
    ASSERT_EQ(g.delivered.size(), 3u);
    EXPECT_TRUE(g.graph.curve().layers().empty());
    EXPECT_EQ(g.graph.detail().text(), QStringLiteral("No filters"));
}

TEST(VRTTransferGraph, ColoursComeThroughTheWellAndTheSharedPanel)
{
    GraphWidget g({layerOf("A", {stop(-800, 0.1f), stop(0, 0.9f)}),
                   layerOf("B", {stop(1500, 0.2f), stop(2000, 0.5f), stop(2500, 0.2f)})});
    QColorDialog& panel = ColorPanel::shared().dialog();

    // "Change Node Color…" with red: that stop alone.
    QTest::mousePress(&g.graph, Qt::RightButton, {}, g.at(2000, 0.5f));
    ASSERT_TRUE(g.graph.contextMenu());
    g.graph.contextMenu()->actions()[1]->trigger();
    g.graph.contextMenu()->close();
    EXPECT_TRUE(g.graph.well().isActive());
    EXPECT_TRUE(g.delivered.empty());  // showing the stop's colour is no edit
    panel.setCurrentColor(Qt::red);
    ASSERT_EQ(g.delivered.size(), 1u);
    // Red replaces x, y and z only; the opacity 0.5 stays the stop's own, and the neighbour keeps
    // its colour.
    EXPECT_EQ(g.layer(1).stops[1].rgba, (Float4{1, 0, 0, 0.5f}));
    EXPECT_EQ(g.layer(1).stops[0].rgba, (Float4{0.2f, 0.4f, 0.6f, 0.2f}));

    // A click on the well: every stop.
    QTest::mouseClick(&g.graph.well(), Qt::LeftButton);
    EXPECT_TRUE(g.graph.well().isActive());
    EXPECT_EQ(panel.currentColor(), QColor::fromRgbF(0.2f, 0.4f, 0.6f));
    panel.setCurrentColor(QColor(0, 255, 0));
    ASSERT_EQ(g.delivered.size(), 2u);
    for (const Stop& s : g.layer(1).stops) EXPECT_EQ((Float3{s.rgba.x, s.rgba.y, s.rgba.z}), (Float3{0, 1, 0}));

    // Another selection lets go of the panel: it recolours nothing more.
    g.graph.list().setCurrentIndex(0);
    emit g.graph.list().activated(0);
    EXPECT_FALSE(g.graph.well().isActive());
    panel.setCurrentColor(Qt::blue);
    EXPECT_EQ(g.delivered.size(), 2u);
    panel.hide();
}

TEST(VRTTransferGraph, PaintsHistogramBarsAndLayers)
{
    GraphWidget g;
    const QPoint low(150, 120);  // under a bar of 0.5 (y 84 … 134)
    // grab() paints the widget at once, so no events have to be processed between a change and its
    // picture. The same pixel is read bare, under a bar and under a layer.
    const QColor background = g.graph.grab().toImage().pixelColor(low);
    g.graph.setHistogram(std::vector<float>(64, 0.5f));
    g.graph.update(g.graph.curve());
    EXPECT_NE(g.graph.grab().toImage().pixelColor(low), background);
    g.graph.setHistogram({});
    // The histogram is cleared first, so the tint can only come from the layer, whose line at 0.9
    // runs far above the pixel. Comparing channels instead of an exact colour leaves room for
    // blending with the background.
    g.graph.update(*HUColorCurve::make({layerOf("A", {stop(-1024, 0.9f, {1, 0, 0}), stop(3071, 0.9f, {1, 0, 0})})}));
    const QColor tinted = g.graph.grab().toImage().pixelColor(low);
    EXPECT_GT(tinted.red(), tinted.blue());
    EXPECT_GT(tinted.red(), tinted.green());
}

}  // namespace cardenor
