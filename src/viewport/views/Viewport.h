#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "viewport/PaneState.h"
#include "viewport/ViewportModel.h"
#include "platform/views/AnchoredPopup.h"
#include "viewport/views/PaneCanvas.h"
#include "viewport/views/PaneControls.h"

class QLabel;

namespace cardenor {

class BatchProjectionGuide;
class BatchRangeBox;
class CTWindowLibrary;
class DICOMCorners;
class GlyphView;
class IntensityWindowControl;
class MIPRegionStatistics;
class PatientNotes;
class SegmentModeBar;
class SnapshotAnchor;
class StationPreferences;
class UserDefaults;
class StationaryToolbarTip;
class StatisticsCardLayer;
class VRTCropGuide;
class VRTOrientationCube;
class VRTSculptCanvas;
class ViewportInput;
class Workspace;

// What a pane takes from its surroundings: the window hands down its CT
// window library, settings store and user defaults (all three required).
struct ViewportEnvironment {
    std::optional<QColor> accent;  // none: the settings' accent
    CTWindowLibrary* windows = nullptr;
    StationPreferences* settings = nullptr;
    PaneCanvasMaker canvases = PaneCanvasMaker::standard();
    UserDefaults* defaults = nullptr;
};

// How the pane grid or a batch-export preview places a pane.
struct ViewportOptions {
    bool selectedSlot = true;
    bool showsSwapHandle = false;
    std::optional<Camera> batchCamera;  // batch-export previews
};

// One pane of the workstation grid: its image (GPU canvas, CPU projection
// canvas, or the GPU engine's start-up error), the overlays drawn over it,
// the input view, the cards and the controls at its edges. The pane grid
// and the batch-export previews make one per pane.
//
// The pane is a long-lived stack of child widgets, made once in this order
// from back to front and kept (each covers the pane unless placed):
//   capture anchor; canvas (or engine error, or placeholder); overlay canvas
//   and reference-sphere canvas; input view; export overlays; statistics
//   card layer; MIP statistics; sculpt canvas, failure text, crop guide,
//   orientation cube; side column (fusion button, window row), crosshair
//   notice, segment mode bar, slab button, magnifier, corner texts with
//   their badge, cine button, pane border.
// Everything but the canvas, the input view and the button-like controls
// lets clicks through to the input view below. The viewport observes its
// workspace, the root workspace's text switch, the patient notes, the
// export plan and the settings, and refreshes its children in place once
// per burst of changes (a zero-delay timer); window controls are made anew
// only when the volume or frame they stand for changes.
class Viewport : public QWidget {
    Q_OBJECT
public:
    using Environment = ViewportEnvironment;
    using Options = ViewportOptions;

    Viewport(Workspace& m, Pane pane, Environment environment = {}, Options options = {}, QWidget* parent = nullptr);
    ~Viewport() override;

    Workspace& workspace() const { return model_.m; }
    Pane pane() const { return model_.pane; }
    // The pane's rules as of the last refresh.
    const ViewportModel& model() const { return model_; }
    PaneState& interaction() { return interaction_; }
    QString title() const { return model_.title(); }
    // The camera of the last refresh.
    const Camera& camera() const { return camera_; }

    void setAccent(const QColor& accent);
    // The grid's place of the pane, which changes with the grid: whether it
    // belongs to the active slot and whether a swap handle sits in its corner.
    void setSlotOptions(bool selectedSlot, bool showsSwapHandle);
    // A batch-export preview pane's camera, which its cell renews as its
    // size or the plan changes.
    void setBatchCamera(const Camera& camera);

    // Runs a pending refresh now (tests and benchmarks; the event loop
    // does it on its own).
    void refreshNow();

    // What the reference readings are kept clear of, as the pane is laid out now.
    ViewportModel::ReadingObstacles readingObstacles() const;
    // The reference readings as last painted, where they lie in the pane.
    const std::vector<ViewportModel::ReferenceReading>& drawnReadings() const { return readings_; }

    // ---- Children, for tests -------------------------------------------------
    SnapshotAnchor* snapshotAnchor() const { return anchor_; }
    PaneCanvas* canvas() const { return canvas_.get(); }
    QLabel* engineErrorLabel() const { return engineError_; }
    QWidget* placeholder() const { return placeholder_; }
    GlyphView* placeholderGlyph() const { return placeholderGlyph_; }
    QLabel* placeholderLabel() const { return placeholderLabel_; }
    PaneLayer* overlayCanvas() const { return overlay_; }
    PaneLayer* referenceOrganCanvas() const { return referenceOrgans_; }
    ViewportInput* inputView() const { return input_; }
    StatisticsCardLayer* cardLayer() const { return cards_; }
    MIPRegionStatistics* mipStatistics() const { return mipStatistics_; }
    QLabel* failureLabel() const { return failure_; }
    PaneButton* fusionButton() const { return fusionButton_; }
    std::vector<IntensityWindowControl*> windowControls() const;
    PaneLayer* crosshairNotice() const { return crosshairNotice_; }
    SegmentModeBar* segmentBar() const { return segmentBar_; }
    PaneButton* slabButton() const { return slabButton_; }
    AnchoredPopup* slabPopover() const { return slabPopover_; }
    StationaryToolbarTip* slabTip() const { return slabTip_; }
    QWidget* magnifier() const;
    PaneCanvas* magnifierCanvas() const;
    DICOMCorners* cornerOverlay() const { return corners_; }
    CornerBadgeView* cornerBadge() const { return badge_; }
    PaneButton* cineButton() const { return cine_; }
    PaneLayer* paneBorder() const { return border_; }

signals:
    // A refresh ran (tests wait for it).
    void refreshed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Magnifier;

    // What a change asks for: the canvas alone (a window change, which the
    // CPU canvas needs and nothing else of the pane shows), or everything.
    enum class Pending { none, canvas, full };
    void noteChange(const void* property);
    void scheduleRefresh(Pending what = Pending::full);
    void refresh();
    void observeNotes();
    void refreshCanvas(bool hasVolume);
    // What the pane says where the GPU engine did not start.
    QString engineFailureText() const;
    void refreshSideColumn();
    void refreshSlabControl();
    void refreshMagnifier();
    void refreshCorners();
    void place();
    void writeSize();
    void openSlabOptions();

    ViewportModel model_;
    PaneState interaction_;
    Environment environment_;
    StationPreferences& settings_;
    CTWindowLibrary& windows_;
    Pending pending_ = Pending::none;
    bool shownOnce_ = false;
    Camera camera_;
    QPointer<PatientNotes> notes_;
    std::vector<QMetaObject::Connection> noteConnections_;
    std::vector<QMetaObject::Connection> rootConnections_;
    QPointer<Workspace> root_;

    std::unique_ptr<PaneCanvas> canvas_;
    std::optional<PaneCanvas::Kind> failedKind_;  // the GPU engine refused to start

    SnapshotAnchor* anchor_;
    QLabel* engineError_;
    QWidget* placeholder_;
    GlyphView* placeholderGlyph_;
    QLabel* placeholderLabel_;
    PaneLayer* overlay_;
    PaneLayer* referenceOrgans_;
    ViewportInput* input_;
    BatchRangeBox* rangeBox_;
    BatchProjectionGuide* projectionGuide_;
    PaneLayer* cropFrame_;
    StatisticsCardLayer* cards_;
    MIPRegionStatistics* mipStatistics_;
    VRTSculptCanvas* sculpt_;
    QLabel* failure_;
    VRTCropGuide* cropGuide_;
    VRTOrientationCube* cube_;
    PaneButton* fusionButton_;
    struct WindowSlot {
        ViewportModel::WindowControl spec;
        IntensityWindowControl* control;
    };
    std::vector<WindowSlot> windowRow_;
    PaneLayer* crosshairNotice_;
    SegmentModeBar* segmentBar_;
    PaneButton* slabButton_;
    StationaryToolbarTip* slabTip_;
    QPointer<AnchoredPopup> slabPopover_;
    Magnifier* magnifier_;
    DICOMCorners* corners_;
    QPointer<CornerBadgeView> badge_;
    PaneButton* cine_;
    PaneLayer* border_;

    // What the overlay canvas draws, as of the last refresh.
    std::vector<ImageMeasurement> marks_;
    std::vector<StatisticsCard> cardList_;
    std::shared_ptr<Volume> referenceVolume_;
    std::vector<ViewportModel::ReferenceReading> readings_;
    std::optional<ViewportModel::CornerContent> cornerContent_;
    std::optional<ViewportModel::Border> drawnBorder_;
};

}  // namespace cardenor
