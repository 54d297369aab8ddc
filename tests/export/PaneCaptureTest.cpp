// Finding a pane's anchor and taking its pixels from a grab of its window:
// an offscreen window of panes painted in known colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <optional>

#include "export/views/PaneCapture.h"
#include "viewport/views/SnapshotAnchor.h"
#include "workspace/KeyImageServices.h"
#include "workspace/Workspace.h"

namespace cardenor {
namespace {

// A pane of one colour with its anchor behind the opaque canvas, as the
// pane views place it.
struct ColourPane : QWidget {
    QColor colour;
    SnapshotAnchor* anchor;
    ColourPane(Workspace& model, Pane pane, QColor c, QWidget* parent) : QWidget(parent), colour(c)
    {
        anchor = new SnapshotAnchor(model, pane, this);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void resizeEvent(QResizeEvent*) override { anchor->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

struct Captured {
    QImage image;
    std::optional<QString> failure;
    bool answered = false;
};

Captured capture(SnapshotAnchor& anchor, WindowGrab grab = {})
{
    auto result = std::make_shared<Captured>();
    capturePaneImage(anchor, [result](const QImage& image, const std::optional<QString>& failure) {
        result->image = image;
        result->failure = failure;
        result->answered = true;
    }, std::move(grab));
    // The answer comes on a later turn of the event loop, never at once.
    EXPECT_FALSE(result->answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->answered; }, 5000));
    return *result;
}

bool allOf(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour) return false;
    return true;
}

// Two panes side by side in a 900 × 400 window: red at (20, 30) 400 × 300,
// blue beside it.
struct PaneWindow {
    Workspace model;
    QWidget window;
    ColourPane* red;
    ColourPane* blue;
    PaneWindow()
    {
        window.resize(900, 400);
        red = new ColourPane(model, Pane::axial, Qt::red, &window);
        red->setGeometry(20, 30, 400, 300);
        blue = new ColourPane(model, Pane::coronal, Qt::blue, &window);
        blue->setGeometry(420, 30, 400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// Also run as its own process under QT_SCALE_FACTOR=2 (ctest
// "pane_capture_scaled"): the pane's points times the pixel ratio.
TEST(PaneCapture, APaneGivesItsPixelsAtThePixelRatio)
{
    PaneWindow f;
    const qreal ratio = f.window.devicePixelRatio();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    const Captured red = capture(*f.red->anchor);
    ASSERT_FALSE(red.failure) << red.failure->toStdString();
    EXPECT_EQ(red.image.size(), QSize(qRound(400 * ratio), qRound(300 * ratio)));
    EXPECT_TRUE(allOf(red.image, Qt::red));
    const Captured blue = capture(*f.blue->anchor);
    ASSERT_FALSE(blue.failure);
    EXPECT_TRUE(allOf(blue.image, Qt::blue));
}

TEST(PaneCapture, EdgesGoToTheNearestPixelSoNeighboursMeet)
{
    // At a ratio of 1.5 a pane ending at x = 33 and its neighbour starting
    // there meet at pixel 50 (49.5 away from zero).
    const QSize window(100, 60), image(150, 90);
    EXPECT_EQ(paneCrop(QRect(0, 0, 33, 60), window, image), QRect(0, 0, 50, 90));
    EXPECT_EQ(paneCrop(QRect(33, 0, 67, 60), window, image), QRect(50, 0, 100, 90));
    EXPECT_EQ(paneCrop(QRect(3, 5, 10, 10), window, image), QRect(5, 8, 15, 15));
    // Reaching outside the image, or empty: no crop.
    EXPECT_FALSE(paneCrop(QRect(90, 0, 20, 10), window, image));
    EXPECT_FALSE(paneCrop(QRect(-1, 0, 20, 10), window, image));
    EXPECT_FALSE(paneCrop(QRect(10, 10, 0, 10), window, image));
}

TEST(PaneCapture, FindingTheAnchor)
{
    PaneWindow f;
    Workspace other;
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::axial), f.red->anchor);
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::coronal), f.blue->anchor);
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::sagittal), nullptr);
    EXPECT_EQ(findSnapshotAnchor(nullptr, f.model, Pane::axial), nullptr);

    // Another workspace's anchor for the same pane is never chosen, even first.
    auto* foreign = new ColourPane(other, Pane::coronal, Qt::green, &f.window);
    foreign->setGeometry(0, 0, 50, 50);
    foreign->show();
    foreign->lower();
    EXPECT_EQ(findSnapshotAnchor(&f.window, other, Pane::coronal), foreign->anchor);
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::coronal), f.blue->anchor);

    // Of two anchors, the first depth first wins: one inside a container
    // that comes before the red pane.
    auto* container = new QWidget(&f.window);
    container->setGeometry(0, 340, 100, 50);
    auto* inner = new ColourPane(f.model, Pane::axial, Qt::yellow, container);
    inner->setGeometry(0, 0, 100, 50);
    container->show();
    container->lower();
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::axial), inner->anchor);

    // A hidden container hides its anchor; so does an empty visible region
    // (the pane scrolled out of its container).
    container->hide();
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::axial), f.red->anchor);
    container->show();
    inner->move(200, 0);
    EXPECT_EQ(findSnapshotAnchor(&f.window, f.model, Pane::axial), f.red->anchor);

    // A workspace that is gone matches nothing.
    auto gone = std::make_unique<Workspace>();
    auto* orphan = new ColourPane(*gone, Pane::mip, Qt::black, &f.window);
    orphan->setGeometry(0, 0, 10, 10);
    orphan->show();
    gone.reset();
    EXPECT_EQ(orphan->anchor->model(), nullptr);
}

TEST(PaneCapture, Failures)
{
    PaneWindow f;
    // A pane reaching outside the window cannot be cropped.
    f.blue->setGeometry(700, 30, 400, 300);
    EXPECT_EQ(capture(*f.blue->anchor).failure, QStringLiteral("Cannot crop the selected viewport."));

    // A grab during which the pane changes size: the layout changed.
    const Captured resized = capture(*f.red->anchor, [&](QWidget& window) {
        f.red->resize(380, 300);
        return window.grab();
    });
    EXPECT_EQ(resized.failure, QStringLiteral("The layout changed while capturing. Take the snapshot again."));
    // A window that only moves passes.
    const Captured moved = capture(*f.red->anchor, [&](QWidget& window) {
        window.move(window.pos() + QPoint(15, 9));
        return window.grab();
    });
    EXPECT_FALSE(moved.failure);
    // No pixels: the window is unavailable.
    EXPECT_EQ(capture(*f.red->anchor, [](QWidget&) { return QPixmap(); }).failure,
              QStringLiteral("The workstation window is unavailable for capture."));

    // An anchor out of any window.
    SnapshotAnchor loose(f.model, Pane::axial);
    EXPECT_EQ(capture(loose).failure, QStringLiteral("The selected viewport is no longer visible."));
}

// Right after a modal dialog closes no window is active: the installed
// capture still finds the pane in its workspace's own window, and only there.
TEST(PaneCapture, ACaptureWithNoActiveWindowActsOnItsOwnWindow)
{
    PaneWindow first, second;
    second.red->colour = Qt::green;
    first.window.activateWindow();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(findOwnSnapshotAnchor(second.model, Pane::axial), second.red->anchor);
    EXPECT_EQ(findOwnSnapshotAnchor(first.model, Pane::coronal), first.blue->anchor);
    Workspace elsewhere;
    EXPECT_EQ(findOwnSnapshotAnchor(elsewhere, Pane::axial), nullptr);

    const KeyImageServices saved = keyImageServices();
    keyImageServices() = {};
    installKeyImageServices();
    auto result = std::make_shared<Captured>();
    const bool started = keyImageServices().capture(second.model, Pane::axial,
                                                    [result](const QImage& image, const std::optional<QString>& failure) {
        result->image = image;
        result->failure = failure;
        result->answered = true;
    });
    keyImageServices() = saved;
    ASSERT_TRUE(started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->answered; }, 5000));
    ASSERT_FALSE(result->failure);
    EXPECT_TRUE(allOf(result->image, Qt::green));
    // A hidden window's panes are not looked in.
    second.window.hide();
    EXPECT_EQ(findOwnSnapshotAnchor(second.model, Pane::axial), nullptr);
}

}  // namespace
}  // namespace cardenor
