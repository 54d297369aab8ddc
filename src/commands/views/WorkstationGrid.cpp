#include "commands/views/WorkstationGrid.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "workspace/Workspace.h"

namespace cardenor {

WorkstationGrid::WorkstationGrid(Workspace& m, Workspace&, Viewport::Environment environment, QWidget* parent)
    : QWidget(parent), m_(&m), environment_(std::move(environment))
{
    const void* structure[] = {&m.preset,        &m.paneOrder,           &m.singlePane, &m.maximizedPane,
                               &m.gridLayout,    &m.maximizedAssignment, &m.isVRT,      &m.assignedPanes};
    std::vector<const void*> watched(std::begin(structure), std::end(structure));
    connect(&m, &Workspace::changed, this, [this, watched](const void* property) {
        if (std::find(watched.begin(), watched.end(), property) != watched.end()) rebuild();
    });
    rebuild();
}

void WorkstationGrid::rebuild()
{
    if (!m_) return;
    Workspace& m = *m_;
    std::vector<int> shown = m.visibleSlots();
    const auto layout = m.layoutPanes();
    for (Viewport* pane : panes_) {
        pane->hide();
        pane->deleteLater();
    }
    panes_.clear();
    slots_.clear();
    for (const int slot : shown) {
        Viewport* pane = nullptr;
        const auto assigned = m.assignedPanes().find(slot);
        if (assigned != m.assignedPanes().end() && assigned->second) {
            Workspace& child = *assigned->second;
            pane = new Viewport(child, child.focusedPane(), environment_, {}, this);
        } else if (slot >= 0 && std::size_t(slot) < layout.size()) {
            pane = new Viewport(m, layout[std::size_t(slot)], environment_, {}, this);
        }
        if (!pane) continue;
        pane->show();
        panes_.push_back(pane);
        slots_.push_back(slot);
    }
    place();
}

void WorkstationGrid::place()
{
    if (!m_ || panes_.empty()) return;
    const Size area{double(width()), double(height())};
    const bool alone = panes_.size() == 1;
    const PaneGridPreset preset = m_->preset();
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (alone) {
            panes_[i]->setGeometry(rect());
            continue;
        }
        const Rect cell = preset.cellFrame(int(i), area, 1);
        const int left = int(std::lround(cell.x)), top = int(std::lround(cell.y));
        panes_[i]->setGeometry(left, top, int(std::lround(cell.x + cell.width)) - left,
                               int(std::lround(cell.y + cell.height)) - top);
    }
}

void WorkstationGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

}  // namespace cardenor
