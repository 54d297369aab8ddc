/*
 * Draws the chosen face of checked buttons and the keyboard focus rings, asking for the accent on
 * each paint. The button classes try the chosen face first and fall back to the style's own
 * painting when it declines. The ring painters test for focus themselves, so a caller can call
 * them on every paint. For a widget covered by its children, an overlay child draws the ring on
 * top, driven by an event filter on its owner.
 */
#include "platform/views/ChosenState.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

bool paintChosen(QAbstractButton& button, QPainter& painter)
{
    if (!button.isChecked() || !button.isEnabled()) return false;
    const ChosenColours chosen = chosenColours(currentAccentColor(), button.palette().color(QPalette::Button));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.fillPath(face, chosen.ground);
    painter.setPen(chosen.text);
    painter.setFont(button.font());
    painter.drawText(button.rect(), Qt::AlignCenter | Qt::TextShowMnemonic, button.text());
    // The focus on the chosen face: a ring 3:1 from it.
    if (showsFocusRing(button)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(focusRingColour(chosen.ground), 2));
        painter.drawRoundedRect(QRectF(button.rect()).adjusted(1, 1, -1, -1), 2, 2);
    }
    return true;
}

QColor focusRingColour(const QColor& ground) { return chosenColours(currentAccentColor(), ground).ground; }

bool showsFocusRing(const QWidget& widget)
{
    // As the style: the ring once the keyboard has moved the focus in the window.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& box, double radius, const QColor& ground)
{
    if (!showsFocusRing(widget)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColour(ground.isValid() ? ground : widget.palette().color(QPalette::Window)), 2));
    // The pen is 2 wide and centred on its path, so moving the box in by 1 keeps the whole ring
    // inside it; the radius shrinks by the same 1 and stops at 0.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max(radius - 1, 0.0), std::max(radius - 1, 0.0));
    painter.restore();
}

void paintFocusRingInsideOutline(QPainter& painter, const QWidget& widget, const QRectF& box, double radius,
                                 const QColor& ground, const QColor& outline)
{
    if (!showsFocusRing(widget)) return;
    const FocusRingColours colours = focusRingBeside(currentAccentColor(), ground, outline);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Inside the outline's pixel: the separator's line, then the ring's two.
    QRectF inner = box.adjusted(1, 1, -1, -1);
    double r = std::max(radius - 1, 0.0);
    // From the box edge inward: outline 0 to 1, separator 1 to 2, ring 2 to 4. Without a valid
    // separator colour the ring moves out to 1 to 3.
    if (colours.separator.isValid()) {
        painter.setPen(QPen(colours.separator, 1));
        painter.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), std::max(r - 0.5, 0.0), std::max(r - 0.5, 0.0));
        inner.adjust(1, 1, -1, -1);
        r = std::max(r - 1, 0.0);
    }
    painter.setPen(QPen(colours.ring, 2));
    painter.drawRoundedRect(inner.adjusted(1, 1, -1, -1), std::max(r - 1, 0.0), std::max(r - 1, 0.0));
    painter.restore();
}

namespace {

class FocusRingOver : public QWidget {
public:
    FocusRingOver(QWidget& owner, double radius) : QWidget(&owner), owner_(owner), radius_(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The filter is how the overlay learns of the owner's resizes, focus changes and new
        // children. As a child it is deleted with the owner, so owner_ stays valid while events
        // arrive.
        owner.installEventFilter(this);
        setGeometry(owner.rect());
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize: setGeometry(owner_.rect()); break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            raise();
            update();
            break;
        // A new child is stacked on top of its siblings and would cover the ring.
        case QEvent::ChildAdded: raise(); break;
        default: break;
        }
        // False lets the owner handle the event as usual.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintFocusRing(painter, owner_, QRectF(rect()), radius_);
    }

private:
    QWidget& owner_;
    double radius_;
};

}  // namespace

void showFocusRingOver(QWidget& widget, double radius) { new FocusRingOver(widget, radius); }

void ChosenSegment::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!paintChosen(*this, painter)) {
        // The base class opens its own painter on this widget, and only one may be active on it at
        // a time.
        painter.end();
        QToolButton::paintEvent(event);
    }
}

void ChosenToggle::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!paintChosen(*this, painter)) {
        painter.end();
        QPushButton::paintEvent(event);
    }
}

}  // namespace cardenor
