#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

namespace cardenor {

// The help tip of a compact control: once the pointer has rested on the
// control for one second, a small floating panel shows the text 4 px below
// it, left-aligned with it and kept inside the screen. Any movement of the
// pointer, a press, a key or the wheel hides it (and cancels a pending one);
// the event still reaches its target. Nothing shows while disabled, while
// the control is hidden, while its window is not the active one, while a
// mouse button is held, or while another window lies over the control at
// the pointer. The control keeps every click: the tip only watches events.
class StationaryToolbarTip : public QObject {
    Q_OBJECT
public:
    static constexpr int restMilliseconds = 1000;

    // Attached to `control`, and deleted with it.
    StationaryToolbarTip(QWidget* control, const QString& text, bool enabled = true);
    ~StationaryToolbarTip() override;

    QString text() const { return text_; }
    bool isEnabled() const { return enabled_; }
    void setText(const QString& text);
    // Disabling hides a tip at once.
    void setEnabled(bool enabled);

    // The tip shown now, or none.
    QWidget* panel() const { return panel_; }
    bool isWaiting() const;
    // Ends any wait and hides the tip.
    void stop();

    // Where a tip panel goes for a control (global rectangle) and a label
    // size, on a screen's available area: 4 px below the control, starting
    // at its left edge, pushed inside the area on the right, then on the left.
    static QRect placement(const QRect& control, const QSize& label, const QRect& available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool canShowTip() const;
    void pointerMoved();
    void showTip();
    void watchApplication(bool on);

    QPointer<QWidget> control_;
    QString text_;
    bool enabled_;
    QTimer* timer_;
    QPointer<QWidget> panel_;
    std::optional<QPoint> anchor_;
    bool watchingApplication_ = false;
};

}  // namespace cardenor
