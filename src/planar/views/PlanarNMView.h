#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

#include "planar/PlanarFrame.h"
#include "planar/PlanarWheel.h"
#include "planar/ReferenceSeries.h"
#include "platform/Binding.h"
#include "preferences/SettingsSource.h"
#include "scene/Palette.h"

class QComboBox;
class QLabel;
class QSlider;

namespace cardenor {

class DICOMCorners;
class PaneButton;
class UserDefaults;

// The planar NM viewer of a pane: one frame of a reference series, fitted
// on black. Frames with counts are coloured through a colour table up to an
// intensity ceiling (a fraction of the series peak); frames without counts
// (secondary captures, surviews) show as decoded. The reader draws an
// elliptical ROI and reads the sum and mean of its counts, steps through
// the frames with the scroll wheel, and plays them as a cine: the view's own
// or, when the owner gives a playback flag, the owner's.
//
// The pane's owner (the reference-image sheet of the window shell, a cell
// of the pane grid) creates it with
//
//     new PlanarNMView(series, index, overlays, playback, select, parent)
//
// where `index` reads and writes the shown frame (from 0) where the owner
// keeps it, `playback` (optional) reads and writes the owner's cine flag,
// and `select` is called before every tap, drag, wheel step and play, so
// that the owner can make the pane the active one. The view writes the
// index itself on wheel steps and on its own cine; when the owner changes
// the index or the playback flag, it calls `refresh()`. `overlays` shows
// the ROI outline, the corner text and the control row.
//
// The colour table starts at the setting `lut` ("GEcolor" when it
// names no table) and the ceiling at the series peak; both, the ROI and the
// view's own cine flag live as long as the view. An empty series or an
// index outside its frames shows black with the controls disabled.
class PlanarNMView : public QWidget {
    Q_OBJECT
public:
    static constexpr int lutPickerWidth = 118;
    static constexpr int ceilingSliderMaximumWidth = 100;
    // The slider's integer steps over the ceiling's range: level × 1000.
    static constexpr int ceilingSliderSteps = 1000;
    static constexpr double dragMinimumDistance = 3;
    static constexpr int overlayPadding = 6;

    // `settings` and `defaults` are the owner's (its workspace's): the
    // colour table, cine rate and scroll direction, and the corner text.
    PlanarNMView(ReferenceSeries series, Binding<int> index, bool overlays,
                 std::optional<Binding<bool>> playback = std::nullopt, std::function<void()> select = {},
                 SettingsSource settings = {}, UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    ~PlanarNMView() override;

    // Reads the owner's index and playback flag again and shows them.
    void refresh();

    const ReferenceSeries& series() const { return series_; }
    bool overlays() const { return overlays_; }
    void setOverlays(bool overlays);

    Palette palette() const { return palette_; }
    void setPalette(Palette palette);
    // The intensity ceiling as a fraction of the series peak, 0.005…1.
    double level() const { return level_; }
    void setLevel(double level);
    // The ROI's bounding rectangle in image pixels; none until a drag.
    std::optional<QRectF> roi() const { return roi_; }
    // The coloured image of the shown frame; null when the frame has no
    // counts (its decoded image shows).
    const QImage& image() const { return image_; }
    bool localCine() const { return localCine_; }
    // The owner's playback flag when it gives one, else `localCine`.
    bool isPlaying() const;
    float seriesPeak() const { return peak_; }
    // The capture shown; null for an empty series or an index outside it.
    const ReferenceCapture* currentCapture() const;

    // Where the frame lies in the view, and its scale.
    FittedImage fittedImage() const;

    DICOMCorners* corners() const { return corners_; }
    QLabel* roiLine() const { return roiLine_; }
    QComboBox* lutPicker() const { return lutPicker_; }
    QSlider* ceilingSlider() const { return ceilingSlider_; }
    QLabel* ceilingLabel() const { return ceilingLabel_; }
    QLabel* frameLabel() const { return frameLabel_; }
    PaneButton* playButton() const { return playButton_; }
    const PlanarWheel& wheel() const { return wheel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RenderKey {
        int index;
        Palette palette;
        double level;
        bool operator==(const RenderKey&) const = default;
    };

    int frameCount() const { return int(series_.frames.size()); }
    void buildOverlay();
    void scroll(QWheelEvent& event);
    void step(int frames);
    void togglePlay();
    void select();
    void render();
    void updateTexts();
    void updateRoiLine();
    void updatePlayButton();
    void startCine();
    void stopCine();
    void cineTick();

    ReferenceSeries series_;
    Binding<int> index_;
    bool overlays_;
    std::optional<Binding<bool>> playback_;
    std::function<void()> select_;
    SettingsSource settings_;
    UserDefaults* defaults_;

    Palette palette_;
    double level_ = 1;
    std::optional<QRectF> roi_;
    QImage image_;
    bool localCine_ = false;

    float peak_;
    std::optional<RenderKey> rendered_;
    PlanarWheel wheel_;
    // A press on the frame and whether it has moved far enough to draw.
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    // Only the cine step of the current generation runs.
    int cineGeneration_ = 0;
    bool cineRunning_ = false;

    DICOMCorners* corners_ = nullptr;
    QLabel* roiLine_ = nullptr;
    QComboBox* lutPicker_ = nullptr;
    QSlider* ceilingSlider_ = nullptr;
    QLabel* ceilingLabel_ = nullptr;
    QLabel* frameLabel_ = nullptr;
    PaneButton* playButton_ = nullptr;
};

}  // namespace cardenor
