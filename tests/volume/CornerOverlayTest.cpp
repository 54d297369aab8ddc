// The corner overlay of a pane and the scan badge of a comparison row.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include "theme/WorkstationTheme.h"
#include "platform/UserDefaults.h"
#include "platform/views/Glyphs.h"
#include "preferences/StationPreferences.h"
#include "VolumeTesting.h"
#include "support/QtPrinting.h"
#include "volume/DICOMCornerText.h"
#include "volume/Volume.h"
#include "volume/views/DICOMCorners.h"
#include "volume/views/ScanBadge.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {
namespace {

// Configuration for the tests that call the text functions directly. Hidden entries are given by
// name; by default nothing is hidden and lengths are in millimetres.
StationConfiguration settings(std::set<QString> hidden = {}, const char* lengthUnit = "mm")
{
    StationConfiguration c;
    c.hiddenOverlays = std::move(hidden);
    c.lengthUnit = QString::fromLatin1(lengthUnit);
    return c;
}

// Two filters act together: the last argument removes the patient lines as a group, and the
// configuration removes single entries by name. With the patient hidden, hiding "Acquisition Date"
// as well leaves the top left corner empty.
TEST(DICOMCornerText, HidingPatientDataKeepsOnlyTheDateSeriesAndBottomLines)
{
    const ClinicalMetadata m = test::patientSlice();
    using namespace DICOMCornerText;
    EXPECT_EQ(topLeftLines(m, settings(), false), QStringList({"2024-03-15", "DOE JOHN", "ID 12345", "054Y", "M"}));
    EXPECT_EQ(topLeftLines(m, settings(), true), QStringList({"2024-03-15"}));
    EXPECT_EQ(topLeftLines(m, settings({"Acquisition Date"}), true), QStringList());
    EXPECT_EQ(topLeftLines(m, settings({"Patient Name", "Sex"}), false), QStringList({"2024-03-15", "ID 12345", "054Y"}));

    // The hospital counts as patient data and goes with it, while the series stays. An empty
    // second series or correction text adds no blank line.
    EXPECT_EQ(topRightLines(m, QStringLiteral("PET AC"), QStringLiteral("MAR Strong"), settings(), false),
              QStringList({"General Hospital", "CT Body 2.5", "PET AC", "MAR Strong"}));
    EXPECT_EQ(topRightLines(m, QString(), QString(), settings(), true), QStringList({"CT Body 2.5"}));
    EXPECT_EQ(topRightLines(m, QString(), QString(), settings({"Hospital"}), false), QStringList({"CT Body 2.5"}));
    // A fused second volume of the same series is not folded into one line.
    EXPECT_EQ(topRightLines(m, m.series, QString(), settings(), true), QStringList({"CT Body 2.5", "CT Body 2.5"}));

    // The bottom corner takes no patient switch, as thickness and image number are shown either
    // way.
    EXPECT_EQ(bottomLeftLines(m, ImagePosition{12, 240}, settings()), QStringList({"Th: 2.50 mm", "Im: 12 / 240"}));
}

// The line is dropped as a whole, with no bare "ID" left behind.
TEST(DICOMCornerText, AnEmptyIdentifierGivesNoIDLine)
{
    ClinicalMetadata m = test::patientSlice();
    m.id.clear();
    EXPECT_EQ(DICOMCornerText::topLeftLines(m, settings(), false), QStringList({"2024-03-15", "DOE JOHN", "054Y", "M"}));
}

TEST(DICOMCornerText, ThicknessAndImageLinesFollowTheirValuesAndTheLengthUnit)
{
    ClinicalMetadata m = test::patientSlice();
    using DICOMCornerText::bottomLeftLines;
    // The slice is 2.5 mm thick, so in centimetres it reads 0.25. Without an image position there
    // is no "Im" line.
    EXPECT_EQ(bottomLeftLines(m, std::nullopt, settings({}, "cm")), QStringList({"Th: 0.25 cm"}));
    // Zero, negative and absent thickness are treated alike: the line is left out and the image
    // line moves up.
    for (std::optional<float> thickness : {std::optional<float>(0.0f), std::optional<float>(-1.0f),
                                           std::optional<float>()}) {
        m.thickness = thickness;
        EXPECT_EQ(bottomLeftLines(m, ImagePosition{12, 240}, settings()), QStringList({"Im: 12 / 240"}));
    }
    // A valid thickness is put back first, so that the empty list below is due to the hidden
    // entries and not to a missing value.
    m.thickness = 2.5f;
    EXPECT_EQ(bottomLeftLines(m, ImagePosition{1, 1}, settings({"Slice Thickness", "Image Number"})), QStringList());
}

TEST(DICOMCornerText, SizesColumnsAndBadgeTitles)
{
    StationConfiguration c;
    for (const char* size : {"Small", "Medium", "Large", "small"}) {
        c.overlaySize = QString::fromLatin1(size);
        // Only the exact spelling "Small" gives 10; lower case "small" falls to 13 like the other
        // sizes. The std::string makes this a comparison of text, where two char pointers would
        // compare addresses.
        EXPECT_EQ(DICOMCornerText::fontSize(c), std::string(size) == "Small" ? 10 : 13) << size;
    }
    // At 422 wide, two columns of 200 leave 22 over. A pane of 20 or 0 has no room for that, and
    // the width stops at 1 instead of reaching zero or below.
    EXPECT_EQ(DICOMCornerText::columnWidth(20), 1);
    EXPECT_EQ(DICOMCornerText::columnWidth(0), 1);
    EXPECT_EQ(DICOMCornerText::columnWidth(422), 200);
    EXPECT_EQ(DICOMCornerText::scanBadgeTitle(0), QStringLiteral("Current"));
    // Row 0 is the current scan; rows 1 and 2 both carry the same prior title.
    EXPECT_EQ(DICOMCornerText::scanBadgeTitle(1), QStringLiteral("Prior"));
    EXPECT_EQ(DICOMCornerText::scanBadgeTitle(2), QStringLiteral("Prior"));
}

// Member order matters here. The preferences are built on the defaults, whose file lies in the
// temporary folder, so these come first. The pane follows them and is destroyed before them,
// taking its child overlay along while the objects given to that overlay still exist.
class CornerOverlayTest : public ::testing::Test {
protected:
    // The overlay is created before the pane is shown, so it becomes visible together with it.
    CornerOverlayTest() : defaults(folder.filePath(QStringLiteral("Defaults.plist"))), preferences(defaults)
    {
        pane.resize(400, 300);
        overlay = new DICOMCorners(preferences, defaults, &pane);
        overlay->setGeometry(pane.rect());
        overlay->setContent({test::patientSlice(), QString(), QString(), ImagePosition{12, 240}});
        pane.show();
    }
    // Writes the stored switch and does not touch the overlay, which has to pick up the change by
    // itself.
    void hidePatientData(bool hide) { defaults.set(DICOMCornerText::hidePatientDataKey, PlistValue(hide)); }

    QTemporaryDir folder;
    UserDefaults defaults;
    StationPreferences preferences;
    QWidget pane;
    // Owned by the pane through Qt's parent link. A test may delete it early, since a deleted
    // child leaves its parent's list.
    DICOMCorners* overlay;
    Workspace model;
};

TEST_F(CornerOverlayTest, TheSwitchAndTheSettingsTakeEffectInAnOverlayOnScreen)
{
    EXPECT_EQ(overlay->topLeft().size(), 5);
    EXPECT_EQ(overlay->textFont(), workstationFont(10));
    hidePatientData(true);
    // Read straight after the write, with no turn of the event loop in between, so the new value
    // must already be in effect.
    EXPECT_EQ(overlay->topLeft(), QStringList({"2024-03-15"}));
    EXPECT_EQ(overlay->topRight(), QStringList({"CT Body 2.5"}));
    EXPECT_EQ(overlay->bottomLeft(), QStringList({"Th: 2.50 mm", "Im: 12 / 240"}));
    hidePatientData(false);
    EXPECT_EQ(overlay->topLeft().size(), 5);

    // The update takes a whole configuration, so it starts from the current one to keep the other
    // settings.
    StationConfiguration c = preferences.configuration();
    c.overlaySize = QStringLiteral("Medium");
    c.hiddenOverlays = {QStringLiteral("Image Number")};
    preferences.update(c);
    EXPECT_EQ(overlay->textFont(), workstationFont(13));
    EXPECT_EQ(overlay->bottomLeft(), QStringList({"Th: 2.50 mm"}));
}

TEST_F(CornerOverlayTest, TheTextLetsClicksThroughAndTheScanBadgeTakesThem)
{
    // Hiding patient data and then the date empties the top left corner. The first entry of
    // lines() is then the series from the right, which is used below.
    hidePatientData(true);
    StationConfiguration c = preferences.configuration();
    c.hiddenOverlays = {QStringLiteral("Acquisition Date")};
    preferences.update(c);
    ASSERT_TRUE(overlay->topLeft().isEmpty());

    auto* badge = new ScanBadge(model.comparison(), model.study(), 0);
    overlay->setScanBadge(badge);
    EXPECT_TRUE(badge->isVisible());
    // The badge is a child of the pane, not of the overlay: in Qt a widget that is transparent to
    // the mouse takes its children out of mouse handling too.
    EXPECT_EQ(badge->parentWidget(), &pane);
    EXPECT_EQ(badge->geometry().topLeft(), QPoint(8, 10));
    // childAt skips widgets that are transparent to the mouse, so it tells who would get a click.
    // The null result for the text below means the pane itself.
    EXPECT_EQ(pane.childAt(badge->geometry().center()), badge);

    // Over a line of text the pane itself gets the click.
    const DICOMCorners::Line& series = overlay->lines().front();
    EXPECT_EQ(series.text, QStringLiteral("CT Body 2.5"));
    EXPECT_EQ(pane.childAt(series.box.center().toPoint()), nullptr);

    // The badge moves with the overlay and goes with it.
    overlay->setGeometry(20, 30, 380, 270);
    // The offset of (8, 10) from the overlay's corner is kept: 20 + 8 and 30 + 10.
    EXPECT_EQ(badge->geometry().topLeft(), QPoint(28, 40));
    // As a sibling the badge does not follow the overlay through Qt's own parent rules, so hiding,
    // showing and deleting are each checked.
    overlay->hide();
    EXPECT_FALSE(badge->isVisible());
    overlay->show();
    EXPECT_TRUE(badge->isVisible());
    // QPointer turns null once the badge is destroyed, so it can be tested after the delete.
    const QPointer<ScanBadge> watched = badge;
    delete overlay;
    EXPECT_FALSE(watched);
}

// White text over a black shadow one point below it: the lines read on the
// white of an inverted grey PET as on the black of a CT.
TEST_F(CornerOverlayTest, TheTextReadsOnWhiteThroughItsShadowOnePointBelow)
{
    EXPECT_EQ(DICOMCornerText::textShadow.colour, QColor(Qt::black));
    EXPECT_EQ(DICOMCornerText::textShadow.radius, 1.2);
    EXPECT_EQ(DICOMCornerText::textShadow.offset, QPointF(0, 1));
    // Draws the pane with its children over a plain ground. On black only the white letters show,
    // on white only their shadow, so the two images separate one from the other.
    const auto shot = [&](Qt::GlobalColor ground) {
        QPalette palette = pane.palette();
        palette.setColor(QPalette::Window, ground);
        pane.setPalette(palette);
        pane.setAutoFillBackground(true);
        return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage onBlack = shot(Qt::black), onWhite = shot(Qt::white);
    // The letters of the first line, the acquisition date (digits: no
    // descenders), as they show on black.
    const QRect box = overlay->lines().front().box.toAlignedRect();
    // Grows from an empty rectangle to the bounds of all pixels brighter than mid grey. QRect's
    // bottom and right are inclusive, hence the "<=" in the loops.
    QRect letters;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(onBlack.pixel(x, y)) > 128) letters |= QRect(x, y, 1, 1);
    ASSERT_FALSE(letters.isEmpty());
    // On white their shadow outlines them, darker along their feet than
    // along their heads.
    const auto darkness = [&](int y) {
        // White adds 0 and black 255 per pixel, so a larger sum means a darker row.
        int sum = 0;
        for (int x = letters.left(); x <= letters.right(); ++x) sum += 255 - qGray(onWhite.pixel(x, y));
        return sum;
    };
    int darkest = 255;
    for (int y = letters.top(); y <= letters.bottom() + 1; ++y)
        for (int x = letters.left(); x <= letters.right(); ++x) darkest = std::min(darkest, qGray(onWhite.pixel(x, y)));
    EXPECT_LT(darkest, 100);
    // With the shadow one point down, the row under the letters must be over twice as dark as the
    // row above them. If that upper row were pure white, almost any trace would pass, so the next
    // check asks for an average of more than 40 grey levels per pixel.
    EXPECT_GT(darkness(letters.bottom() + 1), 2 * darkness(letters.top() - 1));
    EXPECT_GT(darkness(letters.bottom() + 1), 40 * letters.width());
}

TEST_F(CornerOverlayTest, ANarrowPaneCutsLinesInsteadOfWrappingThem)
{
    // Narrower than the margins, which brings the column width down to its lower limit of 1.
    overlay->setGeometry(0, 0, 20, 300);
    EXPECT_EQ(overlay->columnWidth(), 1);
    int topLines = 0;
    for (const DICOMCorners::Line& line : overlay->lines()) {
        EXPECT_FALSE(line.shown.contains(u'\n'));
        // A box of width 1 marks a line of the two top columns; the bottom lines are not held to
        // that width.
        if (line.box.width() == 1) {
            ++topLines;
            // Cut at the tail; a single letter cannot be, and is clipped.
            if (line.text.size() > 1) EXPECT_NE(line.shown, line.text);
        }
    }
    // Five on the left (date, name, ID, age, sex) and two on the right (hospital, series), so
    // lines are cut but none is dropped.
    EXPECT_EQ(topLines, 5 + 2);
    EXPECT_FALSE(overlay->grab().isNull());
}

TEST_F(CornerOverlayTest, TheScanBadgeNamesItsRowAndOffersOnlyLoadingWithoutStudies)
{
    ScanBadge current(model.comparison(), model.study(), 0);
    ScanBadge prior(model.comparison(), model.study(), 1);
    EXPECT_EQ(current.title(), QStringLiteral("Current"));
    EXPECT_EQ(prior.title(), QStringLiteral("Prior"));
    EXPECT_EQ(current.chevron()->symbolName(), QStringLiteral("chevron.down"));

    std::optional<WorkspaceStudy::FolderRequest> asked;
    // Stands in for the folder dialog: it records the request and returns no folder, as if the
    // user had cancelled, so the test opens no window and loads nothing.
    model.study().chooseFolder = [&](const WorkspaceStudy::FolderRequest& request) {
        asked = request;
        return std::optional<QString>();
    };
    // The caller owns the menu that makeMenu returns.
    std::unique_ptr<QMenu> menu(prior.makeMenu());
    // An ASSERT, because the next lines index the first action. With no studies to list, loading
    // is the only entry.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Load Comparison\u2026"));
    menu->actions()[0]->trigger();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->prompt, QStringLiteral("Add Comparison"));
}

TEST_F(CornerOverlayTest, ChoosingAScanLoadsItIntoTheBadgesRow)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {2, 2, 2};
    p.spacing = {1, 1, 1};
    BrowserStudy study;
    study.id = QStringLiteral("1.2.3");
    // An acquisition without volumes gets no menu entry, which is why two acquisitions lead to one
    // scan entry plus the load entry below.
    BrowserAcquisition empty;
    empty.id = QStringLiteral("empty");
    BrowserAcquisition scan;
    scan.id = QStringLiteral("20240115/65/");
    scan.title = QStringLiteral("CT");
    scan.info.day = QStringLiteral("20240115");
    // Appears in the menu text as 01:05, since 65 = 1 * 60 + 5.
    scan.info.minute = 65;
    scan.volumes = {Volume::make(std::move(p))};
    study.acquisitions = {empty, scan};
    model.study().browserStudies.set({study});
    // A row is loaded only while the window compares two scans.
    model.comparison().comparing.set(true);

    ScanBadge prior(model.comparison(), model.study(), 1);
    std::unique_ptr<QMenu> menu(prior.makeMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("CT \u00B7 2024-01-15 \u00B7 01:05"));
    menu->actions()[0]->trigger();
    // The row's source joins the study and acquisition identifiers with "|". The badge was made
    // for row 1, so row 0 stays empty.
    EXPECT_EQ(model.comparison().rowSources()[1], QStringLiteral("1.2.3|20240115/65/"));
    EXPECT_EQ(model.comparison().rowSources()[0], QString());
}

}  // namespace
}  // namespace cardenor
