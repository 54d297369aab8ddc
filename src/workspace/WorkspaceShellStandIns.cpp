// Stand-ins of the workspace operations that the window shell's keys and
// actions call, until their owners land. Each keeps the least behaviour the
// shell relies on.

#include <algorithm>

#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

// Completed by the workspace tools drawing work (stepping): the planar
// frame clamp and the linked panes.
bool Workspace::stepFocusedPane(int steps)
{
    if (const auto& series = referenceSeries()) {
        if (series->frames.empty()) return false;
        referenceFrame.set(std::clamp(referenceFrame() + steps, 0, int(series->frames.size()) - 1));
        return true;
    }
    const Pane pane = focusedPane();
    const VolumePtr shown = volume(pane);
    if (isProjection(pane) || measurementDrag() || !shown) return false;
    pointerStep(pane, shown, float(steps), camera(pane, {1, 1}).normal);
    return true;
}

// Completed by the workspace tools drawing work (selection): only the marks
// the pane shows.
void Workspace::selectAll(Pane)
{
    std::vector<QString> ids;
    for (const ImageMeasurement& mark : measurements()) ids.push_back(mark.id);
    selectedIDs.set(std::move(ids));
}

// Completed by the workspace tools drawing work (selection).
bool Workspace::hasSelection() const
{
    if (patientNotes->selectedReference()) return true;
    if (!selectedIDs().empty()) return true;
    for (const auto& [index, slot] : assignedPanes())
        if (slot && !slot->selectedIDs().empty()) return true;
    return false;
}

// Completed by the workspace tools drawing work (clipboard): the region
// pasteboard and the copies' geometry.
bool Workspace::copySelectedRegions()
{
    std::vector<ImageMeasurement> copied;
    for (const ImageMeasurement& mark : measurements())
        if (std::find(selectedIDs().begin(), selectedIDs().end(), mark.id) != selectedIDs().end())
            copied.push_back(mark);
    if (copied.empty()) return false;
    copiedRegions = std::move(copied);
    return true;
}

// Completed by the workspace tools drawing work (clipboard): nothing is
// pasted until then.
bool Workspace::pasteRegions(Pane, std::optional<Float3>)
{
    return false;
}

// Completed by the workspace tools drawing work (deletion): the reference
// reading and the saved files.
void Workspace::deleteSelection()
{
    const std::vector<QString> selected = selectedIDs();
    std::vector<ImageMeasurement> kept;
    for (const ImageMeasurement& mark : measurements())
        if (std::find(selected.begin(), selected.end(), mark.id) == selected.end()) kept.push_back(mark);
    replaceMeasurements(std::move(kept));
    selectedIDs.set({});
}

// Completed by the workspace tools drawing work (clearing): the saved
// annotation files of the studies and the slot workspaces.
void Workspace::deleteAllAnnotations()
{
    for (Workspace* each : {this, obliqueTab().get(), vrtTab().get()}) {
        if (!each) continue;
        each->replaceMeasurements({});
        each->selectedIDs.set({});
    }
    patientNotes->clearEntries();
}

// Completed by the workspace tools drawing work (Deauville actions): the
// registered PET volume of an NM study.
Workspace::VolumePtr Workspace::petVolume() const
{
    const VolumePtr emission = nuclear();
    return emission && emission->modality() == u"PT" ? emission : nullptr;
}

// Completed by the saved workspaces work: the read, the checks and the
// apply of "Workspace.plist". Until then no study has a saved workspace.
void Workspace::restoreSession(const StudyDatabase&, bool quietly,
                               std::function<void(const std::optional<QString>& failure)> done)
{
    if (!done) return;
    if (quietly) done(std::nullopt);
    else done(QStringLiteral("This study has no saved workspace yet."));
}

}  // namespace cardenor
