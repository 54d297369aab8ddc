/*
 * Decides what a drag over a pane may do and carries out the drop. The two binding functions wrap
 * a workspace's loading, layout and tab calls as closures; PaneDropRules reads the mime data and
 * asks those closures. enter() works out the permitted action and border colour, and drop() runs
 * the swap or the load and clears the border.
 */
#include "workspace/PaneDropRules.h"

#include <QMimeData>
#include <QPointer>

#include "preferences/StationPreferences.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

PaneDropBindings paneGridDropBindings(Workspace& window, int slot, std::optional<Pane> pane)
{
    // The grid outlives no workspace, but a closure kept by a widget that is
    // being torn down must not reach a destroyed one.
    const QPointer<Workspace> w(&window);
    // Once the workspace is gone, each closure refuses: false, or the unavailable mode.
    return {
        .accept = [w, slot, pane](const BrowserSeries& item) { return w && w->loading().acceptDrop(item, slot, pane); },
        .dropMode = [w, slot, pane](const BrowserSeries& item) {
            return w ? w->loading().dropMode(item, slot, pane) : SeriesDropMode::unavailable;
        },
        .canSwap = [w, slot](const PaneDrag& drag) { return w && w->layout().canDropPane(drag, slot); },
        .swap = [w, slot](const PaneDrag& drag) { return w && w->layout().dropPane(drag, slot); },
    };
}

// Both the window and the tab must still exist for a series to be taken. Panes are never swapped
// here, so a dragged pane is refused.
PaneDropBindings obliqueFusionDropBindings(Workspace& window, Workspace& tab, Pane pane)
{
    const QPointer<Workspace> w(&window);
    const QPointer<Workspace> t(&tab);
    return {
        .accept = [w, t, pane](const BrowserSeries& item) { return w && t && w->tabs().dropOnOblique(item, *t, pane); },
        .dropMode = [w, t](const BrowserSeries& item) {
            return w && t ? w->tabs().obliqueDropMode(item, *t) : SeriesDropMode::unavailable;
        },
        .canSwap = [](const PaneDrag&) { return false; },
        .swap = [](const PaneDrag&) { return false; },
    };
}

std::optional<PaneDrag> PaneDropRules::paneDrag(const QMimeData* data)
{
    if (!data || !data->hasFormat(PaneDrag::dragType)) return std::nullopt;
    return PaneDrag::fromJSON(data->data(PaneDrag::dragType));
}

std::optional<BrowserSeries> PaneDropRules::browserSeries(const QMimeData* data)
{
    if (!data || !data->hasFormat(BrowserSeries::dragType)) return std::nullopt;
    return BrowserSeries::fromJSON(data->data(BrowserSeries::dragType));
}

PaneDropRules::Entry PaneDropRules::enter(bool fromThisApplication, const QMimeData* data)
{
    // Resets first, so a refused drag leaves no action or border from an earlier one.
    allowed_ = Qt::IgnoreAction;
    border_.reset();
    if (!fromThisApplication) return {};
    bool fusion = false;
    const std::optional<PaneDrag> pane = paneDrag(data);
    // A pane swap is tried first and moves; a series load or fusion copies. A pane that cannot be
    // swapped falls through to the series check, and an unset binding counts as a refusal.
    if (pane && bindings_.canSwap && bindings_.canSwap(*pane)) {
        allowed_ = Qt::MoveAction;
    } else {
        const std::optional<BrowserSeries> series = browserSeries(data);
        if (!series || !bindings_.dropMode) return {};
        const SeriesDropMode mode = bindings_.dropMode(*series);
        if (mode == SeriesDropMode::unavailable) return {};
        allowed_ = Qt::CopyAction;
        fusion = mode == SeriesDropMode::fusion;
    }
    // The accent of the settings at this moment.
    border_ = fusion ? currentAccentColor() : swapOrLoadColor();
    return {allowed_, border_};
}

bool PaneDropRules::drop(bool fromThisApplication, const QMimeData* data)
{
    bool result = false;
    if (fromThisApplication) {
        // A readable pane payload settles the drop, even when the swap is refused; the series is
        // read only without one.
        if (const std::optional<PaneDrag> pane = paneDrag(data))
            result = bindings_.swap && bindings_.swap(*pane);
        else if (const std::optional<BrowserSeries> series = browserSeries(data))
            result = bindings_.accept && bindings_.accept(*series);
    }
    // The border goes whether or not the drop succeeded.
    border_.reset();
    return result;
}

}  // namespace cardenor
