// The chosen state and the secondary texts read at a glance in both
// appearances: the rendered colours of the VRT panel's and the settings
// page's segments, the "3D Crop" toggle and the launcher's count and search
// glyph, measured from the widgets' pictures.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "database/StudyDatabase.h"
#include "database/StudyFilters.h"
#include "display/CTWindowLibrary.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/AdminAuthorizer.h"
#include "platform/UserDefaults.h"
#include "platform/views/PickerOptionRow.h"
#include "preferences/StationPreferences.h"
#include "settings/SettingsPages.h"
#include "settings/views/PreferencesView.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/SettingsStore.h"
#include "support/VRTPhantoms.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "app/AppTheme.h"
#include "vrt/Tissue.h"
#include "vrt/views/VRTToolPanel.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// The ground of a picture (its median colour by luminance, which text and
// frame lines do not reach) and the ink that stands out most from it.
struct Rendered {
    QColor ground;
    QColor ink;
};

Rendered measure(const QImage& picture, int inset = 3)
{
    std::vector<QColor> pixels;
    for (int y = inset; y < picture.height() - inset; ++y)
        for (int x = inset; x < picture.width() - inset; ++x) pixels.push_back(picture.pixelColor(x, y));
    if (pixels.empty()) return {};
    const auto luma = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    std::nth_element(pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2), pixels.end(),
                     [&](const QColor& a, const QColor& b) { return luma(a) < luma(b); });
    Rendered r{pixels[pixels.size() / 2], pixels[pixels.size() / 2]};
    for (const QColor& c : pixels)
        if (contrastRatio(c, r.ground) > contrastRatio(r.ink, r.ground)) r.ink = c;
    return r;
}

QImage picture(QWidget& widget)
{
    QImage image = widget.grab().toImage();
    image.setDevicePixelRatio(1);
    return image;
}

// The part of `window`'s picture that `part` covers.
QImage pictureOf(QWidget& part, QWidget& window)
{
    const QImage whole = picture(window);
    const qreal ratio = window.devicePixelRatioF();
    const QRect at(part.mapTo(&window, QPoint(0, 0)) * ratio, part.size() * ratio);
    return whole.copy(at);
}

// A button checked and unchecked: its two grounds apart, its text readable in both.
void expectChosenStandsOut(QAbstractButton& chosen, QAbstractButton& other, const std::string& what)
{
    ASSERT_TRUE(chosen.isChecked()) << what;
    ASSERT_FALSE(other.isChecked()) << what;
    const Rendered on = measure(picture(chosen));
    const Rendered off = measure(picture(other));
    EXPECT_GE(contrastRatio(on.ground, off.ground), 3.0)
        << what << ": " << on.ground.name().toStdString() << " against " << off.ground.name().toStdString();
    EXPECT_GE(contrastRatio(on.ink, on.ground), 4.5) << what << " chosen text";
    EXPECT_GE(contrastRatio(off.ink, off.ground), 4.5) << what << " unchosen text";
}

QAbstractButton* uncheckedOf(const QButtonGroup& group)
{
    for (QAbstractButton* button : group.buttons())
        if (!button->isChecked()) return button;
    return nullptr;
}

class ChosenStateContrast : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { AppTheme::apply(QString::fromLatin1(GetParam())); }
    void TearDown() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_ = QApplication::palette();
};

TEST_P(ChosenStateContrast, TheVRTPanelsSegmentsAndCropToggle)
{
    test::SettingsStore store;
    FakeAdminAuthorizer authorizer{&store.preferences};
    AdminAuthorizer::setShared(&authorizer);
    Workspace w;
    w.anatomy.set(test::fieldVolume(QStringLiteral("CT"), {8, 8, 4}, {1, 1, 1}, [](Float3) { return 40.0f; }));
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::bone);
    {
        VRTToolPanel panel(w, store.preferences);
        panel.resize(234, panel.sizeHint().height());
        panel.show();
        for (QButtonGroup* group : {&panel.enginePicker(), &panel.projectionPicker()})
            expectChosenStandsOut(*group->checkedButton(), *uncheckedOf(*group),
                                  pickerOptionValue(group->checkedButton()).toString().toStdString());
        QPushButton& crop = panel.cropToggle();
        ASSERT_FALSE(crop.isChecked());
        const Rendered off = measure(picture(crop));
        crop.click();
        ASSERT_TRUE(crop.isChecked());
        const Rendered on = measure(picture(crop));
        EXPECT_GE(contrastRatio(on.ground, off.ground), 3.0) << "3D Crop";
        EXPECT_GE(contrastRatio(on.ink, on.ground), 4.5) << "3D Crop, checked";
        EXPECT_GE(contrastRatio(off.ink, off.ground), 4.5) << "3D Crop, unchecked";
    }
    AdminAuthorizer::setShared(nullptr);
}

TEST_P(ChosenStateContrast, TheSettingsPagesEngineSegments)
{
    test::SettingsStore store;
    StudyDatabase database{store.folder.filePath(QStringLiteral("Database/Studies.json"))};
    FakeAdminAuthorizer authorizer{&store.preferences};
    CTWindowLibrary windows{store.defaults, store.preferences, &authorizer};
    PreferencesView view(database, windows, store.preferences, store.defaults);
    view.setPage(SettingsPage::vrt);
    view.resize(720, 600);
    view.show();
    QWidget* row = view.findChild<QWidget*>(QStringLiteral("computeEngine"));
    ASSERT_TRUE(row);
    const auto segments = row->findChildren<QAbstractButton*>();
    ASSERT_EQ(segments.size(), 2);
    QAbstractButton* chosen = segments[0]->isChecked() ? segments[0] : segments[1];
    QAbstractButton* other = chosen == segments[0] ? segments[1] : segments[0];
    expectChosenStandsOut(*chosen, *other, "Compute Engine");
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

// The chosen colours keep their promise for every accent over both grounds.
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
    }
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(10, 20, 30), QColor(10, 20, 30)), 1.0, 1e-9);
}

}  // namespace
}  // namespace cardenor
