/*
 * Shows a workspace's panes as a grid and reuses as many cell views as it can when something
 * changes. WorkstationGrid gathers change signals into one refresh(), which works out the wanted
 * cells and keeps, replaces or deletes views by slot. A WorkstationGridCell fixes its content when
 * it is built and takes later changes through update(), while place() arranges the layers inside
 * it. Oblique and VRT cells have no slot stack, and so no outline, swap handle or badge of their
 * own.
 */
#include "commands/views/WorkstationGrid.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "browser/PaneDrag.h"
#include "browser/views/ObliqueFusionDropTarget.h"
#include "browser/views/PaneDropTarget.h"
#include "browser/views/WorkstationDragSource.h"
#include "commands/views/AssignedPane.h"
#include "commands/views/ViewportGridLayout.h"
#include "platform/views/Accessible.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/PaneControls.h"
#include "volume/views/DICOMCorners.h"
#include "volume/views/ScanBadge.h"
#include "workspace/PaneDropRules.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// Counts viewports made by all cells and is never lowered, so the difference between two readings
// tells how many were built in between.
int madeViewports = 0;

// Replaces the badge only when its row differs, so a refresh without a change keeps the existing
// one. An empty row removes the badge, and a viewport without a corner overlay is left alone.
void setScanBadge(Viewport* viewport, Workspace& m, std::optional<int> row)
{
    DICOMCorners* corners = viewport ? viewport->cornerOverlay() : nullptr;
    if (!corners) return;
    const std::optional<int> current = corners->scanBadge() ? std::optional<int>(corners->scanBadge()->row()) : std::nullopt;
    if (current != row) corners->setScanBadge(row ? new ScanBadge(m.comparison(), m.study(), *row) : nullptr);
}

// The slot stack: the content and the layers over it, placed whenever the
// drop target around it gives it a size.
class SlotStack : public QWidget {
public:
    std::function<void()> placed;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (placed) placed();
    }
};

}  // namespace

// The dashed accent outline of a marked or linked slot; it lets clicks through.
class WorkstationGridCell::Outline : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        accessible::setHidden(*this, true);
    }
    QColor accent;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(accent, 2);
        pen.setMiterLimit(10);
        pen.setCapStyle(Qt::FlatCap);  // dashes exactly as long as said
        pen.setDashPattern({5.0 / 2, 3.0 / 2});  // in pen widths: 5 on, 3 off
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to each side of its path. In a widget 100 wide the path runs from
        // 1 to 99 and the stroke from 0 to 100, so nothing is cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 1, 1);  // inside the border
    }
};

// The content decides which members are set, and later code tests stack_, viewport_ and assigned_
// rather than the content. For the three viewport contents cell.pane must hold a value, because it
// is dereferenced unchecked.
WorkstationGridCell::WorkstationGridCell(Workspace& m, Workspace& library, const PaneGridCell& cell,
                                         const Viewport::Environment& environment,
                                         std::shared_ptr<DragStarter> starter, QWidget* parent)
    : QWidget(parent), m_(&m), cell_(cell), accent_(environment.accent ? *environment.accent : currentAccentColor())
{
    using Content = PaneGridCell::Content;
    switch (cell.content) {
    case Content::obliqueViewport:
        viewport_ = new Viewport(m, *cell.pane, environment, {});
        ++madeViewports;
        dropTarget_ = new ObliqueFusionDropTarget(library, m, *cell.pane, viewport_, this);
        root_ = dropTarget_;
        break;
    case Content::vrtViewport:
        viewport_ = new Viewport(m, *cell.pane, environment, {}, this);
        ++madeViewports;
        root_ = viewport_;
        break;
    default: {
        auto* stack = new SlotStack;
        stack->placed = [this] { place(); };
        stack_ = stack;
        stack_->setFont(workstationBodyFont());
        if (cell.content == Content::assigned) {
            std::shared_ptr<Workspace> child = m.assignedPanes().at(cell.slot);
            assigned_ = new AssignedPane(m, child, cell.slot, cell.number, environment, stack_);
            // An assigned pane may come without a viewport, which then must not be counted.
            if (assigned_->viewport()) ++madeViewports;
        } else if (cell.content == Content::viewport) {
            // The first two options are the same values that update() passes to setSlotOptions(),
            // so the two places have to agree.
            viewport_ = new Viewport(m, *cell.pane, environment,
                                     {!m.activeAssignment().has_value(), m.layout().canReorderPanes(), std::nullopt},
                                     stack_);
            ++madeViewports;
        }
        outline_ = new Outline(stack_);
        outline_->accent = accent_;
        auto* handle = new PaneButton(stack_);
        PaneButton::Face face;
        face.size = swapHandleSize;
        face.radius = 4;
        face.backingOpacity = 0.74;
        face.symbol = QStringLiteral("arrow.left.arrow.right");
        face.symbolSize = 12;
        face.colour = accent_;
        handle->setFace(face);
        handle->setToolTip(QStringLiteral("Drag onto another pane to swap positions"));
        handle_ = handle;
        // The drag source is given the full size of the handle, so it carries the tool tip as
        // well.
        dragSource_ = new WorkstationDragSource(handle_, starter ? starter : DragStarter::standard());
        dragSource_->setToolTip(handle_->toolTip());
        dragSource_->setGeometry(QRect(QPoint(), swapHandleSize));
        dropTarget_ = new PaneDropTarget(stack_, paneGridDropBindings(m, cell.slot, cell.pane), this);
        root_ = dropTarget_;
        break;
    }
    }
    root_->show();
    // The first values for visibility, badges and drag data go through the same code as later
    // changes.
    update(cell);
}

QWidget* WorkstationGridCell::outline() const { return outline_; }

// Compares only what is fixed at construction. The number, badge, outline and swap handle are left
// out because update() can change them in place; adding them here would rebuild viewports for no
// need.
bool WorkstationGridCell::shows(const PaneGridCell& cell) const
{
    return cell.slot == cell_.slot && cell.content == cell_.content && cell.child == cell_.child && cell.pane == cell_.pane;
}

void WorkstationGridCell::update(const PaneGridCell& cell)
{
    // Has to be compared before labelled_ is overwritten. It tells whether the handle's label and
    // drag data still fit the cell's number.
    const bool renumbered = labelled_ != cell.number;
    labelled_ = cell.number;
    cell_ = cell;
    if (!m_) return;
    Workspace& m = *m_;
    if (stack_) {
        if (viewport_) {
            viewport_->setSlotOptions(!m.activeAssignment().has_value(), m.layout().canReorderPanes());
            setScanBadge(viewport_, m, cell.scanBadge);
        }
        if (assigned_) {
            assigned_->setNumber(cell.number);
            assigned_->setScanBadgeRow(cell.scanBadge);
        }
        // A cell that asks for the empty slot badge must also carry a scanBadge row, which is
        // dereferenced here.
        if (cell.emptySlotBadge && !emptyBadge_) {
            emptyBadge_ = new ScanBadge(m.comparison(), m.study(), *cell.scanBadge, stack_);
            emptyBadge_->show();
        } else if (!cell.emptySlotBadge && emptyBadge_) {
            delete emptyBadge_;
            // place() tests this pointer, so it must not outlive the badge.
            emptyBadge_ = nullptr;
        }
        outline_->setVisible(cell.outline);
        handle_->setVisible(cell.swapHandle);
        if (renumbered) {
            accessible::setLabel(*handle_, cell.swapHandleLabel());
            DragSourceConfiguration drag;
            drag.item = PaneDrag{m.study().browserSession, cell.slot}.json();
            drag.type = PaneDrag::dragType;
            drag.operation = Qt::MoveAction;
            drag.name = cell.dragName();
            dragSource_->setConfiguration(std::move(drag));
        }
    }
    // A badge just made has no position yet, and the stack sends no resize event when its size
    // stays the same.
    place();
}

// The order of the raise() calls sets the stacking: content at the bottom, then the badge, the
// outline and the handle. The handle comes last so that nothing in the slot covers it.
void WorkstationGridCell::place()
{
    if (!stack_) return;
    const QRect area = stack_->rect();
    if (viewport_) viewport_->setGeometry(area);
    if (assigned_) assigned_->setGeometry(area);
    if (emptyBadge_) {
        emptyBadge_->adjustSize();
        emptyBadge_->move(8, 8);
        emptyBadge_->raise();
    }
    outline_->setGeometry(area);
    outline_->raise();
    handle_->setGeometry(swapHandleFrame(area.size()));
    handle_->raise();
}

void WorkstationGridCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the root is sized here. In a slot cell the drop target sizes the stack, whose resize
    // event then calls place().
    if (root_) root_->setGeometry(rect());
}

WorkstationGrid::WorkstationGrid(Workspace& m, Workspace& library, Viewport::Environment environment,
                                 QWidget* parent, std::shared_ptr<DragStarter> starter)
    : QWidget(parent),
      m_(&m),
      library_(&library),
      environment_(std::move(environment)),
      starter_(std::move(starter)),
      layout_(new ViewportGridLayout(this))
{
    // A child widget does not fill its background by default. This grey is what shows in the gaps
    // between the cells.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(ground, ground, ground));
    setPalette(palette);
    connect(&m, &Workspace::changed, this, &WorkstationGrid::scheduleRefresh);
    // If both are the same workspace, the first connection already covers it.
    if (&library != &m) connect(&library, &Workspace::changed, this, &WorkstationGrid::scheduleRefresh);
    refresh();
}

int WorkstationGrid::viewportsMade() { return madeViewports; }

WorkstationGridCell* WorkstationGrid::cell(int slot) const
{
    const auto found = cells_.find(slot);
    return found != cells_.end() ? found->second : nullptr;
}

// Refills one member vector on each call and returns a reference to it, so a caller that needs the
// list beyond the next call has to copy it. Viewports come in grid order, and cells without one
// are skipped.
const std::vector<Viewport*>& WorkstationGrid::panes() const
{
    std::vector<Viewport*>& result = panes_;
    result.clear();
    result.reserve(12);
    for (WorkstationGridCell* cell : shown_) {
        if (cell->viewport())
            result.push_back(cell->viewport());
        else if (cell->assignedPane() && cell->assignedPane()->viewport())
            result.push_back(cell->assignedPane()->viewport());
    }
    return result;
}

void WorkstationGrid::scheduleRefresh()
{
    if (pending_) return;
    pending_ = true;
    // A zero timer fires once control is back in the event loop, so five changes in a row lead to
    // one refresh.
    QTimer::singleShot(0, this, [this] {
        // refreshNow() may have done the work in the meantime; refresh() clears the flag, and the
        // timer then has nothing to do.
        if (pending_) refresh();
    });
}

void WorkstationGrid::refreshNow()
{
    if (pending_) refresh();
}

void WorkstationGrid::refresh()
{
    // Cleared first, so that a change signalled during the refresh can schedule another one.
    pending_ = false;
    if (!m_ || !library_) return;
    Workspace& m = *m_;
    const PaneGridCells grid = paneGridCells(m, library_->viewportTextVisible());

    std::map<int, WorkstationGridCell*> kept;
    std::vector<WorkstationGridCell*> order;
    for (const PaneGridCell& cell : grid.cells) {
        WorkstationGridCell* view = nullptr;
        if (const auto found = cells_.find(cell.slot); found != cells_.end()) {
            view = found->second;
            // Views that are matched leave cells_, so what remains after the loop belongs to slots
            // no longer in the grid. Going from slots 1, 2, 3 to 2, 3, 4 looks up 2 and 3, makes 4
            // and deletes 1.
            cells_.erase(found);
            if (view->shows(cell)) {
                view->update(cell);
            } else {
                // The old view goes before its replacement is built, so a slot does not have two
                // views at once.
                delete view;
                view = nullptr;
            }
        }
        if (!view) view = new WorkstationGridCell(m, *library_, cell, environment_, starter_, this);
        kept[cell.slot] = view;
        order.push_back(view);
    }
    for (auto& [slot, view] : cells_) delete view;
    cells_ = std::move(kept);
    // shown_ keeps the grid's order, which panes() follows, whereas cells_ is sorted by slot.
    shown_ = order;

    layout_->setPreset(grid.preset, gap);
    layout_->setWidgets({order.begin(), order.end()});
    // A child made after its parent became visible stays hidden until it is shown.
    for (WorkstationGridCell* view : order) view->show();
    // Places the cells now instead of at the next layout pass, so listeners to refreshed() find
    // the new geometry in effect.
    layout_->activate();
    emit refreshed();
}

}  // namespace cardenor
