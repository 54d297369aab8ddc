/*
 * Paints a dark capsule with a title and a chevron, and on a left click opens a menu built at that
 * moment from the scans in the browser. A chosen entry calls the comparison or the study part of
 * the workspace. Both are plain references, so owner_ is tested before they are used, once when
 * the menu is built and again when an entry is triggered.
 */
#include "volume/views/ScanBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "theme/WorkstationTheme.h"
#include "volume/DICOMCornerText.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {

ScanBadge::ScanBadge(WorkspaceComparison& comparison, WorkspaceStudy& study, int row, QWidget* parent)
    : QWidget(parent), comparison_(comparison), study_(study), owner_(comparison.owner()), row_(row)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setSpacing(3);
    label_ = new QLabel(DICOMCornerText::scanBadgeTitle(row), this);
    label_->setFont(workstationFont(9));
    // The label lets presses through, so a click on the text reaches the badge's own
    // mousePressEvent().
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette white = label_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(white);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    // Two thirds of the font's height in whole pixels: a height of 12 gives a glyph of 8.
    const int glyph = QFontMetrics(label_->font()).height() * 2 / 3;
    chevron_ = new GlyphView(QStringLiteral("chevron.down"), QSize(glyph, glyph), this);
    chevron_->setColour(QColor(Qt::white));
    layout->addWidget(chevron_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    accessible::setLabel(*this, label_->text());
}

QString ScanBadge::title() const { return label_->text(); }

QMenu* ScanBadge::makeMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    // Once the workspace is gone the two references must not be touched, so the menu stays empty,
    // without even the load entry.
    if (!owner_) return menu;
    // The entries capture copies instead of the badge itself, so a menu given to another parent
    // still works after the badge is deleted.
    const QPointer<QObject> owner = owner_;
    WorkspaceComparison* comparison = &comparison_;
    WorkspaceStudy* study = &study_;
    const int row = row_;
    for (const WorkspaceComparison::ScanChoice& choice : comparison_.allBrowserSeries()) {
        QAction* item = menu->addAction(choice.label());
        connect(item, &QAction::triggered, menu, [owner, comparison, choice, row] {
            if (owner) comparison->loadComparisonRow(choice, row);
        });
    }
    QAction* load = menu->addAction(QStringLiteral("Load Comparison\u2026"));
    connect(load, &QAction::triggered, menu, [owner, study] {
        if (owner) study->openFolder(true);
    });
    return menu;
}

void ScanBadge::openMenu()
{
    QMenu* menu = makeMenu(this);
    // Each click makes a new menu as a child of the badge; without this they would pile up until
    // the badge dies. popup() returns at once, so the menu cannot be deleted here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void ScanBadge::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget, which can handle the other buttons.
        event->ignore();
        return;
    }
    event->accept();
    openMenu();
}

void ScanBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box(rect());
    // A radius of half the height makes the ends half circles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.62f));
}

}  // namespace cardenor
