// The export preview's grid and the input of its cells, offscreen.
#include <gtest/gtest.h>

#include <QTest>

#include "ExportPhantom.h"
#include "browser/views/ObliqueFusionDropTarget.h"
#include "export/BatchPlan.h"
#include "export/views/BatchExportView.h"
#include "support/StationEnvironment.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {
namespace {

// Holds the main workspace and the export tab opened from it. The volume and the focused pane are
// set before the tab is opened. Declare it before the view, as both tests do, so that the
// workspaces outlive the view built on them.
struct Preview {
    Workspace window;
    std::shared_ptr<Workspace> model;

    Preview()
    {
        window.nuclear.set(test::phantomPET());
        window.focus(Pane::emission);
        window.exporting().openExportTab(window);
        model = window.tabs().exportTab();
    }
    // Without a host the view shows a grid of four cells; with one it shows a single row of the
    // three oblique panes.
    std::unique_ptr<BatchExportView> view(Workspace* obliqueHost = nullptr)
    {
        return std::make_unique<BatchExportView>(*model, model->exporting().batchPlan, window, obliqueHost,
                                                 test::stationEnvironment());
    }
};

TEST(BatchExportView, CellsRecordTheirSizesAndTakeWheelAndPan)
{
    Preview p;
    BatchPlan& plan = *p.model->exporting().batchPlan;
    auto view = p.view();
    // Two cells and a gap of 1 fill each direction: (401 - 1) / 2 = 200 and (301 - 1) / 2 = 150,
    // so the second column starts at 201 and the second row at 151.
    view->resize(401, 301);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const auto& cells = view->cells();
    ASSERT_EQ(cells.size(), 4u);
    const Pane order[] = {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cells[i]->pane(), order[i]);
        EXPECT_EQ(cells[i]->geometry(), QRect(int(i % 2) * 201, int(i / 2) * 151, 200, 150)) << i;
        EXPECT_EQ(plan.previewSizes().at(order[i]), (Size{200, 150})) << i;
    }
    view->resize(501, 301);
    // Lets pending layout work run before the plan's recorded size is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(plan.previewSizes().at(Pane::axial), (Size{250, 150}));

    // The wheel steps the axial export slice, and turns the MIP 4° a unit.
    plan.target.set(Pane::axial);
    plan.slices.set({{Pane::axial, 10}});
    cells[0]->scroll(1);
    // The size of the step is fixed here, but its direction is left open.
    EXPECT_EQ(std::abs(plan.slices().at(Pane::axial) - 10), 1);
    const float angle = plan.startAngle();
    cells[3]->scroll(2);
    EXPECT_FLOAT_EQ(plan.startAngle(), angle + 8);

    // A middle drag of (10, 0) on a pane flipped left–right pans it by +10 s.
    p.model->flip(Pane::axial, true);
    ASSERT_EQ(p.model->flip(Pane::axial), (Float2{-1, 1}));
    // Brings the camera up to date after the flip, before its scale is read for the expected pan.
    cells[0]->viewport()->refreshNow();
    const float s = cells[0]->viewport()->camera().scale;
    cells[0]->pan(10, 0);
    EXPECT_NEAR(plan.pan().at(Pane::axial).x, 10 * s, 1e-4);
    EXPECT_NEAR(plan.pan().at(Pane::axial).y, 0, 1e-6);
}

TEST(BatchExportView, OverTheObliqueTabOneRowOfDropTargets)
{
    Preview p;
    Workspace host;
    auto view = p.view(&host);
    // Three cells of 100 and two gaps of 1 make 302, hence the step of 101 below.
    view->resize(302, 200);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_EQ(view->cells().size(), 3u);
    int x = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        ExportPreviewCell* cell = view->cells()[i];
        EXPECT_EQ(cell->pane(), Workspace::obliquePanes[i]);
        // The drop target wraps the cell, so the position in the row is checked on the target; the
        // cell's own geometry is relative to it.
        auto* target = qobject_cast<ObliqueFusionDropTarget*>(cell->parentWidget());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->geometry(), QRect(x, 0, 100, 200)) << i;
        x += 101;
    }
}

}  // namespace
}  // namespace cardenor
