// A pane's controls as the reader sees them: the corner text over a dark
// image, a comparison row's scan badge, the CT and emission window bars and
// the tracer strip below. Runs offscreen with the other tests, and under
// Xvfb on the xcb platform (ctest "pane_controls_xcb"), where the real
// window is captured; the picture goes to "screenshots" beside the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "VolumeTesting.h"
#include "display/DisplayTesting.h"
#include "display/views/IntensityWindowControl.h"
#include "volume/TracerCalibration.h"
#include "volume/views/DICOMCorners.h"
#include "volume/views/ScanBadge.h"
#include "volume/views/TracerStrip.h"
#include "workspace/WorkspaceTesting.h"

namespace cardenor {
namespace {

// A stand-in for the image of a pane: a dark gradient.
class ImageStandIn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(10, 10, 14));
        gradient.setColorAt(1, QColor(70, 70, 80));
        painter.fillRect(rect(), gradient);
    }
};

TEST(PaneControlsScreenshot, CornerTextBadgeWindowBarsAndTracerStrip)
{
    test::DisplaySettings settings;
    settings.change([](StationConfiguration& c) { c.overlaySize = QStringLiteral("Medium"); });

    Workspace model;
    model.anatomy.set(test::ct());
    auto pet = test::pet();
    pet->setTracerCalibration(std::make_shared<TracerCalibration>(test::documentedTracer()));
    model.nuclear.set(pet);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Pane controls"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pane = new ImageStandIn(&window);
    pane->setFixedSize(560, 380);
    column->addWidget(pane);
    auto* strip = new TracerStrip(model, model, settings.preferences, &window);
    column->addWidget(strip);

    auto* corners = new DICOMCorners(settings.preferences, settings.defaults, pane);
    corners->setGeometry(pane->rect());
    ClinicalMetadata slice = test::patientSlice();
    slice.series = QStringLiteral("PET AC 3D WB");
    slice.thickness = 3.27f;
    corners->setContent({slice, QStringLiteral("CT Body 2.5"), QString(), ImagePosition{112, 311}});
    corners->setScanBadge(new ScanBadge(model.comparison(), model.study(), 0));

    auto* ctBar = new IntensityWindowControl(model, Pane::fused, Palette::iron, QStringLiteral("Fused PET/CT"), false,
                                             true, *settings.library, settings.preferences, pane);
    auto* petBar = new IntensityWindowControl(model, Pane::fused, Palette::iron, QStringLiteral("Fused PET/CT"), false,
                                              false, *settings.library, settings.preferences, pane);
    ctBar->setGeometry(pane->width() - 110, 90, 44, 240);
    petBar->setGeometry(pane->width() - 58, 90, 44, 240);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const bool realWindow = QGuiApplication::platformName() == u"xcb";
    const QImage picture = realWindow && window.screen()
                               ? window.screen()->grabWindow(window.winId()).toImage()
                               : window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), int(window.width() * picture.devicePixelRatio()));

    // The corner text is white on the dark image; the bars show their strips.
    const QImage logical = window.grab().toImage();
    const QPoint text = corners->lines().front().box.topLeft().toPoint() + QPoint(2, 2);
    int bright = 0;
    for (int y = text.y(); y < text.y() + 12; ++y)
        for (int x = text.x(); x < text.x() + 60; ++x) bright += qGray(logical.pixel(x, y)) > 200;
    EXPECT_GT(bright, 10);
    const QPoint ctTop = ctBar->geometry().topLeft() + ctBar->columnRect().topLeft() + QPoint(12, 4);
    EXPECT_GT(qGray(logical.pixel(ctTop)), 200);  // the grey strip is white at the top

    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/pane-controls-") + QGuiApplication::platformName() + QStringLiteral(".png");
    EXPECT_TRUE(picture.save(file));
}

}  // namespace
}  // namespace cardenor
