/*
 * Shows one button per segmentation mode and writes the clicked mode into the settings of the
 * current marks. The buttons do not select themselves: the marks notify the bar, and refresh()
 * marks the button whose mode equals the stored one. setModel() moves the bar to other marks, and
 * owner_ guards the raw pointer to them once their workspace is gone.
 */
#include "viewport/views/SegmentModeBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "platform/ValueCoding.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "theme/WorkstationTheme.h"
#include "viewport/CardFace.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

SegmentModeBar::SegmentModeBar(WorkspaceMarks& marks, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (SegmentationMode mode : {SegmentationMode::uptake, SegmentationMode::lesion, SegmentationMode::node,
                                  SegmentationMode::lung, SegmentationMode::contour}) {
        auto* button = new ModeButton(mode, this);
        row->addWidget(button, 1, Qt::AlignVCenter);
        buttons_.push_back(button);
        // The button captures its mode, but marks_ is read at the click, so the same connections
        // keep working after setModel().
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            // Only the mode changes: no segmentation starts, the tool stays.
            if (owner_) marks_->segmentationSettings.modify([mode](SegmentationSettings& s) { s.mode = mode; });
        });
    }
    // Comes last because it ends in refresh(), which needs the buttons in place.
    setModel(marks);
}

void SegmentModeBar::setModel(WorkspaceMarks& marks)
{
    // A matching address alone is not enough: if the former owner is gone, the bar has to connect
    // afresh.
    if (owner_ && marks_ == &marks) return;
    disconnect(observer_);
    marks_ = &marks;
    owner_ = marks.owner();
    observer_ = marks.observe(this, [this](const void*) { refresh(); });
    refresh();
}

void SegmentModeBar::setAccent(const QColor& accent)
{
    if (accent_ == accent) return;
    accent_ = accent;
    refresh();
}

void SegmentModeBar::refresh()
{
    // Without an owner the mode is empty, which equals no button's mode, so none is highlighted.
    const auto mode = owner_ ? std::optional(marks_->segmentationSettings().mode) : std::nullopt;
    for (ModeButton* button : buttons_) button->setSelected(button->mode() == mode, accent_);
}

void SegmentModeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.85f));
    QPainterPath outline;
    // Inset by half the pen's width, with the radius reduced to match, so the one pixel outline
    // stays inside the widget.
    outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
    painter.strokePath(outline, QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
}

SegmentModeBar::ModeButton::ModeButton(SegmentationMode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode)
{
    setText(shortTitle(mode));
    setToolTip(rawValue(mode));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    accessible::setLabel(*this, shortTitle(mode) + QStringLiteral(" segmentation mode"));
    accessible::setSelected(*this, false);
}

void SegmentModeBar::ModeButton::setSelected(bool selected, const QColor& accent)
{
    // The accent is compared too, since a selected button must repaint when only the colour
    // changes.
    if (selected_ == selected && accent_ == accent) return;
    selected_ = selected;
    accent_ = accent;
    accessible::setSelected(*this, selected);
    update();
}

void SegmentModeBar::ModeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    if (selected_) {
        QPainterPath shape;
        shape.addRoundedRect(box, 3, 3);
        QColor fill = accent_;
        fill.setAlphaF(0.17f);
        painter.fillPath(shape, fill);
    }
    const QColor colour = selected_ ? accent_ : QColor(Qt::white);
    const QFont font = workstationFont(9);
    const double textHeight = std::ceil(QFontMetricsF(font).height());
    // Symbol, gap and text are centred as one block. In a height of 28 with text 12 high the block
    // is 26, so the symbol starts at 1 and the text at 15.
    const double stack = 12 + 2 + textHeight;
    const double top = (box.height() - stack) / 2;
    drawGlyph(painter, QRectF(0, top, box.width(), 12), symbolName(mode_), colour);
    drawFittedText(painter, QRectF(4, top + 14, std::max(1.0, box.width() - 8), textHeight), text(), font, 0.7,
                   Qt::AlignHCenter, colour);
}

}  // namespace cardenor
