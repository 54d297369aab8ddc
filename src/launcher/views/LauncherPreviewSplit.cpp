/*
 * Arranges the study table and the series preview, either side by side with a movable divider or
 * stacked with a thin line between them. The preview width lives in the launcher state, not in
 * these widgets. A drag or arrow key sets it there, the state's signal triggers relayout(), and
 * relayout() hands the resulting width back to the divider as the base for the next move. Resizing
 * and a new minimum table width take the same way through relayout().
 */
#include "launcher/views/LauncherPreviewSplit.h"

#include <cmath>

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "launcher/LauncherState.h"

namespace cardenor {

using namespace LauncherMetrics;

LauncherPreviewDivider::LauncherPreviewDivider(LauncherState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Series Preview divider"));
    setFixedWidth(dividerWidth);
}

// Takes the width really laid out, which launcherSplit computes from the wanted one. Drags and
// steps start from what the user sees.
void LauncherPreviewDivider::setSplit(double previewWidth, double available)
{
    preview_ = previewWidth;
    available_ = available;
}

void LauncherPreviewDivider::dragBy(double translation)
{
    // The start width is kept for the whole drag because preview_ changes with each relayout. The
    // translation counts from the press: starting at 300, moves of 10 and then 25 are both applied
    // to 300, not on top of each other.
    if (!state_.splitStart) state_.splitStart = preview_;
    state_.setPreviewWidth(dividerDragWidth(*state_.splitStart, translation, available_));
}

void LauncherPreviewDivider::endDrag() { state_.splitStart.reset(); }

void LauncherPreviewDivider::step(double delta) { state_.setPreviewWidth(dividerStepWidth(preview_, delta, available_)); }

void LauncherPreviewDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.18f);
    painter.fillRect(QRect(dividerWidth / 2, 0, 1, height()), line);
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        // Three pixels around the same centre, so the focus mark covers the one-pixel line.
        painter.fillRect(QRect(dividerWidth / 2 - 1, 0, 3, height()), focus);
    }
}

void LauncherPreviewDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global coordinates are needed since the divider moves under the pointer during the drag,
    // which would shift local ones.
    pressX_ = event->globalPosition().x();
    dragging_ = true;
    // A drag of zero records the start width at the press, before any movement.
    dragBy(0);
}

void LauncherPreviewDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) dragBy(event->globalPosition().x() - pressX_);
}

void LauncherPreviewDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    endDrag();
}

void LauncherPreviewDivider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    // The preview lies to the right of the divider, so left and up pass a positive step for the
    // preview's width, and right and down a negative one.
    case Qt::Key_Up: step(previewStep); break;
    case Qt::Key_Right:
    case Qt::Key_Down: step(-previewStep); break;
    default: return QWidget::keyPressEvent(event);
    }
}

LauncherPreviewSplit::LauncherPreviewSplit(LauncherState& state, QWidget* table, QWidget* preview, QWidget* parent)
    : QWidget(parent), state_(state), table_(table), preview_(preview)
{
    // Both widgets become children of the split, which from then on owns them and sets their
    // geometry.
    table_->setParent(this);
    preview_->setParent(this);
    divider_ = new LauncherPreviewDivider(state, this);
    line_ = new QFrame(this);
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Plain);
    line_->setFixedHeight(1);
    setTabOrder(table_, divider_);
    connect(&state_, &LauncherState::previewWidthChanged, this, &LauncherPreviewSplit::relayout);
    connect(&state_, &LauncherState::minimumStudyTableWidthChanged, this, &LauncherPreviewSplit::relayout);
}

void LauncherPreviewSplit::resizeEvent(QResizeEvent*) { relayout(); }

void LauncherPreviewSplit::relayout()
{
    split_ = launcherSplit(width(), height(), state_.minimumStudyTableWidth(), state_.previewWidth());
    if (split_.sideBySide) {
        const int preview = int(std::lround(split_.previewWidth));
        // The table takes what rounding leaves, so the three parts fill the width exactly. With a
        // width of 1000 and a preview of 333.6, the preview gets 334 and the table 666 less the
        // divider.
        const int table = width() - preview - dividerWidth;
        table_->setGeometry(0, 0, table, height());
        divider_->setGeometry(table, 0, dividerWidth, height());
        preview_->setGeometry(table + dividerWidth, 0, preview, height());
        // The divider gets the unrounded width, so rounding does not add up over repeated steps.
        divider_->setSplit(split_.previewWidth, split_.available);
        divider_->show();
        line_->hide();
    } else {
        const int preview = int(std::lround(split_.previewHeight));
        // One pixel is set aside for the line. At a height of 800 with a preview of 300, the table
        // is 499 high, the line sits at 499 and the preview starts at 500.
        const int table = height() - preview - 1;
        table_->setGeometry(0, 0, width(), table);
        line_->setGeometry(0, table, width(), 1);
        preview_->setGeometry(0, table + 1, width(), preview);
        divider_->hide();
        line_->show();
    }
}

}  // namespace cardenor
