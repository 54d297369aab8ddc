/*
 * Feeds Qt's drag events to the drop rules and mirrors their answer in two ways: the operation
 * reported to Qt and the border drawn over the pane. Entering evaluates the drag's data, moving
 * only repeats the standing answer, and leaving or dropping refreshes the border from the rules.
 * The hosted pane and the border layer are both children kept at full size, with the layer on top.
 */
#include "browser/views/PaneDropTarget.h"

#include <QDragEnterEvent>
#include <QPainter>

#include "platform/views/ClickThrough.h"

namespace cardenor {

namespace {

// Tells Qt the operation a drag over the pane would have; none refuses it.
void answer(QDragMoveEvent& event, Qt::DropAction operation)
{
    if (operation == Qt::IgnoreAction) {
        event.ignore();
        return;
    }
    // Sets the operation explicitly, so accept() confirms the rules' choice rather than the one Qt
    // proposed.
    event.setDropAction(operation);
    event.accept();
}

}  // namespace

// The border layer: above the pane, transparent, letting clicks through.
class PaneDropTarget::Highlight : public QWidget {
public:
    explicit Highlight(QWidget* parent) : QWidget(parent)
    {
        // The layer covers the whole pane, so without this it would take the mouse from the
        // content.
        letClicksThrough(*this);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    void setColor(const QColor& color)
    {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A pen is centred on its path, so half the width would fall outside the widget and be
        // clipped. A width of 2 moves the rectangle in by 1 on each side.
        const double inset = PaneDropRules::borderWidth / 2;
        painter.setPen(QPen(color_, PaneDropRules::borderWidth));
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    QColor color_;
};

PaneDropTarget::PaneDropTarget(QWidget* content, PaneDropBindings bindings, QWidget* parent)
    : QWidget(parent), highlight_(new Highlight(this))
{
    rules_.setBindings(std::move(bindings));
    setAcceptDrops(true);
    // Needs the highlight to exist already, because setContent raises it.
    setContent(content);
}

QWidget* PaneDropTarget::highlight() const { return highlight_; }

void PaneDropTarget::setContent(QWidget* content)
{
    // Without this, setting the same widget again would delete it and then host the dangling
    // pointer.
    if (content == content_) return;
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    // A newly parented child is stacked above its siblings, so the border layer has to be brought
    // back to the top.
    highlight_->raise();
}

void PaneDropTarget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
    // No layout manages either child; both follow the size from here.
    highlight_->setGeometry(rect());
}

void PaneDropTarget::showBorder()
{
    if (const std::optional<QColor>& color = rules_.border()) {
        highlight_->setColor(*color);
        highlight_->raise();
        highlight_->show();
    } else {
        highlight_->hide();
    }
}

Qt::DropAction PaneDropTarget::enterDrag(bool fromThisApplication, const QMimeData* data)
{
    const PaneDropRules::Entry entry = rules_.enter(fromThisApplication, data);
    showBorder();
    return entry.operation;
}

void PaneDropTarget::leaveDrag()
{
    rules_.leave();
    showBorder();
}

bool PaneDropTarget::dropDrag(bool fromThisApplication, const QMimeData* data)
{
    const bool dropped = rules_.drop(fromThisApplication, data);
    showBorder();
    return dropped;
}

void PaneDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    answer(*event, enterDrag(event->source() != nullptr, event->mimeData()));
}

void PaneDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    answer(*event, hoverDrag());
}

void PaneDropTarget::dragLeaveEvent(QDragLeaveEvent* event)
{
    leaveDrag();
    event->accept();
}

void PaneDropTarget::dropEvent(QDropEvent* event)
{
    // Read before the drop is handed to the rules, so it is the answer that held during the hover.
    const Qt::DropAction operation = hoverDrag();
    // dropDrag stands first in the condition, so it runs and refreshes the border whatever the
    // operation was.
    if (dropDrag(event->source() != nullptr, event->mimeData()) && operation != Qt::IgnoreAction) {
        event->setDropAction(operation);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace cardenor
