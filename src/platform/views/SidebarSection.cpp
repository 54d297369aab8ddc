/*
 * Draws a collapsible section and a four-column icon grid. A click on the toggle goes to
 * setExpanded(), which stores the flag in the user defaults, or in a member when there are none;
 * apply() then brings the chevron, the accessible value, the accessory and the body in line with
 * isExpanded(). With defaults, a change of the key also runs apply(), so the stored value decides
 * what shows.
 */
#include "platform/views/SidebarSection.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/UserDefaults.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PlainButton.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

// Runs clockwise from the tab's upper left. Each rounded corner is a quadratic curve that starts
// and ends 4 points from the square corner, its control point.
QPainterPath FolderOutline::path(const QRectF& rect) const
{
    // The stroke is 0.85 wide and centred on the path, so this inset keeps its outer half, 0.425,
    // inside the rectangle.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // In a rectangle 200 wide at x = 0, r runs from 0.5 to 199.5: a tab of 90 ends at 90.5, while
    // one of 250 is held at 183.5, leaving room for the 8 of the slant and the 4 of the corner.
    const qreal tabEnd = std::min(r.left() + tabWidth, r.right() - 16);
    QPainterPath path;
    path.moveTo(r.left() + 4, r.top());
    path.lineTo(tabEnd, r.top());
    path.lineTo(tabEnd + 8, r.top() + 7);  // the tab's slanted end
    path.lineTo(r.right() - 4, r.top() + 7);
    path.quadTo(r.right(), r.top() + 7, r.right(), r.top() + 11);
    path.lineTo(r.right(), r.bottom() - 4);
    path.quadTo(r.right(), r.bottom(), r.right() - 4, r.bottom());
    path.lineTo(r.left() + 4, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 4);
    path.lineTo(r.left(), r.top() + 4);
    path.quadTo(r.left(), r.top(), r.left() + 4, r.top());
    path.closeSubpath();
    return path;
}

QString SidebarSection::expansionKey(const QString& key) { return QStringLiteral("workstation.sidebar.expanded.") + key; }

SidebarSection::SidebarSection(const QString& title, int spacing, QWidget* accessory, QWidget* parent,
                               const std::optional<QString>& key, UserDefaults* defaults)
    : QWidget(parent), title_(title), key_(expansionKey(key.value_or(title))), defaults_(defaults),
      accessory_(accessory)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 7, 6, 7);
    stack->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new PlainButton(this);
    // The title is text: its "&" is no Alt mnemonic.
    toggle->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    accessible::setLabel(*toggle, title);
    auto* label = new QHBoxLayout(toggle);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(6);
    chevron_ = new GlyphView(QStringLiteral("chevron.down"), QSize(10, 9), toggle);
    label->addWidget(chevron_);
    auto* titleLabel = new QLabel(title, toggle);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(workstationHeadlineFont());
    // The label lies over the toggle, which must get the press itself.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(titleLabel);
    label->addStretch(1);
    connect(toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    disclosure_ = toggle;
    header->addWidget(toggle, 1);
    if (accessory) {
        // Reparenting can hide the accessory; apply() below decides whether it shows.
        accessory->setParent(this);
        header->addWidget(accessory);
    }
    stack->addLayout(header);

    body_ = new QWidget(this);
    content_ = new QVBoxLayout(body_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(spacing);
    stack->addWidget(body_);

    if (defaults_) defaults_->observe(key_, this, [this] { apply(); });
    // Comes last, since apply() uses the chevron, the toggle and the body made above.
    apply();
}

FolderOutline SidebarSection::folder() const
{
    return {QFontMetricsF(workstationFont(titleSize)).horizontalAdvance(title_) + 30};
}

bool SidebarSection::isExpanded() const
{
    if (!defaults_) return expanded_;
    return defaults_->object(key_) ? defaults_->boolean(key_) : true;
}

void SidebarSection::setExpanded(bool expanded)
{
    if (!defaults_) {
        if (expanded == expanded_) return;
        expanded_ = expanded;
    } else {
        // An absent key reads as open, so a first call with true still writes it; later calls with
        // the stored value are skipped.
        if (expanded == isExpanded() && defaults_->object(key_)) return;
        defaults_->set(key_, PlistValue(expanded));
    }
    apply();
}

void SidebarSection::apply()
{
    const bool expanded = isExpanded();
    chevron_->setSymbolName(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    accessible::setValue(*disclosure_, expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    if (accessory_) accessory_->setVisible(expanded);
    body_->setVisible(expanded);
}

void SidebarSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = folder().path(QRectF(rect()));
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.025);
    painter.fillPath(outline, fill);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.25);  // the secondary tone at half strength
    QPen pen(stroke, 0.85, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
}

SidebarIconGrid::SidebarIconGrid(QWidget* parent) : QWidget(parent)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 5, 0, 5);
    grid_->setHorizontalSpacing(2);
    grid_->setVerticalSpacing(4);
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Set up front for all four columns, so that a grid with fewer widgets still divides its width
    // in four.
    for (int column = 0; column < 4; ++column) {
        grid_->setColumnMinimumWidth(column, 10);
        grid_->setColumnStretch(column, 1);
    }
}

void SidebarIconGrid::add(QWidget* widget)
{
    widget->setParent(this);
    // With five widgets in place, the sixth goes to row 5 / 4 = 1, column 5 % 4 = 1.
    grid_->addWidget(widget, count_ / 4, count_ % 4, Qt::AlignLeft);
    ++count_;
}

}  // namespace cardenor
