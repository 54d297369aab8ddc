/*
 * Routes the toolbar's two capture commands to a replacement function when one is set, and
 * otherwise to the installed planar export or the workspace's own key-image capture.
 */
#include "commands/CaptureCalls.h"

#include "workspace/WorkspaceStudy.h"

namespace cardenor {

void exportPlanarView(Workspace& library, Workspace& of, bool frameOnly, CaptureDone done)
{
    if (exportPlanarViewBody) return exportPlanarViewBody(library, of, frameOnly, std::move(done));
    if (planarExport) return planarExport(of, frameOnly, std::move(done));
    // With no exporter installed, done hears no failure.
    if (done) done(std::nullopt);
}

void captureKeyImage(WorkspaceStudy& library, Workspace& of, StudyDatabase& database)
{
    if (captureKeyImageBody) return captureKeyImageBody(library, of, database);
    library.captureKeyImage(of, database);
}

}  // namespace cardenor
