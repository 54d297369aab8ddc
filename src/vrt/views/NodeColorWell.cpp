/*
 * Lets several colour swatches share one dialog, with at most one swatch connected at a time. A
 * left click on a well activates it in the panel; each colour change in the dialog then runs
 * through ColorPanel to the well's setColor(), which repaints and emits colorChanged.
 */
#include "vrt/views/NodeColorWell.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

namespace cardenor {

// ---- ColorPanel ----------------------------------------------------------------

ColorPanel& ColorPanel::shared()
{
    // Lives as long as the application; its dialog is a window of its own.
    static ColorPanel* instance = new ColorPanel;
    return *instance;
}

QColorDialog& ColorPanel::dialog()
{
    // The guarded pointer turns null if the dialog is destroyed, and the next call then makes a
    // new one.
    if (!dialog_) {
        dialog_ = new QColorDialog;
        dialog_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        dialog_->setModal(false);
        dialog_->setWindowTitle(QStringLiteral("Colors"));
    }
    return *dialog_;
}

void ColorPanel::activate(NodeColorWell& well)
{
    if (active_ && active_ != &well) deactivate(*active_);
    QColorDialog& panel = dialog();
    disconnect(connection_);
    // Showing the well's own colour is no edit of it.
    panel.setCurrentColor(well.color());
    active_ = &well;
    connection_ = connect(&panel, &QColorDialog::currentColorChanged, this, &ColorPanel::colorChanged);
    panel.show();
    panel.raise();
    panel.activateWindow();
}

void ColorPanel::deactivate(NodeColorWell& well)
{
    // Any well may call this, also on destruction; one that isn't active must not cut the
    // connection of another.
    if (active_ != &well) return;
    disconnect(connection_);
    active_ = nullptr;
}

void ColorPanel::colorChanged(const QColor& colour)
{
    if (active_) active_->setColor(colour);
}

// ---- NodeColorWell ---------------------------------------------------------------

NodeColorWell::NodeColorWell(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

NodeColorWell::~NodeColorWell() { deactivate(); }

void NodeColorWell::setColor(const QColor& colour)
{
    // An equal colour emits nothing, which ends any loop between a well and listeners that set it
    // back.
    if (colour == color_) return;
    color_ = colour;
    QWidget::update();
    emit colorChanged(color_);
}

void NodeColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset centres a one-point outline within the widget's edge instead of cutting
    // it off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor swatch = color_;
    if (!isEnabled()) swatch.setAlphaF(0.35f);
    painter.setPen(QPen(palette().color(QPalette::Mid), isActive() ? 2 : 1));
    painter.setBrush(swatch);
    painter.drawRoundedRect(box, 3, 3);
}

void NodeColorWell::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!isEnabled() || event->button() != Qt::LeftButton) return;
    // Runs before activate() reads the colour, so the callback can still set the one the panel
    // will show.
    if (beforeClick) beforeClick();
    activate();
    QWidget::update();
}

// The base class isn't called on press or release, so the mouse doesn't trigger its clicked
// signal.
void NodeColorWell::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace cardenor
