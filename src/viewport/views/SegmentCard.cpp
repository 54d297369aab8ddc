/*
 * Runs the editable card of one segmented lesion: a painted header above live sliders and number
 * fields. configure() stores the card, chooses between rebuild() and reuse of the controls, places
 * the widget and ends in refreshValues(), which pushes the current tolerances into the controls
 * and lays them out. An edit goes the other way, through segmentCard::write into the marks, and
 * each notification from the marks runs refreshValues() again. The marks and windowing are raw
 * pointers that are valid only while owner_ is set, so code that follows them tests owner_ first.
 */
#include "viewport/views/SegmentCard.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/views/Accessible.h"
#include "preferences/SettingsTables.h"
#include "segmentation/LesionMask.h"
#include "segmentation/views/PrecisionSegmentationSlider.h"
#include "segmentation/views/SegmentationNumber.h"
#include "theme/WorkstationTheme.h"
#include "viewport/CardFace.h"
#include "viewport/ProgramColors.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr double rowHeight = 15;
constexpr double labelWidth = 48;
constexpr double numberWidth = 44;
constexpr double miniFontSize = 9;

// Empty without a mask, a source volume or windowing; paintEvent passes null windowing once the
// owner is gone, so the title then simply carries no unit.
QString displayUnit(const ImageMeasurement& mark, const WorkspaceWindows* windowing)
{
    const auto& mask = mark.segmentation;
    // A card outlives its workspace only on its way out.
    if (!mask || !mask->source || !windowing) return {};
    return windowing->suvDisplay(*mask->source).unit;
}

// The length of the source volume's physical extent, handed to segmentCard::rows when the rows'
// limits and values are needed; 0 without a source.
float diagonalOf(const ImageMeasurement& mark)
{
    const auto& mask = mark.segmentation;
    return mask && mask->source ? length(mask->source->physicalExtent()) : 0.0f;
}

}  // namespace

SegmentCard::SegmentCard(WorkspaceMarks& marks, const WorkspaceWindows& windowing, QWidget* parent)
    : QWidget(parent), marks_(&marks), windowing_(&windowing), owner_(marks.owner())
{
    setAttribute(Qt::WA_NoSystemBackground);
    observer_ = marks.observe(this, [this](const void*) {
        refreshValues();
        update();
    });
}

void SegmentCard::configure(const StatisticsCard& card, const std::vector<Measurements::Row>& metrics, Actions actions)
{
    card_ = card;
    metrics_ = metrics;
    actions_ = std::move(actions);
    accessible::setLabel(*this, cardFace::accessibilityLabel(card.mark));
    // Only the titles are read here, so 0 stands in for the diagonal. They serve as the layout key
    // compared with builtTitles_, and stay empty once the owner is gone.
    std::vector<QString> titles;
    if (owner_)
        for (const auto& row : segmentCard::rows(card.mark, segmentCard::currentAdjustment(*marks_, card.mark), 0))
            titles.push_back(row.title);
    const double s = card.scale();
    // Rebuilding destroys the controls, and with them a drag or typing in progress, so it happens
    // only for a new scale, a new set of titles or when there are no rows yet.
    if (s != builtScale_ || titles != builtTitles_ || rows_.empty()) {
        builtScale_ = s;
        builtTitles_ = std::move(titles);
        rebuild();
    }
    // The content size is unscaled, so it is multiplied by the scale and centred on the card's
    // frame. Aligning rounds outwards: a left edge at 10.3 and a right edge at 110.7 give 10 to
    // 111.
    const Size content = card.contentSize();
    const QSizeF size(content.width * s, content.height * s);
    const Point centre = card.frame().center();
    setGeometry(QRectF(centre.x - size.width() / 2, centre.y - size.height() / 2, size.width(), size.height())
                    .toAlignedRect());
    refreshValues();
    update();
}

// Must match the steps of paintEvent: 4 units of padding, the title line, then a gap of one unit
// and a line for each metric. With three metrics, scale 1 and a 14 pixel line this is 4 + 14 * 4 +
// 3 = 63.
double SegmentCard::headerHeight() const
{
    const double s = builtScale_;
    const double line = std::ceil(QFontMetricsF(workstationFont(cardFace::fontSize * s)).height());
    const auto n = double(metrics_.size());
    return 4 * s + line * (1 + n) + n * s;
}

QRectF SegmentCard::headerRect() const { return QRectF(0, 0, width(), headerHeight()); }

void SegmentCard::rebuild()
{
    for (const Row& row : rows_) {
        delete row.label;
        delete row.slider;
        delete row.number;
    }
    rows_.clear();
    delete error_;
    // Null also tells refreshValues() that there are no controls to fill, which is how the card
    // stays when the owner is gone.
    error_ = nullptr;

    if (!owner_) return;
    const double s = builtScale_;
    const QFont mini = workstationFont(miniFontSize * s);
    const auto tolerances = segmentCard::rows(card_.mark, segmentCard::currentAdjustment(*marks_, card_.mark),
                                         diagonalOf(card_.mark));
    for (const segmentCard::ToleranceRow& tolerance : tolerances) {
        const QString title = tolerance.title;
        Row row{title, new QLabel(this), nullptr, nullptr};
        row.label->setFont(mini);
        row.label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // The range and step are placeholders; configure() calls refreshValues() right after a
        // rebuild, and that sets the real ones.
        row.slider = new PrecisionSegmentationSlider({0, 1}, 1, this);
        const QString prefix = card_.mark.label() + u' ' + title;
        accessible::setLabel(*row.slider, prefix);
        row.number = new SegmentationNumber(prefix + QStringLiteral(" value"), tolerance.numberRange,
                                            tolerance.multiplier, tolerance.unit, this);
        row.number->setFont(mini);
        // The card's text is white on its dark face, whatever the window's palette.
        QPalette white = row.number->palette();
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText})
            white.setColor(role, Qt::white);
        row.number->setPalette(white);
        // The title is captured by value because it tells write which tolerance to change, while
        // card_.mark is read at the time of the edit, so a later configure() is respected.
        connect(row.slider, &PrecisionSegmentationSlider::valueEdited, this, [this, title](float value) {
            if (owner_) segmentCard::write(*marks_, card_.mark, title, value);
        });
        connect(row.number, &SegmentationNumber::valueEdited, this, [this, title](float value) {
            if (owner_) segmentCard::write(*marks_, card_.mark, title, value);
        });
        for (QObject* control : {static_cast<QObject*>(row.slider), static_cast<QObject*>(row.number)}) {
            // actions_ is read when the signal arrives, so controls that survive a configure()
            // report to the newest callbacks.
            const auto report = [this](bool editing) {
                editing_ = editing;
                if (actions_.onEditing) actions_.onEditing(editing);
            };
            if (auto* slider = qobject_cast<PrecisionSegmentationSlider*>(control))
                connect(slider, &PrecisionSegmentationSlider::editingChanged, this, report);
            else
                connect(static_cast<SegmentationNumber*>(control), &SegmentationNumber::editingChanged, this, report);
        }
        // Children added to a parent that is already visible stay hidden until shown, and a
        // rebuild can happen on a visible card.
        row.label->show();
        row.slider->show();
        row.number->show();
        rows_.push_back(row);
    }
    error_ = new QLabel(this);
    QFont errorFont = mini;
    error_->setFont(errorFont);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: orange; background: transparent;"));
    error_->hide();
}

// Fills and places the existing controls without creating any, so it can run on each notification
// from the marks, even in the middle of an edit.
void SegmentCard::refreshValues()
{
    if (!owner_ || !error_) return;
    const double s = builtScale_;
    const auto tolerances = segmentCard::rows(card_.mark, segmentCard::currentAdjustment(*marks_, card_.mark),
                                         diagonalOf(card_.mark));
    const double inner = card_.contentSize().width * s - 14 * s;
    // Below the header come a gap of 2 units, the one pixel divider and another gap of 2 units. A
    // header of 63 at scale 1 puts the first row at 68.
    double y = headerHeight() + 2 * s + 1 + 2 * s;
    // Stops at the shorter list: a notification can arrive with a different number of tolerances
    // before configure() has rebuilt the rows.
    for (std::size_t i = 0; i < rows_.size() && i < tolerances.size(); ++i) {
        const Row& row = rows_[i];
        const auto& tolerance = tolerances[i];
        // The fit starts from the base font each time, not from the label's present one, so
        // repeated refreshes do not shrink the text further.
        const FittedText label = fitText(tolerance.label(), workstationFont(miniFontSize * s), labelWidth * s, 0.85);
        row.label->setFont(label.font);
        row.label->setText(label.text);
        row.label->setToolTip(tolerance.label());  // the whole text when it had to be cut
        row.slider->setRange(tolerance.sliderRange);
        row.slider->setStep(tolerance.step);
        // A slider being dragged, like a field being typed in below, keeps its own value; writing
        // the stored one back would pull it out of the user's hand.
        if (!row.slider->isDragging()) row.slider->setValue(tolerance.value);
        row.number->setRange(tolerance.numberRange);
        if (!row.number->isEditing()) row.number->setValue(tolerance.value);
        const double x = 7 * s;
        const double h = rowHeight * s;
        row.label->setGeometry(QRectF(x, y, labelWidth * s, h).toAlignedRect());
        const double sliderX = x + (labelWidth + 4) * s;
        // What is left after the label, two gaps and the number field, 48 + 4 + 4 + 44 = 100
        // units: an inner width of 186 at scale 1 leaves 86. The lower bound keeps the width
        // positive on a narrow card.
        const double sliderWidth = std::max(1.0, inner - (labelWidth + 4 + 4 + numberWidth) * s);
        row.slider->setGeometry(QRectF(sliderX, y, sliderWidth, h).toAlignedRect());
        row.number->setGeometry(QRectF(sliderX + sliderWidth + 4 * s, y, numberWidth * s, h).toAlignedRect());
        y += h + 2 * s;
    }
    // Errors are keyed by mark id. At this point y lies just below the last row, where the message
    // goes.
    const auto& errors = marks_->adjustmentErrors();
    const auto error = errors.find(card_.mark.id);
    if (error != errors.end()) {
        // At most two lines.
        const double line = QFontMetricsF(error_->font()).lineSpacing();
        error_->setText(error->second);
        error_->setGeometry(QRectF(7 * s, y, inner, std::ceil(2 * line)).toAlignedRect());
        error_->show();
    } else {
        error_->hide();
    }
}

std::vector<PrecisionSegmentationSlider*> SegmentCard::sliders() const
{
    std::vector<PrecisionSegmentationSlider*> result;
    for (const Row& row : rows_) result.push_back(row.slider);
    return result;
}

std::vector<SegmentationNumber*> SegmentCard::numbers() const
{
    std::vector<SegmentationNumber*> result;
    for (const Row& row : rows_) result.push_back(row.number);
    return result;
}

std::vector<QLabel*> SegmentCard::rowLabels() const
{
    std::vector<QLabel*> result;
    for (const Row& row : rows_) result.push_back(row.label);
    return result;
}

// Paints only the box, header and divider; the tolerance rows are child widgets that paint
// themselves on top.
void SegmentCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = builtScale_;
    const QRectF box(rect());
    const QColor colour = color(card_.mark);
    drawCardBox(painter, box, 4 * s, colour, 1);

    const QFont font = workstationFont(cardFace::fontSize * s);
    const double line = std::ceil(QFontMetricsF(font).height());
    const double inner = box.width() - 14 * s;
    const QString unit = displayUnit(card_.mark, owner_ ? windowing_ : nullptr);
    QString title = card_.mark.label();
    if (isSUVUnit(unit)) title += QStringLiteral(" · ") + unit;
    double y = 4 * s;
    drawFittedText(painter, QRectF(7 * s, y, inner, line), title, font, cardFace::shrink, Qt::AlignHCenter, colour);
    for (const auto& [label, value] : metrics_) {
        y += line + s;
        drawStatisticsRow(painter, QRectF(7 * s, y, inner, line), label, value, font, cardFace::shrink, Qt::white,
                          8 * s);
    }
    // The divider under the header.
    const double divider = headerHeight() + 2 * s + 0.5;
    // The extra half pixel in the divider's position centres the one pixel pen on a pixel row when
    // the rest is a whole number.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1));
    painter.drawLine(QPointF(7 * s, divider), QPointF(box.width() - 7 * s, divider));
}

void SegmentCard::mousePressEvent(QMouseEvent* event)
{
    const bool takesHeader = actions_.onHeaderClick || actions_.onMove;
    // An ignored press travels on to the parent widget, so the area around the controls and a
    // header without actions do not swallow it.
    if (event->button() != Qt::LeftButton || !takesHeader || !headerRect().contains(event->position())) {
        event->ignore();
        return;
    }
    // Global coordinates, because the card itself moves during a drag and local ones would shift
    // with it.
    pressed_ = event->globalPosition();
    dragging_ = false;
    event->accept();
}

void SegmentCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_) return event->ignore();
    const QPointF d = event->globalPosition() - *pressed_;
    // Less than 3 pixels of travel still counts as a click. Once a drag has begun the test no
    // longer applies, so moving back to the start also moves the card.
    if (!dragging_ && std::hypot(d.x(), d.y()) < 3) return;
    dragging_ = true;
    // Kept from the start of the drag because configure() replaces card_ as the card moves. From a
    // centre x of 100, offsets of 10 and then 20 give 110 and 120; adding to the moved centre
    // would give 130.
    if (!initialCenter_) initialCenter_ = card_.frame().center();
    if (actions_.onMove) actions_.onMove(Point{initialCenter_->x + d.x(), initialCenter_->y + d.y()});
}

void SegmentCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_) return event->ignore();
    const bool clicked = !dragging_;
    // The gesture is cleared before the click callback runs, so whatever that does to the card
    // finds no press pending.
    pressed_.reset();
    dragging_ = false;
    initialCenter_.reset();
    if (clicked && actions_.onHeaderClick) actions_.onHeaderClick(event->modifiers());
}

}  // namespace cardenor
