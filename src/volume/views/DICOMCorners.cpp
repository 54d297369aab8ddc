/*
 * Turns the pane's content, the overlay settings and the hide switch into three lists of text
 * lines, then into boxes, then into painted text with a shadow. New content, settings or hide
 * switch enter at rebuild(), which makes the texts and the font and ends in layoutLines(); a new
 * size, position, parent or badge enters at layoutLines() alone. lines_ is the hand-over to
 * paintEvent(), which also stores each line's shadow image there. The badges usually belong to the
 * parent widget, so their geometry, visibility and deletion are carried along by hand.
 */
#include "volume/views/DICOMCorners.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "theme/WorkstationTheme.h"
#include "volume/views/ScanBadge.h"

namespace cardenor {

namespace {
// Gaps in logical pixels. The line loops add lineSpacing after the last line too, so code placing
// something below a block first takes one lineSpacing back.
constexpr double lineSpacing = 1;
constexpr double topRowSpacing = 8;
constexpr double scanBadgeSpacing = 3;
constexpr double badgeSpacing = 4;
}  // namespace

DICOMCorners::DICOMCorners(StationPreferences& preferences, UserDefaults& defaults, QWidget* parent)
    : DICOMCorners(SettingsSource(preferences), &defaults, parent)
{
}

DICOMCorners::DICOMCorners(SettingsSource settings, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), defaults_(defaults)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (const StationPreferences* store = settings_.store())
        connect(store, &StationPreferences::changed, this, &DICOMCorners::rebuild);
    if (defaults_) defaults_->observe(DICOMCornerText::hidePatientDataKey, this, [this] { rebuild(); });
    rebuild();
}

DICOMCorners::~DICOMCorners()
{
    // With a parent, the badges are its children and would outlive the overlay unless deleted
    // here. If the parent destroyed them first, the QPointers are already null and the deletes do
    // nothing.
    delete badge_.data();
    delete scanBadge_.data();
}

void DICOMCorners::setContent(const Content& content)
{
    content_ = content;
    rebuild();
}

void DICOMCorners::setBadge(QWidget* badge)
{
    // Must come before the delete: installing the badge already held would otherwise destroy it
    // and keep using it.
    if (badge == badge_) return;
    delete badge_.data();
    badge_ = badge;
    adopt(badge);
    layoutLines();
}

void DICOMCorners::setScanBadge(ScanBadge* badge)
{
    if (badge == scanBadge_) return;
    delete scanBadge_.data();
    scanBadge_ = badge;
    adopt(badge);
    layoutLines();
}

// A badge lives beside the overlay in the same parent, stacked above it, so
// that it takes clicks while the overlay lets them through.
void DICOMCorners::adopt(QWidget* badge)
{
    // Null is a normal value here; it means the badge was taken away.
    if (!badge) return;
    QWidget* home = parentWidget() ? parentWidget() : this;
    if (badge->parentWidget() != home) badge->setParent(home);
    badge->raise();
    // Set after the reparenting, because setParent() hides a widget. Without a parent the badge is
    // a child of the overlay, so it is marked visible at once and appears together with it.
    badge->setVisible(isVisible() || !parentWidget());
}

double DICOMCorners::columnWidth() const { return DICOMCornerText::columnWidth(width()); }

void DICOMCorners::rebuild()
{
    // Holding the shared pointer keeps this configuration alive while the reference below is in
    // use, even if the settings are replaced meanwhile.
    const std::shared_ptr<const StationConfiguration> held = settings_.current();
    const StationConfiguration& settings = *held;
    const bool hide = defaults_ && defaults_->boolean(DICOMCornerText::hidePatientDataKey);
    topLeft_ = DICOMCornerText::topLeftLines(content_.metadata, settings, hide);
    topRight_ = DICOMCornerText::topRightLines(content_.metadata, content_.secondSeries, content_.processing, settings, hide);
    // Built without the hide flag, so the switch has no effect on the bottom lines.
    bottomLeft_ = DICOMCornerText::bottomLeftLines(content_.metadata, content_.image, settings);
    font_ = workstationFont(DICOMCornerText::fontSize(settings));
    layoutLines();
}

void DICOMCorners::layoutLines()
{
    // Dropping the lines also drops their cached shadows, so no shadow outlives the text, font or
    // box it was made for.
    lines_.clear();
    const QFontMetricsF metrics(font_);
    const double lineHeight = metrics.height();
    const double column = columnWidth();
    // Badges are placed in the parent's coordinates when they live there.
    const QPoint origin = parentWidget() ? pos() : QPoint();
    // A narrow pane can give a negative width, which is cut as zero.
    const auto cut = [&](const QString& text, double width) {
        return metrics.elidedText(text, Qt::ElideRight, std::max(width, 0.0));
    };

    double y = paddingTop;
    for (const QString& text : topLeft_) {
        lines_.push_back({text, cut(text, column), QRectF(paddingLeading, y, column, lineHeight), Qt::AlignLeft});
        y += lineHeight + lineSpacing;
    }
    if (scanBadge_) {
        const double top = topLeft_.isEmpty() ? paddingTop : y - lineSpacing + scanBadgeSpacing;
        const QSize size = scanBadge_->sizeHint();
        scanBadge_->setGeometry(QRect(QPoint(qRound(paddingLeading), qRound(top)) + origin, size));
    }

    y = paddingTop;
    const double right = width() - paddingTrailing;
    for (const QString& text : topRight_) {
        lines_.push_back({text, cut(text, column), QRectF(right - column, y, column, lineHeight), Qt::AlignRight});
        y += lineHeight + lineSpacing;
    }
    if (badge_) {
        const double top = topRight_.isEmpty() ? paddingTop : y - lineSpacing + badgeSpacing;
        // The badge may be no wider than the text column, but at least one pixel; its height is
        // not limited. Its final width is then subtracted from the right edge to align it.
        const QSize size = badge_->sizeHint().boundedTo(QSize(std::max(int(column), 1), QWIDGETSIZE_MAX));
        badge_->setGeometry(QRect(QPoint(qRound(right) - size.width(), qRound(top)) + origin, size));
    }

    const double left = paddingLeading + bottomIndent;
    // The bottom lines are not held to a column but get the width left by indent and paddings: 300
    // - 38 - 16 = 246. Below a width of 54 this is negative and is treated as zero.
    const double available = width() - left - paddingTrailing;
    // Places the block so that its last line ends at the bottom padding. For a height of 200 and
    // two lines of 14, y starts at 200 - 6 - 30 + 1 = 165, the second line at 180, ending at 194.
    y = height() - paddingBottom - bottomLeft_.size() * (lineHeight + lineSpacing) + lineSpacing;
    for (const QString& text : bottomLeft_) {
        lines_.push_back({text, cut(text, available), QRectF(left, y, std::max(available, 0.0), lineHeight), Qt::AlignLeft});
        y += lineHeight + lineSpacing;
    }
    update();
}

void DICOMCorners::resizeEvent(QResizeEvent*) { layoutLines(); }
// The text boxes do not depend on the position, but sibling badges are placed with pos() added and
// would stay behind.
void DICOMCorners::moveEvent(QMoveEvent*) { layoutLines(); }

void DICOMCorners::showEvent(QShowEvent*)
{
    for (QWidget* badge : {static_cast<QWidget*>(badge_.data()), static_cast<QWidget*>(scanBadge_.data())})
        if (badge) badge->show();
}

void DICOMCorners::hideEvent(QHideEvent*)
{
    // Without a parent the badges are children of the overlay and disappear with it.
    if (!parentWidget()) return;
    for (QWidget* badge : {static_cast<QWidget*>(badge_.data()), static_cast<QWidget*>(scanBadge_.data())})
        if (badge) badge->hide();
}

bool DICOMCorners::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        // The badges have to follow into the new parent before the layout, which places them in
        // that parent's coordinates.
        adopt(badge_);
        adopt(scanBadge_);
        layoutLines();
    }
    return QWidget::event(event);
}

void DICOMCorners::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const DropShadow& shadow = DICOMCornerText::textShadow;
    const double ratio = devicePixelRatioF();
    const double reach = dropShadowReach(shadow);
    // Not const, because the shadow made below is kept in the line for later paints.
    for (Line& line : lines_) {
        const int flags = int(line.alignment | Qt::AlignVCenter) | Qt::TextSingleLine;
        // What the tail mark cannot shorten (a single letter) is clipped.
        const QRectF clip = line.box.adjusted(0, 0, 0, 1);
        const auto draw = [&](QPainter& p) {
            p.save();
            p.setClipRect(clip, Qt::IntersectClip);
            p.setPen(DICOMCornerText::textColour);
            p.drawText(line.box, flags, line.shown);
            p.restore();
        };
        if (line.shadow.isNull() || line.shadow.devicePixelRatio() != ratio)
            line.shadow = dropShadowImage(painter, line.box, shadow, ratio, draw);
        // The image starts one reach above and left of the box, then moves by the shadow's offset.
        // The text is drawn afterwards so that it lies on top.
        painter.drawImage(line.box.topLeft() - QPointF(reach, reach) + shadow.offset, line.shadow);
        draw(painter);
    }
}

}  // namespace cardenor
