// Prior and current scans one above the other: the comparison rows, the
// slot workspaces of a grid, and the alignment of the prior row's patient
// z to the current row's.

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// The patient key of a scan: that of its acquisition's first volume.
QString patientKey(const Workspace::ScanChoice& choice)
{
    const auto& volumes = choice.acquisition.volumes;
    return volumes.empty() || !volumes.front() ? QString() : volumes.front()->patientKey();
}

template <typename Rule>
std::optional<Workspace::ScanChoice> firstChoice(const std::vector<Workspace::ScanChoice>& choices, Rule rule)
{
    const auto found = std::find_if(choices.begin(), choices.end(), rule);
    if (found == choices.end()) return std::nullopt;
    return *found;
}

}  // namespace

std::shared_ptr<Workspace> Workspace::makeSlot(int index, const VolumePtr& volume)
{
    auto slot = makeChild();
    slot->patientNotes = patientNotes;
    slot->annotationOwner = this;
    if (volume) slot->showVolume(volume);
    slot->primaryOwner = this;
    slot->synchronized.set(synchronized());
    slot->tool.set(tool());
    slot->setReferenceLines(referenceLines());
    slot->oblique.set(oblique());

    // Both actions hold the owner weakly and do nothing once it is gone.
    const QPointer<Workspace> owner = this;
    slot->didFocus = [owner, index] {
        if (owner && owner->activeAssignment() != index) owner->activeAssignment.set(index);
    };
    slot->maximizeSlot = [owner, index] {
        if (!owner) return;
        owner->activeAssignment.set(index);
        if (owner->maximizedAssignment() == index || owner->maximizedPane() || owner->singlePane()) {
            owner->singlePane.set(std::nullopt);
            owner->maximizedPane.set(std::nullopt);
            owner->maximizedAssignment.set(std::nullopt);
        } else {
            owner->maximizedAssignment.set(index);
        }
    };
    assignedPanes.modify([&](std::map<int, std::shared_ptr<Workspace>>& slotMap) { slotMap.insert_or_assign(index, slot); });
    return slot;
}

void Workspace::applyComparison(const PaneGridPreset& chosen, const std::vector<QString>& studies,
                                const std::vector<ScanChoice>& choices)
{
    const int count = chosen.paneCount();
    if (count < 2 || count > int(defaultPaneOrder().size()) || count % 2 != 0) return;
    // Read before the arrangement switch ends the comparison, so that
    // another grid keeps the same two scans.
    const std::optional<std::vector<QString>> previous =
        comparing() ? std::optional(rowSources()) : std::nullopt;

    std::vector<ScanChoice> all = allBrowserSeries();
    std::stable_sort(all.begin(), all.end(), scanOrder);
    const auto listed = [&](const ScanChoice& choice) {
        return std::find(studies.begin(), studies.end(), choice.study.id) != studies.end();
    };

    std::optional<ScanChoice> current;
    if (!choices.empty()) current = choices.front();
    if (!current && previous && !previous->empty())
        current = firstChoice(all, [&](const ScanChoice& c) { return c.identifier() == previous->front(); });
    if (!current) current = studies.empty() ? firstChoice(all, [](const ScanChoice&) { return true; })
                                            : firstChoice(all, listed);
    const QString currentPatient = current ? patientKey(*current) : QString();

    std::optional<ScanChoice> prior;
    if (choices.size() >= 2) prior = choices[1];
    if (!prior && previous && !previous->empty())
        prior = firstChoice(all, [&](const ScanChoice& c) { return c.identifier() == previous->back(); });
    if (!prior)
        prior = firstChoice(all, [&](const ScanChoice& c) {
            if (current && c.study.id == current->study.id) return false;
            if (!studies.empty()) return listed(c);
            const QString key = patientKey(c);
            return currentPatient.isEmpty() || key.isEmpty() || key == currentPatient;
        });
    std::optional<ScanChoice> sameStudy;
    if (current)
        sameStudy = firstChoice(all, [&](const ScanChoice& c) {
            return c.study.id == current->study.id && c.identifier() != current->identifier();
        });

    applyArrangement(GridLayout::clinical);
    assignedPanes.set({});
    comparing.set(true);
    synchronized.set(true);
    preset.set(chosen);
    loadComparisonRow(current, 0);
    loadComparisonRow(prior ? prior : studies.empty() ? sameStudy : std::nullopt, 1);
    activeAssignment.set(0);
}

void Workspace::loadComparisonRow(const std::optional<ScanChoice>& choice, int row)
{
    if (!comparing() || (row != 0 && row != 1)) return;
    const bool realign = scanOffset() || (synchronized() && !canSyncComparisonRows());
    scanOffset.set(std::nullopt);
    rowSources.modify([&](std::vector<QString>& sources) {
        if (sources.size() < 2) sources.resize(2);
        sources[std::size_t(row)] = choice ? choice->identifier() : QString();
    });

    // The row's pair, chosen apart from this window: the scratch workspace
    // has its own notes and cursor and is never shown.
    Workspace scratch(settings);
    if (choice) scratch.volumes.set(choice->acquisition.volumes);
    scratch.pairDefaultVolumes();
    const VolumePtr shownAnatomy = scratch.anatomy();
    VolumePtr shownNuclear = scratch.nuclear();
    if (!shownNuclear) {
        const std::vector<VolumePtr> emissions = Volume::emissionSeries(scratch.volumes(), settings.current()->corrected);
        if (!emissions.empty()) shownNuclear = emissions.front();
    }
    const bool fusable = shownAnatomy && shownNuclear && shownNuclear->fusionOverlapCenter(*shownAnatomy);

    std::vector<Pane> roles;
    if (preset().paneCount() < 4)
        roles = {fusable ? Pane::fused : !shownAnatomy ? Pane::emission : Pane::anatomy};
    else
        roles = {Pane::anatomy, Pane::fused, Pane::emission, Pane::mip};

    static const std::vector<ReferenceSeries> noReferences;
    const std::vector<ReferenceSeries>& references = choice ? choice->acquisition.references : noReferences;
    const int perRow = panesPerComparisonRow();
    const Float3 center = scratch.sliceLocation();
    for (int i = 0; i < perRow; ++i) {
        const Pane role = roles[std::size_t(i) % roles.size()];
        Pane pane = role;
        if (!shownAnatomy && shownNuclear)
            pane = Pane::emission;
        else if (!shownNuclear && shownAnatomy)
            pane = Pane::anatomy;

        const std::shared_ptr<Workspace> slot = makeSlot(perRow * row + i);
        const VolumePtr slotAnatomy = pane == Pane::fused && !fusable ? nullptr : shownAnatomy;
        const VolumePtr slotNuclear = pane == Pane::fused && !slotAnatomy ? nullptr : shownNuclear;
        slot->install(slotAnatomy, slotNuclear, center);
        slot->focus(pane);
        if (role == Pane::mip) slot->projectionOverrides.modify([&](PaneMap<bool>& entries) { entries[pane] = true; });
        if (!shownAnatomy && !shownNuclear && !references.empty())
            slot->showPlanarSeries(references[std::size_t(i) % references.size()], 0);
        if (i >= 4) slot->clinicalPlane.set(Pane::coronal);
        slot->rotating.set(false);
    }

    if (realign)
        if (const auto other = assignedPanes().find(perRow * (1 - row)); other != assignedPanes().end() && other->second) {
            const std::shared_ptr<Workspace> representative = other->second;
            alignScans(*representative, false);
        }
}

void Workspace::endComparison()
{
    if (comparing()) {
        assignedPanes.set({});
        activeAssignment.set(std::nullopt);
    }
    comparing.set(false);
    scanOffset.set(std::nullopt);
    markedPanes.set({});
    linkedSelection.set({});
}

bool Workspace::canSyncComparisonRows() const
{
    if (!comparing()) return false;
    const auto& slotMap = assignedPanes();
    const auto first = slotMap.find(0);
    const auto second = slotMap.find(panesPerComparisonRow());
    if (first == slotMap.end() || second == slotMap.end() || !first->second || !second->second) return false;
    const Workspace& a = *first->second;
    const Workspace& b = *second->second;
    if (a.referenceSeries() || b.referenceSeries() || a.isPlanar() || b.isPlanar()) return false;
    const VolumePtr va = a.primaryVolume();
    const VolumePtr vb = b.primaryVolume();
    if (!va || !vb || va == vb) return false;
    const auto& sources = rowSources();
    return sources.size() >= 2 && sources[0] != sources[1] && !sources[0].isEmpty() && !sources[1].isEmpty();
}

// Aligns the prior row to the current one (by landmark, by the shared
// patient z, or by the relative scan coverage), then shows the target's
// view again so that it reaches both rows.
void Workspace::alignScans(Workspace& target, bool matchingLandmark)
{
    if (!canSyncComparisonRows()) return;
    const int perRow = panesPerComparisonRow();
    const std::shared_ptr<Workspace> current = assignedPanes().at(0);
    const std::shared_ptr<Workspace> prior = assignedPanes().at(perRow);
    const VolumePtr va = current->primaryVolume();
    const VolumePtr vb = prior->primaryVolume();

    scanScale = 1;
    if (matchingLandmark) {
        scanAlignment.set(QStringLiteral("Matched landmark"));
        scanOffset.set(prior->location(prior->focusedPane()).z - current->location(current->focusedPane()).z);
    } else if (vb->sharesFrameOfReference(*va)) {
        scanAlignment.set(QStringLiteral("DICOM patient Z"));
        scanOffset.set(0.0f);
    } else {
        // A flat extent counts as 0.001 mm, so that the scale stays finite.
        scanAlignment.set(QStringLiteral("Relative scan coverage"));
        const auto [lowA, highA] = va->worldBounds();
        const auto [lowB, highB] = vb->worldBounds();
        scanScale = std::max(highB.z - lowB.z, 0.001f) / std::max(highA.z - lowA.z, 0.001f);
        scanOffset.set(lowB.z - scanScale * lowA.z);
    }

    Workspace& w = &target == this ? *current : target;
    const Pane pane = w.focusedPane();
    const PaneIntensity setting = w.windowing().intensity(pane);
    w.setCursor(w.location(pane), pane);
    w.reapplyPanAndZoom(pane);
    const AnatomicalWindow& window = setting.anatomicalSetting;
    w.windowing().setAnatomicalWindow(window.values.width, window.values.level, window.presetName, pane);
    w.windowing().setEmission(setting.emission, pane);
}

void Workspace::toggleScanAlignment(bool matchingLandmark)
{
    if (scanOffset()) {
        scanOffset.set(std::nullopt);
        return;
    }
    alignScans(activeSlotWorkspace(), matchingLandmark);
}

void Workspace::realignScans(const VolumePtr& replaced, int slotIndex)
{
    if (!replaced) return;
    if (!canSyncComparisonRows()) {
        scanOffset.set(std::nullopt);
        return;
    }
    const auto slot = assignedPanes().find(slotIndex);
    if (slot == assignedPanes().end() || !slot->second) return;
    const VolumePtr shown = slot->second->primaryVolume();
    if (!shown || shown == replaced) return;
    // A landmark found on the same frame of reference still holds.
    if (scanAlignment() == u"Matched landmark" && shown->sharesFrameOfReference(*replaced)) return;
    const int perRow = panesPerComparisonRow();
    const auto from = assignedPanes().find(slotIndex == 0 ? perRow : 0);
    if (from == assignedPanes().end() || !from->second) return;
    const std::shared_ptr<Workspace> representative = from->second;
    alignScans(*representative, false);
}

}  // namespace cardenor
