/*
 * Turns mouse input over an unpainted widget into a click or a drag. The handlers feed presses,
 * moves and releases to gesture_, which judges them. A move that yields payload bytes goes on to
 * startDrag, which adds the picture of the name and hands both to the starter; a release that
 * counts as a click runs the configured callback. Either may run code that changes the widgets
 * around this one, so the handlers accept the event first.
 */
#include "browser/views/WorkstationDragSource.h"

#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "platform/views/Accessible.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

class QtDragStarter final : public DragStarter {
public:
    void start(QWidget* source, std::unique_ptr<QMimeData> data, const QImage& image, QPoint hotSpot,
               Qt::DropAction operation) override
    {
        // The drop may rebuild the widgets around the source, the source
        // with them, while the drag runs.
        QPointer<QDrag> drag = new QDrag(source);
        // QDrag takes ownership of the data, hence the release.
        drag->setMimeData(data.release());
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot);
        // Blocks until the drop or cancel. The one operation is both the allowed set and the
        // default, so a target cannot choose another.
        drag->exec(operation, operation);
        if (drag) drag->deleteLater();
    }
};

}  // namespace

std::shared_ptr<DragStarter> DragStarter::standard()
{
    static const std::shared_ptr<DragStarter> starter = std::make_shared<QtDragStarter>();
    return starter;
}

WorkstationDragSource::WorkstationDragSource(QWidget* parent, std::shared_ptr<DragStarter> starter)
    : QWidget(parent), starter_(std::move(starter))
{
    // Qt then fills no background here, and the row underneath stays visible.
    setAttribute(Qt::WA_NoSystemBackground);
    accessible::setHidden(*this, true);
}

void WorkstationDragSource::setConfiguration(DragSourceConfiguration configuration)
{
    gesture_.setConfiguration(std::move(configuration));
}

QImage WorkstationDragSource::dragImage(const QString& name, double devicePixelRatio)
{
    const QFont font = workstationFont(12);
    const double labelWidth = std::ceil(QFontMetricsF(font).horizontalAdvance(name));
    // A label 100 wide gives 116 × 24; one of 300 stops at 260. At a ratio of 2 the first becomes
    // 232 × 48 device pixels, still painted in logical coordinates.
    const QSizeF size(std::min<double>(dragImageMaximumWidth, labelWidth + 16), dragImageHeight);
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    const QPalette palette = QGuiApplication::palette();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
    painter.fillPath(shape, palette.color(QPalette::Window));
    // The label is clipped to the inner rectangle, as a label cell is.
    const QRectF inner = QRectF(QPointF(0, 0), size).adjusted(8, 3, -8, -3);
    painter.setClipRect(inner);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    return image;
}

void WorkstationDragSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        gesture_.press(event->scenePosition());
    else if (event->button() == Qt::RightButton)
        gesture_.rightPress(event->scenePosition());
    event->accept();
}

// A second press of a double click presses again, so that it clicks again.
void WorkstationDragSource::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void WorkstationDragSource::mouseMoveEvent(QMouseEvent* event)
{
    // With both buttons down the left one decides, so Alt still matters; the right button alone
    // passes true whatever the modifiers.
    std::optional<QByteArray> bytes;
    if (event->buttons() & Qt::LeftButton)
        bytes = gesture_.move(event->scenePosition(), event->modifiers().testFlag(Qt::AltModifier));
    else if (event->buttons() & Qt::RightButton)
        bytes = gesture_.move(event->scenePosition(), true);
    event->accept();
    if (bytes) startDrag(*bytes);
}

void WorkstationDragSource::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        gesture_.rightRelease();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // Only a release inside the widget can click: the position here is local, unlike the scene
    // positions given to press and move.
    if (gesture_.release(QRectF(rect()).contains(event->position()))) {
        // The click may replace this source's configuration: run a copy.
        const std::function<void()> click = gesture_.configuration()->click;
        click();
    }
}

void WorkstationDragSource::startDrag(const QByteArray& bytes)
{
    const DragSourceConfiguration& configuration = *gesture_.configuration();
    auto data = std::make_unique<QMimeData>();
    data->setData(configuration.type, bytes);
    // The window's own ratio is preferred; before a native window exists there is no handle, and
    // the widget's ratio serves.
    const double ratio = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio()
                                                              : devicePixelRatioF();
    const QImage image = dragImage(configuration.name, ratio);
    // Measured in logical pixels, so 24 at any ratio.
    const QPoint hotSpot(0, int(image.deviceIndependentSize().height()));
    const Qt::DropAction operation = configuration.operation;
    starter_->start(this, std::move(data), image, hotSpot, operation);
}

}  // namespace cardenor
