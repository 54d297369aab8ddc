/*
 * Shows CPU-rendered frames of a projection and decides when one is rendered, replayed or
 * cancelled. A request with a new identity is answered from the kept frames of a turn or submitted
 * to the frames object. That object's changed signal runs refresh, which updates the indicator,
 * the accessible texts and the picture, and keepTurnFrame, which stores the frame for replay.
 */
#include "render/views/CPUProjectionCanvas.h"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyle>

namespace cardenor {

namespace {

const QString imageLabel = QStringLiteral("CPU-rendered projection");
const QString renderingLabel = QStringLiteral("Rendering CPU projection");

}  // namespace

CPUProjectionCanvas::CPUProjectionCanvas(QWidget* parent, Frames* frames)
    : QWidget(parent), frames_(frames ? frames : new Frames), progress_(new QProgressBar(this))
{
    // The parent owns the frames object from here on, whether it was passed in or made above.
    frames_->setParent(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A small busy indicator in dark colours.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(64, 8);
    QPalette dark = progress_->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::Base, QColor(40, 40, 40));
    dark.setColor(QPalette::Highlight, QColor(160, 160, 160));
    progress_->setPalette(dark);
    connect(frames_, &Frames::changed, this, &CPUProjectionCanvas::refresh);
    connect(frames_, &Frames::changed, this, &CPUProjectionCanvas::keepTurnFrame);
    refresh();
}

void CPUProjectionCanvas::setRequest(CPUProjectionRequest request)
{
    // The first request counts as changed. One with the same identity still replaces the stored
    // request, so a later showEvent submits the newest.
    const bool changed = !request_ || !(request_->identity == request.identity);
    request_ = std::move(request);
    if (!changed) return;
    revolution_.retain(request_->identity);
    // While hidden the request just waits; showEvent submits it.
    if (!isVisible()) return;
    if (request_->turn)
        if (const QImage* frame = revolution_.find(request_->identity, *request_->turn)) {
            ++replayed_;
            // Painted in the screen's format: no conversion while it is stretched.
            frames_->show(request_->identity, request_->turn, frame->convertToFormat(QImage::Format_RGB32));
            return;
        }
    frames_->submit(*request_);
}

// An explicit hide forgets the request and the kept frames. When a parent or the window is hidden,
// Qt sends the hide event alone, and the request stays for showEvent to submit again.
void CPUProjectionCanvas::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (visible) return;
    frames_->cancel();
    request_.reset();
    revolution_.clear();
}

void CPUProjectionCanvas::keepTurnFrame()
{
    // A turning pane keeps each frame it shows, at the angle it was asked for.
    const std::optional<CPUProjectionRequest::Identity>& shown = frames_->displayed();
    const std::optional<float>& turn = frames_->displayedTurn();
    // With an error set, the image may be an earlier one left in place, which must not be stored
    // under this angle.
    if (!shown || !turn || frames_->image().isNull() || frames_->error()) return;
    revolution_.store(*shown, *turn, frames_->image());
}

QString CPUProjectionCanvas::accessibleLabel() const
{
    // The image comes first: when a preview fails over an existing picture, the error goes into
    // the description set in refresh.
    if (!frames_->image().isNull()) return imageLabel;
    if (frames_->error()) return *frames_->error();
    return renderingLabel;
}

void CPUProjectionCanvas::refresh()
{
    // Neither an image nor an error means that the first frame is still awaited.
    progress_->setVisible(frames_->image().isNull() && !frames_->error());
    setAccessibleName(accessibleLabel());
    // The error of a failed preview is drawn over the image it left in place.
    setAccessibleDescription(!frames_->image().isNull() && frames_->error() ? *frames_->error() : QString());
    update();
}

void CPUProjectionCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Qt does not erase an opaque-painting widget, so the whole area has to be filled here.
    painter.fillRect(rect(), Qt::black);
    const QImage& image = frames_->image();
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image);
    }
    if (const std::optional<QString>& error = frames_->error()) {
        const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        const QRect area = rect().adjusted(margin, margin, -margin, -margin);
        // The same flags measure and draw the text, so both wrap alike and the backing fits.
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        if (!image.isNull()) {
            // A dark backing keeps the text readable on a bright image.
            const QRect text = painter.boundingRect(area, flags, *error).adjusted(-6, -4, 6, 4);
            QPainterPath backing;
            backing.addRoundedRect(text, 4, 4);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(backing, QColor(0, 0, 0, 170));
        }
        painter.setPen(Qt::white);
        painter.drawText(area, flags, *error);
    }
}

void CPUProjectionCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (request_) frames_->submit(*request_);
}

void CPUProjectionCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    frames_->cancel();
}

void CPUProjectionCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout places the indicator. On a canvas of 400 × 300 it goes to (168, 146).
    progress_->move((width() - progress_->width()) / 2, (height() - progress_->height()) / 2);
}

}  // namespace cardenor
