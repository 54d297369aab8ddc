/*
 * Keeps a popup window beside the control that owns it, with the geometry in one static function
 * that needs no widget. Opening activates the layout first, because placement relies on an
 * up-to-date size hint, then places the window, shows it and hands the content the focus.
 * Replacing the content of a visible popup runs the same layout and placement again. A hide,
 * whatever its cause, ends in the closed signal.
 */
#include "platform/views/AnchoredPopup.h"

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace cardenor {

namespace {
constexpr int gap = 2;  // between the anchor and the popup
}

AnchoredPopup::AnchoredPopup(QWidget* anchor, Edge edge) : QFrame(anchor, Qt::Popup), anchor_(anchor), edge_(edge)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout fixes the frame at its size hint, so the popup grows and shrinks with its
    // content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AnchoredPopup::setContent(QWidget* content)
{
    if (content == content_) return;
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();  // it may be handling the event that replaces it
    }
    content_ = content;
    if (content) {
        layout()->addWidget(content);
        content->show();  // at once, so that the popup takes its size now
    }
    if (isVisible()) {
        layout()->activate();
        place();
    }
}

void AnchoredPopup::open()
{
    layout()->activate();
    place();
    show();
    if (content_) content_->setFocus(Qt::PopupFocusReason);
}

void AnchoredPopup::place()
{
    if (!anchor_) return;
    const QRect anchorRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QScreen* screen = anchor_->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    setGeometry(placement(anchorRect, size, available, edge_, anchor_->layoutDirection() == Qt::RightToLeft));
}

QRect AnchoredPopup::placement(const QRect& anchor, const QSize& size, const QRect& screen, Edge edge, bool rightToLeft)
{
    QRect rect(QPoint(0, 0), size);
    if (edge == Edge::bottom) {
        // QRect::bottom() is the last row inside, hence the + 1: an anchor on rows 100 to 119 puts
        // the popup's top at 122, with rows 120 and 121 free.
        rect.moveTop(anchor.bottom() + 1 + gap);
        if (rightToLeft)
            rect.moveRight(anchor.right());
        else
            rect.moveLeft(anchor.left());
        // Flips above only when the popup fits there whole; otherwise it stays below, and the
        // clamps at the end may push it up over the anchor.
        if (!screen.isEmpty() && rect.bottom() > screen.bottom() && anchor.top() - gap - size.height() >= screen.top())
            rect.moveBottom(anchor.top() - 1 - gap);
    } else {
        rect.moveTop(anchor.top());
        const bool leftward = rightToLeft;
        if (leftward)
            rect.moveRight(anchor.left() - 1 - gap);
        else
            rect.moveLeft(anchor.right() + 1 + gap);
        if (!screen.isEmpty()) {
            if (!leftward && rect.right() > screen.right() && anchor.left() - gap - size.width() >= screen.left())
                rect.moveRight(anchor.left() - 1 - gap);
            else if (leftward && rect.left() < screen.left() && anchor.right() + gap + size.width() <= screen.right())
                rect.moveLeft(anchor.right() + 1 + gap);
        }
    }
    if (screen.isEmpty()) return rect;
    // Kept on the screen, the leading edge winning when the popup is larger.
    rect.moveRight(std::min(rect.right(), screen.right()));
    rect.moveLeft(std::max(rect.left(), screen.left()));
    rect.moveBottom(std::min(rect.bottom(), screen.bottom()));
    rect.moveTop(std::max(rect.top(), screen.top()));
    return rect;
}

void AnchoredPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace cardenor
