/*
 * Drives the VRT cine panel through its own widgets and checks the state it derives from them.
 * Stored settings give the first orbit and format; edits to the fields then change the frame
 * count, the previewed frame and whether the export is allowed. While the panel is shown it
 * publishes the previewed angle to the workspace, which turns the viewer's camera by it, and
 * hiding it withdraws the preview. The last test writes real images, then closes the panel in the
 * middle of an export. Fields and pickers are changed in code, so the signals that a user's action
 * would send are emitted by hand.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "ExportPhantom.h"
#include "export/CinePanel.h"
#include "export/views/ExportPanels.h"
#include "platform/views/SidebarSection.h"
#include "support/SettingsStore.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// A VRT view of the CT ball over settings of the test's own (CPU engine),
// showing its VRT export panel.
struct VRTFixture {
    // The settings are stored before the workspace reads them, and the workspace is set up before
    // the panel, which takes its starting values from it. The edit runs after the engine is set,
    // so a test could override that as well.
    explicit VRTFixture(const std::function<void(StationConfiguration&)>& edit = {})
    {
        store.change([&](StationConfiguration& s) {
            s.computeEngine = ComputeEngine::cpu;
            if (edit) edit(s);
        });
        w = std::make_unique<Workspace>(store.source());
        w->anatomy.set(test::phantomCTBall());
        w->isVRT.set(true);
        w->vrt().tissue.set(Tissue::bone);
        w->vrt().vrtExportPresented.set(true);
        panel = std::make_unique<VRTCinePanel>(*w);
    }

    // Types into a field and ends the editing.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->editingFinished();
    }

    // Members are destroyed in reverse, so the panel goes before the workspace it refers to, and
    // the workspace before its settings.
    test::SettingsStore store;
    std::unique_ptr<Workspace> w;
    std::unique_ptr<VRTCinePanel> panel;
};

TEST(VRTCinePanel, StartsFromTheSettings)
{
    // The frame count is 360 / step, rounded: 7 gives 51.4, so 51. Steps of 0 and -3 give the 360
    // frames of a 1° step, and 400 gives the minimum of 2. Format names match by exact case, so
    // "png" ends up as the movie.
    const struct {
        double step;
        QString format;
        int frames;
        QString title;
    } cases[] = {
        {1, "PNG", 360, "PNG Sequence"},
        {0, "MP4 Cine", 360, "Cine Movie (MP4)"},
        {-3, "png", 360, "Cine Movie (MP4)"},
        {400, "DICOM", 2, "DICOM Rotational Series"},
        {7, "JPEG", 51, "JPEG Sequence"},
    };
    for (const auto& c : cases) {
        VRTFixture f([&](StationConfiguration& s) {
            s.cineStep = c.step;
            s.format = c.format;
            s.fps = 0;
        });
        EXPECT_EQ(f.panel->orbit().frames, c.frames) << c.step;
        EXPECT_EQ(f.panel->formatPicker()->currentText(), c.title) << c.format.toStdString();
        EXPECT_EQ(f.panel->orbit().fps, 0);  // as stored
        EXPECT_TRUE(f.panel->orbit().full);
        EXPECT_EQ(f.panel->name(), "VRT rotation");
    }
    VRTFixture f;
    EXPECT_EQ(f.panel->section()->title(), "VRT Export");
    EXPECT_EQ(f.panel->previewLabel()->text(), QString::fromUtf8("Preview frame 1 · 0.0°"));
    // The VRT view's panes that show a volume; no PET, so no emission.
    QStringList entries;
    for (int i = 0; i < f.panel->panePicker()->count(); ++i) entries << f.panel->panePicker()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Fused VRT / MIP", "CT VRT"}));
    // The modality goes into the title of the anatomy pane but is ignored for the emission pane.
    EXPECT_EQ(CinePanel::viewportTitle(Pane::emission, "CT"), "PET / SPECT MIP");
    EXPECT_EQ(CinePanel::viewportTitle(Pane::anatomy, "MR"), "MR VRT");
}

TEST(VRTCinePanel, FramesSliderAndExportButton)
{
    VRTFixture f;
    VRTCinePanel& panel = *f.panel;
    // One frame is too few for an orbit. The slider still gets the range 0 to 1, and only the
    // export is blocked.
    VRTFixture::type(panel.framesField(), "1");
    EXPECT_EQ(panel.previewLabel()->text(), QString::fromUtf8("Preview frame 1 · 0.0°"));
    EXPECT_EQ(panel.frameSlider()->minimum(), 0);
    EXPECT_EQ(panel.frameSlider()->maximum(), 1);
    EXPECT_FALSE(panel.exportButton()->isEnabled());

    VRTFixture::type(panel.framesField(), "5000");
    // The slider stops at 3600 frames, counted from 0, while the typed 5000 itself stays invalid
    // and blocks the export.
    EXPECT_EQ(panel.frameSlider()->maximum(), 3599);
    EXPECT_FALSE(panel.exportButton()->isEnabled());

    VRTFixture::type(panel.framesField(), "36");
    EXPECT_TRUE(panel.exportButton()->isEnabled());
    EXPECT_EQ(panel.stepField()->text(), "10");
    panel.frameSlider()->setValue(20);
    EXPECT_EQ(panel.frame(), 20);
    // The slider counts from 0 and the label from 1: frame 20 at 10° a step is the 21st, at 200°.
    EXPECT_EQ(panel.previewLabel()->text(), QString::fromUtf8("Preview frame 21 · 200.0°"));
    // Fewer frames pull the previewed one back.
    VRTFixture::type(panel.framesField(), "10");
    // Ten frames end at index 9, and 9 × 36° is 324°.
    EXPECT_EQ(panel.frame(), 9);
    EXPECT_EQ(panel.previewLabel()->text(), QString::fromUtf8("Preview frame 10 · 324.0°"));
    // A step sets the frames.
    VRTFixture::type(panel.stepField(), "7");
    EXPECT_EQ(panel.orbit().frames, 51);
    EXPECT_EQ(panel.framesField()->text(), "51");

    // The end angle shows for an arc only.
    EXPECT_FALSE(panel.endRow()->isVisibleTo(&panel));
    panel.fullToggle()->setChecked(false);
    // The panel is not shown in this test, so isVisible would be false for every row. isVisibleTo
    // asks whether the row would show if the panel did.
    EXPECT_TRUE(panel.endRow()->isVisibleTo(&panel));

    // A blank name disables the export.
    panel.nameField()->setText("   ");
    EXPECT_FALSE(panel.exportButton()->isEnabled());
    panel.nameField()->setText(" x ");
    EXPECT_TRUE(panel.exportButton()->isEnabled());

    // The DICOM series hides the frame rate, which still counts.
    panel.formatPicker()->setCurrentIndex(panel.formatPicker()->findText("DICOM Rotational Series"));
    // A combo box emits activated only for a user's choice, not for setCurrentIndex.
    emit panel.formatPicker()->activated(panel.formatPicker()->currentIndex());
    EXPECT_EQ(panel.format(), CineFormat::dicom);
    EXPECT_FALSE(panel.fpsRow()->isVisibleTo(&panel));
    VRTFixture::type(panel.fpsField(), "0");
    EXPECT_FALSE(panel.exportButton()->isEnabled());
}

TEST(VRTCinePanel, PreviewFollowsTheOrbitAndTheSettings)
{
    VRTFixture f([](StationConfiguration& s) { s.cineStep = 10; });
    VRTCinePanel& panel = *f.panel;
    // The focus is set before the panel is shown, because showing it is when the focused pane is
    // taken over.
    f.w->focus(Pane::anatomy);
    panel.show();
    EXPECT_EQ(panel.pane(), Pane::anatomy);
    EXPECT_EQ(panel.panePicker()->currentText(), "CT VRT");
    ASSERT_TRUE(f.w->cine().cinePreview());
    // The first value is the angle in degrees; the second is true for the picker's second axis.
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{0, false}));

    panel.frameSlider()->setValue(3);
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{30, false}));
    // The axis turns the preview at once; format and pane do not.
    panel.axisPicker()->setCurrentIndex(1);
    emit panel.axisPicker()->activated(1);
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{30, true}));
    // A marker the panel would not produce from this orbit, so any later write to the preview
    // shows.
    f.w->cine().cinePreview.set(CinePreview{-1, false});
    panel.formatPicker()->setCurrentIndex(3);
    emit panel.formatPicker()->activated(3);
    panel.panePicker()->setCurrentIndex(0);
    emit panel.panePicker()->activated(0);
    EXPECT_EQ(panel.pane(), Pane::fused);
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{-1, false}));
    // An invalid orbit keeps the last valid preview.
    VRTFixture::type(panel.framesField(), "1");
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{-1, false}));
    VRTFixture::type(panel.framesField(), "36");
    // The single frame typed before pulled the preview from frame 3 back to 0, and a valid count
    // does not bring the old frame back.
    EXPECT_EQ(panel.frame(), 0);
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{0, true}));
    panel.frameSlider()->setValue(1);
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{10, true}));

    // Changed settings reach the panel; unchanged ones leave it alone.
    f.store.change([](StationConfiguration& s) { s.burn = true; });
    // The burn setting is none of the panel's own, so the format picked by hand survives the
    // change.
    EXPECT_EQ(panel.format(), CineFormat::png);
    f.store.change([](StationConfiguration& s) {
        s.format = "JPEG";
        s.fps = 24;
        s.cineStep = 5;
    });
    EXPECT_EQ(panel.format(), CineFormat::jpeg);
    EXPECT_EQ(panel.orbit().fps, 24);
    // A step of 5° gives 360 / 5 = 72 frames, and the previewed frame keeps its index.
    EXPECT_EQ(panel.orbit().frames, 72);
    EXPECT_EQ(*f.w->cine().cinePreview(), (CinePreview{5, true}));  // frame 1 of 72

    // The camera the viewer draws with turns by the preview.
    const Camera still = f.w->camera(Pane::anatomy, {200, 200}, false);
    EXPECT_FALSE(f.w->camera(Pane::anatomy, {200, 200}) == still);

    panel.hide();
    EXPECT_FALSE(f.w->cine().cinePreview());
}

TEST(VRTCinePanel, ExportsTheFocusedPaneAndCancelsWhenClosed)
{
    VRTFixture f([](StationConfiguration& s) { s.format = "PNG"; });
    VRTCinePanel& panel = *f.panel;
    QTemporaryDir dir;
    std::optional<QString> asked;
    // Takes the place of the folder dialog. "none" shows that it was asked without a starting
    // folder, as opposed to not being asked.
    panel.chooseFolder = [&](const std::optional<QString>& start) -> std::optional<QString> {
        asked = start.value_or("none");
        return dir.path();
    };
    // A focused pane the picker does not list, never laid out: 512 × 512.
    f.w->focus(Pane::axial);
    panel.show();
    // With no matching entry the picker shows no selection, yet the export below still runs for
    // the focused pane.
    EXPECT_EQ(panel.panePicker()->currentIndex(), -1);
    VRTFixture::type(panel.framesField(), "2");
    panel.nameField()->setText("  spaced  ");
    QTest::mouseClick(panel.exportButton(), Qt::LeftButton);
    EXPECT_EQ(asked, "none");
    // The click only starts the export. The frames are made as the event loop turns, so the busy
    // state can be checked here.
    EXPECT_TRUE(panel.isExporting());
    EXPECT_FALSE(panel.controls()->isEnabled());
    EXPECT_EQ(panel.leftButton()->text(), "Cancel export");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isExporting(); }, 60000));
    // The name is trimmed only to judge whether it is blank; the folder keeps its spaces.
    const QString folder = dir.filePath("  spaced  ");
    EXPECT_EQ(panel.message(), "Exported 2 frames to " + folder);
    EXPECT_EQ(QImage(folder + "/IM00002.png").size(), QSize(768, 768));
    EXPECT_EQ(panel.leftButton()->text(), "Done");

    // Closing the panel during an export cancels it and ends the preview.
    VRTFixture::type(panel.framesField(), "360");
    panel.nameField()->setText("long");
    panel.exportNow();
    ASSERT_TRUE(panel.isExporting());
    // Waits for some progress, so that the cancel falls within a long run and not before its
    // start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.progress() >= 1; }, 60000));
    ASSERT_TRUE(f.w->cine().cinePreview());
    panel.hide();
    EXPECT_FALSE(f.w->cine().cinePreview());
    // Hiding only asks for the cancel; the export ends on a later turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isExporting(); }, 60000));
    EXPECT_EQ(panel.message(), "The export was cancelled.");
    // The folder of the cancelled export is gone, hidden files included, and the finished one is
    // untouched.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"  spaced  "});

    // "Done" closes the panel.
    panel.show();
    // The same button reads "Cancel export" during a run, so this click closes the panel only
    // because no export is going on.
    QTest::mouseClick(panel.leftButton(), Qt::LeftButton);
    EXPECT_FALSE(f.w->vrt().vrtExportPresented());
}

}  // namespace
}  // namespace cardenor
