// The sculpting part of a VRT workspace: the sculpt mode and its lasso, the
// pending cut and the applied cuts, and the search for the scanner couch.

#include "workspace/WorkspaceSculpting.h"

#include <QLoggingCategory>
#include <QPointer>

#include <memory>

#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

namespace {
Q_LOGGING_CATEGORY(sculptLog, "cardenor.workspace.sculpt")
}

std::function<std::optional<VRTMask>(const Volume&)> WorkspaceSculpting::couchSearch;

WorkspaceSculpting::WorkspaceSculpting(Workspace& workspace, const StationConfiguration& settings)
    : WorkspacePart(workspace), suppressTable(this, settings.tableSuppression)
{
}

// ---- Sculpting ------------------------------------------------------------------

void WorkspaceSculpting::setSculpting(bool on)
{
    if (!workspace_.isVRT()) return;
    sculptDraft.set(std::nullopt);
    pendingCut.set(std::nullopt);
    cutPreview.set(VRTCutPreview::highlight);
    sculpting.set(on);
    // A turning rendering cannot be outlined.
    if (on)
        for (const Pane pane : workspace_.layout().layoutPanes()) workspace_.cine().setPlaying(false, pane);
}

void WorkspaceSculpting::finishSculptOutline()
{
    const std::shared_ptr<Volume>& anatomy = workspace_.anatomy();
    if (!workspace_.isVRT() || !sculpting() || !sculptDraft() || !anatomy) return;
    pendingCut.set(VRTCutSelection::make(*sculptDraft(), *anatomy));
    cutPreview.set(VRTCutPreview::highlight);
}

void WorkspaceSculpting::applyPendingCut()
{
    if (!workspace_.isVRT() || !sculpting() || !pendingCut()) return;
    const VRTMask cut = pendingCut()->mask;
    sculptCuts.modify([&](std::vector<VRTMask>& cuts) { cuts.push_back(cut); });
    sculptDraft.set(std::nullopt);
    pendingCut.set(std::nullopt);
    cutPreview.set(VRTCutPreview::highlight);
    sculpting.set(false);
}

void WorkspaceSculpting::restoreSculptedVolume()
{
    if (workspace_.isVRT()) {
        sculptDraft.set(std::nullopt);
        pendingCut.set(std::nullopt);
        cutPreview.set(VRTCutPreview::highlight);
        sculpting.set(false);
    }
    sculptCuts.set({});
    suppressTable.set(false);
}

void WorkspaceSculpting::undoCut()
{
    setSculpting(false);
    if (!sculptCuts().empty()) sculptCuts.modify([](std::vector<VRTMask>& cuts) { cuts.pop_back(); });
}

void WorkspaceSculpting::startCouchDetection(const std::shared_ptr<Volume>& volume)
{
    if (!volume) return;
    // The search holds the volume; the result finds this workspace only
    // while it exists, only on the main thread and only while no later
    // search was started. A search that fails finds no couch.
    const QPointer<Workspace> self = &workspace_;
    const std::uint64_t request = ++couchRequest_;
    const auto apply = [self, request](const std::optional<VRTMask>& mask) {
        if (!self || self->vrt().sculpt().couchRequest_ != request) return;
        self->vrt().sculpt().tableMask.set(mask);
        if (self) self->vrt().sculpt().tableSearchFinished.set(true);
    };
    const std::function<std::optional<VRTMask>(const Volume&)> search =
        couchSearch ? couchSearch : [](const Volume& ct) { return VRTMask::detectScannerTable(ct); };
    startGuardedTask(
        sculptLog(), QStringLiteral("The couch search"),
        [volume, search, apply] {
            auto mask = std::make_shared<const std::optional<VRTMask>>(search(*volume));
            deliverToMainThread([apply, mask] { apply(*mask); });
        },
        [apply](const QString&) { apply(std::nullopt); });
}

}  // namespace cardenor
