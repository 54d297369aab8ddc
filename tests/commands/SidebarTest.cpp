#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "commands/CommandsTesting.h"
#include "commands/views/CommandToolbar.h"
#include "commands/views/ShapeToolIcon.h"
#include "platform/UserDefaults.h"
#include "platform/views/Glyphs.h"
#include "platform/views/SidebarSection.h"

namespace cardenor {
namespace {

QString accessibleText(QWidget& widget, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face ? face->text(text) : QString();
}

// ---- Sections ------------------------------------------------------------------

TEST(SidebarSection, ClosingIsStoredAndSectionsOfTheKeyFollowInEveryWindow)
{
    const QString key = QStringLiteral("workstation.sidebar.expanded.Sidebar Test");
    UserDefaults::standard().remove(key);
    // Two windows, each with its own section of the one key.
    auto* clearAll = new QPushButton(QStringLiteral("Clear All"));
    UserDefaults& defaults = UserDefaults::standard();
    SidebarSection first(QStringLiteral("Sidebar Test"), 11, clearAll, nullptr, std::nullopt, &defaults);
    SidebarSection second(QStringLiteral("Sidebar Test"), 11, nullptr, nullptr, std::nullopt, &defaults);
    first.show();
    second.show();
    EXPECT_TRUE(first.isExpanded());
    EXPECT_EQ(first.chevron().symbolName(), QStringLiteral("chevron.down"));
    EXPECT_TRUE(clearAll->isVisible());
    EXPECT_EQ(accessibleText(*first.disclosure(), QAccessible::Name), QStringLiteral("Sidebar Test"));
    EXPECT_EQ(accessibleText(*first.disclosure(), QAccessible::Value), QStringLiteral("Expanded"));

    first.disclosure()->click();
    ASSERT_TRUE(UserDefaults::standard().object(key));
    EXPECT_FALSE(UserDefaults::standard().boolean(key));
    for (SidebarSection* section : {&first, &second}) {
        EXPECT_FALSE(section->isExpanded());
        EXPECT_FALSE(section->contentWidget()->isVisible());
        EXPECT_EQ(section->chevron().symbolName(), QStringLiteral("chevron.right"));
    }
    EXPECT_FALSE(clearAll->isVisible()) << "a closed section hides its accessory";
    EXPECT_TRUE(first.disclosure()->isVisible()) << "the tab row stays";
    EXPECT_EQ(accessibleText(*second.disclosure(), QAccessible::Value), QStringLiteral("Collapsed"));

    second.disclosure()->click();
    EXPECT_TRUE(UserDefaults::standard().boolean(key));
    EXPECT_TRUE(first.isExpanded());
    EXPECT_TRUE(first.contentWidget()->isVisible());
    EXPECT_TRUE(clearAll->isVisible());
    EXPECT_EQ(first.chevron().symbolName(), QStringLiteral("chevron.down"));
    UserDefaults::standard().remove(key);
}

// The outline's first points: the tab's top edge, its slanted end and the
// lowered top edge to the right of it.
TEST(FolderOutline, TheTabEndsAtItsWidthOr16PointsBeforeTheRightEdge)
{
    struct Case {
        qreal tabWidth, tabEnd;
    };
    // The rectangle 200 × 60 inset by half a point: x 0.5 … 199.5.
    for (const Case& c : {Case{40, 40.5}, Case{183, 183.5}, Case{500, 183.5}}) {
        const QPainterPath path = FolderOutline{c.tabWidth}.path(QRectF(0, 0, 200, 60));
        ASSERT_GE(path.elementCount(), 4);
        EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(4.5, 0.5));
        EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(c.tabEnd, 0.5)) << c.tabWidth;
        EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(c.tabEnd + 8, 7.5));
        EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(195.5, 7.5));
        EXPECT_LT(path.elementAt(2).x, path.elementAt(3).x) << "the slant fits";
        EXPECT_EQ(path.boundingRect(), QRectF(0.5, 0.5, 199, 59));
    }
}

TEST(SidebarSection, AWideTitleEndsItsTab16PointsBeforeTheRightEdge)
{
    SidebarSection narrow(QStringLiteral("ROI"), 11);
    SidebarSection wide(QStringLiteral("A Section Title Far Wider Than Its Narrow Sidebar Column"), 11);
    for (SidebarSection* section : {&narrow, &wide}) section->resize(180, 80);
    const qreal narrowTab = narrow.folder().tabWidth;
    EXPECT_GT(narrowTab, 30);
    EXPECT_LT(narrowTab, 80);
    EXPECT_NEAR(narrow.folder().path(QRectF(narrow.rect())).elementAt(1).x, 0.5 + narrowTab, 1e-9);
    EXPECT_GT(wide.folder().tabWidth, 180);
    EXPECT_EQ(wide.folder().path(QRectF(wide.rect())).elementAt(1).x, 179.5 - 16);
}

// The toolbar's sections in a real window under Xvfb (ctest "sidebar_xcb"),
// one of them closed; the picture goes to "screenshots" beside the test
// binary. Each section is a folder: the outline runs along the top of the
// tab and 7 points lower right of it.
TEST(SidebarScreenshot, ToolbarSectionsAreFolders)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    for (ToolSection section : allCases<ToolSection>())
        UserDefaults::standard().remove(SidebarSection::expansionKey(storageKey(section)));
    test::ToolbarWindow window;
    CommandToolbar toolbar(*window.library, *window.library, window.database,
                           {ToolSection::view, ToolSection::navigation, ToolSection::analysis});
    toolbar.section(ToolSection::navigation)->setExpanded(false);
    toolbar.setWindowTitle(QStringLiteral("Sidebar sections"));
    toolbar.resize(260, 520);
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    QTest::qWait(50);
    const QImage shot = toolbar.screen()->grabWindow(toolbar.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/sidebar-sections.png")));

    for (ToolSection which : {ToolSection::view, ToolSection::navigation, ToolSection::analysis}) {
        SidebarSection& section = *toolbar.section(which);
        const QPoint origin = section.mapTo(&toolbar, QPoint(0, 0));
        const qreal tabEnd = std::min(0.5 + section.folder().tabWidth, section.width() - 16.5);
        const QColor ground = shot.pixelColor(origin + QPoint(section.width() - 12, 3));
        auto differs = [&](int x, int y) {
            return std::abs(shot.pixelColor(origin + QPoint(x, y)).lightness() - ground.lightness()) > 12;
        };
        EXPECT_TRUE(differs(int(tabEnd) - 10, 0)) << "the tab's top edge";
        EXPECT_TRUE(differs(section.width() - 12, 7)) << "the lowered edge";
        EXPECT_TRUE(differs(0, section.height() / 2)) << "the left side";
    }
    EXPECT_LT(toolbar.section(ToolSection::navigation)->height(), toolbar.section(ToolSection::view)->height());
    toolbar.section(ToolSection::navigation)->setExpanded(true);
}

// ---- Tool icons ----------------------------------------------------------------

// Summed coverage of an icon drawn into a transparent image.
double coverage(DrawTool tool, QSizeF size, const QColor& accent)
{
    const QImage image = ShapeToolIcon::renderImage(tool, size, 1, accent);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).alphaF();
    return sum;
}

TEST(ShapeToolIcon, PointerToolsDrawNothing)
{
    for (DrawTool tool : {DrawTool::cursor, DrawTool::window, DrawTool::zoom, DrawTool::pan, DrawTool::rotate,
                          DrawTool::slices, DrawTool::annotate, DrawTool::arrow, DrawTool::segment}) {
        EXPECT_EQ(coverage(tool, QSizeF(24, 20), Qt::red), 0) << rawValue(tool).toStdString();
        EXPECT_TRUE(ShapeToolIcon::handles(tool).empty());
    }
    for (DrawTool tool : {DrawTool::measure, DrawTool::voi, DrawTool::freehand})
        EXPECT_GT(coverage(tool, QSizeF(24, 20), Qt::red), 10) << rawValue(tool).toStdString();
}

TEST(ShapeToolIcon, OneGridUnitPerPointAndTwiceAsLargeAtTwiceTheSize)
{
    // The length tool: its line runs through (12, 10), its handles are
    // accent dots at (3, 16) and (21, 4).
    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = ShapeToolIcon::renderImage(DrawTool::measure, QSizeF(24, 20) * scale, 1, Qt::red);
        ASSERT_EQ(image.size(), QSize(24, 20) * scale);
        // The pixel of column 12 · scale that the line's centre crosses.
        const int column = int(12 * scale);
        const qreal y = scale * (16 - ((column + 0.5) / scale - 3) * 2 / 3);
        const QColor line = image.pixelColor(column, int(y));
        EXPECT_GT(line.alphaF(), 0.6);
        EXPECT_GT(line.blueF(), 0.9) << "white";
        for (const QPointF handle : {QPointF(3, 16), QPointF(21, 4)}) {
            const QColor dot = image.pixelColor((handle * scale).toPoint());
            EXPECT_GT(dot.alphaF(), 0.9);
            EXPECT_LT(dot.blueF(), 0.3) << "accent";
        }
    }
    // Strokes and dots scale with the canvas: twice the size in each
    // direction is four times the ink, strokes and dots alike (the dots
    // within a wider margin: at the small size their edge pixels and the
    // strokes under them weigh more). Unscaled they would stay alike.
    for (DrawTool tool : {DrawTool::measure, DrawTool::perpendicular, DrawTool::voi}) {
        const double strokes = coverage(tool, QSizeF(24, 20), Qt::transparent);
        const double strokesLarge = coverage(tool, QSizeF(48, 40), Qt::transparent);
        EXPECT_NEAR(strokesLarge / strokes, 4, 0.25) << rawValue(tool).toStdString();
        const double dots = coverage(tool, QSizeF(24, 20), Qt::red) - strokes;
        const double dotsLarge = coverage(tool, QSizeF(48, 40), Qt::red) - strokesLarge;
        if (!ShapeToolIcon::handles(tool).empty()) EXPECT_NEAR(dotsLarge / dots, 4, 0.6) << rawValue(tool).toStdString();
    }
}

// White on a dark window as drawn; on a light one white would vanish, so
// the outline takes the text colour there.
TEST(ShapeToolIcon, TheOutlineShowsOnLightAndDarkWindows)
{
    for (const bool dark : {true, false}) {
        ShapeToolIcon icon(DrawTool::measure);
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        icon.setPalette(palette);
        QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.color(QPalette::Window));
        icon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The middle of the line, (11.5, 9.6) on the 23 × 19 canvas.
        const QColor line = image.pixelColor(11, 9);
        EXPECT_GT(std::abs(line.lightnessF() - palette.color(QPalette::Window).lightnessF()), 0.4) << dark;
    }
}

}  // namespace
}  // namespace cardenor
