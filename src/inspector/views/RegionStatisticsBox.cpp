/*
 * Builds and refills the statistics shown for one mark: label and value rows, an optional
 * intensity curve and a second group of rows. `show` asks `statisticsBox` for the texts, passes
 * each list of rows through `fill` into its own pool and layout, and hands the curve's points to
 * `ProfilePlot`, which maps them to pixels only when it paints. Pools grow but never shrink, so a
 * surplus row is hidden and used again later.
 */
#include "inspector/views/RegionStatisticsBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/WorkstationTheme.h"
#include "viewport/ProgramColors.h"

namespace cardenor {

namespace {

// The workstation family's digits are all of one width.
QFont monospacedDigits(QFont font) { return font; }

}  // namespace

ValueRow::ValueRow(Style style, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    value_ = new QLabel(this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setFont(monospacedDigits(font()));
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(value_);
    setStyle(style);
}

// At most one of the two labels is dimmed: `bound` dims the value, `secondaryLabel` dims the
// label, and `table` leaves both in the normal text colour. Both roles are set on each call, so a
// row can change style at any time.
void ValueRow::setStyle(Style style)
{
    label_->setForegroundRole(style == Style::secondaryLabel ? QPalette::PlaceholderText : QPalette::WindowText);
    value_->setForegroundRole(style == Style::bound ? QPalette::PlaceholderText : QPalette::WindowText);
}

// Equal texts are skipped, so refilling a row with the same content causes no new layout or
// repaint.
void ValueRow::set(const QString& label, const QString& value)
{
    if (label_->text() != label) label_->setText(label);
    if (value_->text() != value) value_->setText(value);
}

ValueRow* boundValueRow(const QString& label, float value, const QString& suffix, QWidget* parent)
{
    auto* row = new ValueRow(ValueRow::Style::bound, parent);
    row->set(label, boundValueText(value, suffix));
    return row;
}

ValueRow* floatValueRow(const QString& label, std::optional<float> value, const QString& unit, QWidget* parent)
{
    auto* row = new ValueRow(ValueRow::Style::secondaryLabel, parent);
    row->set(label, floatValueText(value, unit));
    return row;
}

ValueRow* doubleValueRow(const QString& label, std::optional<double> value, const QString& unit, QWidget* parent)
{
    auto* row = new ValueRow(ValueRow::Style::secondaryLabel, parent);
    row->set(label, doubleValueText(value, unit));
    return row;
}

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent)
{
    // The height is fixed while the width follows the layout. The curve covers only part of the
    // widget, so it must not claim to paint every pixel; Qt then fills the background first.
    setFixedHeight(44);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ProfilePlot::set(std::vector<Float2> points, float pathLength, float lo, float hi, QColor color)
{
    points_ = std::move(points);
    pathLength_ = pathLength;
    lo_ = lo;
    hi_ = hi;
    color_ = color;
    update();
}

// The points are mapped against the current size on each paint, so a resize needs no new call of
// `set`. The early return keeps `front()` off an empty vector.
void ProfilePlot::paintEvent(QPaintEvent*)
{
    if (points_.empty()) return;
    QPainterPath line;
    const QSizeF area = size();
    line.moveTo(profilePoint(points_.front(), pathLength_, lo_, hi_, area));
    for (std::size_t i = 1; i < points_.size(); ++i) line.lineTo(profilePoint(points_[i], pathLength_, lo_, hi_, area));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 1));
    painter.drawPath(line);
}

RegionStatisticsBox::RegionStatisticsBox(QWidget* parent) : QGroupBox(parent)
{
    setFont(workstationBodyFont());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(5);
    // The rows come later, so these two nested layouts hold their places: value rows land above
    // the profile and SUV rows below it, whenever they are made.
    valueLayout_ = new QVBoxLayout;
    valueLayout_->setSpacing(5);
    stack->addLayout(valueLayout_);
    profileTitle_ = new QLabel(QStringLiteral("Intensity along path"), this);
    profileTitle_->setFont(workstationCaptionFont());
    stack->addWidget(profileTitle_);
    profile_ = new ProfilePlot(this);
    stack->addWidget(profile_);
    suvLayout_ = new QVBoxLayout;
    suvLayout_->setSpacing(5);
    stack->addLayout(suvLayout_);
}

// Pool index i always shows rows[i]. After 5 rows, a call with 3 fills indexes 0 to 2 and hides 3
// and 4; a later call with 4 shows index 3 again and makes nothing new.
void RegionStatisticsBox::fill(std::vector<ValueRow*>& pool, QVBoxLayout* layout,
                               const std::vector<StatisticsBox::Row>& rows)
{
    while (pool.size() < rows.size()) {
        auto* row = new ValueRow(ValueRow::Style::secondaryLabel, this);
        layout->addWidget(row);
        pool.push_back(row);
    }
    for (std::size_t i = 0; i < pool.size(); ++i) {
        ValueRow& row = *pool[i];
        if (i >= rows.size()) {
            row.setVisible(false);
            continue;
        }
        const StatisticsBox::Row& shown = rows[i];
        const bool table = shown.kind == StatisticsBox::RowKind::table;
        // A reused row may have shown the other kind before, so style and font are both set again
        // from the kind at hand.
        row.setStyle(table ? ValueRow::Style::table : ValueRow::Style::secondaryLabel);
        const QFont font = table ? this->font() : workstationCaptionFont();
        if (row.font() != font) row.setFont(font);
        row.set(shown.label, shown.value);
        row.setVisible(true);
    }
}

void RegionStatisticsBox::show(const ImageMeasurement& mark, const Workspace& workspace)
{
    const StatisticsBox box = statisticsBox(mark, workspace);
    if (title() != box.title) setTitle(box.title);
    fill(valueRows_, valueLayout_, box.rows);
    profileTitle_->setVisible(box.showsProfile);
    profile_->setVisible(box.showsProfile);
    if (box.showsProfile) {
        // The curve's vertical range is the region's minimum and maximum; without a distribution
        // both ends are 0.
        const std::optional<RegionStatistics>& d = box.shown.distribution;
        profile_->set(box.shown.profile, mark.pathLength(), d ? float(d->minimum) : 0.0f, d ? float(d->maximum) : 0.0f,
                      color(mark));
    }
    fill(suvRows_, suvLayout_, box.suvRows);
}

std::vector<ValueRow*> RegionStatisticsBox::visibleRows() const
{
    // `isHidden` reports only rows hidden explicitly, as `fill` does, so the result is right even
    // while the box itself is not on screen.
    std::vector<ValueRow*> rows;
    for (ValueRow* row : valueRows_)
        if (!row->isHidden()) rows.push_back(row);
    for (ValueRow* row : suvRows_)
        if (!row->isHidden()) rows.push_back(row);
    return rows;
}

RegionStatisticsBox* regionStatisticsBox(const ImageMeasurement& mark, const Workspace& workspace, QWidget* parent)
{
    auto* box = new RegionStatisticsBox(parent);
    box->show(mark, workspace);
    return box;
}

}  // namespace cardenor
