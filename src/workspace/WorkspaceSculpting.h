#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Published.h"
#include "vrt/VRTContour.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/VRTMask.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Volume;
class Workspace;
struct StationConfiguration;

// What a VRT workspace hides of its volume: the sculpt mode with its lasso,
// the pending cut and the applied cuts, and the scanner couch found in the
// CT with the switch that hides it. A part of the workspace's VRT part, made
// and owned by it; its properties announce their changes through the
// workspace's `changed`.
class WorkspaceSculpting : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceSculpting, T>;

    // The table suppression starts from the settings.
    WorkspaceSculpting(Workspace& workspace, const StationConfiguration& settings);

    Property<bool> suppressTable;  // from the `tableSuppression` setting
    Property<std::optional<VRTMask>> tableMask{this, std::nullopt};
    Property<bool> tableSearchFinished{this, false};
    Property<std::vector<VRTMask>> sculptCuts{this, {}};
    Property<std::optional<VRTContour>> sculptDraft{this, std::nullopt};
    Property<bool> sculpting{this, false};
    Property<std::optional<VRTCutSelection>> pendingCut{this, std::nullopt};
    Property<VRTCutPreview> cutPreview{this, VRTCutPreview::highlight};

    // ---- Sculpting and the couch ----------------------------------------------

    // Sculpt mode of a VRT workspace; switching off drops the lasso and the
    // pending cut.
    void setSculpting(bool on);
    // Delete in VRT sculpt mode: the pending cut becomes a sculpt cut.
    void applyPendingCut();
    // The end of a lasso drag: the pending cut of the lasso in
    // `sculptDraft` over the anatomy (none when it gives no mask).
    void finishSculptOutline();
    // Leaves sculpt mode (in VRT), removes every cut and stops hiding the
    // table.
    void restoreSculptedVolume();
    // "Undo Cut": leaves sculpt mode (dropping a pending cut), then removes
    // the last applied cut.
    void undoCut();
    // On a VRT tab: searches the scanner couch of a CT on the thread pool;
    // the result reaches this workspace only while it exists and no later
    // search was started. A failed search finds no couch.
    void startCouchDetection(const std::shared_ptr<Volume>& volume);
    // How a restored VRT tab searches the couch; `detectScannerTable` when not set
    // (tests count the searches here).
    static std::function<std::optional<VRTMask>(const Volume& volume)> couchSearch;

private:
    std::uint64_t couchRequest_ = 0;  // the latest search's number
};

}  // namespace cardenor
