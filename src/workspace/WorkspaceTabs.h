#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "platform/Published.h"
#include "scene/Pane.h"
#include "scene/SeriesDropMode.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

struct BrowserSeries;
class Volume;
class Workspace;

// The tabs of a window beside its grid: the oblique MPR tab, the VRT tab
// and the export preview (over the grid, or over an oblique session), which
// of them is shown, and the verbs that open, switch and close them. The
// window's workspace holds the tabs; a tab's own workspace knows whether it
// is an oblique session or the export preview of one.
//
// Part of its workspace and of the main thread like it; its published
// properties announce through the workspace's `changed`.
class WorkspaceTabs : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceTabs, T>;

    explicit WorkspaceTabs(Workspace& workspace);

    // ---- State -------------------------------------------------------------

    Property<std::shared_ptr<Workspace>> obliqueTab{this, nullptr};
    Property<bool> showingObliqueTab{this, false};
    bool isObliqueSession = false;
    Property<std::shared_ptr<Workspace>> exportTab{this, nullptr};
    Property<bool> showingExport{this, false};
    Property<std::shared_ptr<Workspace>> exportOverOblique{this, nullptr};
    QPointer<Workspace> obliqueExportHost;
    Property<std::shared_ptr<Workspace>> vrtTab{this, nullptr};
    Property<bool> showingVRT{this, false};

    // ---- Viewer tabs -------------------------------------------------------

    // On the window's workspace: the VRT tab of the active slot's CT or MR
    // with its fusable emission partner, kept while it shows the same pair;
    // then shown. Nothing without a source volume.
    void openVRT();
    // The layout tab, or the oblique tab when asked for and open.
    void showLayoutTab(bool oblique);
    void closeObliqueTab();
    // The oblique tab of the active slot's focused pane, kept while it
    // shows the same volumes (then re-centred on a selected pinned mark).
    void openObliqueTab();
    // The emission volume of a drag that the oblique tab `target` (or the
    // export preview over it) may fuse; none when it may not.
    std::shared_ptr<Volume> obliqueFusionVolume(const BrowserSeries& item, const Workspace& target) const;
    SeriesDropMode obliqueDropMode(const BrowserSeries& item, const Workspace& target) const;
    bool dropOnOblique(const BrowserSeries& item, Workspace& target, Pane pane);

    // ---- Saved workspaces ----------------------------------------------------

    // The tabs that exist, by key: "mpr", "vrt", "export", "obliqueExport",
    // in that order.
    std::vector<std::pair<QString, Workspace*>> tabWorkspaces() const;
};

// The tab a window shows: the export tab, else the VRT tab, else the
// oblique tab, each while it is shown and exists; none while the window
// shows its own workspace.
std::shared_ptr<Workspace> shownTab(const Workspace& main);
// The workspace a window shows: its shown tab, else the window's own.
Workspace& shownWorkspace(Workspace& main);

}  // namespace cardenor
