// The window's tree of workspaces as a saved workspace keeps it: captured
// pane by pane, checked against the series that are loaded, and rebuilt.

#include <array>

#include "core/Failure.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

// Turns a workspace, with the slots and tabs below it, into a tree of SavedPane values and builds
// it up again. Capturing replaces volumes and series by keys and ids, and applying looks them up
// in the maps it is given, one recursive call for each child. A failed lookup while applying gives
// null without an error, so the validating pass has to run first if a missing series is to be
// reported.
const QString mainTab = QStringLiteral("main");
const QString obliqueKey = QStringLiteral("mpr");
const QString vrtKey = QStringLiteral("vrt");
const QString exportKey = QStringLiteral("export");
const QString obliqueExportKey = QStringLiteral("obliqueExport");

// The tab keys in the order in which tabs are listed, captured and rebuilt.
const std::array<QString, 4>& tabKeys()
{
    // tabWorkspaces pairs these with its own array by index, so the two orders must change
    // together. The last branch of the tab loop in applySavedPane takes obliqueExportKey by
    // elimination, so a further key needs a branch of its own there.
    static const std::array<QString, 4> keys{obliqueKey, vrtKey, exportKey, obliqueExportKey};
    return keys;
}

std::optional<WorkspaceSaving::StackKey> keyOf(const Workspace::VolumePtr& volume)
{
    if (!volume) return std::nullopt;
    return WorkspaceSaving::StackKey::of(*volume);
}

// No key and a key without a loaded volume both give null; only validateSavedPane tells the two
// apart.
Workspace::VolumePtr volumeOf(const std::optional<WorkspaceSaving::StackKey>& key,
                              const std::map<WorkspaceSaving::StackKey, Workspace::VolumePtr>& volumes)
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

// Never returns, which is why validateSavedPane can go on to use its iterator after the check for
// a missing entry.
[[noreturn]] void unavailable() { throw Failure("A series used by this saved workspace is unavailable."); }

}  // namespace

// Tabs that are not open are left out. The raw pointers own nothing and hold only as long as this
// workspace keeps its tabs.
std::vector<std::pair<QString, Workspace*>> WorkspaceTabs::tabWorkspaces() const
{
    std::vector<std::pair<QString, Workspace*>> tabs;
    const std::array<const std::shared_ptr<Workspace>*, 4> held{&obliqueTab(), &vrtTab(), &exportTab(),
                                                                &exportOverOblique()};
    for (std::size_t i = 0; i < held.size(); ++i)
        if (*held[i]) tabs.emplace_back(tabKeys()[i], held[i]->get());
    return tabs;
}

WorkspaceSaving::SavedPane WorkspaceSaving::captureSavedPane() const
{
    const Workspace& w = workspace_;
    SavedPane p;
    p.view = captureViewState();
    p.anatomy = keyOf(w.anatomy());
    p.nuclear = keyOf(w.nuclear());
    p.fusionCandidate = keyOf(w.obliqueFusionCandidate);
    // The link is held weakly: if its volume is already gone, none is saved.
    p.marLink = keyOf(w.marLink().linkedMARSource.lock());
    if (w.referenceSeries()) p.reference = w.referenceSeries()->id;
    if (w.planarSeries) p.planar = w.planarSeries->id;
    p.frame = w.referenceFrame();
    p.rotation = w.dragRotation();
    p.rotations = w.planeRotations();
    p.offsets = w.unlinkedRotationOffsets();
    p.cursor = w.sharedCursor();
    for (const ImageMeasurement& mark : w.marks().measurements()) p.marks.push_back(mark.id);
    p.selected = w.marks().selectedIDs();
    p.inspected = w.marks().inspectedID();
    p.active = w.activeAssignment();
    p.maximized = w.maximizedAssignment();
    for (const auto& [index, slot] : w.assignedPanes())
        if (slot) p.assigned.emplace(index, slot->saving().captureSavedPane());
    for (const auto& [key, tab] : w.tabs().tabWorkspaces()) p.tabs.emplace(key, tab->saving().captureSavedPane());
    // The first flag that is set wins, in the order export, VRT, oblique. With both the export and
    // the oblique flag set, "export" is stored, and applying then sets that flag alone.
    p.activeTab = w.tabs().showingExport()       ? exportKey
                  : w.tabs().showingVRT()        ? vrtKey
                  : w.tabs().showingObliqueTab() ? obliqueKey
                                                 : mainTab;
    if (w.exporting().isBatchPreview && w.exporting().batchPlan) p.batch = BatchPlan::Saved(*w.exporting().batchPlan);
    if (w.isVRT()) p.vrt = w.vrt().captureVRTState();
    // Kept for every pane, whereas the rest of the VRT state is kept only for a VRT workspace.
    p.vrtRotation = w.vrt().vrtOrientation();
    return p;
}

// Changes nothing and throws at the first series that is not loaded, at any depth of the tree. A
// key or id that was never set passes.
void WorkspaceSaving::validateSavedPane(const SavedPane& pane, const std::set<StackKey>& stacks,
                                        const std::map<QString, ReferenceSeries>& references)
{
    for (const auto* key : {&pane.anatomy, &pane.nuclear, &pane.fusionCandidate, &pane.marLink})
        if (*key && !stacks.contains(**key)) unavailable();
    for (const auto* id : {&pane.reference, &pane.planar}) {
        if (!*id) continue;
        const auto found = references.find(**id);
        if (found == references.end()) unavailable();
        // The one saved frame must fit the reference series and the planar series alike. With 10
        // frames, 0 to 9 pass and 10 throws; a series without frames fails for any frame. If
        // neither series is set, the frame is not checked.
        if (pane.frame < 0 || std::size_t(pane.frame) >= found->second.frames.size()) unavailable();
    }
    for (const auto& [index, slot] : pane.assigned) validateSavedPane(slot, stacks, references);
    // Covers tabs under unknown keys too, so a series missing there still throws although
    // applySavedPane would pass that tab over.
    for (const auto& [key, tab] : pane.tabs) validateSavedPane(tab, stacks, references);
}

// Overwrites this workspace in place, then creates its children and recurses into them. Roles such
// as isVRT are not set here for the workspace itself, so the caller has to set them beforehand.
void WorkspaceSaving::applySavedPane(const SavedPane& pane, const std::map<StackKey, VolumePtr>& volumesByStack,
                                     const std::map<QString, ReferenceSeries>& referencesByID,
                                     const std::shared_ptr<BatchPreferences>& rootPreferences,
                                     std::vector<RestoredPane>& restoredPanes)
{
    Workspace& w = workspace_;
    // The old slots and tabs go first; otherwise those without a counterpart in the saved tree
    // would stay open.
    w.assignedPanes.set({});
    w.tabs().obliqueTab.set(nullptr);
    w.tabs().vrtTab.set(nullptr);
    w.tabs().exportTab.set(nullptr);
    w.tabs().exportOverOblique.set(nullptr);

    w.anatomy.set(volumeOf(pane.anatomy, volumesByStack));
    w.nuclear.set(volumeOf(pane.nuclear, volumesByStack));
    w.obliqueFusionCandidate = volumeOf(pane.fusionCandidate, volumesByStack);
    w.referenceSeries.set(seriesOf(pane.reference, referencesByID));
    w.planarSeries = seriesOf(pane.planar, referencesByID);
    w.referenceFrame.set(pane.frame);  // after the series, whose change resets it

    if (pane.vrt) w.vrt().applyVRTState(*pane.vrt);
    applyViewState(pane.view);  // so the view's windows are the ones in force
    w.vrt().vrtOrientation.set(pane.vrtRotation);
    w.dragRotation.set(pane.rotation);
    w.planeRotations.set(pane.rotations);
    w.unlinkedRotationOffsets.set(pane.offsets);
    w.sharedCursor.set(pane.cursor);
    if (w.referenceSeries() && w.referenceSeries()->isDynamic()) {
        const ReferenceSeries dynamic = *w.referenceSeries();  // showing it replaces the property
        w.loading().showPlanarSeries(dynamic, pane.frame);
    }
    if (pane.batch) {
        pane.batch->apply(*w.exporting().batchPlan);
        // Every restored preview in the tree gets the same preferences object, handed down through
        // the recursion.
        w.exporting().batchPlan->preferences = rootPreferences;
    }
    if (pane.marLink) w.marLink().linkMetalReduction(volumeOf(pane.marLink, volumesByStack));
    if (w.isVRT()) {
        if (w.anatomy() && w.anatomy()->modality() == u"CT")
            w.vrt().sculpt().startCouchDetection(w.anatomy());
        else
            w.vrt().sculpt().tableSearchFinished.set(true);  // nothing to search, as when the tab is opened
    }
    // Listed before its children, so a parent precedes its slots and tabs. The entry is made from
    // the addresses of the workspace and the saved pane, so the saved tree must outlive the list
    // and not be moved meanwhile.
    restoredPanes.emplace_back(&w, &pane);

    for (const auto& [index, child] : pane.assigned)
        w.makeSlot(index)->saving().applySavedPane(child, volumesByStack, referencesByID, rootPreferences,
                                                   restoredPanes);
    // Set once the slots have been made, because a maximized assignment names a slot by its index.
    w.activeAssignment.set(pane.active);
    w.maximizedAssignment.set(pane.maximized);

    // Known tabs only, in their fixed order; any other key is passed over
    // with its subtree.
    for (const QString& key : tabKeys()) {
        const auto found = pane.tabs.find(key);
        if (found == pane.tabs.end()) continue;
        const SavedPane& child = found->second;
        auto tab = w.makeChild();
        // An export preview keeps notes of its own over the window's store.
        tab->marks().patientNotes = child.batch ? makePreviewPatientNotes(w.marks().patientNotes->sharedAnnotationFiles())
                                        : w.marks().patientNotes;
        // The role is set and the tab attached before the recursion below, which reads isVRT to
        // decide whether the table search is started or marked finished.
        if (key == obliqueKey) {
            tab->tabs().isObliqueSession = true;
            w.tabs().obliqueTab.set(tab);
        } else if (key == vrtKey) {
            tab->isVRT.set(true);
            w.tabs().vrtTab.set(tab);
        } else if (key == exportKey) {
            tab->exporting().isBatchPreview = true;
            w.tabs().exportTab.set(tab);
        } else {
            tab->exporting().isBatchPreview = true;
            // The link back to the host makes role() and fusionKey() treat this preview like an
            // oblique session, with one fusion switch for all its panes.
            tab->tabs().obliqueExportHost = &w;
            w.tabs().exportOverOblique.set(tab);
        }
        tab->saving().applySavedPane(child, volumesByStack, referencesByID, rootPreferences, restoredPanes);
    }

    // At most one of the three flags ends up true. The main tab, or a key that matches none of
    // them, leaves all three false.
    w.tabs().showingObliqueTab.set(pane.activeTab == obliqueKey);
    w.tabs().showingExport.set(pane.activeTab == exportKey);
    w.tabs().showingVRT.set(pane.activeTab == vrtKey);
}

}  // namespace cardenor
