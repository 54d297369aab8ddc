/*
 * Builds a browser row from three layers: a button for activation, the caller's label laid out
 * inside it, and a drag source stretched over both. The same action is given to the button and to
 * the drag source's click, so either route opens the series. The drag source lies outside the
 * layout and is sized by hand.
 */
#include "browser/views/SeriesBrowserRow.h"

#include <QHBoxLayout>

#include "browser/views/WorkstationDragSource.h"
#include "platform/views/Accessible.h"
#include "platform/views/PlainButton.h"

namespace cardenor {

SeriesBrowserRow::SeriesBrowserRow(BrowserSeries item, QString name, bool allowsFusionDrag,
                                   std::function<void()> action, QWidget* label, QWidget* parent)
    : SeriesBrowserRow(std::move(item), std::move(name), allowsFusionDrag, std::move(action), label,
                       DragStarter::standard(), parent)
{
}

SeriesBrowserRow::SeriesBrowserRow(BrowserSeries item, QString name, bool allowsFusionDrag,
                                   std::function<void()> action, QWidget* label,
                                   std::shared_ptr<DragStarter> starter, QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      name_(std::move(name)),
      allowsFusionDrag_(allowsFusionDrag),
      button_(new PlainButton(this)),
      label_(label),
      source_(new WorkstationDragSource(this, std::move(starter)))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    auto* face = new QHBoxLayout(button_);
    face->setContentsMargins(0, 0, 0, 0);
    if (label_) face->addWidget(label_);
    accessible::setLabel(*button_, name_);
    // Captures a copy of the action, which must happen before the original is moved into the drag
    // configuration below.
    connect(button_, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });

    source_->setConfiguration(dragConfiguration(item_, name_, allowsFusionDrag_, std::move(action)));
    // Keeps the source above the button, so that it meets the pointer first.
    source_->raise();
}

DragSourceConfiguration SeriesBrowserRow::dragConfiguration(const BrowserSeries& item, const QString& name,
                                                            bool allowsFusionDrag, std::function<void()> action)
{
    // The plain payload is encoded now, so later changes to the item do not reach it.
    DragSourceConfiguration configuration{
        .item = item.json(),
        .type = BrowserSeries::dragType,
        .operation = Qt::CopyAction,
        .name = name,
        .click = std::move(action),
        .modifiedItem = {},
    };
    // Captures the item by value because the closure outlives this call's reference. Its fusing
    // payload is encoded only when asked for; without permission the function stays empty.
    if (allowsFusionDrag) configuration.modifiedItem = [item] { return item.fusing().json(); };
    return configuration;
}

void SeriesBrowserRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    source_->setGeometry(rect());
}

}  // namespace cardenor
