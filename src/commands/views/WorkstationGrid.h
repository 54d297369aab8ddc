#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "commands/PaneGridCells.h"
#include "viewport/views/Viewport.h"

namespace cardenor {

class AssignedPane;
class DragStarter;
class PaneDropTarget;
class ScanBadge;
class ViewportGridLayout;
class WorkstationDragSource;
class Workspace;

// One cell of the pane grid, for one slot. It holds the cell's content
// (a viewport of the grid's own pane, the slot workspace's AssignedPane,
// or nothing) inside a series drop target, with the layers over it: the
// badge of an empty comparison slot, the dashed outline of a marked or
// linked slot and the swap handle. An oblique tab's pane sits in its
// fusion drop target instead, a VRT tab's pane bare.
class WorkstationGridCell : public QWidget {
    Q_OBJECT
public:
    WorkstationGridCell(Workspace& m, Workspace& library, const PaneGridCell& cell,
                        const Viewport::Environment& environment, std::shared_ptr<DragStarter> starter,
                        QWidget* parent = nullptr);

    const PaneGridCell& cell() const { return cell_; }
    int slot() const { return cell_.slot; }
    // Whether the cell can show `cell` by updating in place (the same kind
    // of content, slot workspace and pane).
    bool shows(const PaneGridCell& cell) const;
    // Takes what may change in place: number, badges, outline, handle.
    void update(const PaneGridCell& cell);

    // ---- Children, for tests -------------------------------------------------
    PaneDropTarget* dropTarget() const { return dropTarget_; }
    Viewport* viewport() const { return viewport_; }
    AssignedPane* assignedPane() const { return assigned_; }
    ScanBadge* emptySlotBadge() const { return emptyBadge_; }
    QWidget* outline() const;
    QWidget* swapHandle() const { return handle_; }
    WorkstationDragSource* swapDragSource() const { return dragSource_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Outline;
    void place();

    QPointer<Workspace> m_;
    PaneGridCell cell_;
    QColor accent_;
    int labelled_ = 0;  // the number the handle's label and drag carry
    QWidget* root_ = nullptr;      // fills the cell
    QWidget* stack_ = nullptr;     // the slot stack inside the drop target
    PaneDropTarget* dropTarget_ = nullptr;
    Viewport* viewport_ = nullptr;
    AssignedPane* assigned_ = nullptr;
    ScanBadge* emptyBadge_ = nullptr;
    Outline* outline_ = nullptr;
    QWidget* handle_ = nullptr;
    WorkstationDragSource* dragSource_ = nullptr;
};

// The pane grid of the shown workspace `m` on a dark grey ground: one cell
// per slot that the grid shows (the enlarged slot or solo pane alone, else
// the visible slots), placed by a ViewportGridLayout one pixel apart.
// Cells are kept by slot between refreshes; a refresh (once per burst of
// changes of `m` or of the window's text switch) makes a cell again only
// when what it shows changes, so zoom, pan, windows and the cursor never
// make a new viewport.
class WorkstationGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double ground = 0.22;  // sRGB white level of the ground between cells
    static constexpr double gap = 1;

    WorkstationGrid(Workspace& m, Workspace& library, Viewport::Environment environment,
                    QWidget* parent = nullptr, std::shared_ptr<DragStarter> starter = nullptr);

    Workspace& model() const { return *m_; }
    // The cells shown, in display order.
    const std::vector<WorkstationGridCell*>& cells() const { return shown_; }
    WorkstationGridCell* cell(int slot) const;
    // The viewports of the cells that show the grid's own panes or a slot
    // workspace's viewport, in display order.
    const std::vector<Viewport*>& panes() const;
    ViewportGridLayout* gridLayout() const { return layout_; }
    // How many viewports the grid's cells made so far (benchmarks).
    static int viewportsMade();

    // Runs a pending refresh now (tests and benchmarks).
    void refreshNow();

signals:
    void refreshed();

private:
    void scheduleRefresh();
    void refresh();

    QPointer<Workspace> m_;
    QPointer<Workspace> library_;
    Viewport::Environment environment_;
    std::shared_ptr<DragStarter> starter_;
    ViewportGridLayout* layout_;
    std::map<int, WorkstationGridCell*> cells_;
    std::vector<WorkstationGridCell*> shown_;
    mutable std::vector<Viewport*> panes_;
    bool pending_ = false;
};

}  // namespace cardenor
