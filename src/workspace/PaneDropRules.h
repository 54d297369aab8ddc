#pragma once

#include <QColor>

#include <functional>
#include <optional>

#include "browser/BrowserSeries.h"
#include "browser/PaneDrag.h"
#include "scene/Pane.h"
#include "scene/SeriesDropMode.h"

class QMimeData;

namespace cardenor {

class Workspace;

// What a pane's owner lets a drop do there. The drop target decides
// nothing itself: it reads the payload and asks these; an absent one
// refuses.
struct PaneDropBindings {
    std::function<bool(const BrowserSeries&)> accept;             // drops the series; whether it took place
    std::function<SeriesDropMode(const BrowserSeries&)> dropMode;  // what dropping the series would do
    std::function<bool(const PaneDrag&)> canSwap;                  // whether the dragged pane may swap with this
    std::function<bool(const PaneDrag&)> swap;                     // swaps them; whether it took place
};

// The bindings of grid slot `slot` (showing pane role `pane`, if any) of a
// window's workspace: series drops and pane swaps through the workspace's
// own operations, which check the payload's window again at the drop.
PaneDropBindings paneGridDropBindings(Workspace& window, int slot, std::optional<Pane> pane);

// The bindings of a pane of an oblique tab (or of the export preview over
// it): an emission series of the tab's frame of reference fuses over the
// tab's anatomy; nothing swaps, nothing else drops.
PaneDropBindings obliqueFusionDropBindings(Workspace& window, Workspace& tab, Pane pane);

// The decisions of a pane drop target, apart from any widget.
//
// The entry of a drag decides everything: a drag from outside this
// application is refused; a pane payload the owner may swap gives a move;
// otherwise a series payload gives a copy unless its drop mode is
// `unavailable`. While the drag hovers the entry's operation stands, with
// no decoding and no question asked. The drop asks `swap` for a pane
// payload, else `accept` for a series, once. The highlight (2 pixels, the
// accent for a fusion, light grey otherwise) shows from an accepted entry
// until the drag leaves or drops.
class PaneDropRules {
public:
    struct Entry {
        Qt::DropAction operation = Qt::IgnoreAction;
        std::optional<QColor> border;  // none: no highlight

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr double borderWidth = 2;
    static QColor swapOrLoadColor() { return QColor(170, 170, 170); }

    void setBindings(PaneDropBindings bindings) { bindings_ = std::move(bindings); }
    const PaneDropBindings& bindings() const { return bindings_; }

    // A drag entered. `fromThisApplication`: the drag has a source here.
    Entry enter(bool fromThisApplication, const QMimeData* data);
    // The operation while the drag moves over the pane.
    Qt::DropAction allowed() const { return allowed_; }
    // The drag left or ended.
    void leave() { border_.reset(); }
    // The drop; whether it took place.
    bool drop(bool fromThisApplication, const QMimeData* data);

    const std::optional<QColor>& border() const { return border_; }

    // The payloads of MIME data; none when absent or unreadable.
    static std::optional<PaneDrag> paneDrag(const QMimeData* data);
    static std::optional<BrowserSeries> browserSeries(const QMimeData* data);

private:
    PaneDropBindings bindings_;
    Qt::DropAction allowed_ = Qt::IgnoreAction;
    std::optional<QColor> border_;
};

}  // namespace cardenor
