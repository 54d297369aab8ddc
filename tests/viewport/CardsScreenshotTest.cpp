// A region's statistics card in a real window: the fused PET pane of a
// PET/CT phantom drawn by the GPU engine, a circle ROI and its card beside
// it. Runs only on the xcb platform, under Xvfb (ctest
// "viewport_cards_xcb"); the picture goes to "screenshots" beside the test
// binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QVBoxLayout>

#include <cstring>

#include "ViewportTesting.h"
#include "display/CTWindowLibrary.h"
#include "display/views/IntensityWindowControl.h"
#include "gpu/GpuTesting.h"
#include "measure/ReferenceOrgan.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "theme/WorkstationTheme.h"
#include "viewport/MIPCallouts.h"
#include "viewport/views/MIPRegionStatistics.h"
#include "viewport/views/StatisticsCardLayer.h"
#include "segmentation/views/SegmentationNumber.h"
#include "viewport/views/SegmentCard.h"
#include "viewport/views/Viewport.h"
#include "volume/views/DICOMCorners.h"
#include "workspace/ToolsTesting.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {
namespace {

TEST(ViewportCardsScreenshot, ARegionCardIsPaintedBesideItsMark)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    StationConfiguration record = settings.configuration();
    record.computeEngine = ComputeEngine::gpu;
    settings.update(record);
    CTWindowLibrary library{defaults, settings};
    auto w = test::phantomWorkspace(test::phantom(), test::uniformVolume("PT", {32, 32, 32}, 2, 4));
    w->cine().rotating.set(false);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Statistics card"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* v = new Viewport(*w, Pane::fused, {std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults}, {},
                           &window);
    column->addWidget(v);
    window.resize(480, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    v->refreshNow();

    // A circle ROI left of the pane's centre, 20 points across.
    const Camera camera = v->camera();
    const Point at{camera.size.width * 0.35, camera.size.height * 0.5};
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.number = 1;
    mark.seriesNumber = 1;
    mark.normal = camera.normal;
    mark.a = camera.worldPoint(at);
    mark.b = camera.worldPoint({at.x + 20, at.y});
    w->marks().commitMeasurement(mark);
    v->refreshNow();

    const auto settled = [&] {
        const auto* canvas = v->canvas() ? qobject_cast<GpuCanvas*>(v->canvas()->widget()) : nullptr;
        return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
    };
    StatisticsCardLayer* layer = v->cardLayer();
    ASSERT_EQ(layer->cards().size(), 1u);
    const QString id = layer->cards()[0].mark.id;
    ASSERT_NE(layer->callout(id), nullptr);
    // The picture, then the card's values (the mark's statistics task).
    ASSERT_TRUE(test::waitForFrames(settled));
    QElapsedTimer clock;
    clock.start();
    const auto valued = [&] { return layer->callout(id) && layer->callout(id)->displayedStatistics(); };
    while (!valued() && clock.elapsed() < 10000) test::idle(20);
    EXPECT_TRUE(valued());
    test::idle(100);

    const auto shot = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage withCard = shot();
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(withCard.save(screenshots + QStringLiteral("/statistics-card.png")));

    // The card sits beside its mark: off the mark's centre, near its edge.
    const Rect frame = layer->cards()[0].frame();
    const QRect drawn = QRect(layer->mapTo(&window, QPoint(int(frame.x), int(frame.y))),
                              QSize(int(std::ceil(frame.width)), int(std::ceil(frame.height))));
    const QPoint mark0 = layer->mapTo(&window, QPoint(int(at.x), int(at.y)));
    EXPECT_FALSE(drawn.contains(mark0));
    const double gapX = std::max({0, drawn.left() - mark0.x(), mark0.x() - drawn.right()});
    const double gapY = std::max({0, drawn.top() - mark0.y(), mark0.y() - drawn.bottom()});
    EXPECT_LT(std::hypot(gapX, gapY), 20 + 40);

    // What the card layer painted, against the same window without it: the
    // face's texts and edge inside the card's frame, nothing elsewhere.
    layer->hide();
    test::idle(100);
    const QImage without = shot();
    ASSERT_EQ(without.size(), withCard.size());
    int inside = 0, outside = 0;
    const QRect slack = drawn.adjusted(-2, -2, 2, 2);
    for (int y = 0; y < withCard.height(); ++y)
        for (int x = 0; x < withCard.width(); ++x) {
            const QRgb a = withCard.pixel(x, y), b = without.pixel(x, y);
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            if (d < 24) continue;
            if (slack.contains(x, y))
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

// A window of one pane under Xvfb, on the GPU engine, and its picture.
struct PaneWindow {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    QWidget window;
    Viewport* v = nullptr;

    void open(Workspace& w, Pane pane, QSize size)
    {
        StationConfiguration record = settings.configuration();
        record.computeEngine = ComputeEngine::gpu;
        settings.update(record);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        v = new Viewport(w, pane, {std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults}, {},
                         &window);
        column->addWidget(v);
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        v->refreshNow();
        ASSERT_TRUE(test::waitForFrames([&] {
            const auto* canvas = v->canvas() ? qobject_cast<GpuCanvas*>(v->canvas()->widget()) : nullptr;
            return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
        }));
        test::idle(100);
    }
    QImage shot(const char* name)
    {
        const QImage image =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QString screenshots =
            QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
        EXPECT_TRUE(QDir().mkpath(screenshots));
        EXPECT_TRUE(image.save(screenshots + u'/' + QString::fromLatin1(name)));
        return image;
    }
};

// A PET of low uptake in inverted grey is white: its corner texts read as
// white letters outlined by their black shadow.
TEST(ViewportCardsScreenshot, APETPaneInInvertedGreyReadsItsCornerTexts)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.unit = QStringLiteral("SUVbw");
    p.size = {32, 32, 32};
    p.spacing = {4, 4, 4};
    p.voxels.assign(32 * 32 * 32, 0.2f);
    ClinicalMetadata slice;
    slice.institution = QStringLiteral("General Hospital");
    slice.series = QStringLiteral("PET WB AC");
    slice.date = QStringLiteral("2024-03-15");
    slice.patient = QStringLiteral("DOE JOHN");
    slice.id = QStringLiteral("12345");
    slice.age = QStringLiteral("054Y");
    slice.sex = QStringLiteral("M");
    slice.thickness = 4;
    p.clinicalFrames.assign(32, slice);
    const auto pet = Volume::make(std::move(p));
    auto w = test::phantomWorkspace(test::phantom(), pet);
    w->cine().rotating.set(false);
    w->setPalette(Palette::inverse, Pane::emission);

    PaneWindow pane;
    pane.window.setWindowTitle(QStringLiteral("PET corner texts"));
    pane.open(*w, Pane::emission, {480, 360});
    const QImage picture = pane.shot("pet-inverted-grey-corners.png");

    // The image is white; the corners hold their lines.
    auto* corners = pane.v->findChild<DICOMCorners*>();
    ASSERT_NE(corners, nullptr);
    ASSERT_TRUE(corners->isVisible());
    EXPECT_EQ(corners->topLeft(), QStringList({"2024-03-15", "DOE JOHN", "ID 12345", "054Y", "M"}));
    const QPoint middle = pane.v->mapTo(&pane.window, QPoint(pane.v->width() / 2, pane.v->height() / 2));
    EXPECT_GT(qGray(picture.pixel(middle)), 200);
    // Each line is outlined in black on the white image: dark pixels along
    // its letters, in the overlay's box of the line.
    for (const DICOMCorners::Line& line : corners->lines()) {
        const QRect box = QRect(corners->mapTo(&pane.window, line.box.topLeft().toPoint()),
                                line.box.size().toSize()).adjusted(0, 0, 0, 2);
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) dark += qGray(picture.pixel(x, y)) < 160;
        EXPECT_GT(dark, 2 * line.shown.size()) << line.text.toStdString();
    }
}

// The card of a segmented lesion beside it, with its rows, its threshold and
// radius controls: labels whole, numbers in their formats.
TEST(ViewportCardsScreenshot, ASegmentCardReadsItsLabelsAndNumbers)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    auto pet = test::uniformVolume("PT", {32, 32, 32}, 2, 1);
    auto w = test::phantomWorkspace(test::phantom(), pet);
    w->cine().rotating.set(false);
    const Int3 c{10, 16, 16};
    w->marks().commitMeasurement(test::segmentMark(
        test::lesionOf(pet, {c, {c.x + 1, c.y, c.z}, {c.x, c.y + 1, c.z}, {c.x + 1, c.y + 1, c.z}}), 1));
    const QString id = w->marks().measurements().back().id;
    w->marks().selectMeasurement(id);
    w->setLocation(pet->worldPoint(toFloat3(c)), Pane::fused);

    PaneWindow pane;
    pane.window.setWindowTitle(QStringLiteral("Segment card"));
    pane.open(*w, Pane::fused, {480, 420});
    StatisticsCardLayer* layer = pane.v->cardLayer();
    ASSERT_TRUE(test::waitForFrames([&] { return layer->segmentCard(id) != nullptr; }));
    test::idle(100);
    const QImage picture = pane.shot("segment-card.png");

    SegmentCard* card = layer->segmentCard(id);
    ASSERT_NE(card, nullptr);
    const auto labels = card->rowLabels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Threshold %"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Radius mm"));
    EXPECT_EQ(card->numbers()[0]->text(), QStringLiteral("41"));
    EXPECT_EQ(card->numbers()[1]->text(), QStringLiteral("40"));
    // Its numbers too are light on the dark face.
    for (SegmentationNumber* number : card->numbers()) {
        const QRect field(number->mapTo(&pane.window, QPoint(0, 0)), number->size());
        int lit = 0;
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int x = field.left(); x <= field.right(); ++x) lit += qGray(picture.pixel(x, y)) > 180;
        EXPECT_GT(lit, 3) << number->text().toStdString();
    }
    // The card is painted: light letters on its dark face.
    const QRect face(card->mapTo(&pane.window, QPoint(0, 0)), card->size());
    int light = 0;
    for (int y = face.top(); y <= face.bottom(); ++y)
        for (int x = face.left(); x <= face.right(); ++x) light += qGray(picture.pixel(x, y)) > 180;
    EXPECT_GT(light, 200);
}

// The two reference readings of a MIP pane of the 1366 × 768 window, their
// spheres where the readings fit on neither side of their circles: each is
// painted where the pane says, clear of the window row, the corner texts,
// the lesions' callouts with their leaders and maximum points, the
// orientation letters, the circles and the other reading; beside its circle, or joined to it by a painted
// leader where it lies apart.
TEST(ViewportCardsScreenshot, ReferenceReadingsFindAFreePlaceInTheMIP)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    // Where the spheres and lesions lie, as fractions of the pane; a row
    // below 0 is the window row's middle.
    struct Case {
        const char* what;
        const char* picture;
        Point liver, blood;
        std::vector<Point> lesions;
        bool apart;  // a reading must lie apart from its circle
    };
    const Case cases[] = {
        // Left of the middle, the liver level with the window row, the
        // blood pool low beside the bottom-left corner texts.
        {"the spheres alone", "reference-readings.png", {0.5, -1}, {0.55, 1 - 16.0 / 650}, {}, false},
        // Three lesions down the left of the body, their callouts docked top
        // right: the blood pool between the first two leaders and beside the
        // third callout, every place touching its circle crossed by a leader
        // or under the callout.
        {"three lesions", "reference-readings-apart.png", {0.5, 0.45}, {0.55, 0.3},
         {{0.244, 230.0 / 650}, {0.244, 300.0 / 650}, {0.244, 380.0 / 650}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pet = test::uniformVolume("PT", {32, 32, 32}, 4, 1);
        auto w = test::phantomWorkspace(test::phantom(), pet);
        w->cine().rotating.set(false);
        PaneWindow pane;
        pane.window.setWindowTitle(QStringLiteral("Reference readings"));
        pane.open(*w, Pane::mip, {410, 650});
        Viewport& mip = *pane.v;
        const std::vector<IntensityWindowControl*> controls = mip.windowControls();
        ASSERT_FALSE(controls.empty());
        mip.cornerOverlay()->setContent(test::sampleCorners());
        const Camera camera = mip.camera();
        const auto at = [&](Point f) {
            const double row = f.y < 0 ? controls.front()->geometry().center().y() : mip.height() * f.y;
            return camera.worldPoint({mip.width() * f.x, row});
        };
        std::int64_t number = 0;
        for (const Point lesion : c.lesions) {
            const Float3 v = pet->voxelCoordinate(at(lesion));
            const Int3 seed{int(std::lround(v.x)), int(std::lround(v.y)), int(std::lround(v.z))};
            w->marks().commitMeasurement(test::segmentMark(
                test::lesionOf(pet, {seed, {seed.x + 1, seed.y, seed.z}, {seed.x, seed.y, seed.z + 1}}), ++number));
        }
        test::placeReferenceSpheres(*w->marks().patientNotes, *pet, at(c.liver), at(c.blood));
        mip.refreshNow();
        test::idle(200);
        const QImage picture = pane.shot(c.picture);
        const auto readings = mip.drawnReadings();
        ASSERT_EQ(readings.size(), 2u);
        const Rect circles[] = {*sphereSection(ReferenceOrgan::liver, at(c.liver), camera, true),
                                *sphereSection(ReferenceOrgan::blood, at(c.blood), camera, true)};

        // What the pane drew besides the readings.
        std::vector<std::pair<std::string, QRectF>> taken;
        std::vector<std::pair<std::string, std::pair<Point, Point>>> lines;
        const auto qrect = [](const Rect& r) { return QRectF(r.x, r.y, r.width, r.height); };
        for (const IntensityWindowControl* control : controls) taken.emplace_back("the window row", control->geometry());
        for (const DICOMCorners::Line& line : mip.cornerOverlay()->lines())
            taken.emplace_back(line.text.toStdString(), line.box);
        ASSERT_GE(taken.size(), 4u);
        ASSERT_EQ(mip.mipStatistics()->callouts().size(), c.lesions.size());
        for (const StatisticsCard& card : mip.mipStatistics()->cards()) {
            const std::string name = card.mark.label().toStdString();
            taken.emplace_back(name + "'s callout", qrect(card.frame()));
            const auto leader = mipCallouts::leader(card.mark, card.frame(), camera);
            ASSERT_TRUE(leader) << name;
            lines.emplace_back(name + "'s leader", *leader);
            taken.emplace_back(name + "'s leader dot", qrect(Rect{leader->first.x, leader->first.y, 0, 0}.outset(3)));
        }
        for (const Float3 point : w->marks().patientNotes->maximumPoints(pet->id())) {
            const Point p = camera.viewPoint(point);
            taken.emplace_back("a maximum point", qrect(Rect{p.x, p.y, 0, 0}.outset(4)));
        }
        for (const Rect& circle : circles) taken.emplace_back("a sphere's circle", qrect(circle));
        const QFontMetricsF letterMetrics(workstationFont(10));
        for (const ViewportModel::Letter& letter : mip.model().orientationLetters(camera.size, camera)) {
            const QSizeF size(letterMetrics.horizontalAdvance(letter.text), letterMetrics.height());
            taken.emplace_back("the orientation letter " + letter.text.toStdString(),
                               QRectF(QPointF(letter.center.x, letter.center.y) - QPointF(size.width(), size.height()) / 2, size));
        }
        for (const auto& reading : readings) {
            taken.emplace_back(reading.text.toStdString(), qrect(reading.box));
            if (reading.leader) lines.emplace_back(reading.text.toStdString() + "'s leader", *reading.leader);
        }

        mip.referenceOrganCanvas()->hide();
        test::idle(100);
        const std::string hidden = std::string(c.picture).insert(std::strlen(c.picture) - 4, "-hidden");
        const QImage ground = pane.shot(hidden.c_str());
        const auto changed = [&](QPoint p) {
            const QPoint at = mip.mapTo(&pane.window, p);
            const QRgb a = picture.pixel(at), b = ground.pixel(at);
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >= 24;
        };
        bool apart = false;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const ViewportModel::ReferenceReading& reading = readings[i];
            const std::string text = reading.text.toStdString();
            const QRectF box = qrect(reading.box);
            EXPECT_TRUE(QRectF(mip.rect()).contains(box)) << text;
            for (const auto& [what, area] : taken) {
                if (what == text) continue;
                EXPECT_FALSE(box.intersects(area)) << '"' << text << "\" at " << box.x() << ", " << box.y()
                                                   << " lies under " << what;
            }
            for (const auto& [what, line] : lines) {
                if (what == text + "'s leader") continue;
                const auto [a, b] = line;
                const int steps = int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) * 2));
                for (int k = 0; k <= steps; ++k) {
                    const double t = double(k) / std::max(steps, 1);
                    if (box.contains(QPointF(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)))) {
                        ADD_FAILURE() << '"' << text << "\" at " << box.x() << ", " << box.y() << " is crossed by "
                                      << what;
                        break;
                    }
                }
            }
            // Its letters are painted there (its plate too, which over black
            // shows little).
            int painted = 0;
            const QRect inner = box.toAlignedRect().adjusted(2, 2, -2, -2);
            for (int y = inner.top(); y <= inner.bottom(); ++y)
                for (int x = inner.left(); x <= inner.right(); ++x) painted += changed({x, y});
            EXPECT_GT(painted, 4 * reading.text.size()) << text;

            // Beside its circle, or apart with a leader from the circle's
            // edge to the box's, painted all along.
            const Rect& circle = circles[i];
            const double gapX = std::max({circle.minX() - box.right(), box.left() - circle.maxX(), 0.0});
            const double gapY = std::max({circle.minY() - box.bottom(), box.top() - circle.maxY(), 0.0});
            if (!reading.leader) {
                EXPECT_LE(std::hypot(gapX, gapY), 3) << text << " lies apart from its circle without a leader";
                continue;
            }
            apart = true;
            const auto [from, to] = *reading.leader;
            const Point c0 = circle.center();
            EXPECT_NEAR(std::hypot((from.x - c0.x) / (circle.width / 2), (from.y - c0.y) / (circle.height / 2)), 1, 0.02)
                << text << ": its leader starts off its circle";
            const double edge = std::min({std::abs(to.x - box.left()), std::abs(to.x - box.right()),
                                          std::abs(to.y - box.top()), std::abs(to.y - box.bottom())});
            EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QPointF(to.x, to.y)) && edge < 0.5)
                << text << ": its leader ends at " << to.x << ", " << to.y << ", off its box";
            const double length = std::hypot(to.x - from.x, to.y - from.y);
            ASSERT_GT(length, 6) << text;
            int samples = 0, lit = 0;
            for (double d = 2; d <= length - 2; d += 1, ++samples)
                lit += changed(QPointF(from.x + (to.x - from.x) * d / length, from.y + (to.y - from.y) * d / length)
                                   .toPoint());
            EXPECT_GE(lit, 0.9 * samples) << text << ": its leader from " << from.x << ", " << from.y << " to " << to.x
                                          << ", " << to.y << " is painted at " << lit << " of " << samples << " points";
        }
        if (c.apart) {
            EXPECT_TRUE(apart) << "no reading lies apart from its circle";
        }
    }
}

}  // namespace
}  // namespace cardenor
