// The chosen state and the secondary texts read at a glance in both
// appearances, measured from the windows' pictures: every chosen state, check
// box outline and scroll bar handle that a walk over the launcher, a viewer
// window with each tool panel, the settings window, the manual and then
// every window the program shows finds (a selectable control is a checkable
// button or an item view, which the walk flips without knowing it), the
// series browser's ring round a shown series and its badges, the
// measurement list's colour dots, the launcher table from the keyboard, the
// launcher's modality badges, and the launcher's count and search glyph.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "RenderedContrast.h"
#include "StationWindows.h"
#include "app/AppTheme.h"
#include "database/StudyDatabase.h"
#include "database/StudyFilters.h"
#include "inspector/views/MeasurementRows.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherAlbumStrip.h"
#include "launcher/views/LauncherPopover.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsPages.h"
#include "settings/views/PreferencesView.h"
#include "settings/views/SettingsWindow.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "measure/ImageMeasurement.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {
namespace {

using test::ChosenReading;
using test::measure;
using test::pictureOf;
using test::Rendered;
using test::StationWindows;

QString described(const std::vector<ChosenReading>& readings, bool failedOnly)
{
    QStringList lines;
    for (const ChosenReading& r : readings)
        if (!failedOnly || !r.reads()) lines << r.describe();
    return lines.join(QLatin1Char('\n'));
}

// Every reading reads, and those named by `expected` (the start of their
// description) are among them: the walk reached them.
void expectAllStandOut(const std::vector<ChosenReading>& readings, const QStringList& expected, const std::string& where)
{
    // CARDENOR_PRINT_READINGS lists every reading, for the figures of a change.
    if (std::getenv("CARDENOR_PRINT_READINGS")) std::printf("%s:\n%s\n", where.c_str(), qPrintable(described(readings, false)));
    EXPECT_TRUE(std::all_of(readings.begin(), readings.end(), [](const ChosenReading& r) { return r.reads(); }))
        << where << ":\n" << described(readings, true).toStdString();
    for (const QString& name : expected)
        EXPECT_TRUE(std::any_of(readings.begin(), readings.end(), [&](const ChosenReading& r) { return r.what.startsWith(name); }))
            << where << ": no " << name.toStdString() << " among\n" << described(readings, false).toStdString();
}

// A chosen control with the keyboard focus: at `x` along its flat top
// edge, the pixel inside its outline stands 3:1 from the outline, and the
// ring 3:1 from the ground further in.
void expectRingApartFromOutline(QWidget& control, QWidget& window, int x, const char* what)
{
    control.setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(control.hasFocus()) << what;
    window.setAttribute(Qt::WA_KeyboardFocusChange);  // as a Tab press leaves it
    const QImage picture = test::picture(control);
    const QColor outline = picture.pixelColor(x, 0), inside = picture.pixelColor(x, 1);
    const QColor ring = picture.pixelColor(x, 2), ground = picture.pixelColor(x, 5);
    if (std::getenv("CARDENOR_PRINT_READINGS"))
        std::printf("focused %s: %.2f:1 from the outline, ring %.2f:1 from its ground\n", what,
                    contrastRatio(inside, outline), contrastRatio(ring, ground));
    EXPECT_GE(contrastRatio(inside, outline), 3.0) << what << ": the focus ring beside the chosen outline";
    EXPECT_GE(contrastRatio(ring, ground), 3.0) << what << ": the focus ring on its ground";
}

class ChosenStateContrast : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { AppTheme::apply(QString::fromLatin1(GetParam())); }
    void TearDown() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_ = QApplication::palette();
};

// Every checkable button, chosen segment and toggle and every item view's
// selected row of the launcher, of a viewer window with each of its tool
// panels and of every settings page stands out from its unchosen form, its
// text readable on both, measured from the windows' pictures.
TEST_P(ChosenStateContrast, EveryChosenStateOfEveryWindowStandsOut)
{
    StationWindows windows(QString::fromLatin1(GetParam()));
    // Marks for the inspector's list.
    {
        std::vector<ImageMeasurement> marks;
        for (const double length : {12.0, 30.0}) {
            ImageMeasurement mark;
            mark.tool = DrawTool::measure;
            mark.a = {0, 0, 0};
            mark.b = {length, 0, 0};
            marks.push_back(mark);
        }
        windows.main().marks().measurements.set(marks);
        test::idle(100);
    }
    expectAllStandOut(test::chosenReadings(*windows.launcher),
                      {QStringLiteral("cardenor::LauncherTable in cardenor::LauncherTableArea selected row")},
                      "the launcher");
    // Its filter popover, with its date chips.
    StudyDatabaseLauncher& launcher = *test::workstationOf(*windows.launcher).launcher();
    launcher.tile(QStringLiteral("Filter"))->click();
    QWidget& filters = *launcher.filterPopover();
    ASSERT_TRUE(test::eventually([&] { return filters.isVisible(); }));
    expectAllStandOut(test::chosenReadings(*filters.window()), {QStringLiteral("QPushButton \"Today\"")}, "the filters");
    filters.window()->close();
    for (const StationWindows::Panel panel : StationWindows::panels) {
        windows.show(panel);
        QStringList expected{QStringLiteral("cardenor::ChosenToggle \"MAR\""),
                             QStringLiteral("QAbstractButton \"Low\" in cardenor::MARControls"),
                             QStringLiteral("QAbstractButton \"Study Browser\" in cardenor::SidebarIconGrid")};
        if (panel == StationWindows::Panel::vrt)
            expected << QStringLiteral("cardenor::ChosenSegment \"GPU\" in cardenor::VRTToolPanel")
                     << QStringLiteral("cardenor::ChosenToggle \"3D Crop\" in cardenor::VRTToolPanel");
        if (panel == StationWindows::Panel::inspector)
            expected << QStringLiteral("QAbstractButton \"LENGTH") // a row of the measurement list
                     << QStringLiteral("QScrollBar");
        if (panel == StationWindows::Panel::exportSettings || panel == StationWindows::Panel::oblique) expected.clear();
        // The tab strip shows with every panel.
        expected << QStringLiteral("QAbstractButton \"Main Layout\" in cardenor::ViewerTabView");
        expectAllStandOut(test::chosenReadings(*windows.viewer), expected, StationWindows::name(panel));
    }
    // The series browser's rows of the volumes shown are ringed 3:1 from the column.
    const QImage viewer = test::picture(*windows.viewer);
    int ringed = 0;
    for (QWidget* row : windows.viewer->findChildren<QWidget*>()) {
        if (!row->inherits("cardenor::SeriesBrowserRow") || !row->isVisibleTo(windows.viewer)) continue;
        const QPoint top = row->mapTo(windows.viewer, QPoint(row->width() / 2, 0));
        const QColor ground = row->parentWidget()->palette().color(QPalette::Window);
        double edge = 1;
        for (int y = top.y() - 1; y <= top.y() + 1; ++y) edge = std::max(edge, contrastRatio(viewer.pixelColor(top.x(), y), ground));
        EXPECT_GE(edge, 3.0) << "the ring of a shown series";
        ++ringed;
    }
    EXPECT_EQ(ringed, 2) << "the CT's and the PET's rows";
    // A shown series' row with the keyboard focus: the ring stands 3:1 from
    // the outline it lies against and from the row's ground inside it.
    bool focusedRow = false;
    for (QWidget* row : windows.viewer->findChildren<QWidget*>()) {
        if (!row->inherits("cardenor::SeriesBrowserRow") || !row->isVisibleTo(windows.viewer)) continue;
        const QPoint top = row->mapTo(windows.viewer, QPoint(row->width() / 2, 0));
        if (contrastRatio(viewer.pixelColor(top), row->parentWidget()->palette().color(QPalette::Window)) < 3) continue;
        auto* button = row->findChild<QAbstractButton*>();
        ASSERT_TRUE(button);
        expectRingApartFromOutline(*button, *windows.viewer, button->width() / 2, "shown series row");
        button->clearFocus();
        focusedRow = true;
        break;
    }
    EXPECT_TRUE(focusedRow) << "no shown series' row to focus";
    // Their modality badges, small text on the accent's plate.
    int badges = 0;
    for (QLabel* badge : windows.viewer->findChildren<QLabel*>()) {
        if (!badge->isVisibleTo(windows.viewer) || (badge->text() != u"CT" && badge->text() != u"PT")) continue;
        const double reads = test::textContrast(test::picture(*badge));
        EXPECT_GE(reads, 4.5) << "the " << badge->text().toStdString() << " badge";
        if (std::getenv("CARDENOR_PRINT_READINGS"))
            std::printf("%s badge %.2f:1, strongest pixel %.2f:1\n", qPrintable(badge->text()), reads,
                        contrastRatio(measure(test::picture(*badge), 0).ink, measure(test::picture(*badge), 0).ground));
        ++badges;
    }
    EXPECT_GE(badges, 2);
    QWidget& settings = windows.settingsWindow();
    for (const SettingsPageInfo& info : settingsPages) {
        SettingsWindow::shared().view()->setPage(info.page);
        test::idle(50);
        QStringList expected{QStringLiteral("QAbstractButton \"") + QString::fromLatin1(info.title) +
                             u'"'};
        if (info.page == SettingsPage::vrt) expected << QStringLiteral("cardenor::ChosenSegment \"GPU\" in cardenor::PreferencesView");
        if (info.page == SettingsPage::general) expected << QStringLiteral("QCheckBox");
        expectAllStandOut(test::chosenReadings(settings), expected, info.title);
    }
    // The manual: its topic list and its scroll bars.
    QWidget& manual = windows.manualWindow();
    test::idle(100);
    expectAllStandOut(test::chosenReadings(manual),
                      {QStringLiteral("QAbstractButton#topicEntry \"Welcome to Cardenor"), QStringLiteral("QScrollBar")}, "the manual");
    // And every window the program shows now, whatever it is.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized()) continue;
        expectAllStandOut(test::chosenReadings(*window), {}, QString::fromLatin1(window->metaObject()->className()).toStdString() +
                                                                 " \"" + window->windowTitle().toStdString() + '"');
    }
}

// The inspector's measurement list: each row's colour dot stands 3:1 from
// its row, selected and not, whatever the mark's own colour.
TEST_P(ChosenStateContrast, TheMeasurementListsColourDotsStandOut)
{
    StationWindows windows(QString::fromLatin1(GetParam()));
    std::vector<ImageMeasurement> marks;
    for (const DrawTool tool : {DrawTool::measure, DrawTool::roi, DrawTool::voi}) {
        ImageMeasurement mark;
        mark.tool = tool;
        mark.a = {0, 0, 0};
        mark.b = {20, 10, 0};
        marks.push_back(mark);
    }
    windows.main().marks().measurements.set(marks);
    test::idle(100);
    int read = 0;
    for (MeasurementRows* list : windows.viewer->findChildren<MeasurementRows*>()) {
        if (!list->isVisibleTo(windows.viewer)) continue;
        for (MeasurementRows::Row* row : list->rows()) {
            for (const bool selected : {false, true}) {
                row->setChecked(selected);
                const QImage picture = test::picture(*row);
                const QColor ground = picture.pixelColor(picture.width() / 2, 2);
                // The dot, 7 in from the row's leading edge and in its middle.
                const int middle = picture.height() / 2;
                double most = 1;
                for (int y = middle - 4; y <= middle + 4; ++y)
                    for (int x = 5; x <= 14; ++x) most = std::max(most, contrastRatio(picture.pixelColor(x, y), ground));
                EXPECT_GE(most, 3.0) << (selected ? "selected " : "") << row->rowText().toStdString();
                if (std::getenv("CARDENOR_PRINT_READINGS"))
                    std::printf("dot of %s%s %.2f:1\n", qPrintable(row->rowText()), selected ? " selected" : "", most);
                ++read;
            }
        }
    }
    EXPECT_GE(read, 6);
}

// The launcher's modality badges read on their plates, on a row selected
// and not: the tag's letters against the plate under them.
TEST_P(ChosenStateContrast, TheLaunchersModalityBadgesRead)
{
    StationWindows windows(QString::fromLatin1(GetParam()));
    auto* table = windows.launcher->findChild<LauncherTable*>();
    ASSERT_TRUE(table);
    const QModelIndex cell = table->model()->index(0, int(LauncherColumn::modality));
    ASSERT_TRUE(cell.isValid());
    for (const bool selected : {false, true}) {
        table->selectionModel()->select(cell, (selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear) |
                                                  QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
        // The first tag's plate: 5 in from the cell, as wide as its letters and 8.
        const QRect at = table->visualRect(cell);
        const QFontMetrics metrics(workstationFont(10));
        const QString first = launcherModalityTags(*table->tableModel().row(0)).value(0);
        ASSERT_FALSE(first.isEmpty());
        const int h = metrics.height() + 4;
        const QRect plate(at.left() + 5 + 1, at.top() + (at.height() - h) / 2 + 1, metrics.horizontalAdvance(first) + 6, h - 2);
        QImage picture = table->viewport()->grab(plate).toImage();
        picture.setDevicePixelRatio(1);
        const Rendered tag = measure(picture, 0);
        EXPECT_GE(contrastRatio(tag.ink, tag.ground), 4.5)
            << (selected ? "selected: " : "") << tag.ink.name().toStdString() << " on " << tag.ground.name().toStdString();
        // Small letters: read from the most of their pixels.
        EXPECT_GE(test::textContrast(picture), 4.5) << (selected ? "selected" : "not selected");
        if (std::getenv("CARDENOR_PRINT_READINGS"))
            std::printf("PTCT badge%s %.2f:1\n", selected ? " selected" : "", test::textContrast(picture));
    }
}

// The launcher's table from the keyboard: its focus frame 3:1 from the
// rows, a current row ringed 3:1 on a row selected and not, an arrow that
// selects the one study, and the empty status ring 3:1 on the selected row.
// The launcher's active album tab and an active tile: their accent
// outlines carry the state, and the focus ring stands apart from them.
TEST_P(ChosenStateContrast, TheActiveAlbumTabAndTileShowTheirFocusApartFromTheirOutline)
{
    StationWindows windows(QString::fromLatin1(GetParam()));
    LauncherAlbumTab* active = nullptr;
    for (LauncherAlbumTab* tab : windows.launcher->findChildren<LauncherAlbumTab*>())
        if (tab->isVisibleTo(windows.launcher) && tab->tabState() == AlbumTabState::active) active = tab;
    ASSERT_TRUE(active);
    windows.launcher->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows.launcher));
    expectRingApartFromOutline(*active, *windows.launcher, active->width() / 3, "active album tab");
    auto* tile = windows.launcher->findChild<LauncherTileButton*>();
    ASSERT_TRUE(tile);
    tile->setActive(true);
    expectRingApartFromOutline(*tile, *windows.launcher, tile->width() / 2, "active tile");
    tile->setActive(false);
}

TEST_P(ChosenStateContrast, TheLauncherTableShowsItsFocusCurrentRowAndStatus)
{
    StationWindows windows(QString::fromLatin1(GetParam()));
    auto* table = windows.launcher->findChild<LauncherTable*>();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->model()->rowCount(), 1);
    table->selectionModel()->clearSelection();
    table->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    windows.launcher->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows.launcher));
    table->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(table->hasFocus());
    ASSERT_TRUE(table->currentIndex().isValid()) << "a current row from the start";
    const QPalette p = table->palette();
    const auto strongest = [](const QImage& picture, const QRect& area, const QColor& ground) {
        double most = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max(most, contrastRatio(picture.pixelColor(x, y), ground));
        return most;
    };
    const QRect row = table->visualRect(table->model()->index(0, 0));
    const QRect ringSide(2, row.top() + 4, 2, row.height() - 8);  // the current row's leading edge
    QImage picture = test::picture(*table->viewport());
    EXPECT_GE(contrastRatio(picture.pixelColor(1, picture.height() - 4), p.color(QPalette::Base)), 3.0) << "the focus frame";
    if (std::getenv("CARDENOR_PRINT_READINGS"))
        std::printf("table focus frame %.2f:1\n", contrastRatio(picture.pixelColor(1, picture.height() - 4), p.color(QPalette::Base)));
    EXPECT_GE(strongest(picture, ringSide, p.color(QPalette::Base)), 3.0) << "the current row, not selected";

    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1) << "Down selects the one study";
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1) << "and Up keeps it";
    QCoreApplication::processEvents();
    picture = test::picture(*table->viewport());
    const QColor selected = p.color(QPalette::Highlight);
    EXPECT_GE(strongest(picture, ringSide, selected), 3.0) << "the current row, selected";
    const QRect status = table->visualRect(table->model()->index(0, int(LauncherColumn::status)));
    const QRect dot(status.left() + 5, status.center().y() - 6, 13, 13);
    EXPECT_GE(strongest(picture, dot, selected), 3.0) << "the empty status ring on the selected row";
    if (std::getenv("CARDENOR_PRINT_READINGS"))
        std::printf("status ring on the selected row %.2f:1, current row ring %.2f:1\n", strongest(picture, dot, selected),
                    strongest(picture, ringSide, selected));
}

TEST_P(ChosenStateContrast, TheLaunchersCountAndSearchGlyph)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    StudyDatabase db(dir.filePath(QStringLiteral("Studies.json")), StudyDatabase::Services{&defaults, {}});
    Workspace model;
    StudyFilters filters;
    QString albumKey;
    StudyDatabaseLauncher launcher(model, db, filters, albumKey);
    launcher.resize(1100, 600);
    launcher.show();
    QCoreApplication::processEvents();
    QLabel* count = launcher.countLabel();
    ASSERT_TRUE(count);
    ASSERT_TRUE(count->text().endsWith(QStringLiteral("studies")));
    const Rendered text = measure(pictureOf(*count, launcher), 0);
    EXPECT_GE(contrastRatio(text.ink, text.ground), 4.5)
        << text.ink.name().toStdString() << " on " << text.ground.name().toStdString();
    EXPECT_GE(test::textContrast(pictureOf(*count, launcher)), 4.5) << "the status line's small text";
    if (std::getenv("CARDENOR_PRINT_READINGS"))
        std::printf("status line %.2f:1\n", test::textContrast(pictureOf(*count, launcher)));
    QWidget* glyph = nullptr;
    for (QWidget* w : launcher.findChildren<QWidget*>())
        if (w->inherits("cardenor::GlyphView") && w->parentWidget() == launcher.searchField()->parentWidget()) glyph = w;
    ASSERT_TRUE(glyph);
    const Rendered symbol = measure(pictureOf(*glyph, launcher), 0);
    EXPECT_GE(contrastRatio(symbol.ink, symbol.ground), 3.0);

    // A switch of appearance recolours them.
    const char* other = QString::fromLatin1(GetParam()) == u"Dark Mode" ? "Light Mode" : "Dark Mode";
    AppTheme::apply(QString::fromLatin1(other));
    QCoreApplication::processEvents();
    const Rendered switched = measure(pictureOf(*count, launcher), 0);
    EXPECT_GE(contrastRatio(switched.ink, switched.ground), 4.5) << "after switching to " << other;
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, ChosenStateContrast, ::testing::Values("Dark Mode", "Light Mode"));

// The chosen colours, accent text and secondary text keep their promise for
// every accent over both appearances' grounds.
TEST(ChosenColours, StandApartAndCarryReadableText)
{
    const std::vector<QColor> accents{workstationNamedColor(u"WorkstationAccent"), workstationNamedColor(u"AccentBlue"),
                                      workstationNamedColor(u"AccentTeal"),        workstationNamedColor(u"AccentPurple"),
                                      workstationNamedColor(u"AccentPink"),        workstationNamedColor(u"AccentOrange"),
                                      QColor(255, 255, 0),                          QColor(20, 20, 20)};
    for (const char* mode : {"Dark Mode", "Light Mode"}) {
        const QColor unchecked = AppTheme::palette(QString::fromLatin1(mode)).color(QPalette::Button);
        for (const QColor& accent : accents) {
            const ChosenColours chosen = chosenColours(accent, unchecked);
            EXPECT_GE(contrastRatio(chosen.ground, unchecked), 3.0) << mode << " " << accent.name().toStdString();
            EXPECT_GE(contrastRatio(chosen.text, chosen.ground), 4.5) << mode << " " << accent.name().toStdString();
        }
        const QPalette p = AppTheme::palette(QString::fromLatin1(mode));
        EXPECT_GE(contrastRatio(secondaryColour(p.color(QPalette::WindowText), p.color(QPalette::Window)),
                                p.color(QPalette::Window)),
                  4.5);
        // The chosen face inverts the unchecked one's text.
        const QColor inverted = QString::fromLatin1(mode) == u"Dark Mode" ? QColor(Qt::black) : QColor(Qt::white);
        for (const QColor& accent : accents) EXPECT_EQ(chosenColours(accent, unchecked).text, inverted) << mode;
        // Accent text and the palette's secondary text read on every ground of the palette.
        for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button}) {
            EXPECT_GE(contrastRatio(p.color(QPalette::PlaceholderText), p.color(ground)), 4.5) << mode << " " << ground;
            for (const QColor& accent : accents)
                EXPECT_GE(contrastRatio(accentText(accent, p.color(ground)), p.color(ground)), 4.5)
                    << mode << " " << accent.name().toStdString();
        }
    }
    // A focus ring just inside a chosen outline stands 3:1 from the outline
    // (or a separator between them does) and from the ground it encloses.
    for (const char* mode : {"Dark Mode", "Light Mode"}) {
        const QColor window = AppTheme::palette(QString::fromLatin1(mode)).color(QPalette::Window);
        for (const QColor& accent : accents) {
            const QColor outline = chosenColours(accent, window).ground;
            for (const QColor& ground : {window, QColor::fromRgbF(window.redF() * 0.91f + accent.redF() * 0.09f,
                                                                  window.greenF() * 0.91f + accent.greenF() * 0.09f,
                                                                  window.blueF() * 0.91f + accent.blueF() * 0.09f)}) {
                const FocusRingColours ring = focusRingBeside(accent, ground, outline);
                const std::string what = std::string(mode) + " " + accent.name().toStdString();
                EXPECT_GE(contrastRatio(ring.ring, ground), 3.0) << what;
                const QColor beside = ring.separator.isValid() ? ring.separator : ring.ring;
                EXPECT_GE(contrastRatio(beside, outline), 3.0) << what;
                // A ring with no separator keeps a margin over 3:1, which the
                // antialiased pixels of a rounded outline take back.
                if (!ring.separator.isValid()) {
                    EXPECT_GE(contrastRatio(ring.ring, ground), 3.2) << what;
                    EXPECT_GE(contrastRatio(ring.ring, outline), 3.2) << what;
                }
                if (ring.separator.isValid()) {
                    EXPECT_GE(contrastRatio(ring.separator, ring.ring), 3.0) << what;
                }
            }
        }
    }
    EXPECT_EQ(accentText(QColor(83, 213, 138), QColor(30, 30, 32)), QColor(83, 213, 138)) << "already reads: as it is";
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(10, 20, 30), QColor(10, 20, 30)), 1.0, 1e-9);
}

}  // namespace
}  // namespace cardenor
