#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "core/Cancellation.h"
#include "core/Geometry.h"
#include "core/Vector.h"
#include "measure/ImageMeasurement.h"
#include "measure/MeasurementDrag.h"
#include "measure/MeasurementHit.h"
#include "measure/Measurements.h"
#include "measure/PatientNotes.h"
#include "measure/ReferenceOrgan.h"
#include "measure/Region.h"
#include "measure/TextMeasurer.h"
#include "platform/Published.h"
#include "scene/Pane.h"
#include "segmentation/FreehandSlice.h"
#include "segmentation/LesionLine.h"
#include "segmentation/SegmentationAdjustment.h"
#include "segmentation/SegmentationMode.h"
#include "segmentation/SegmentationSettings.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class LesionMask;
class RegionPasteboard;
class Volume;
class Workspace;
struct Camera;
struct SavedAnnotation;

// The marks of a workspace: its measurements and their selection, drawing
// and dragging, the statistics tasks, cards and callouts, the region
// clipboard, the Deauville reference spheres, the segmentation jobs and
// their adjustments. A part of its `Workspace`, which owns it and through
// which it announces its changes; main thread only.
class WorkspaceMarks : public WorkspacePart {
public:
    using VolumePtr = std::shared_ptr<Volume>;
    template <typename T>
    using Property = Published<WorkspaceMarks, T>;

    // The last reading of a mark on a dynamic planar frame: the frame's
    // volume, the region read and its statistics.
    struct PlanarReading {
        QString volumeID;
        Region region;
        Measurements measurements;
    };

    explicit WorkspaceMarks(Workspace& workspace);
    virtual ~WorkspaceMarks();

    // ---- Segmentation jobs and measurements --------------------------------

    Property<SegmentationSettings> segmentationSettings{this, {}};
    Property<QString> segmentationStatus{this, {}};
    std::map<QString, CancellationToken> segmentationJobs;  // job id → task
    QPointer<QObject> ctLineInput;
    std::map<QString, std::vector<FreehandSlice>> pendingOutlines;
    Property<std::map<QString, SegmentationAdjustment>> requestedAdjustments{this, {}};
    Property<std::map<QString, QString>> adjustmentErrors{this, {}};
    std::map<QString, CancellationToken> adjustmentWorkers;
    std::shared_ptr<PatientNotes> patientNotes;
    Property<std::vector<ImageMeasurement>> measurements{this, {}};
    mutable std::map<QString, PlanarReading> planarReadings;  // a cache of `readings`
    Property<std::optional<MeasurementDrag>> measurementDrag{this, std::nullopt,
                                                             &WorkspaceMarks::measurementDragDidSet};
    Property<std::map<QString, ImageMeasurement>> groupPreviews{this, {}, &WorkspaceMarks::groupPreviewsDidSet};
    Property<std::vector<QString>> selectedIDs{this, {}};
    Property<std::optional<QString>> inspectedID{this, std::nullopt};
    std::map<QString, std::int64_t> nameCounters;
    std::int64_t nextMeasurementNumber = 1;
    std::map<QString, CancellationToken> statisticsTasks;  // mark id → task
    Property<std::optional<ImageMeasurement>> annotationDraft{this, std::nullopt};
    Property<PaneMap<std::set<QString>>> collapsedMIPCallouts{this, {}};
    Property<PaneMap<std::map<QString, Point>>> mipCalloutAnchors{this, {}};
    std::vector<ImageMeasurement> copiedRegions;
    std::shared_ptr<RegionPasteboard> regionPasteboard;  // the system's; none without a GUI
    std::optional<std::int64_t> regionClipboardVersion;

    // ---- Commands of the window shell (keys and menus) --------------------
    // (Clipboard, cards and Deauville files.)

    // Ctrl+A: selects every mark shown in the pane (never a reference
    // sphere); in a projection also the emission marks of the notes.
    void selectAll(Pane pane);
    // A reference sphere, or a mark in any workspace of the slot family, is selected.
    bool hasSelection() const;
    // Ctrl+C: the selected marks of the owner group onto the window's
    // region clipboard; false (and the previous copy kept) when none or
    // when a mark's volume cannot be found.
    bool copySelectedRegions();
    // Whether every copied mark can be pasted into the pane now.
    bool canPasteRegions(Pane pane) const;
    // Ctrl+V (no point) and the context menu's "Paste" (the clicked patient
    // point): the copied marks as new marks of the pane, then selected.
    bool pasteRegions(Pane pane, std::optional<Float3> point = std::nullopt);
    // Delete: the selected reference sphere alone, else every selected mark
    // of the owner group with its tasks, pending edits and files.
    void deleteSelection();
    // "Clear All": removes the marks and card files of every loaded study,
    // keeping the reference spheres and the assessments. Asks nothing.
    void deleteAllAnnotations();
    // Whether "Clear All" has anything to clear.
    bool hasAnnotations() const;
    // "Deauville": switches the volume's assessment; switching on places the
    // missing reference spheres.
    void toggleDeauville(const VolumePtr& volume);
    // "Liver Reference", "Mediastinal BP Reference": removes the organ's
    // sphere, else searches for it and shows it.
    void placeReference(ReferenceOrgan organ, const VolumePtr& volume);
    // The PET volume the Deauville commands act on, or none.
    VolumePtr petVolume() const;

    // ---- Workspace tools: drawing, hit testing and dragging ----------------
    // The pane's pointer calls, on press, `measurementHit` and then
    // `beginMeasurementDrag`; on each move `dragMeasurement`; on release
    // `finishMeasurementDrag` unless the drag collects points, when each
    // further click calls `collectMeasurementPoint`.

    // Starts a drag: with a hit, editing or moving that mark; without one a
    // new mark of the current tool (when `allowNew`). True when the press
    // started a drag.
    bool beginMeasurementDrag(Pane pane, const std::optional<MeasurementHit>& hit, Point point, const Camera& camera,
                              bool allowNew);
    // One further click (a world point) of a drawing that collects points;
    // `finish` ends it.
    void collectMeasurementPoint(Pane pane, Float3 point, bool finish);
    // Ends the pane's drag: commits the mark (and a group's previews), opens
    // the note of a new text annotation, or drops a mark without size.
    void finishMeasurementDrag(Pane pane);
    // The native-slice anchor the workspace would give the mark now.
    std::optional<NativeSliceAnchor> sliceAnchor(const ImageMeasurement& mark) const;
    // The best hit among the marks the pane shows: handle before label before
    // outline before interior, then the nearer, then the current tool's;
    // among equals the later mark. `measure` sizes value labels (none: the
    // label font's metrics).
    std::optional<MeasurementHit> measurementHit(Point point, Pane pane, const Camera& camera, bool labels,
                                                 const TextMeasurer& measure = {}) const;
    // One pointer move (the world point under the pointer) of the pane's drag.
    void dragMeasurement(Pane pane, Float3 point);

    // ---- Displayed marks and readings --------------------------------------

    // The marks to draw: the measurements with group previews and the drag
    // in their place, a new mark last.
    std::vector<ImageMeasurement> displayedMeasurements() const;
    // The marks a pane shows on its volume, as read there: its own displayed
    // marks, then the shared marks of other workspaces in `notes` (none:
    // this workspace's notes). Empty without a volume.
    std::vector<ImageMeasurement> statisticsEntries(Pane pane, const PatientNotes* notes = nullptr) const;
    // The mark as read on `volume`: on a dynamic planar frame the region's
    // statistics there (cached per mark), else the mark itself.
    ImageMeasurement readings(const ImageMeasurement& mark, const VolumePtr& volume) const;
    // Takes over a shareable mark that the notes register under another workspace.
    void updateMeasurement(const ImageMeasurement& mark);
    // Closes the owner's inspector.
    void clearInspection();
    // Any workspace of the slot family holds a mark or a drag.
    bool hasMeasurements() const;
    std::optional<ImageMeasurement> selectedMeasurement() const;

    // ---- ROI statistics tasks ----------------------------------------------

    // Requests the statistics of a mark, at most one task per id: a live
    // request (drag steps) waits 40 ms, is ignored while one runs and skips
    // SUVpeak; a final one (commit, release, threshold) replaces any task
    // and starts at once. The result goes to the drag, else the preview,
    // else the committed mark. A sphere counts at the threshold its record
    // keeps, unless live or `atThresholdInForce` (a change of the
    // workspace's threshold), where it counts at the workspace's and its
    // record is saved again with it.
    void refreshStatistics(const ImageMeasurement& mark, bool live, bool atThresholdInForce = false);
    // The threshold most spheres of the workspace's emission volume keep,
    // the newest one's among equals; none without such a sphere.
    std::optional<float> keptThreshold() const;
    // The live copy of a mark: the drag's, else its group preview.
    std::optional<ImageMeasurement> liveMeasurement(const QString& id) const;

    // ---- Deauville reference spheres ---------------------------------------

    // The PET volume whose reference spheres a pane shows, or none.
    VolumePtr referenceVolume(Pane pane) const;
    // Searches the organ's sphere centre from the landmarks of a registered
    // CT in the background; places and saves it, and with `reveal` moves the
    // focused pane to it.
    void locateReference(ReferenceOrgan organ, const VolumePtr& pet, bool reveal);
    // Removes the organ's sphere of the volume and its file.
    void removeReference(ReferenceOrgan organ, const VolumePtr& volume);
    // Places (or moves `existing`) the organ's sphere at `center` with its
    // statistics; nothing when it would leave the voxel grid.
    void setReferenceSphere(ReferenceOrgan organ, const VolumePtr& volume, Float3 center,
                            const std::optional<ImageMeasurement>& existing, bool save);
    // The "Deauville" row of the target lesion's card: empty or one row.
    std::vector<Measurements::Row> deauvilleRows(const ImageMeasurement& mark, const Volume& volume) const;

    // ---- Saved annotations, cards and callouts ------------------------------

    // Writes the mark's card state in the pane ("MPR/" key) beside the mark.
    void saveStatisticsBox(const ImageMeasurement& mark, Pane pane);
    // Writes the MIP callout state of mark `id` in the pane ("MIP/" key).
    void saveMIPCallout(const QString& id, const VolumePtr& volume, Pane pane);
    // The store's restore callback: adds a saved mark read for `volume`
    // (with its card and callout states), or places a saved sphere. Throws
    // when the mark cannot be rebuilt; a mark already shown is no error.
    void restoreAnnotation(const SavedAnnotation& saved, const VolumePtr& volume);
    // Empties the measurements of the owner group and restarts numbering.
    void clearMeasurements();
    // A click on a mark's card: selects it (`toggle` adds it), and a plain
    // click collapses or expands the card in that pane.
    void toggleStatisticsBox(const QString& id, Pane pane, bool toggle);
    // A card dragged to `position` in a pane of `size` (points).
    void moveStatisticsBox(const QString& id, Pane pane, Point position, Size size);

    // ---- Region clipboard --------------------------------------------------

    // The volume of the pane that a copied mark would be pasted onto, or none.
    VolumePtr pasteTarget(const ImageMeasurement& mark, Pane pane) const;
    // A copied mark moved onto the pane (at `target`, its anchor's new place,
    // when given) and turned into its plane; none when it cannot be.
    std::optional<ImageMeasurement> pastedMark(const ImageMeasurement& mark, Pane pane,
                                               std::optional<Float3> target) const;

    // ---- Workspace tools: commit, selection, adjustment, reveal, owners ----
    // Every change of `measurements` goes through `replaceMeasurements`, so
    // that the patient notes know which workspace owns which mark.

    // Stores a finished mark (replacing the mark with its id, else appended
    // with the next series number of its label), saves it, selects it
    // unless `grouped`, brings the panes to a pinned point and requests its
    // statistics.
    void commitMeasurement(ImageMeasurement mark, bool grouped = false);
    void replaceMeasurements(std::vector<ImageMeasurement> marks);
    // Writes the mark into its series' annotation folder (on the store's
    // background writer); one that has no series there is reported to the
    // store's error sink and stays unsaved.
    void saveMeasurement(const ImageMeasurement& mark);
    // The same write after its record changed without a commit (the MTV
    // threshold its card counts at); quiet for a mark whose series has no
    // annotation folder, which its commit reported.
    void resaveMeasurement(const ImageMeasurement& mark);
    // Selects `id` (none clears; `toggle` adds or removes it), keeps the
    // notes' functional selection and the Deauville target in line, and
    // inspects the mark only when asked (`inspect`) and it is the one
    // selected mark of the owner group.
    void selectMeasurement(const std::optional<QString>& id, bool toggle = false, bool inspect = false);
    std::optional<QString> lastSelectedID() const;
    // The lesion a contour trace at `point` works on (the selected one
    // first), selected by its owner.
    std::optional<ImageMeasurement> segmentedMark(Float3 point, Pane pane);

    // A traced boundary piece of lesion `id`, queued for its adjustment.
    void applyOutline(std::span<const Point> stroke, const Camera& camera, const QString& id);
    // New tolerances for lesion `id`; one worker per lesion coalesces them.
    void requestAdjustment(const SegmentationAdjustment& adjustment, const QString& id);
    // Stops the adjustment of lesion `id` and forgets its requests.
    void cancelAdjustment(const QString& id);

    // The list's click on a mark: selects it and brings it into view.
    void revealMeasurement(const std::optional<QString>& id, bool toggle);
    // The emission mark the workspace's last selected id names, or none.
    static std::optional<PatientNotes::Selection> functionalSelection(const Workspace& workspace);
    // The volume whose annotation folder holds the mark's files, or none.
    VolumePtr sourceVolume(const ImageMeasurement& mark) const;
    // The volume a segmentation mode works on in a pane, or none.
    VolumePtr segmentationVolume(SegmentationMode mode, Pane pane) const;
    // The pane view drawing a CT line or tracing a contour claims the
    // pointer input of the owner group; only it releases the claim.
    void claimLineInput(QObject* paneView);
    void releaseLineInput(QObject* paneView);
    // A pane view of the owner group holds the claim.
    bool hasCTLineInput() const;

    // ---- Segmentation tool and jobs ----------------------------------------

    // The mode of the primary owner's segmentation settings (else ours).
    SegmentationMode activeSegmentationMode() const;
    // The "Segmentation" command: moves the focus off a projection to a
    // slice pane that segments the same volume, fits the mode to the
    // focused pane and picks the segmentation tool.
    void selectSegmentationTool();
    // A seed click (no line) or a CT line on a pane: shows why it cannot
    // start, or starts a job that adds a segment mark when it finishes.
    void segment(const Camera& camera, Pane pane, const std::optional<LesionLine>& line, Float3 seed);
    // Centres the mark on the mask's major caliper and turns its drawing
    // plane onto the plane of the two calipers; nothing unless the mask has
    // exactly two.
    void alignToLesionAxes(ImageMeasurement& mark, const LesionMask& mask) const;

    // ---- Drag, annotation note, saved marks and the per-study reset --------

    void endMeasurementDrag();
    void commitAnnotationDraft(const QString& note);
    // Reads the saved marks of the anatomy and the emission volume (those
    // in `only` when given, never those in `excluding`) into the
    // measurements, ordered by number and id.
    virtual void loadSavedMeasurements(const std::optional<std::set<QString>>& only = std::nullopt,
                                       const std::set<QString>& excluding = {});
    // Drops everything about measuring the study shown: running
    // statistics, segmentation and adjustment work, the marks, the
    // selection and the on-screen aids of marks.
    void resetMeasurementState();
    // Smaller number first, then the id text.
    static bool measurementOrder(const ImageMeasurement& a, const ImageMeasurement& b);

private:
    void measurementDragDidSet(const std::optional<MeasurementDrag>& previous);
    void groupPreviewsDidSet(const std::map<QString, ImageMeasurement>& previous);
    // The volume whose annotation folder holds the mark's files: its source
    // volume, else the window's volume that its source id names.
    VolumePtr fileVolume(const ImageMeasurement& mark) const;
};

}  // namespace cardenor
