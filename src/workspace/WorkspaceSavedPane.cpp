// The window's tree of workspaces as a saved workspace keeps it: captured
// pane by pane, checked against the series that are loaded, and rebuilt.

#include <array>

#include "core/Failure.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

namespace {

const QString mainTab = QStringLiteral("main");
const QString obliqueKey = QStringLiteral("mpr");
const QString vrtKey = QStringLiteral("vrt");
const QString exportKey = QStringLiteral("export");
const QString obliqueExportKey = QStringLiteral("obliqueExport");

// The tab keys in the order in which tabs are listed, captured and rebuilt.
const std::array<QString, 4>& tabKeys()
{
    static const std::array<QString, 4> keys{obliqueKey, vrtKey, exportKey, obliqueExportKey};
    return keys;
}

std::optional<Workspace::StackKey> keyOf(const Workspace::VolumePtr& volume)
{
    if (!volume) return std::nullopt;
    return Workspace::StackKey::of(*volume);
}

Workspace::VolumePtr volumeOf(const std::optional<Workspace::StackKey>& key,
                              const std::map<Workspace::StackKey, Workspace::VolumePtr>& volumes)
{
    if (!key) return nullptr;
    const auto found = volumes.find(*key);
    return found == volumes.end() ? nullptr : found->second;
}

std::optional<ReferenceSeries> seriesOf(const std::optional<QString>& id,
                                        const std::map<QString, ReferenceSeries>& references)
{
    if (!id) return std::nullopt;
    const auto found = references.find(*id);
    if (found == references.end()) return std::nullopt;
    return found->second;
}

[[noreturn]] void unavailable() { throw Failure("A series used by this saved workspace is unavailable."); }

}  // namespace

std::vector<std::pair<QString, Workspace*>> Workspace::tabWorkspaces() const
{
    std::vector<std::pair<QString, Workspace*>> tabs;
    const std::array<const std::shared_ptr<Workspace>*, 4> held{&obliqueTab(), &vrtTab(), &exportTab(),
                                                                &exportOverOblique()};
    for (std::size_t i = 0; i < held.size(); ++i)
        if (*held[i]) tabs.emplace_back(tabKeys()[i], held[i]->get());
    return tabs;
}

Workspace::SavedPane Workspace::captureSavedPane() const
{
    SavedPane p;
    p.view = captureViewState();
    p.anatomy = keyOf(anatomy());
    p.nuclear = keyOf(nuclear());
    p.fusionCandidate = keyOf(obliqueFusionCandidate);
    p.marLink = keyOf(marLink().linkedMARSource.lock());
    if (referenceSeries()) p.reference = referenceSeries()->id;
    if (planarSeries) p.planar = planarSeries->id;
    p.frame = referenceFrame();
    p.rotation = dragRotation();
    p.rotations = planeRotations();
    p.offsets = unlinkedRotationOffsets();
    p.cursor = sharedCursor();
    for (const ImageMeasurement& mark : measurements()) p.marks.push_back(mark.id);
    p.selected = selectedIDs();
    p.inspected = inspectedID();
    p.active = activeAssignment();
    p.maximized = maximizedAssignment();
    for (const auto& [index, slot] : assignedPanes())
        if (slot) p.assigned.emplace(index, slot->captureSavedPane());
    for (const auto& [key, tab] : tabWorkspaces()) p.tabs.emplace(key, tab->captureSavedPane());
    p.activeTab = showingExport()       ? exportKey
                  : showingVRT()        ? vrtKey
                  : showingObliqueTab() ? obliqueKey
                                        : mainTab;
    if (isBatchPreview && batchPlan) p.batch = BatchPlan::Saved(*batchPlan);
    if (isVRT()) p.vrt = vrt().captureVRTState();
    p.vrtRotation = vrt().vrtOrientation();
    return p;
}

void Workspace::validateSavedPane(const SavedPane& pane, const std::set<StackKey>& stacks,
                                  const std::map<QString, ReferenceSeries>& references)
{
    for (const auto* key : {&pane.anatomy, &pane.nuclear, &pane.fusionCandidate, &pane.marLink})
        if (*key && !stacks.contains(**key)) unavailable();
    for (const auto* id : {&pane.reference, &pane.planar}) {
        if (!*id) continue;
        const auto found = references.find(**id);
        if (found == references.end()) unavailable();
        if (pane.frame < 0 || std::size_t(pane.frame) >= found->second.frames.size()) unavailable();
    }
    for (const auto& [index, slot] : pane.assigned) validateSavedPane(slot, stacks, references);
    for (const auto& [key, tab] : pane.tabs) validateSavedPane(tab, stacks, references);
}

void Workspace::applySavedPane(const SavedPane& pane, const std::map<StackKey, VolumePtr>& volumesByStack,
                               const std::map<QString, ReferenceSeries>& referencesByID,
                               const std::shared_ptr<BatchPreferences>& rootPreferences,
                               std::vector<RestoredPane>& restoredPanes)
{
    assignedPanes.set({});
    obliqueTab.set(nullptr);
    vrtTab.set(nullptr);
    exportTab.set(nullptr);
    exportOverOblique.set(nullptr);

    anatomy.set(volumeOf(pane.anatomy, volumesByStack));
    nuclear.set(volumeOf(pane.nuclear, volumesByStack));
    obliqueFusionCandidate = volumeOf(pane.fusionCandidate, volumesByStack);
    referenceSeries.set(seriesOf(pane.reference, referencesByID));
    planarSeries = seriesOf(pane.planar, referencesByID);
    referenceFrame.set(pane.frame);  // after the series, whose change resets it

    if (pane.vrt) vrt().applyVRTState(*pane.vrt);
    applyViewState(pane.view);  // so the view's windows are the ones in force
    vrt().vrtOrientation.set(pane.vrtRotation);
    dragRotation.set(pane.rotation);
    planeRotations.set(pane.rotations);
    unlinkedRotationOffsets.set(pane.offsets);
    sharedCursor.set(pane.cursor);
    if (referenceSeries() && referenceSeries()->isDynamic()) {
        const ReferenceSeries dynamic = *referenceSeries();  // showing it replaces the property
        showPlanarSeries(dynamic, pane.frame);
    }
    if (pane.batch) {
        pane.batch->apply(*batchPlan);
        batchPlan->preferences = rootPreferences;
    }
    if (pane.marLink) marLink().linkMetalReduction(volumeOf(pane.marLink, volumesByStack));
    if (isVRT()) {
        if (anatomy() && anatomy()->modality() == u"CT")
            vrt().startCouchDetection(anatomy());
        else
            vrt().tableSearchFinished.set(true);  // nothing to search, as when the tab is opened
    }
    restoredPanes.emplace_back(this, &pane);

    for (const auto& [index, child] : pane.assigned)
        makeSlot(index)->applySavedPane(child, volumesByStack, referencesByID, rootPreferences, restoredPanes);
    activeAssignment.set(pane.active);
    maximizedAssignment.set(pane.maximized);

    // Known tabs only, in their fixed order; any other key is passed over
    // with its subtree.
    for (const QString& key : tabKeys()) {
        const auto found = pane.tabs.find(key);
        if (found == pane.tabs.end()) continue;
        const SavedPane& child = found->second;
        auto tab = makeChild();
        // An export preview keeps notes of its own over the window's store.
        tab->patientNotes = child.batch ? makePreviewPatientNotes(patientNotes->sharedAnnotationFiles())
                                        : patientNotes;
        if (key == obliqueKey) {
            tab->isObliqueSession = true;
            obliqueTab.set(tab);
        } else if (key == vrtKey) {
            tab->isVRT.set(true);
            vrtTab.set(tab);
        } else if (key == exportKey) {
            tab->isBatchPreview = true;
            exportTab.set(tab);
        } else {
            tab->isBatchPreview = true;
            tab->obliqueExportHost = this;
            exportOverOblique.set(tab);
        }
        tab->applySavedPane(child, volumesByStack, referencesByID, rootPreferences, restoredPanes);
    }

    showingObliqueTab.set(pane.activeTab == obliqueKey);
    showingExport.set(pane.activeTab == exportKey);
    showingVRT.set(pane.activeTab == vrtKey);
}

}  // namespace cardenor
