// Prior and current scans one above the other: the comparison rows and the
// alignment of the prior row's patient z to the current row's.

#include "workspace/WorkspaceComparison.h"

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

using ScanChoice = WorkspaceComparison::ScanChoice;

// The patient key of a scan: that of its acquisition's first volume.
QString patientKey(const ScanChoice& choice)
{
    // An acquisition without volumes, or with a null first one, gives an empty key.
    // applyComparison reads that as an unknown patient and lets it match, so a scan with only
    // reference series can still become the prior.
    const auto& volumes = choice.acquisition.volumes;
    return volumes.empty() || !volumes.front() ? QString() : volumes.front()->patientKey();
}

// Returns a copy of the first match, so the result doesn't depend on the list staying alive. On
// the list sorted by scanOrder the first match is also the newest one.
template <typename Rule>
std::optional<ScanChoice> firstChoice(const std::vector<ScanChoice>& choices, Rule rule)
{
    const auto found = std::find_if(choices.begin(), choices.end(), rule);
    if (found == choices.end()) return std::nullopt;
    return *found;
}

}  // namespace

WorkspaceComparison::WorkspaceComparison(Workspace& workspace) : WorkspacePart(workspace) {}

int WorkspaceComparison::panesPerComparisonRow() const
{
    // A row's slots are consecutive, so this count is also the slot index where row 1 begins: 8
    // panes give 4 per row and row 1 starts at slot 4. The floor of 1 keeps slots 0 and 1 apart
    // for a preset of one pane.
    return std::max(workspace_.layout().preset().paneCount() / 2, 1);
}

void WorkspaceComparison::applyComparison(const PaneGridPreset& chosen, const std::vector<QString>& studies,
                                          const std::vector<ScanChoice>& choices)
{
    const int count = chosen.paneCount();
    // Refused before any property is touched, so an odd, single-pane or oversized grid leaves the
    // present arrangement as it is.
    if (count < 2 || count > int(Workspace::defaultPaneOrder().size()) || count % 2 != 0) return;
    // Read before the arrangement switch ends the comparison, so that
    // another grid keeps the same two scans.
    const std::optional<std::vector<QString>> previous =
        comparing() ? std::optional(rowSources()) : std::nullopt;

    std::vector<ScanChoice> all = allBrowserSeries();
    // The stable sort keeps the browser's order among scans that rank equal, so the same browser
    // contents lead to the same choice each time.
    std::stable_sort(all.begin(), all.end(), scanOrder);
    const auto listed = [&](const ScanChoice& choice) {
        return std::find(studies.begin(), studies.end(), choice.study.id) != studies.end();
    };

    std::optional<ScanChoice> current;
    if (!choices.empty()) current = choices.front();
    // A previous scan that has left the browser is not found, and the choice falls through to the
    // newest scan. An empty row source matches nothing either, because an identifier holds at
    // least the "|".
    if (!current && previous && !previous->empty())
        current = firstChoice(all, [&](const ScanChoice& c) { return c.identifier() == previous->front(); });
    if (!current) current = studies.empty() ? firstChoice(all, [](const ScanChoice&) { return true; })
                                            : firstChoice(all, listed);
    const QString currentPatient = current ? patientKey(*current) : QString();

    std::optional<ScanChoice> prior;
    if (choices.size() >= 2) prior = choices[1];
    if (!prior && previous && !previous->empty())
        prior = firstChoice(all, [&](const ScanChoice& c) { return c.identifier() == previous->back(); });
    // With listed studies the list alone decides and the patient is not compared. Without them the
    // patient keys must agree, unless one of the two is empty.
    if (!prior)
        prior = firstChoice(all, [&](const ScanChoice& c) {
            if (current && c.study.id == current->study.id) return false;
            if (!studies.empty()) return listed(c);
            const QString key = patientKey(c);
            return currentPatient.isEmpty() || key.isEmpty() || key == currentPatient;
        });
    // Held back as a last resort: it fills row 1 only when no prior was found and the caller
    // listed no studies. With a list, row 1 stays empty instead.
    std::optional<ScanChoice> sameStudy;
    if (current)
        sameStudy = firstChoice(all, [&](const ScanChoice& c) {
            return c.study.id == current->study.id && c.identifier() != current->identifier();
        });

    Workspace& w = workspace_;
    // The arrangement switch must come first because it ends a running comparison. The flag and
    // the preset must both be set before the rows load: loadComparisonRow returns at once unless
    // comparing, and it takes the slots per row from the preset.
    w.layout().applyArrangement(GridLayout::clinical);
    w.assignedPanes.set({});
    comparing.set(true);
    w.linking().synchronized.set(true);
    w.layout().preset.set(chosen);
    loadComparisonRow(current, 0);
    // Loading row 1 last lets it trigger the first alignment: the rows can't be synchronized until
    // both have slots, so this call finds realign true and aligns from slot 0.
    loadComparisonRow(prior ? prior : studies.empty() ? sameStudy : std::nullopt, 1);
    w.activeAssignment.set(0);
}

void WorkspaceComparison::loadComparisonRow(const std::optional<ScanChoice>& choice, int row)
{
    if (!comparing() || (row != 0 && row != 1)) return;
    Workspace& w = workspace_;
    // Decided before the sources and slots change. Rows are aligned again if they had an offset,
    // or if linking was on but they couldn't be synchronized yet. Where the user dropped the
    // offset of two rows that could be synchronized, it stays dropped.
    const bool realign = scanOffset() || (w.linking().synchronized() && !canSyncComparisonRows());
    scanOffset.set(std::nullopt);
    rowSources.modify([&](std::vector<QString>& sources) {
        // Guarantees an element for either row. An empty text marks a row without a scan, which
        // canSyncComparisonRows refuses.
        if (sources.size() < 2) sources.resize(2);
        sources[std::size_t(row)] = choice ? choice->identifier() : QString();
    });

    // The row's pair, chosen apart from this window: the scratch workspace
    // has its own notes and cursor and is never shown.
    Workspace scratch(w.settings);
    if (choice) scratch.volumes.set(choice->acquisition.volumes);
    scratch.loading().pairDefaultVolumes();
    const VolumePtr shownAnatomy = scratch.anatomy();
    VolumePtr shownNuclear = scratch.nuclear();
    // When the default pairing yields no emission volume, the first emission series of the scan is
    // used, so that the row can still show it.
    if (!shownNuclear) {
        const std::vector<VolumePtr> emissions =
            Volume::emissionSeries(scratch.volumes(), w.settings.current()->corrected);
        if (!emissions.empty()) shownNuclear = emissions.front();
    }
    const bool fusable = shownAnatomy && shownNuclear && shownNuclear->fusionOverlapCenter(*shownAnatomy);

    // Roles repeat along the row. With 8 panes each row gets anatomy, fused, emission and mip
    // once; with 12 panes it has 6 slots, and the fifth and sixth show anatomy and fused again.
    // Below 4 panes a row has one slot, which takes the most complete view available.
    std::vector<Pane> roles;
    if (w.layout().preset().paneCount() < 4)
        roles = {fusable ? Pane::fused : !shownAnatomy ? Pane::emission : Pane::anatomy};
    else
        roles = {Pane::anatomy, Pane::fused, Pane::emission, Pane::mip};

    // Static, so that the reference below has a lasting empty list to bind to when there is no
    // scan.
    static const std::vector<ReferenceSeries> noReferences;
    const std::vector<ReferenceSeries>& references = choice ? choice->acquisition.references : noReferences;
    const int perRow = panesPerComparisonRow();
    const Float3 center = scratch.sliceLocation();
    for (int i = 0; i < perRow; ++i) {
        const Pane role = roles[std::size_t(i) % roles.size()];
        Pane pane = role;
        // With only one kind of volume each slot shows that kind. The role is kept apart from the
        // pane so that a mip slot turned into an emission pane is still shown as a projection
        // below.
        if (!shownAnatomy && shownNuclear)
            pane = Pane::emission;
        else if (!shownNuclear && shownAnatomy)
            pane = Pane::anatomy;

        const std::shared_ptr<Workspace> slot = w.makeSlot(perRow * row + i);
        // Two volumes that do not overlap can't be fused: anatomy is dropped and then nuclear with
        // it, so the fused slot stays empty and doesn't show one of them alone under that role.
        const VolumePtr slotAnatomy = pane == Pane::fused && !fusable ? nullptr : shownAnatomy;
        const VolumePtr slotNuclear = pane == Pane::fused && !slotAnatomy ? nullptr : shownNuclear;
        slot->loading().install(slotAnatomy, slotNuclear, center);
        slot->focus(pane);
        if (role == Pane::mip) slot->projectionOverrides.modify([&](PaneMap<bool>& entries) { entries[pane] = true; });
        // Reference series stand in only when the scan has no volume to show. They repeat when
        // there are fewer of them than slots.
        if (!shownAnatomy && !shownNuclear && !references.empty())
            slot->loading().showPlanarSeries(references[std::size_t(i) % references.size()], 0);
        // From the fifth slot on the roles repeat, and the coronal plane sets these slots apart
        // from the first four.
        if (i >= 4) slot->clinicalPlane.set(Pane::coronal);
        slot->cine().rotating.set(false);
    }

    // The first slot of the row that was not reloaded supplies the view, so its position is kept
    // and the new row follows. A landmark match is not reused, since it belonged to the replaced
    // scan.
    if (realign)
        if (const auto other = w.assignedPanes().find(perRow * (1 - row));
            other != w.assignedPanes().end() && other->second) {
            const std::shared_ptr<Workspace> representative = other->second;
            alignScans(*representative, false);
        }
}

void WorkspaceComparison::endComparison()
{
    Workspace& w = workspace_;
    // Slots assigned outside a comparison are left alone. The alignment and the linked marks below
    // are cleared in either case.
    if (comparing()) {
        w.assignedPanes.set({});
        w.activeAssignment.set(std::nullopt);
    }
    comparing.set(false);
    scanOffset.set(std::nullopt);
    w.linking().markedPanes.set({});
    w.linking().linkedSelection.set({});
}

bool WorkspaceComparison::canSyncComparisonRows() const
{
    if (!comparing()) return false;
    // Each row is represented by its first slot: slot 0 and the slot at panesPerComparisonRow.
    const auto& slotMap = workspace_.assignedPanes();
    const auto first = slotMap.find(0);
    const auto second = slotMap.find(panesPerComparisonRow());
    if (first == slotMap.end() || second == slotMap.end() || !first->second || !second->second) return false;
    const Workspace& a = *first->second;
    const Workspace& b = *second->second;
    if (a.referenceSeries() || b.referenceSeries() || a.isPlanar() || b.isPlanar()) return false;
    const VolumePtr va = a.primaryVolume();
    const VolumePtr vb = b.primaryVolume();
    // The same volume in both rows, or a missing one, leaves nothing to align.
    if (!va || !vb || va == vb) return false;
    const auto& sources = rowSources();
    return sources.size() >= 2 && sources[0] != sources[1] && !sources[0].isEmpty() && !sources[1].isEmpty();
}

// Aligns the prior row to the current one (by landmark, by the shared
// patient z, or by the relative scan coverage), then shows the target's
// view again so that it reaches both rows.
void WorkspaceComparison::alignScans(Workspace& target, bool matchingLandmark)
{
    // This check also guarantees that both slots and both primary volumes exist, which the lookups
    // and dereferences below rely on.
    if (!canSyncComparisonRows()) return;
    const int perRow = panesPerComparisonRow();
    const std::shared_ptr<Workspace> current = workspace_.assignedPanes().at(0);
    const std::shared_ptr<Workspace> prior = workspace_.assignedPanes().at(perRow);
    const VolumePtr va = current->primaryVolume();
    const VolumePtr vb = prior->primaryVolume();

    // Prior z is scanScale times current z plus scanOffset. The landmark and patient z methods
    // only shift, so the scale left by an earlier coverage alignment must be reset.
    scanScale = 1;
    if (matchingLandmark) {
        scanAlignment.set(QStringLiteral("Matched landmark"));
        // With the landmark at z 40 in the current scan and 65 in the prior one, the offset is 25.
        scanOffset.set(prior->location(prior->focusedPane()).z - current->location(current->focusedPane()).z);
    } else if (vb->sharesFrameOfReference(*va)) {
        scanAlignment.set(QStringLiteral("DICOM patient Z"));
        // An offset of zero still means aligned; only an empty optional means not aligned.
        scanOffset.set(0.0f);
    } else {
        // A flat extent counts as 0.001 mm, so that the scale stays finite.
        scanAlignment.set(QStringLiteral("Relative scan coverage"));
        const auto [lowA, highA] = va->worldBounds();
        const auto [lowB, highB] = vb->worldBounds();
        // If the current scan spans -100 to 300 and the prior 50 to 250, the scale is 200 / 400 =
        // 0.5 and the offset 50 - 0.5 * -100 = 100. The current top at 300 then maps to 0.5 * 300
        // + 100 = 250, the prior top.
        scanScale = std::max(highB.z - lowB.z, 0.001f) / std::max(highA.z - lowA.z, 0.001f);
        scanOffset.set(lowB.z - scanScale * lowA.z);
    }

    // The window itself is not one of the rows, so the first slot of row 0 stands in for it.
    Workspace& w = &target == &workspace_ ? *current : target;
    const Pane pane = w.focusedPane();
    const PaneIntensity setting = w.windowing().intensity(pane);
    w.setCursor(w.location(pane), pane);
    w.reapplyPanAndZoom(pane);
    const AnatomicalWindow& window = setting.anatomicalSetting;
    w.windowing().setAnatomicalWindow(window.values.width, window.values.level, window.presetName, pane);
    w.windowing().setEmission(setting.emission, pane);
}

void WorkspaceComparison::toggleScanAlignment(bool matchingLandmark)
{
    // Tests whether an offset is present, not its value, so rows aligned at offset 0 are switched
    // off too.
    if (scanOffset()) {
        scanOffset.set(std::nullopt);
        return;
    }
    alignScans(workspace_.activeSlotWorkspace(), matchingLandmark);
}

void WorkspaceComparison::realignScans(const VolumePtr& replaced, int slotIndex)
{
    if (!replaced) return;
    // The new volume may have made the rows impossible to synchronize, and an offset between them
    // would then mean nothing.
    if (!canSyncComparisonRows()) {
        scanOffset.set(std::nullopt);
        return;
    }
    const auto& slotMap = workspace_.assignedPanes();
    const auto slot = slotMap.find(slotIndex);
    if (slot == slotMap.end() || !slot->second) return;
    const VolumePtr shown = slot->second->primaryVolume();
    if (!shown || shown == replaced) return;
    // A landmark found on the same frame of reference still holds.
    if (scanAlignment() == u"Matched landmark" && shown->sharesFrameOfReference(*replaced)) return;
    const int perRow = panesPerComparisonRow();
    // Slot 0 takes its view from the first slot of row 1, and any other slot takes it from slot 0.
    const auto from = slotMap.find(slotIndex == 0 ? perRow : 0);
    if (from == slotMap.end() || !from->second) return;
    const std::shared_ptr<Workspace> representative = from->second;
    alignScans(*representative, false);
}

}  // namespace cardenor
