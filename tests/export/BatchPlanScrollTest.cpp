// The wheel on an export preview: whole steps through the pane's stack.
#include <gtest/gtest.h>

#include <cmath>

#include "export/BatchPlan.h"

namespace cardenor {
namespace {

TEST(BatchPlanScroll, FractionsAddUpAndTheStackBoundsTheSlice)
{
    BatchPlan plan;
    plan.stacks[Pane::axial] = ExportStack{{0, 0, 1}, 0, 2, 10, {}};
    plan.slices.set({{Pane::axial, 5}});
    const float along = dot(plan.camera(Pane::axial, std::nullopt, {100, 100}).normal, Float3{0, 0, 1}) > 0 ? 1 : -1;

    plan.scroll(Pane::axial, 0.6f);
    EXPECT_EQ(plan.slices().at(Pane::axial), 5);
    plan.scroll(Pane::axial, 0.6f);
    EXPECT_EQ(plan.slices().at(Pane::axial), 5 + std::int64_t(along));
    plan.scroll(Pane::axial, 40 * along);
    EXPECT_EQ(plan.slices().at(Pane::axial), 10);
    plan.scroll(Pane::axial, -40 * along);
    EXPECT_EQ(plan.slices().at(Pane::axial), 1);

    // Not a number, or a pane without a stack: nothing.
    plan.scroll(Pane::axial, NAN);
    plan.scroll(Pane::coronal, 3);
    EXPECT_EQ(plan.slices(), (PaneMap<std::int64_t>{{Pane::axial, 1}}));
}

}  // namespace
}  // namespace cardenor
