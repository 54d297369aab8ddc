// The planar NM export with stand-in questions and save panels: an
// offscreen window whose planar pane is painted in one colour, captured
// from the screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "export/MovieTools.h"
#include "export/views/PlanarExport.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationConfiguration.h"
#include "support/FileSizeLimit.h"
#include "viewport/views/SnapshotAnchor.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// A pane of one known colour. The anchor follows its size, so a capture of the anchor covers the
// whole pane.
struct PlanarPane : QWidget {
    SnapshotAnchor* anchor;
    PlanarPane(Workspace& model, Pane pane, QWidget* parent) : QWidget(parent)
    {
        anchor = new SnapshotAnchor(model, pane, this);
        // Tells Qt not to erase the background first, which holds because paintEvent fills the
        // whole rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void resizeEvent(QResizeEvent*) override { anchor->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(20, 160, 90)); }
};

// A workspace showing the third frame of a planar series in a 120 × 80
// pane; the question answers `choice`, the panel `path`.
struct Planar {
    QTemporaryDir home;
    Workspace model{SettingsSource(StationConfiguration())};
    // Declared after the model and so destroyed before it, taking along the pane and anchor that
    // refer to the model.
    QWidget window;
    PlanarPane* pane;
    int choice = 1;
    // Without a value it stands for a cancelled save panel.
    std::optional<QString> path;
    QStringList buttons;
    int asked = 0;
    QString filter, proposed;
    // Stays unset until the question comes up, so comparing it with false also proves that the
    // question was asked.
    std::optional<bool> playingWhileAsked;
    std::function<void()> whileSaving;
    std::function<void()> whileCapturing;
    // The outer optional says whether the export has answered at all, the inner one holds the
    // failure text, or nothing when there was no failure.
    std::optional<std::optional<QString>> answer;

    // An empty series is replaced by a four-frame one. Index 2 is the third frame, hence the 3 in
    // the proposed names.
    explicit Planar(bool dynamic, ReferenceSeries series = {})
    {
        model.loading().showPlanarSeries(series.frames.empty() ? test::planarSeries(4, dynamic) : series, 2);
        window.resize(300, 200);
        pane = new PlanarPane(model, model.focusedPane(), &window);
        pane->setGeometry(10, 10, 120, 80);
        window.show();
        // The export takes its pixels from the visible window, so the window has to be on screen
        // before a run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The name has no extension, so the format written can only come from the choice made.
        path = QDir(home.path()).filePath(QStringLiteral("out"));
        // The services are shared by the whole process and the hooks capture this. With several
        // fixtures in one test the newest gets the calls, so each has to finish its runs before
        // the next is built.
        PlanarExportServices& s = planarExportServices();
        s.window = [this] { return &window; };
        s.ask = [this](QWidget*, const QString& text, const QString&, const QStringList& offered) {
            EXPECT_EQ(text, QStringLiteral("Export planar NM view"));
            ++asked;
            buttons = offered;
            playingWhileAsked = model.cine().isPlaying(model.focusedPane());
            return choice;
        };
        s.save = [this](QWidget*, const QString&, const QString& oneFilter, const QString& name) {
            filter = oneFilter;
            proposed = name;
            // Runs after the name was proposed and before the path is returned, like a change made
            // while the save panel is open.
            if (whileSaving) whileSaving();
            return path;
        };
        // Takes a real capture, then lets whileCapturing change the workspace after the pixels are
        // taken but before the export receives them.
        s.capture = [this](SnapshotAnchor& anchor, PaneImageDone done) {
            capturePaneImage(anchor, [this, done](const QImage& image, const std::optional<QString>& failure) {
                if (whileCapturing) whileCapturing();
                done(image, failure);
            });
        };
    }
    // Clears the hooks so that none keeps a pointer to a destroyed fixture.
    ~Planar() { planarExportServices() = {}; }

    // Returns nothing for a success and for a cancel alike, so callers tell the two apart by the
    // files written. A timeout gives "no answer" and cannot pass for a success.
    std::optional<QString> run(bool directPNG = false)
    {
        answer.reset();
        exportPlanarNMView(model, directPNG, [this](const std::optional<QString>& failure) { answer = failure; });
        EXPECT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 10000));
        return answer.value_or(QStringLiteral("no answer"));
    }
    // Hidden files are listed too, so a temporary file left behind would show up.
    QStringList written() const { return QDir(home.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST(PlanarExport, OnlyAVisiblePlanarView)
{
    Planar f(false);
    // A reference series in place of the panes is no planar view.
    f.model.loading().showPlanarSeries(test::planarSeries(2, false, 0), 0);
    // The third argument of planarSeries leaves the frame at index 0 without its volume, and that
    // is the frame shown.
    ASSERT_FALSE(f.model.isPlanar());
    f.model.cine().setPlaying(true, f.model.focusedPane());
    // Read back rather than taken as true: what counts is that a refused export leaves the state
    // as it found it.
    const bool playing = f.model.cine().isPlaying(f.model.focusedPane());
    EXPECT_EQ(f.run(), QStringLiteral("Select a visible planar NM view first."));
    EXPECT_EQ(f.model.cine().isPlaying(f.model.focusedPane()), playing);
    EXPECT_EQ(f.asked, 0);

    // A planar view whose pane is not on screen.
    Planar hidden(false);
    // The window stays open and the series stays planar; only the pane is gone from view.
    hidden.pane->hide();
    EXPECT_EQ(hidden.run(), QStringLiteral("Select a visible planar NM view first."));
    EXPECT_EQ(hidden.asked, 0);
}

TEST(PlanarExport, TheQuestionAndTheSavePanel)
{
    Planar still(false);
    // The choice is an index into the offered buttons. "MP4 Cine" is offered for a dynamic series
    // only and moves "Cancel" from 3 to 4.
    still.choice = 3;  // "Cancel"
    EXPECT_EQ(still.run(), std::nullopt);
    EXPECT_EQ(still.buttons, (QStringList{"DICOM", "PNG", "JPEG", "Cancel"}));
    EXPECT_TRUE(still.written().isEmpty());

    Planar dynamic(true);
    dynamic.choice = 4;  // "Cancel"
    dynamic.model.cine().setPlaying(true, dynamic.model.focusedPane());
    EXPECT_EQ(dynamic.run(), std::nullopt);
    EXPECT_EQ(dynamic.buttons, (QStringList{"DICOM", "PNG", "JPEG", "MP4 Cine", "Cancel"}));
    // Stopped during the question, playing again after the cancel.
    EXPECT_EQ(dynamic.playingWhileAsked, false);
    EXPECT_TRUE(dynamic.model.cine().isPlaying(dynamic.model.focusedPane()));

    // PNG at once: no question, the third frame's name proposed.
    Planar direct(false);
    direct.path = QDir(direct.home.path()).filePath(QStringLiteral("view.png"));
    EXPECT_EQ(direct.run(true), std::nullopt);
    EXPECT_EQ(direct.asked, 0);
    EXPECT_EQ(direct.proposed, QStringLiteral("NM View 3.png"));
    EXPECT_TRUE(direct.filter.contains(QStringLiteral("*.png"))) << direct.filter.toStdString();
    const QImage image(*direct.path);
    ASSERT_FALSE(image.isNull());
    // The size is in device pixels: at a ratio of 2 the 120 × 80 pane gives 240 × 160.
    EXPECT_EQ(image.size(), QSize(120, 80) * direct.window.devicePixelRatio());
    // PNG is lossless, so the colour can be compared exactly.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(20, 160, 90));

    // The arguments are the button's index and the frame counted from 0. A cine covers all frames,
    // so its name carries no number.
    EXPECT_EQ(planarProposedName(3, 0), QStringLiteral("Dynamic NM Cine.mp4"));
    EXPECT_EQ(planarProposedName(2, 0), QStringLiteral("NM View 1.jpg"));
    // A cancelled panel writes nothing.
    Planar cancelled(false);
    cancelled.path.reset();
    EXPECT_EQ(cancelled.run(), std::nullopt);
    EXPECT_TRUE(cancelled.written().isEmpty());
}

// The frame can change at two moments, while the save panel is open and while the pixels are
// taken. Each has its own message, and playback resumes after both.
TEST(PlanarExport, AChangedFrameWritesNothing)
{
    Planar f(true);
    // A copy, because the hooks load the series back into the model it came from.
    const ReferenceSeries series = *f.model.planarSeries;
    f.model.cine().setPlaying(true, f.model.focusedPane());
    f.whileSaving = [&] { f.model.loading().showPlanarSeries(series, 1); };
    EXPECT_EQ(f.run(), QStringLiteral("The selected NM frame changed."));
    EXPECT_TRUE(f.model.cine().isPlaying(f.model.focusedPane()));

    // The first hook has to go, or the second run would stop at the save panel again and not reach
    // the capture.
    f.whileSaving = nullptr;
    f.whileCapturing = [&] { f.model.loading().showPlanarSeries(series, 3); };
    EXPECT_EQ(f.run(), QStringLiteral("The planar view changed during capture. Please export again."));
    EXPECT_TRUE(f.written().isEmpty());
    EXPECT_TRUE(f.model.cine().isPlaying(f.model.focusedPane()));
}

TEST(PlanarExport, WritesTheFormatsAndReplacesWhole)
{
    ClinicalMetadata hand;
    hand.bodyPart = QStringLiteral("HAND");
    hand.laterality = QStringLiteral("L");
    Planar f(false, test::planarSeries(4, false, std::nullopt, hand));
    QFile old(*f.path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Far longer than the new files, so writing over the start of the old one would leave its tail
    // and fail the size check below.
    old.write(QByteArray(500000, 'x'));
    old.close();

    f.choice = 2;
    EXPECT_EQ(f.run(), std::nullopt);
    EXPECT_EQ(f.proposed, QStringLiteral("NM View 3.jpg"));
    // With no extension to go by, the reader tells the format from the content.
    EXPECT_EQ(QImageReader(*f.path).format(), "jpeg");
    EXPECT_LT(QFileInfo(*f.path).size(), 500000);

    f.choice = 0;
    EXPECT_EQ(f.run(), std::nullopt);
    EXPECT_EQ(f.proposed, QStringLiteral("NM View 3.dcm"));
    // The DICOM file took the JPEG's place under the same name, with nothing beside it.
    EXPECT_EQ(f.written(), QStringList{QStringLiteral("out")});
    const ToolRun dump = runTool(QStringLiteral("dcmdump"), {*f.path});
    EXPECT_TRUE(dump.err.isEmpty()) << dump.err.toStdString();
    const QString script = QStringLiteral(
        "import sys, pydicom\n"
        "d = pydicom.dcmread(sys.argv[1])\n"
        "print(d.SeriesNumber, d.InstanceNumber, d.BurnedInAnnotation, d.pixel_array.shape[:2])\n"
        "print(d.DerivationDescription)\n"
        "print(d.SeriesDescription)\n"
        "print(d.BodyPartExamined, d.Laterality)\n");
    // A second reader, independent of dcmdump. With -c, Python puts the path in sys.argv[1].
    const ToolRun py = runTool(QStringLiteral("/usr/bin/python3"), {"-c", script, *f.path});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QStringList lines = QString::fromUtf8(py.out).trimmed().split(QLatin1Char('\n'));
    // The script prints four lines, and the checks below index them.
    ASSERT_EQ(lines.size(), 4);
    const QSize pixels = QSize(120, 80) * f.window.devicePixelRatio();
    // The array's shape is rows before columns, so height comes first: (80, 120) at a pixel ratio
    // of 1.
    EXPECT_EQ(lines[0], QStringLiteral("99002 1 YES (%1, %2)").arg(pixels.height()).arg(pixels.width()));
    EXPECT_EQ(lines[1], QStringLiteral("Rendered planar NM view."));
    EXPECT_EQ(lines[2], f.model.nuclear()->name() + QStringLiteral(" · Planar export"));
    EXPECT_EQ(lines[3], QStringLiteral("HAND L"));  // the source series' body part and laterality
}

// A disk that refuses the still says why, not "Unknown error".
TEST(PlanarExport, ARefusedWriteSaysWhy)
{
    Planar f(false);
    f.choice = 1;
    std::optional<QString> failure;
    {
        // The block ends the limit's life before the checks run.
        const test::FileSizeLimit limit(16);
        failure = f.run();
    }
    // Both values go into one arg() call, so a percent sign in the path is not taken for a
    // placeholder.
    EXPECT_EQ(failure, QStringLiteral("The file could not be written: \u201C%1\u201D (%2).")
                           .arg(*f.path, test::FileSizeLimit::reason()));
    EXPECT_TRUE(f.written().isEmpty());
}

TEST(PlanarExport, TheCineOfADynamicSeries)
{
    Planar f(true);
    f.choice = 3;
    f.path = QDir(f.home.path()).filePath(QStringLiteral("cine.mp4"));
    // Set after the fixture's constructor has filled the services, and cleared with them by its
    // destructor.
    planarExportServices().cineRenderer = [](const Camera& camera, QObject* receiver, FrameDone done) {
        QTimer::singleShot(0, receiver, [camera, done] {
            QImage image(int(camera.size.width), int(camera.size.height), QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            done(image, nullptr);
        });
    };
    f.model.cine().setPlaying(true, f.model.focusedPane());
    EXPECT_EQ(f.run(), std::nullopt);
    EXPECT_EQ(f.proposed, QStringLiteral("Dynamic NM Cine.mp4"));
    EXPECT_TRUE(f.model.cine().isPlaying(f.model.focusedPane()));
    const std::optional<MovieProbe> probe = probeMovie(*f.path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->frames, 4);
    // Unlike the stills, the movie has the pane's size in points, without the pixel ratio.
    EXPECT_EQ(QSize(probe->width, probe->height), QSize(120, 80));
    EXPECT_EQ(f.written(), QStringList{QStringLiteral("cine.mp4")});
}

}  // namespace
}  // namespace cardenor
