/*
 * Gives each widget the grid cell that matches its place in the list. setPreset() and setWidgets()
 * only record their input and invalidate the layout; the placing happens in setGeometry(). The
 * layout owns its items but not the widgets in them.
 */
#include "commands/views/ViewportGridLayout.h"

#include <QWidget>

#include "commands/PaneGridCells.h"

namespace cardenor {

ViewportGridLayout::ViewportGridLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

ViewportGridLayout::~ViewportGridLayout()
{
    for (QLayoutItem* item : items_) delete item;
}

void ViewportGridLayout::setPreset(const PaneGridPreset& preset, double gap)
{
    if (preset == preset_ && gap == gap_) return;
    preset_ = preset;
    gap_ = gap;
    invalidate();
}

void ViewportGridLayout::setWidgets(const std::vector<QWidget*>& widgets)
{
    // Deleting a layout item leaves its widget alive.
    for (QLayoutItem* item : items_) delete item;
    items_.clear();
    for (QWidget* widget : widgets) {
        addChildWidget(widget);
        items_.push_back(new QWidgetItem(widget));
    }
    invalidate();
}

void ViewportGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* ViewportGridLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

// The caller takes over the item. Those after it move down one index and so into the previous
// cell.
QLayoutItem* ViewportGridLayout::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

void ViewportGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // The cell frames are computed from the size alone, starting at the origin, so they are
    // shifted to where the rectangle begins.
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(pixelCellFrame(preset_, int(i), rect.size(), gap_).translated(rect.topLeft()));
}

}  // namespace cardenor
