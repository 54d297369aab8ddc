#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "measure/StatisticsCard.h"
#include "scene/Camera.h"
#include "scene/Pane.h"
#include "viewport/PaneInputController.h"

class QMenu;

namespace cardenor {

class StationPreferences;
class Workspace;

// The transparent view over a pane that takes its pointer, wheel and
// context-menu input. The viewport keeps it in its place above the image
// and the overlays and hands it the camera, the cards (its callouts), the
// text switch and the batch-drag callback on every refresh. It translates
// Qt's events into the values of its `PaneInputController`, which holds the
// gestures, and paints the contour stroke and the CT line.
class ViewportInput : public QWidget, private PaneInputHost {
    Q_OBJECT
public:
    using BatchDrag = PaneInputController::BatchDrag;
    using BeginBatchDrag = PaneInputController::BeginBatchDrag;

    // `settings` is read at every event (none: the shared store).
    ViewportInput(Workspace& model, Pane pane, StationPreferences* settings = nullptr, QWidget* parent = nullptr);
    ~ViewportInput() override;

    void configure(const Camera& camera, std::vector<StatisticsCard> callouts, bool textVisible,
                   BeginBatchDrag beginBatchDrag);

    const std::optional<Camera>& camera() const { return controller_.camera(); }
    const std::vector<StatisticsCard>& callouts() const { return controller_.callouts(); }
    PaneInputController& controller() { return controller_; }
    // The menu last opened (tests).
    QMenu* lastMenu() const;

    // The button number of a Qt button: right 1, middle 2, back 3, forward
    // 4; none for the left button's absence of a number and for others.
    static std::optional<int> buttonNumber(Qt::MouseButton button);
    // A menu of the items; each chosen item calls `perform`.
    static QMenu* makeContextMenu(const PaneContextMenu& items, const std::function<void(PaneContextMenu::Action)>& perform,
                                  QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    // PaneInputHost
    void setPointer(PointerShape shape) override;
    void requestRedraw() override;
    void makeFirstResponder() override;
    bool isWindowKey() const override;
    void showContextMenu(const PaneContextMenu& menu, Point at) override;
    void cursorRectsChanged() override;

    void deliverPress(QMouseEvent* event, int clickCount);
    static PointerEvent pointerEvent(const QMouseEvent* event, int button, int clickCount);

    PaneInputController controller_;
    QPointer<QMenu> menu_;
    // Click counting: Qt gives no click count of its own.
    std::optional<int> downButton_;  // the button of the press in progress
    bool pressSinceRelease_ = false;
    std::optional<int> lastButton_;
    quint64 lastPressTime_ = 0;
    QPointF lastPressPosition_;
    int lastClickCount_ = 0;
};

}  // namespace cardenor
