// Focus, the panes of the current arrangement and the grid slots.

#include <algorithm>

#include "browser/PaneDrag.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {

namespace {

constexpr std::array<Pane, 3> vrtPanes{Pane::fused, Pane::anatomy, Pane::emission};
constexpr std::array<Pane, 4> mprPanes{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
constexpr std::array<Pane, 4> clinicalPanes{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};

}  // namespace

std::span<const Pane> Workspace::layoutPanes() const
{
    if (isVRT()) return vrtPanes;
    if (tabs().isObliqueSession) return obliquePanes;
    if (gridLayout() == GridLayout::mpr) return mprPanes;
    return clinicalPanes;
}

std::vector<int> Workspace::presetSlots() const
{
    const auto& order = paneOrder();
    const auto count = std::min(order.size(), std::size_t(std::max(preset().paneCount(), 0)));
    return {order.begin(), order.begin() + std::ptrdiff_t(count)};
}

std::vector<int> Workspace::visibleSlots() const
{
    if (maximizedAssignment()) return {*maximizedAssignment()};
    if (const auto solo = soloPane()) {
        const auto panes = layoutPanes();
        if (const auto found = std::find(panes.begin(), panes.end(), *solo); found != panes.end())
            return {int(found - panes.begin())};
    }
    return presetSlots();
}

bool Workspace::canReorderPanes() const
{
    return !isVRT() && !tabs().isObliqueSession && preset().paneCount() > 1 && !maximizedPane() && !singlePane() &&
           !maximizedAssignment();
}

bool Workspace::canDropPane(const PaneDrag& drag, int slot) const
{
    if (!canReorderPanes() || drag.session != study().browserSession || drag.paneID == slot) return false;
    const std::vector<int> shown = presetSlots();
    const auto contains = [&](int index) { return std::find(shown.begin(), shown.end(), index) != shown.end(); };
    return contains(drag.paneID) && contains(slot);
}

bool Workspace::dropPane(const PaneDrag& drag, int slot)
{
    if (!canDropPane(drag, slot)) return false;
    std::vector<int> order = paneOrder();
    const auto dragged = std::find(order.begin(), order.end(), drag.paneID);
    const auto target = std::find(order.begin(), order.end(), slot);
    std::iter_swap(dragged, target);
    paneOrder.set(std::move(order));
    return true;
}

}  // namespace cardenor
