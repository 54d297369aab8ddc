#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "scene/HUColorCurve.h"

namespace cardenor {

// The state and rules of the VRT transfer graph, apart from its widget: the
// curve shown with its selection, the plot geometry, the hit test, the
// presses and drags, and the rule by which an edited list of layers becomes
// the next curve. It owns no model: the host pushes a curve in with
// update(), and every edit leaves as a whole new curve through `edit`.
//
// A drag is delivered at most once per 1/60 s: a newer step replaces one not
// yet delivered, and one timer at most waits for the rest of the spacing.
// The clock (steady seconds) and the timer are injected, so the throttle
// runs without sleeps under test.
class VRTTransferGraphModel {
public:
    using Layer = HUColorCurve::Layer;
    using Edit = std::function<void(const HUColorCurve&)>;
    using Clock = std::function<double()>;

    static constexpr double deliverySpacing = 1.0 / 60;  // seconds
    static constexpr double nodeReach = 6;      // points from a stop's centre
    static constexpr double segmentReach = 4;   // points from a segment
    static constexpr double dragThreshold = 3;  // points before a press moves anything

    // A press in progress: the pressed layer as it was, the stops that move
    // (lower … upper) and where the press began.
    struct Drag {
        Layer initial;
        int lower = 0;
        int upper = 0;
        QPointF start;
    };
    enum class HitKind { node, segment, area };
    struct Hit {
        Layer layer;  // a copy
        int index = 0;
        HitKind kind = HitKind::area;
    };
    enum class MenuItem { filterColor, nodeColor, deleteNode, deleteFilter };

    // What the controls show.
    struct Controls {
        bool enabled = false;  // list, trash and well
        int listIndex = -1;
        QString detail;
        std::optional<Float3> wellColor;  // none: the well lets go of the colour panel
    };

    // The widget's side. Each may be empty.
    struct Hooks {
        std::function<void()> rebuildList;               // listTitles() changed
        std::function<void()> syncControls;              // controls() and the picture are stale
        std::function<void()> releaseWell;               // the selection moved away from the well's colour
        std::function<void(double seconds)> startTimer;  // deliverPendingDrag() after that wait
        std::function<void()> stopTimer;
    };
    Hooks hooks;

    explicit VRTTransferGraphModel(Clock clock = {});

    // ---- Host --------------------------------------------------------------
    void setEdit(Edit edit) { edit_ = std::move(edit); }
    void setNativeWindow(std::optional<WidthLevel> window) { nativeWindow_ = window; }
    void setHistogram(std::vector<float> bins) { histogram_ = std::move(bins); }
    // Installs a curve; never calls `edit`.
    void update(const HUColorCurve& curve);
    // Drops an undelivered drag and cuts the edit: nothing leaves any more.
    void detach();

    const HUColorCurve& curve() const { return curve_; }
    const std::optional<WidthLevel>& nativeWindow() const { return nativeWindow_; }
    const std::vector<float>& histogram() const { return histogram_; }
    bool isAttached() const { return bool(edit_); }

    // ---- Curve flow --------------------------------------------------------
    // Makes the next curve of these layers: the native window stays (or comes
    // from the host) while the base layer "original" is untouched, and goes
    // with any change to it unless the curve has a basis. An invalid or
    // unchanged result only refreshes the controls.
    void commit(std::vector<Layer> layers);
    // commit() with the layer of the same id replaced; nothing without one.
    void replace(const Layer& layer);
    void select(const std::optional<QString>& filterID);
    void syncControls();

    const std::optional<QString>& selection() const { return selection_; }
    const std::optional<int>& selectedNode() const { return selectedNode_; }
    bool nodeColor() const { return nodeColor_; }
    // The selected layer of the curve, if any.
    const Layer* selectedLayer() const;
    Controls controls() const;
    // "1. Name", one per layer.
    std::vector<QString> listTitles() const;

    // ---- Controls ----------------------------------------------------------
    // A new layer of the shape titled so, selected; false for another title.
    bool addFilter(const QString& shapeTitle);
    // False for an index outside the layers.
    bool chooseFilter(int index);
    // Removes the selected layer; false without a selection.
    bool deleteFilter();

    // ---- Geometry ----------------------------------------------------------
    void setBounds(QSizeF size) { bounds_ = size; }
    QSizeF bounds() const { return bounds_; }
    static QRectF plotRect(QSizeF bounds);
    QRectF plotRect() const { return plotRect(bounds_); }
    QPointF point(int hu, float opacity) const;
    // An x distance in HU, and an x position as HU; halves away from zero.
    int huDistance(double dx) const;
    int huAt(double x) const;

    // ---- Drawing and hit test ----------------------------------------------
    // The layers bottom to top: the selected one last.
    std::vector<const Layer*> drawingOrder() const;
    QPainterPath fillPath(const std::vector<HUColorCurve::Stop>& stops, bool extendEnds) const;
    // A node of any layer wins over segments and areas; the top layer first.
    std::optional<Hit> hit(QPointF p) const;

    // ---- Gestures ----------------------------------------------------------
    // A left press; a click count of 2 on a segment inserts a stop.
    void press(QPointF p, int clickCount = 1);
    void dragTo(QPointF p);
    // Delivers the newest drag step at once and ends the press.
    void release();
    void deliverPendingDrag();
    // The menu of a right press; empty where nothing was hit.
    std::vector<MenuItem> rightPress(QPointF p);
    // The well edits the selected stop (true) or the whole layer.
    void pickColor(bool forNode);
    // A colour from the well, in sRGB.
    void recolor(Float3 srgb);
    void deleteNode();

    const std::optional<Drag>& drag() const { return drag_; }
    bool didStartDrag() const { return didStartDrag_; }
    const std::optional<Layer>& pendingDrag() const { return pendingDrag_; }
    bool isTimerPending() const { return timerPending_; }
    double lastDelivery() const { return lastDelivery_; }

private:
    void insertStop(Layer layer, int segment, QPointF p);
    int indexOf(const QString& id) const;

    Clock clock_;
    Edit edit_;
    std::optional<WidthLevel> nativeWindow_;
    std::vector<float> histogram_;
    bool didStartDrag_ = false;
    std::optional<Layer> pendingDrag_;
    bool timerPending_ = false;
    double lastDelivery_ = 0;
    HUColorCurve curve_;
    std::optional<QString> selection_;
    std::optional<int> selectedNode_;
    std::optional<Drag> drag_;
    bool nodeColor_ = false;
    QSizeF bounds_;
};

// "No filters", "250 to 550 HU", or for a stop "325 HU   35%".
QString transferGraphDetail(const HUColorCurve::Layer* layer, std::optional<int> node);

}  // namespace cardenor
