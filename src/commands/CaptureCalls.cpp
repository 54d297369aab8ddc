#include "commands/CaptureCalls.h"

namespace cardenor {

void exportPlanarView(Workspace& library, Workspace& of, bool frameOnly, CaptureDone done)
{
    if (exportPlanarViewBody) return exportPlanarViewBody(library, of, frameOnly, std::move(done));
    if (done) done(std::nullopt);
}

void captureKeyImage(Workspace& library, Workspace& of, const StudyDatabase& database)
{
    if (captureKeyImageBody) captureKeyImageBody(library, of, database);
}

}  // namespace cardenor
