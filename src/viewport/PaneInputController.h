#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "measure/MeasurementHit.h"
#include "measure/ReferenceOrgan.h"
#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"
#include "scene/Camera.h"
#include "scene/Pane.h"
#include "scene/WindowTarget.h"
#include "segmentation/SegmentationMode.h"

class QPainter;

namespace cardenor {

class Volume;
class Workspace;

// The modifier keys a pointer event carries: Option is Alt, Command is Ctrl.
struct PointerModifiers {
    bool option = false;
    bool command = false;
    bool any() const { return option || command; }
};

// One press, drag or release of a mouse button over a pane, in view points.
// Button numbers: 0 left, 1 right, 2 middle, 3 and 4 the side buttons
// (back and forward); higher numbers are other buttons.
struct PointerEvent {
    Point position;
    int button = 0;
    int clickCount = 1;
    PointerModifiers modifiers;
};

// One scroll of a wheel or a trackpad: `precise` deltas are pixels of a
// trackpad, else lines of a wheel; `inverted` when the system reports its
// natural scrolling.
struct ScrollEvent {
    double dx = 0;
    double dy = 0;
    bool precise = false;
    bool inverted = false;
};

enum class PointerShape { arrow, openHand, closedHand };

// The pane's context menu as a list, so that tests read it without a menu.
struct PaneContextMenu {
    enum class Action { clearFusion, copy, paste };
    struct Item {
        QString title;
        Action action = Action::paste;
        bool enabled = true;
    };
    std::vector<Item> items;
};

// What the controller asks of the view it serves.
class PaneInputHost {
public:
    virtual ~PaneInputHost() = default;
    virtual void setPointer(PointerShape shape) = 0;
    virtual void requestRedraw() = 0;
    virtual void makeFirstResponder() = 0;
    // The window is the active one (pointer shapes follow only then).
    virtual bool isWindowKey() const = 0;
    virtual void showContextMenu(const PaneContextMenu& menu, Point at) = 0;
    // The card frames changed: the pointer shape under the pointer may too.
    virtual void cursorRectsChanged() {}
};

// The pointer, wheel and context-menu logic of one pane, without widgets:
// the press picks exactly one gesture in a fixed order of tests and freezes
// the pane's camera; every later step computes its world points with that
// camera and does nothing once the workspace's tool-cancellation counter
// has moved. The view feeds it plain event values and draws what
// `paint` draws.
//
// The controller is the object a CT line or a contour stroke names in the
// workspace's line-input claim.
class PaneInputController : public QObject {
    Q_OBJECT
public:
    using BatchDrag = std::function<void(Point)>;
    using BeginBatchDrag = std::function<std::optional<BatchDrag>(Point start)>;
    using SettingsReader = std::function<StationConfiguration()>;

    // `settings` is read afresh at each event (none: the workspace's source).
    PaneInputController(Workspace& model, Pane pane, PaneInputHost& host, SettingsReader settings = {});
    ~PaneInputController() override;

    // The pane's state on every refresh; checks that a CT line and a
    // contour stroke still belong to what the pane shows.
    void update(std::optional<Camera> camera, std::vector<StatisticsCard> callouts, bool textVisible,
                BeginBatchDrag beginBatchDrag);

    // Button events of any button (see `PointerEvent::button`).
    void press(const PointerEvent& event);
    void drag(const PointerEvent& event);
    void release(const PointerEvent& event);
    // The pointer moved with no button down.
    void moved(Point at);
    void updateCursor(Point at);
    // False when the event should go on to the enclosing view.
    bool scroll(const ScrollEvent& event);
    // Ends every gesture (the window lost the focus, the view left it).
    void endInteractions();
    // A context-menu item chosen.
    void perform(PaneContextMenu::Action action);

    // Draws the contour stroke and the CT line with its circle and label.
    void paint(QPainter& painter) const;

    // ---- State, for the view and for tests ----
    Pane pane() const { return pane_; }
    const std::optional<Camera>& camera() const { return camera_; }
    const std::vector<StatisticsCard>& callouts() const { return callouts_; }
    bool textVisible() const { return textVisible_; }
    bool hasGesture() const;
    bool hasCTLine() const { return ctLine_.has_value(); }
    const std::vector<Point>& stroke() const { return stroke_; }
    bool isEditingContour() const;
    const std::optional<Float3>& pastePoint() const { return pastePoint_; }

    // The right and other buttons' action names.
    static QString actionFor(int button, const StationConfiguration& settings);

private:
    struct CTLine {
        SegmentationMode mode = SegmentationMode::lesion;
        QString source;  // the volume's id
        Point end;
    };
    struct BoxDrag {
        StatisticsCard card;
        bool extend = false;
    };
    struct LimbDrag {
        Pane target = Pane::axial;
        Quaternion rotation;
        float sourceRoll = 0;
        PaneMap<Quaternion> peers;
    };
    struct RightPan {
        Point start;
        Float2 offset;
        float scale = 1;
    };
    struct ReferenceDrag {
        ReferenceOrgan role = ReferenceOrgan::liver;
        std::shared_ptr<Volume> source;
        Float3 origin;
    };

    StationConfiguration settings() const;
    Workspace* model() const;
    bool sameGeneration() const;
    Float3 world(Point p) const { return dragCamera_->worldPoint(p); }
    float roll() const;

    void leftPress(const PointerEvent& event);
    void leftDrag(Point p);
    void leftRelease(Point p);
    void rightPress(const PointerEvent& event);
    void rightDrag(const PointerEvent& event);
    void rightRelease(const PointerEvent& event);

    bool pressReferenceSphere(Workspace& m);
    bool pressLeaderLine(Workspace& m, bool modified);
    void beginToolGesture(Workspace& m, const Camera& camera, const std::optional<MeasurementHit>& hit);
    void continueToolGesture(Point p);
    void dragWindow(double dx, double dy);
    Float3 measurementDragPoint(Point p) const;
    void moveCard(Point p);
    void openMenu(Point at);
    void saveReferenceDrag();

    void setCTLine(std::optional<CTLine> line);
    void validateCTLine();
    void validateSketch();
    void endSketch();
    void endBoxDrag();
    void endBatchDrag();
    void endRightPan();

    QPointer<Workspace> model_;
    Pane pane_;
    PaneInputHost& host_;
    SettingsReader settings_;

    bool textVisible_ = true;
    std::optional<Camera> camera_;
    std::vector<StatisticsCard> callouts_;
    BeginBatchDrag beginBatchDrag_;

    BatchDrag batchDrag_;
    std::optional<BoxDrag> boxDrag_;
    bool movedBox_ = false;
    std::optional<Camera> dragCamera_;
    std::optional<CTLine> ctLine_;
    std::optional<QString> outlineID_;
    std::vector<Point> stroke_;
    std::optional<Camera> sketchPlane_;
    Point start_;
    Point pivot_;
    std::optional<MeasurementHit> pendingHit_;
    bool collapseOnClick_ = false;
    bool toggleOffOnClick_ = false;
    bool grabbingCenter_ = false;
    std::optional<Point> crosshairDragNormal_;
    std::int64_t gestureGeneration_ = 0;
    std::function<void()> undoFirstPick_;
    std::optional<LimbDrag> limbDrag_;
    float initialZoom_ = 1;
    Float2 initialPan_{0, 0};
    Quaternion mouseRotation_;
    Float3 mouseRight_{1, 0, 0};
    Float3 mouseDownAxis_{0, 0, -1};
    float initialAngle_ = 0;
    double lastY_ = 0;
    float initialRoll_ = 0;
    WidthLevel initialWindow_{0, 0};
    ClosedRange<Decimal> initialEmission_{Decimal(0), Decimal(10)};
    bool pannedWithRightButton_ = false;
    std::optional<RightPan> rightPan_;
    std::optional<WindowTarget> windowTarget_;
    std::optional<ReferenceDrag> referenceDrag_;
    std::optional<Float3> pastePoint_;
    // The first click of a pair closed a polygon: its second click is spent.
    bool closedByFirstClick_ = false;
};

}  // namespace cardenor
