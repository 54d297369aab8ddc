#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace cardenor {

class StudyDatabase;
class Workspace;
class WorkspaceStudy;

// The answer of an export or capture: none, or the sentence of its failure.
using CaptureDone = std::function<void(const std::optional<QString>& failure)>;

// The planar nuclear-medicine export of `of`'s focused pane for the window's
// workspace `library`: PNG at once (`frameOnly`), else the format the user
// picks, the cine of all frames among them for a dynamic series. Runs
// `exportPlanarViewBody` when set (the toolbar's tests), else `planarExport`,
// which the window shell installs.
void exportPlanarView(Workspace& library, Workspace& of, bool frameOnly, CaptureDone done);
inline std::function<void(Workspace& library, Workspace& of, bool frameOnly, CaptureDone done)> exportPlanarViewBody;
inline std::function<void(Workspace& of, bool directPNG, CaptureDone done)> planarExport;

// The key-image capture of `of` (WorkspaceStudy::captureKeyImage of the
// window's workspace, `library`), reporting its own result and failures;
// `captureKeyImageBody` in its place when set (the toolbar's tests).
void captureKeyImage(WorkspaceStudy& library, Workspace& of, StudyDatabase& database);
inline std::function<void(WorkspaceStudy& library, Workspace& of, StudyDatabase& database)> captureKeyImageBody;

}  // namespace cardenor
