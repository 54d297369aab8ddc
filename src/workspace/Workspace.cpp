/*
 * Builds a workspace with its parts and carries writes of some published properties on to the
 * state that depends on them. Every constructor ends in the private one, which makes the parts in
 * member order and gives each a reference to this workspace, so a part being made cannot yet use
 * those after it. Later, the `DidSet` observers react to a written property: they pass it to the
 * grid slots or the export plan, or reset what no longer fits.
 */
#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>

#include "database/StudyAnnotations.h"
#include "export/BatchPlan.h"
#include "measure/PatientNotes.h"
#include "platform/RegionPasteboard.h"
#include "platform/ValueCoding.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {

Workspace::Workspace(QObject* parent) : Workspace(SettingsSource(), parent) {}

// The source is copied, not moved, because `source.current()` is an argument of the same call and
// arguments have no fixed order. In the private constructor the parameter `settings` is this
// record and hides the member of that name.
Workspace::Workspace(SettingsSource source, QObject* parent) : Workspace(source, *source.current(), parent) {}

Workspace::Workspace(VRTPartMaker makeVRT, QObject* parent)
    : Workspace(SettingsSource(), *SettingsSource().current(), parent, makeVRT)
{
}

// The defaults that come from the settings are read once here; later
// changes of the settings reach an existing workspace only through the
// preference-change operation.
Workspace::Workspace(SettingsSource source, const StationConfiguration& settings, QObject* parent,
                     VRTPartMaker makeVRT)
    : QObject(parent),
      settings(std::move(source)),
      palettes(this, PanePalettes{fromRawValue<Palette>(settings.lut).value_or(Palette::metal), {}}),
      vrt_(makeVRT ? makeVRT(*this, settings) : std::make_unique<WorkspaceVRT>(*this, settings)),
      marLink_(std::make_unique<WorkspaceMARLink>(*this)),
      study_(std::make_unique<WorkspaceStudy>(*this)),
      saving_(std::make_unique<WorkspaceSaving>(*this)),
      windowing_(std::make_unique<WorkspaceWindows>(*this, settings)),
      comparison_(std::make_unique<WorkspaceComparison>(*this)),
      exporting_(std::make_unique<WorkspaceExport>(*this, settings)),
      marks_(std::make_unique<WorkspaceMarks>(*this)),
      linking_(std::make_unique<WorkspaceLinking>(*this)),
      tabs_(std::make_unique<WorkspaceTabs>(*this)),
      layout_(std::make_unique<WorkspaceLayout>(*this)),
      loading_(std::make_unique<WorkspaceLoading>(*this)),
      tools_(std::make_unique<WorkspaceTools>(*this)),
      cine_(std::make_unique<WorkspaceCine>(*this))
{
}

void Workspace::installMarks(std::unique_ptr<WorkspaceMarks> marks)
{
    // The previous part is destroyed here, so references taken from `marks()` earlier are no
    // longer valid.
    marks_ = std::move(marks);
}

std::shared_ptr<Workspace> Workspace::makeChild() const
{
    // The child reads the settings afresh and takes over no volumes or pane state. No owner is set
    // either, so its `root()` is the child itself until the caller links it.
    auto child = std::make_shared<Workspace>(settings);
    child->defaults = defaults;
    return child;
}

// Teardown cancels nothing: running tasks are only dropped, and children
// held nowhere else go with their parent.
Workspace::~Workspace() = default;

const std::vector<int>& Workspace::defaultPaneOrder()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<int> order = [] {
        int count = 0;
        for (const PaneGridPreset& preset : PaneGridPreset::presets()) count = std::max(count, preset.paneCount());
        if (PaneGridPreset::presets().empty()) count = 4;
        std::vector<int> indexes(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) indexes[static_cast<std::size_t>(i)] = i;
        return indexes;
    }();
    return order;
}

QString Workspace::frameKey(const Volume& volume)
{
    return volume.frame().isEmpty() ? volume.id() : volume.frame();
}

void Workspace::announceChange(const void* property)
{
    // Counted before the signal, so an observer that reads `changeCount()` already sees this
    // change included.
    ++changeCount_;
    emit changed(property);
}

Workspace& Workspace::root()
{
    // Goes up one step only: the owner's own owner is not followed. The weak pointer turns null
    // when the owner is destroyed, and the workspace is then its own root.
    return primaryOwner ? *primaryOwner : *this;
}

const Workspace& Workspace::root() const
{
    return primaryOwner ? *primaryOwner : *this;
}

// ---- Observers of published properties ------------------------------------

void Workspace::referenceSeriesDidSet(const std::optional<ReferenceSeries>& previous)
{
    const std::optional<QString> before = previous ? std::optional(previous->id) : std::nullopt;
    const std::optional<QString> after = referenceSeries() ? std::optional(referenceSeries()->id) : std::nullopt;
    // Only the id counts: replacing series A by another record of A keeps frame 7, while changing
    // to B or to none goes back to frame 0.
    if (before != after) referenceFrame.set(0);
}

void Workspace::referenceLinesDidSet(const bool&)
{
    // Slots of slots follow through their own observer.
    const bool on = referenceLines();
    for (const auto& [index, slot] : assignedPanes())
        if (slot) slot->setReferenceLines(on);
}

void Workspace::focusedPaneDidSet(const Pane&)
{
    // The check avoids a needless `changed`, since a write announces itself even when the value is
    // equal. Clearing comes before `didFocus`, so the callback finds no slot active.
    if (activeAssignment()) activeAssignment.set(std::nullopt);
    if (didFocus) didFocus();
}

void Workspace::paneFlipsDidSet(const PaneMap<Float2>&)
{
    // Hands the whole map to the plan, not just the pane that changed. This reaches into the
    // export part, so flips must not be written before the constructor has made it.
    if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->flips.set(paneFlips());
}

void Workspace::paneRollDidSet(const PaneMap<float>&)
{
    // As with the flips, the plan's roll map is replaced as a whole, and only during a batch
    // preview that has a plan.
    if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->roll.set(paneRoll());
}

}  // namespace cardenor
