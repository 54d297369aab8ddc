#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "viewport/views/Viewport.h"

namespace cardenor {

class Workspace;

// The pane grid of the shown workspace `m`: one Viewport per visible slot,
// placed in the cells of the workspace's grid preset (a single visible
// slot fills the grid).
//
// Completed by the layout picker, pane grid and assigned panes work: the
// slot views with their drop targets, swap handles, marks and the 1 pt
// gaps of the design. Until then the layout panes and the slot workspaces'
// focused panes are shown as plain Viewports.
class WorkstationGrid : public QWidget {
    Q_OBJECT
public:
    WorkstationGrid(Workspace& m, Workspace& library, Viewport::Environment environment, QWidget* parent = nullptr);

    // The Viewports of the visible slots, in slot order.
    const std::vector<Viewport*>& panes() const { return panes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();

    QPointer<Workspace> m_;
    Viewport::Environment environment_;
    std::vector<Viewport*> panes_;
    std::vector<int> slots_;
};

}  // namespace cardenor
