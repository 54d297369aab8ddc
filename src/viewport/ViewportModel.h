#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Geometry.h"
#include "scene/Palette.h"
#include "export/ExportStack.h"
#include "measure/ImageMeasurement.h"
#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"
#include "volume/ClinicalMetadata.h"
#include "volume/DICOMCornerText.h"
#include "scene/Camera.h"
#include "scene/Pane.h"
#include "viewport/PaneCards.h"

class QFont;
class QPainter;

namespace cardenor {

class PatientNotes;
class Volume;
class Workspace;
struct MeasurementDrag;

// The letter of a view direction in patient coordinates (x to the patient's
// left, y posterior, z superior): the largest component decides, x before
// y before z on equal sizes; "L"/"R", "P"/"A", "S"/"I" by its sign (0 counts
// as positive).
QString orientationLetter(Float3 direction);

// One pane of the workstation as its view sees it: the workspace and pane
// with the values the pane takes from its surroundings (accent, text
// visibility, patient notes, settings, pixel length). The rules of the pane
// (title, which controls show, what they say) and its drawing routines are
// functions of these inputs, so tests and batch export call them without a
// window. Main thread; the actions write the workspace.
struct ViewportModel {
    ViewportModel(Workspace& m, Pane pane);

    Workspace& m;
    Pane pane;
    bool selectedSlot = true;          // the pane belongs to the grid's active workspace
    bool showsSwapHandle = false;      // the grid draws a swap handle in the bottom-trailing corner
    std::optional<Camera> batchCamera;  // a batch-export preview's fixed camera
    bool textVisible = true;           // overlays, texts and controls are shown
    QColor accent;
    PatientNotes* patientNotes = nullptr;
    StationConfiguration settings;
    ComputeEngine engine = ComputeEngine::gpu;  // of projection panes (StationPreferences::projectionEngine)
    double pixel = 1;  // the display's pixel length in points
    // The segment card whose boundary adjustment is being edited keeps
    // this frame until the edit ends (the viewport's view state).
    std::optional<PinnedAdjustment> pinnedAdjustment;

    // ---- Texts of the pane --------------------------------------------------

    // "SPECT" for an NM emission volume, else "PET".
    QString emissionLabel() const;
    // The pane title: its accessibility label and the end of its controls'
    // help texts ("Fused PET/CT", "3D SPECT MIP", "CT VRT", "AXIAL" …).
    QString title() const;
    // The names of the volumes the pane shows, anatomy first, " / " between.
    QString accessibilityValue() const;
    // The pane shows a CT alone.
    bool isCTOnly() const;
    // The pane shows an emission volume, alone or fused.
    bool showsEmission() const;
    // The pane carries the selected trait and may show the selection border.
    bool isSelected() const;

    // ---- Composition ----------------------------------------------------------

    // The fixed camera of a preview, else the workspace's for the pane size.
    Camera camera(Size paneSize) const;
    // The height of the side column of a pane h points tall: the largest of
    // 1 and the smallest of g, 0.58 h and 210, g = h for a projection pane
    // and h − 68 for a slice pane.
    static double columnHeight(double h, bool projection);
    double columnHeight(double h) const;
    // The side column sits at the trailing edge while a dynamic planar
    // series is shown, else at the leading edge.
    bool columnAtTrailingEdge() const;
    // The export target's stack, shown on the preview panes while texts are.
    std::optional<ExportStack> exportStack() const;
    // The target's range drawn across this preview pane (not the MIP, not
    // the target itself).
    bool showsRangeBox() const;
    enum class ExportOverlay { none, rangeBox, projectionGuide, cropFrame };
    ExportOverlay exportOverlay() const;

    static inline const QString crosshairNotice = QStringLiteral("Crosshair · unregistered frame");
    bool showsCrosshairNotice() const;
    // Where the segment mode bar would show (the bar is the statistics
    // cards work's).
    bool showsSegmentBar() const;

    // ---- Canvas layer ---------------------------------------------------------

    // The pane renders on the CPU: the CPU engine is chosen and the pane
    // shows a projection (every pane of a VRT workspace does).
    bool cpuRendering() const;
    static inline const QString placeholderText = QStringLiteral("Awaiting image series");
    // "cube.transparent" for a projection pane, else "square.dashed".
    QString placeholderSymbol() const;
    bool showsMIPStatistics() const;
    bool showsSculptCanvas() const;
    bool showsCropGuide() const;
    bool showsOrientationCube() const;
    // The PET volume whose reference spheres this pane draws, or none.
    std::shared_ptr<Volume> referenceOrganVolume() const;
    // The marks drawn on the pane (the pane's statistics entries).
    std::vector<ImageMeasurement> marks() const;
    // The placed statistics cards (none while texts are hidden), in order:
    // later cards avoid the earlier ones.
    std::vector<StatisticsCard> statisticsCards(const Camera& camera, double columnHeight) const;

    // ---- Fusion button and window row -----------------------------------------

    struct FusionButton {
        bool cleared = false;
        QString symbol;  // "xmark" while fused; empty when the letter shows
        QString letter;  // "F" once cleared
        QString accessibilityLabel;
        QString help;
    };
    std::optional<FusionButton> fusionButton() const;
    void toggleFusion();

    struct WindowControl {
        Palette palette = Palette::bw;
        bool onLightBackground = false;
        std::optional<bool> anatomical;  // none: the control follows the pane's role
        std::optional<QString> identity;  // a new identity makes a new control
        friend bool operator==(const WindowControl&, const WindowControl&) = default;
    };
    // The window row of the side column, in order; empty for none.
    std::vector<WindowControl> windowControls() const;
    // A window control occupies the side column.
    bool showsWindowControl() const { return showsEmission() || isCTOnly(); }

    // ---- Slab control ---------------------------------------------------------

    static inline const QString slabTip = QStringLiteral("Slab Thickness — Choose depth and projection for this pane");
    bool showsSlabControl() const;
    bool slabEnabled() const;
    QString slabAccessibilityLabel() const;
    QString slabAccessibilityValue() const;
    // The button's action: focuses the pane; the view then opens the popover.
    void openSlabOptions();

    // ---- Failure text ---------------------------------------------------------

    // The sentence of a pane that cannot show its picture (the GPU engine
    // did not start, a frame failed) lies over everything else in the pane,
    // on a near-opaque plate, so that no control, card or callout hides a
    // word of it. The plate of `text` in `font`: wrapped at word breaks to
    // the pane's width less `failureInset` on each side, `failurePadding`
    // round the lines, centred in the pane and never beyond it.
    static Rect failurePlate(Size pane, const QString& text, const QFont& font);
    static constexpr double failurePadding = 8;
    static constexpr double failureInset = 6;

    // ---- Magnifier ------------------------------------------------------------

    // The loupe's side in a pane of that size: the smaller of h − 40 and
    // w − 12, kept within 1 … 136.
    static double magnifierSide(Size paneSize);
    // A measurement drag runs in this pane and texts are shown.
    bool showsMagnifier() const;
    // The loupe's camera for the drag, in the pane camera.
    std::optional<Camera> magnifierCamera(const Camera& paneCamera, double side) const;

    // ---- Corner overlay and badge ---------------------------------------------

    struct CornerContent {
        ClinicalMetadata metadata;
        QString secondSeries;
        QString processing;
        std::optional<ImagePosition> image;
        friend bool operator==(const CornerContent&, const CornerContent&) = default;
    };
    // What the corner texts show, or none (texts hidden, no volume).
    std::optional<CornerContent> cornerOverlay() const;

    struct CornerBadge {
        enum class Kind { none, planeCycle, planeName, exportOrientation, planar };
        Kind kind = Kind::none;
        QString text;        // letter, plane name, export title, planar label
        QString secondText;  // the frame time of a dynamic planar image
        QColor colour;       // plane name; export title
        QString accessibilityLabel;
        QString accessibilityValue;
        QString help;
        friend bool operator==(const CornerBadge&, const CornerBadge&) = default;
    };
    CornerBadge cornerBadge() const;
    // "A", "S" or "C".
    static QString planeGlyph(Pane plane);
    void cyclePlane();
    void makeExportTarget();

    // ---- Cine button ----------------------------------------------------------

    bool showsCine() const;
    QString cineSymbol() const;  // "pause.fill" while playing, else "play.fill"
    // From the trailing edge: 16, and 28 more beside a swap handle.
    double cineTrailingInset() const;
    QString cineAccessibilityLabel() const;
    QString cineAccessibilityValue() const;
    static inline const QString cineHelp = QStringLiteral("Play or pause rotation");
    void toggleCine();

    // ---- Pane border ----------------------------------------------------------

    struct Border {
        QColor colour;
        double width = 1;
        friend bool operator==(const Border&, const Border&) = default;
    };
    std::optional<Border> paneBorder() const;

    // ---- Drawing --------------------------------------------------------------

    // One mark in a camera. `labels` adds the marker ring, the handle dots
    // and the texts; `leader` is an annotation's leader in this camera when
    // the caller has it.
    void drawMeasurement(QPainter& painter, const ImageMeasurement& mark, const Camera& camera, bool labels,
                         const std::optional<std::vector<Point>>& leader = std::nullopt) const;
    // The overlay canvas: reference lines, card connectors, marks, maximum
    // points and orientation letters.
    void drawOverlay(QPainter& painter, Size size, const Camera& camera, const QColor& accent,
                     const std::vector<StatisticsCard>& cards, const std::vector<ImageMeasurement>& marks) const;
    // What the readings of the reference spheres keep clear of: `areas`
    // (cards, callouts, the corner texts, the marks' circles and maximum
    // points, the orientation letters), `lines` (the cards' connectors, the
    // callouts' leaders, the marks' strokes) and `controls` (the window row
    // and the pane's other controls, which lie over a reading and hide it).
    struct ReadingObstacles {
        std::vector<Rect> areas;
        std::vector<std::pair<Point, Point>> lines;
        std::vector<Rect> controls;
    };
    // Those the pane's model draws: `cards` and the MIP's `callouts` with
    // their connectors and leaders, `marks` as drawn in `camera` and the
    // orientation letters; the view adds its controls and corner texts.
    ReadingObstacles readingObstacles(const Camera& camera, const std::vector<StatisticsCard>& cards,
                                      const std::vector<StatisticsCard>& callouts,
                                      const std::vector<ImageMeasurement>& marks) const;
    // A reading as drawn: its text, its backdrop and the leader that joins
    // it to its circle where it lies apart.
    struct ReferenceReading {
        QString text;
        Rect box;
        std::optional<std::pair<Point, Point>> leader;
    };
    // The liver and blood-pool spheres of a PET volume with their readings,
    // each reading placed clear of the `obstacles`, of every circle and of
    // the readings before it with their leaders; what was drawn.
    std::vector<ReferenceReading> drawReferenceOrgans(QPainter& painter, Size size, const Volume& volume,
                                                      const Camera& camera,
                                                      const ReadingObstacles& obstacles = {}) const;
    // The loupe's vector layer: the dragged mark without labels and the reticle.
    void drawMagnifier(QPainter& painter, Size size, const MeasurementDrag& drag, const Camera& paneCamera,
                       const Camera& camera) const;

    // Whether a maximum-uptake point is drawn: always on a projection, else
    // within the larger of half the slab (or camera thickness) and half a
    // voxel of the emission volume from the plane.
    bool showsMaximumPoint(Float3 point, const Camera& camera, const Volume& emission) const;
    // The centres of the four orientation letters: −right, right, −down, down.
    struct Letter {
        QString text;
        Point center;
    };
    std::vector<Letter> orientationLetters(Size size, const Camera& camera) const;
    QColor orientationLetterColour() const;
    // The reading of a reference sphere beside its circle R: right of it
    // when it fits in the pane, else left of it (at least 2 from the edge);
    // the returned point is the text's leading-edge midpoint.
    static Point referenceReadingOrigin(const Rect& circle, double textWidth, Size size);
    // The backdrop of a reading of `text` (its width and height) beside R,
    // `referenceReadingPadding` round the text: where the origin puts it
    // when that lies within the pane clear of R and of every obstacle;
    // otherwise the free place nearest R anywhere in the pane (by the gap
    // to R, then by the row's distance from R's middle, right of R before
    // left) whose leader crosses no line and runs under no obstacle, else
    // the nearest free one whose leader crosses least. Where no place is
    // free, the one that covers least, under none of the controls while
    // such a place exists.
    static Rect referenceReadingBox(const Rect& circle, Size text, Size size, const ReadingObstacles& obstacles = {});
    // The leader from R's circle to a reading placed apart from it; none
    // where the reading touches R.
    static std::optional<std::pair<Point, Point>> referenceReadingLeader(const Rect& circle, const Rect& box);
    static constexpr double referenceReadingPadding = 3;
    // A reading on its backdrop: a near-opaque black plate under red
    // lightened until it reads 7:1 there, over any image and across the
    // crosshair.
    static void drawReferenceReading(QPainter& painter, const QString& text, const Rect& box);

    // The pane's slab thickness, 0 without an entry.
    float slabThickness() const;
};

}  // namespace cardenor
