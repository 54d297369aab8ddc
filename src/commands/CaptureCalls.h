#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace cardenor {

class StudyDatabase;
class Workspace;

// The answer of an export or capture: none, or the sentence of its failure.
using CaptureDone = std::function<void(const std::optional<QString>& failure)>;

// The planar nuclear-medicine export of the window's workspace `library`
// for `of`: the shown frame alone (`frameOnly`) or the cine of all frames.
// Completed by the export and capture work: until then the body below runs,
// which does nothing and answers no failure; tests put their own there.
void exportPlanarView(Workspace& library, Workspace& of, bool frameOnly, CaptureDone done);
inline std::function<void(Workspace& library, Workspace& of, bool frameOnly, CaptureDone done)> exportPlanarViewBody;

// The key-image capture of `of` as DICOM Secondary Capture, reporting its
// own result and failures. Completed by the export and capture work: until
// then the body below runs, which does nothing.
void captureKeyImage(Workspace& library, Workspace& of, const StudyDatabase& database);
inline std::function<void(Workspace& library, Workspace& of, const StudyDatabase& database)> captureKeyImageBody;

}  // namespace cardenor
