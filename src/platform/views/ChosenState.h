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
// Whether `widget` shows a focus ring: it has the focus, and the keyboard
// has moved the focus in its window (the style's rule).
bool showsFocusRing(const QWidget& widget);
// Strokes a focus ring 2 wide inside `box` when `widget` shows one, in
// `focusRingColour` of `ground` (the widget's window ground when invalid).
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& box, double radius,
                    const QColor& ground = QColor());
// The focus ring of a chosen state drawn as an outline 1 wide at the edge
// of `box` over `ground` (a row that shows its state by its outline):
// stroked just inside the outline while `widget` shows a focus ring, in
// `focusRingBeside` of the accent, so that it stands 3:1 from the outline
// as well as from the ground.
void paintFocusRingInsideOutline(QPainter& painter, const QWidget& widget, const QRectF& box, double radius,
                                 const QColor& ground, const QColor& outline);
// Shows the focus ring of a `widget` whose children cover all of it (a
// scrolling article): a child that lies over them, takes no clicks and
// draws the ring while the widget shows it.
void showFocusRingOver(QWidget& widget, double radius);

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
