#pragma once

#include <QPushButton>
#include <QToolButton>

class QAbstractButton;
class QPainter;

namespace cardenor {

// Paints a checked, enabled button as chosen: its face filled with the
// accent's chosen colours (chosenColours) and its text on it, so that the
// chosen state shows at a glance where the style would only shade it.
// False, and nothing painted, for any other button.
bool paintChosen(QAbstractButton& button, QPainter& painter);

// The colour of a keyboard focus ring drawn on `ground`: the accent's
// chosen colour beside it, 3:1 from it in either appearance.
QColor focusRingColour(const QColor& ground);
// Strokes a focus ring 2 wide inside `box` when `widget` has the keyboard
// focus, in `focusRingColour` of the widget's window ground.
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& box, double radius);

// A segment of a segmented picker, drawn chosen while checked.
class ChosenSegment : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A toggle button, drawn chosen while checked.
class ChosenToggle : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace cardenor
