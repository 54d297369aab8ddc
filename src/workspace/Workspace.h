#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "browser/BrowserStudy.h"
#include "browser/PaneDrag.h"
#include "database/StudyRecord.h"
#include "scene/PaneGridPreset.h"
#include "core/Cancellation.h"
#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "scene/Palette.h"
#include "export/BatchPlan.h"
#include "export/BatchPreferences.h"
#include "mar/MARDisplay.h"
#include "mar/MARStrength.h"
#include "measure/DrawTool.h"
#include "segmentation/FreehandSlice.h"
#include "measure/ImageMeasurement.h"
#include "measure/MeasurementDrag.h"
#include "measure/MeasurementHit.h"
#include "measure/Measurements.h"
#include "measure/PatientNotes.h"
#include "measure/Region.h"
#include "measure/TextMeasurer.h"
#include "planar/ReferenceSeries.h"
#include "preferences/SettingsSource.h"
#include "volume/Calibration.h"
#include "platform/KeyedCoding.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/HUColorCurve.h"
#include "segmentation/LesionLine.h"
#include "segmentation/SegmentationAdjustment.h"
#include "segmentation/SegmentationSettings.h"
#include "vrt/Tissue.h"
#include "vrt/VRTBounds.h"
#include "vrt/VRTContour.h"
#include "vrt/VRTCrop.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/VRTFace.h"
#include "vrt/VRTLook.h"
#include "vrt/VRTMask.h"
#include "scene/Camera.h"
#include "workspace/FusionDropReview.h"
#include "scene/GridLayout.h"
#include "scene/Pane.h"
#include "scene/PaneIntensity.h"
#include "workspace/PanePalettes.h"
#include "platform/Published.h"
#include "scene/SeriesDropMode.h"
#include "scene/SlabSettings.h"
#include "workspace/Subscription.h"
#include "scene/WindowTarget.h"

namespace cardenor {

class LesionMask;
class PatientNotes;
class RegionPasteboard;
class UserDefaults;
class Volume;
class WorkspaceWindows;
struct StationConfiguration;
struct SavedAnnotation;
struct StudyImport;
enum class TracerField;

// The viewer model of one window: the loaded volumes, the panes with their
// geometry, windows and colour tables, fusion, the grid and its slots, the
// tabs, the tools and the VRT look. Every pane image is derived from it.
//
// A model of the main thread. Each published property (a `Property`) emits
// `changed` after every write, also when the value is equal; the plain
// members are stored state that notifies nobody. The window owns its root
// workspace; grid slots (`assignedPanes`) and tabs are child workspaces
// owned by their parent, and refer back to it only weakly.
class Workspace : public QObject {
    Q_OBJECT
public:
    using VolumePtr = std::shared_ptr<Volume>;
    template <typename T>
    using Property = Published<Workspace, T>;

    // The patient point the panes of a window mark with their crosshair, and
    // the frame of reference it belongs to: the frame-of-reference UID of
    // the volume it was taken on, or that volume's id when the UID is empty.
    struct PatientCursor {
        Float3 point;
        QString sourceFrame;

        friend bool operator==(const PatientCursor&, const PatientCursor&) = default;

        // {"point": [x, y, z], "sourceFrame"}, both required.
        PlistValue encode() const;
        static PatientCursor decode(const PlistValue& value);
    };

    // A rotation preview of the camera while the VRT export panel previews
    // a turn.
    struct CinePreview {
        double degrees = 0;
        bool vertical = false;
        friend bool operator==(const CinePreview&, const CinePreview&) = default;
    };

    // The inputs and result of the last preset-gallery curve.
    struct GalleryCache {
        Tissue tissue = Tissue::bone;
        WidthLevel window;
        Float2 reference;
        Float3 hardware;
        HUColorCurve curve;
    };

    // The VRT colour curve before a CT window was mapped onto it, and the
    // curve that mapping produced.
    struct WindowCurveAnchor {
        HUColorCurve original;
        HUColorCurve last;
    };

    // The last reading of a mark on a dynamic planar frame: the frame's
    // volume, the region read and its statistics.
    struct PlanarReading {
        QString volumeID;
        Region region;
        Measurements measurements;
    };

    // The cursor and slice positions of a window before the first pick in a
    // pane, so that the pick can be undone. Holds its workspaces weakly: a
    // workspace released meanwhile is passed over.
    struct NavigationSnapshot {
        struct Position {
            QPointer<Workspace> workspace;
            Float3 sliceLocation;
            PaneMap<Float3> paneLocations;
        };
        QPointer<Workspace> owner;
        std::optional<PatientCursor> cursor;
        std::vector<Position> positions;  // the owner first, then its slots
        QPointer<Workspace> source;
        Pane pane = Pane::axial;
        bool wasPlaying = false;

        // Puts the cursor back (also when there was none), writes back the
        // slice positions that changed, and the play state of a projection.
        void restore() const;
    };

    // One reference line of a pane: the plane of `target` (the pane itself
    // for its own crosshair lines) seen in the pane. It passes through the
    // cursor's view point along `direction`; `grips` are its drag handles.
    struct IntersectionLimb {
        Pane target = Pane::axial;
        Point direction;
        std::vector<Point> grips;

        // The distance of `p` from the line through `c`; exact for a unit
        // direction.
        double distance(Point p, Point c) const;
    };

    // A scan of the browser offered for a comparison row: a study and one
    // of its acquisitions.
    struct ScanChoice {
        BrowserStudy study;
        BrowserAcquisition acquisition;
        // study id "|" acquisition id, nothing escaped: compared whole,
        // never split.
        QString identifier() const { return study.id + u'|' + acquisition.id; }
        // The acquisition's title and its date and time text, the empty
        // ones left out, joined by " · ".
        QString label() const;
    };

    // What the open command asks the user for: a folder, or a folder or a
    // file when `allowFiles` (archives) is on; `prompt` names the confirm
    // button when not empty. The answer is the chosen path, or nothing
    // when the user cancelled.
    struct FolderRequest {
        bool allowFiles = false;
        QString prompt;
    };
    using FolderChooser = std::function<std::optional<QString>(const FolderRequest&)>;

    // Over the default settings record (a workspace made outside a window).
    explicit Workspace(QObject* parent = nullptr);
    // Over the settings the window hands down.
    explicit Workspace(SettingsSource settings, QObject* parent = nullptr);
    ~Workspace() override;

    // Where this workspace reads the settings, at the moment it reads them:
    // handed down by the window and passed on to the workspaces it makes
    // (tabs, slots, previews). The window tells it of changes through
    // `applyPreferenceChange`.
    SettingsSource settings;
    // Where it remembers the last study ("lastStudyUID"): the window's user
    // defaults, passed on like the settings; none remembers nothing.
    UserDefaults* defaults = nullptr;
    // A new workspace over the same settings and user defaults (a tab, a
    // slot, a preview).
    std::shared_ptr<Workspace> makeChild() const;

    // ---- Constants -------------------------------------------------------

    // Slot indexes 0 … n − 1, n the largest pane count of the built-in grid
    // presets (12), or 4 without presets.
    static const std::vector<int>& defaultPaneOrder();
    static constexpr ClosedRange<float> hotspotRadiusRange{1, 40};
    static constexpr std::array<Pane, 3> obliquePanes{Pane::sagittal, Pane::axial, Pane::coronal};
    // A volume's frame-of-reference key: its UID, or its id when that is empty.
    static QString frameKey(const Volume& volume);

    // ---- Volumes, displayed series and metal-artifact links --------------

    Property<std::vector<VolumePtr>> volumes{this, {}};
    Property<VolumePtr> anatomy{this, nullptr, &Workspace::anatomyDidSet};
    Subscription marSubscription;
    std::shared_ptr<const MARDisplay> frozenMAR;
    Property<VolumePtr> nuclear{this, nullptr};
    std::weak_ptr<Volume> linkedMARSource;
    std::vector<Subscription> marLinks;
    Property<std::optional<ReferenceSeries>> referenceSeries{this, std::nullopt, &Workspace::referenceSeriesDidSet};
    Property<int> referenceFrame{this, 0};
    std::optional<ReferenceSeries> planarSeries;
    float planarScrollRemainder = 0;

    // ---- Pane geometry ---------------------------------------------------

    Property<Float3> sliceLocation{this, {0, 0, 0}, &Workspace::sliceLocationDidSet};
    Property<PaneMap<Float3>> paneLocations{this, {}};
    Property<PaneMap<float>> zoom{this, {}};
    Property<PaneMap<Float2>> pan{this, {}};
    Property<PaneMap<Float2>> paneFlips{this, {}, &Workspace::paneFlipsDidSet};
    Property<PaneMap<float>> paneRoll{this, {}, &Workspace::paneRollDidSet};  // radians
    Property<Pane> clinicalPlane{this, Pane::axial};
    Property<PaneMap<Pane>> mprPlanes{this, {}};
    Property<float> yaw{this, 0};   // degrees about (0, 0, 1)
    Property<float> tilt{this, 0};  // degrees about (1, 0, 0)
    Property<Quaternion> dragRotation{this, Quaternion::identity()};
    Property<PaneMap<Quaternion>> planeRotations{this, {}};
    Property<PaneMap<Quaternion>> unlinkedRotationOffsets{this, {}};
    Property<float> angle{this, 0};  // degrees, the MIP pane
    Property<bool> rotating{this, true};
    Property<PaneMap<bool>> projectionOverrides{this, {}};
    Property<PaneMap<float>> projectionAngles{this, {}};
    Property<PaneMap<bool>> projectionPlaying{this, {}};
    Property<std::optional<Pane>> cinePane{this, std::nullopt};
    Property<std::optional<CinePreview>> cinePreview{this, std::nullopt};
    Property<PaneMap<SlabSettings>> slabs{this, {}};
    PaneMap<Size> viewportSizes;

    // ---- Windows, colour tables and fusion -------------------------------

    Property<QString> pairingNotice{this, {}};
    Property<std::set<Pane>> clearedFusion{this, {}};
    Property<std::set<Pane>> addedFusion{this, {}};
    VolumePtr obliqueFusionCandidate;
    Property<PanePalettes> palettes;  // standard table from the `lut` setting
    Property<std::optional<FusionDropReview>> fusionDropReview{this, std::nullopt};

    // ---- Layout, grid slots and linking ----------------------------------

    Property<GridLayout> gridLayout{this, GridLayout::clinical};
    Property<Pane> focusedPane{this, Pane::fused, &Workspace::focusedPaneDidSet};
    Property<PaneGridPreset> preset{this, PaneGridPreset::quad()};
    Property<std::vector<int>> paneOrder{this, defaultPaneOrder()};
    Property<std::optional<Pane>> singlePane{this, std::nullopt};
    Property<std::optional<Pane>> maximizedPane{this, std::nullopt};
    Property<bool> orthogonalRows{this, false};
    Property<std::map<int, std::shared_ptr<Workspace>>> assignedPanes{this, {}};
    Property<std::optional<int>> activeAssignment{this, std::nullopt};
    Property<std::optional<int>> maximizedAssignment{this, std::nullopt};
    Property<bool> comparing{this, false};
    Property<std::vector<QString>> rowSources{this, {QString(), QString()}};
    Property<std::optional<float>> scanOffset{this, std::nullopt};
    float scanScale = 1;
    Property<QString> scanAlignment{this, {}};
    Property<std::set<int>> markedPanes{this, {}};
    Property<std::set<int>> linkedSelection{this, {}};
    Property<bool> synchronized{this, true};
    Property<std::optional<PatientCursor>> sharedCursor{this, std::nullopt};
    Property<bool> oblique{this, true};
    Property<bool> referenceLines{this, true, &Workspace::referenceLinesDidSet};
    Property<bool> viewportTextVisible{this, true};
    std::function<void()> didFocus;
    std::function<void()> maximizeSlot;

    // ---- Tabs, owners and export state -----------------------------------

    QPointer<Workspace> primaryOwner;
    QPointer<Workspace> annotationOwner;
    Property<std::shared_ptr<Workspace>> obliqueTab{this, nullptr};
    Property<bool> showingObliqueTab{this, false};
    bool isObliqueSession = false;
    Property<std::shared_ptr<Workspace>> exportTab{this, nullptr};
    Property<bool> showingExport{this, false};
    Property<std::shared_ptr<Workspace>> exportOverOblique{this, nullptr};
    QPointer<Workspace> obliqueExportHost;
    bool isBatchPreview = false;
    std::optional<Pane> batchSourceRole;
    const std::shared_ptr<BatchPreferences> batchPreferences;
    std::shared_ptr<BatchPlan> batchPlan;
    std::vector<ImageMeasurement> exportMarks;
    bool isFrozenExport = false;
    Property<std::shared_ptr<Workspace>> vrtTab{this, nullptr};
    Property<bool> showingVRT{this, false};
    Property<bool> isVRT{this, false};

    // ---- Tools, segmentation jobs and measurements -----------------------

    Property<DrawTool> tool{this, DrawTool::cursor, &Workspace::toolDidSet};
    std::int64_t toolCancellation = 0;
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
    Property<std::optional<MeasurementDrag>> measurementDrag{this, std::nullopt, &Workspace::measurementDragDidSet};
    Property<std::map<QString, ImageMeasurement>> groupPreviews{this, {}, &Workspace::groupPreviewsDidSet};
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

    // ---- Volume rendering ------------------------------------------------

    Property<Tissue> tissue;  // from the `tissuePreset` setting
    Property<VRTCrop> vrtCrop{this, {}};
    Property<VRTLook> vrtLook{this, {}};
    Property<std::optional<Quaternion>> vrtOrientation{this, std::nullopt};
    std::optional<CancellationToken> vrtSnap;
    Property<float> hotspotRadiusMM{this, 18};
    Property<float> boneOpacity{this, 0.52f};
    Property<bool> suppressTable;  // from the `tableSuppression` setting
    Property<std::optional<VRTMask>> tableMask{this, std::nullopt};
    Property<bool> tableSearchFinished{this, false};
    Property<std::vector<VRTMask>> sculptCuts{this, {}};
    Property<std::optional<VRTContour>> sculptDraft{this, std::nullopt};
    Property<bool> sculpting{this, false};
    Property<std::optional<VRTCutSelection>> pendingCut{this, std::nullopt};
    Property<VRTCutPreview> cutPreview{this, VRTCutPreview::highlight};
    float sourceActivityPeak = 0;
    float vrtActivityLimit = 30;
    Property<Float4> hardwareColor{this, {0.74f, 0.85f, 0.98f, 1.0f}};
    Property<std::optional<Float3>> vrtLumenOrigin{this, std::nullopt};
    Property<std::optional<QString>> vrtLesionID{this, std::nullopt};
    std::optional<GalleryCache> galleryCache;
    std::optional<WindowCurveAnchor> windowCurveAnchor;
    Property<bool> vrtExportPresented{this, false};

    // ---- Study, browser, snapshot and import state -----------------------

    QString browserSession;  // upper-case UUID text
    Property<std::vector<BrowserStudy>> browserStudies{this, {}};
    Property<bool> browserVisible{this, true};
    Property<std::vector<ReferenceSeries>> references{this, {}};
    Property<bool> loading{this, false};
    Property<std::vector<QString>> issues{this, {}};
    Property<bool> details{this, false};
    std::map<QString, std::set<QString>> importedFolders;  // folder path → browser-row ids
    Property<QString> folderName{this, QStringLiteral("No folder loaded")};
    std::function<void(const StudyImport&, const QString& folder)> didImport;
    // The catalogue's records when an import starts, against which the
    // import checks instances it would move to other files; none: no check.
    std::function<std::vector<StudyRecord>()> cataloguedRecords;
    Property<bool> databaseVisible{this, true};
    Property<bool> snapshotBusy{this, false};
    Property<std::optional<QString>> lastSnapshot{this, std::nullopt};  // file path
    Property<QString> snapshotMessage{this, {}};

    // ---- Windows part ----------------------------------------------------

    WorkspaceWindows& windowing() { return *windowing_; }
    const WorkspaceWindows& windowing() const { return *windowing_; }

    // ---- Notification ----------------------------------------------------

    // Tells the observers of a change: `property` is the written property,
    // or none when the workspace as a whole changed (a redraw request).
    void announceChange(const void* property = nullptr);
    // How many changes were announced so far.
    std::uint64_t changeCount() const { return changeCount_; }

    // ---- Kinds and tree --------------------------------------------------

    // `primaryOwner`, else this workspace.
    Workspace& root();
    const Workspace& root() const;
    // This workspace, then every workspace below it: slots before tabs.
    std::vector<Workspace*> allWorkspaces();
    // The trees of several workspaces, one after the other.
    static std::vector<Workspace*> allWorkspaces(const std::vector<Workspace*>& workspaces);
    void toggleStudyExpanded(const QString& studyID);
    void toggleAcquisitionExpanded(const QString& acquisitionID, const QString& studyID);

    // ---- Pane geometry ---------------------------------------------------

    // The anatomical plane a pane shows (axial, sagittal, coronal), or mip
    // for a projection.
    Pane plane(Pane pane) const;
    // How the pane's plane is turned.
    Quaternion rotation(Pane pane) const;
    // The complete camera of a pane for a view size in points.
    Camera camera(Pane pane, Size size, bool includingCinePreview = true) const;
    // dragRotation · yaw about z · tilt about x, in degrees with π = 3.1415925.
    Quaternion sharedRotation() const;
    // The pane's entry of planeRotations, else the shared rotation.
    Quaternion planeRotation(Pane pane) const;
    // The pane under which a pane keeps its pan, zoom and roll: axial for
    // the single-plane panes of a synchronised workspace, else itself.
    Pane syncedPlane(Pane pane) const;
    // The patient box around the anatomy and emission volumes.
    std::optional<VRTBounds> vrtBounds() const;

    // ---- Pane roles, pane volumes and the shared cursor ------------------

    // anatomy, emission or fused, or an ordinary slice pane itself.
    Pane role(Pane pane) const;
    VolumePtr volume(Pane pane) const;
    VolumePtr primaryVolume() const { return anatomy() ? anatomy() : nuclear(); }
    std::shared_ptr<const MARDisplay> marDisplay() const;
    // The anatomy as rendered: the MAR-corrected copy while one is shown.
    VolumePtr renderedAnatomy() const;
    VolumePtr displayedAnatomy() const { return renderedAnatomy(); }
    // The CT volume the MAR controls act on, or none.
    VolumePtr marVolume() const;
    void toggleMetalReduction();
    // Publishes the point as the root's shared cursor, taken on `volume`.
    void shareCursor(Float3 point, const Volume& volume);
    // Whether the shared cursor belongs to another frame of reference than
    // the volume of the pane.
    bool cursorFromOtherFrame(Pane pane) const;
    NavigationSnapshot navigationSnapshot(Pane pane);
    // An action that restores the cursor and slice positions of now.
    std::function<void()> cursorRestoreAction(Pane pane);

    // ---- Pane display state ----------------------------------------------

    Float2 flip(Pane pane) const;
    void flip(Pane pane, bool horizontal);
    bool isProjection(Pane pane) const;
    void toggleProjection();
    float projectionAngle(Pane pane) const;
    void setProjectionAngle(float degrees, Pane pane);
    bool isPlaying(Pane pane) const;
    void setPlaying(bool playing, Pane pane);
    void cineTick();
    void advanceSlice(Pane pane);
    Palette fusedPalette() const;
    Palette palette(Pane pane) const;
    void setStandardPalette(Palette palette);
    void setPalette(Palette palette, Pane pane);
    Float3 location(Pane pane) const;
    bool isPlanar() const;
    void endMeasurementDrag();
    // The clinical grid shows and no single pane.
    bool showsClinicalGrid() const;

    // ---- Observable state ------------------------------------------------

    void setReferenceLines(bool on) { referenceLines.set(on); }
    // The lesion marks of the patient notes on the current anatomy.
    std::vector<ImageMeasurement> vrtLesions() const;
    std::shared_ptr<LesionMask> vrtLesion() const;
    float displayedActivityPeak() const;

    // ---- Fusion switch ---------------------------------------------------

    bool isFused(Pane pane) const;
    bool isFusionCleared(Pane pane) const;
    void clearFusion(Pane pane);
    void restoreFusion(Pane pane);
    bool fuseOblique(const VolumePtr& candidate, Pane pane);
    bool toggleFusion(Pane pane);

    // ---- Focus, layout panes and grid slots ------------------------------

    void focus(Pane pane) { focusedPane.set(pane); }
    std::span<const Pane> layoutPanes() const;
    std::optional<Pane> soloPane() const { return maximizedPane() ? maximizedPane() : singlePane(); }
    std::vector<int> visibleSlots() const;
    std::vector<int> presetSlots() const;
    bool canReorderPanes() const;
    bool canDropPane(const PaneDrag& drag, int slot) const;
    bool dropPane(const PaneDrag& drag, int slot);

    // ---- Planar frames and the annotation note ---------------------------

    void selectPlanarFrame(int index);
    void commitAnnotationDraft(const QString& note);

    // ---- VRT window mapping ----------------------------------------------

    void applyVRTWindow(float width, float level, const std::optional<QString>& presetName);

    // ---- Preference changes in open workspaces ---------------------------

    // Carries a change of the settings into this workspace and its children.
    void applyPreferenceChange(const StationConfiguration& previous, const StationConfiguration& current);

    // ---- Plane cycling and MPR rotation ----------------------------------

    // Steps the pane's plane axial → sagittal → coronal → axial and resets
    // its rotation; the MPR panes of a synchronised MPR grid turn together.
    void cyclePlane(Pane pane);
    // A linked pane takes the plane chosen in `sourcePane` of `source`.
    void adoptPlane(Pane plane, Pane pane, const Workspace& source, Pane sourcePane);

    // ---- Synchronisation and linked panes --------------------------------

    // The sync command: switches the root and the slots in the same state,
    // handing the view over so that nothing jumps.
    void toggleSynchronization();
    // Moves a linked pane of this workspace to a point chosen in another
    // pane, translated between volumes and comparison rows.
    void followLocation(Float3 point, Pane pane, const Workspace& source, Pane sourcePane, const Volume& sourceVolume,
                        bool comparing);
    // Copies the pane's cursor, plane, rotation, roll, pan and zoom to its
    // linked panes.
    void pushViewToLinkedPanes(Pane pane);

    // What a linked pane `pane` of this workspace does when the source
    // changes; each is run once per linked target.
    void followZoom(float value, Pane pane, bool includeProjections);
    void followPan(Float2 value, Pane pane, bool includeProjections);
    void followOrientation(Quaternion rotation, float roll, Pane pane);

    // ---- Layout commands and view reset ----------------------------------

    // On the window's workspace: a 2 × 3 grid of fused (or emission) rows
    // over anatomy rows, in axial, sagittal and coronal.
    void applyOrthogonalLayout(Workspace& source);
    bool orthogonalLayoutActive() const;
    void toggleMaximized(Pane pane);
    void showSinglePane(Pane pane);
    // Orientation, zoom and pan of the root and every slot put back.
    void resetViews();
    void resetOrientation();
    void resetZoomAndPan();
    void realignObliqueLocations();
    // Zoom and pan of the visible panes dropped.
    void fitViews();

    // ---- Export preview and frozen export copy ---------------------------

    // On the window's workspace: the batch-export command given in `source`.
    void openExportTab(Workspace& source);
    static bool markBelongsToExport(const ImageMeasurement& mark, const Volume* nuclear, const Volume* anatomy);
    // A new workspace with what rendering needs, whose metal-artifact
    // display no longer changes; exports render from it.
    std::shared_ptr<Workspace> frozenExportCopy() const;

    // ---- Linked panes, the cursor and comparison rows ---------------------
    // Owned by the study loading and tools work, complete except where the
    // implementation file says otherwise.

    // Runs `step` once for every pane linked to grid position `source`: the
    // whole grid while synchronised (the source's row in an unaligned
    // comparison), both rows once aligned, else the linked positions.
    void applyToLinkedPanes(int source, const std::function<void(Workspace&, Pane)>& step);
    // Runs `step` once for every pane of the owner's visible slots that
    // shows a volume (no reference series).
    void applyToVisiblePanes(const std::function<void(Workspace&, Pane)>& step);
    // The patient point a pane marks: the owner's shared cursor, except in
    // a planar image or a comparison slot, which mark their own location.
    Float3 cursorPoint(Pane pane) const;
    // The owner's viewport-text switch.
    bool viewportTextShown() const { return root().viewportTextVisible(); }
    // The shown planar frame, 1-based, and the series' frame count; none
    // unless a planar series is shown.
    std::optional<std::pair<int, int>> planarFramePosition() const;
    // Store a pan or zoom for a pane and carry it to the linked panes.
    void setPan(Float2 value, Pane pane);
    void setZoom(float value, Pane pane);
    // Moves the pane, the shared cursor and the linked panes to a point.
    void setCursor(Float3 point, Pane pane);
    // The slot workspace of `activeAssignment`, else this one.
    Workspace& activeSlotWorkspace();
    const Workspace& activeSlotWorkspace() const;
    // The grid position of a pane: a slot's index in its owner's grid,
    // else the pane's place among the layout panes.
    std::optional<int> gridIndex(Pane pane) const;
    // Marks or unmarks the pane's grid position on the owner; only while
    // the owner is not synchronised.
    void toggleMark(Pane pane);
    // On the owner: no marks and no linked positions.
    void clearLinkedPanes();
    // On the owner: links the marked visible positions (fewer than two link
    // nothing) and gives them the view of the active slot's focused pane.
    void linkMarkedPanes();

    // ---- Comparison rows and scan alignment -------------------------------

    // The grid the study launcher compares in: 2 × 4.
    static constexpr PaneGridPreset comparisonPreset{2, 4, false};
    // Lays out the current scan in row 0 and the prior scan in row 1 of an
    // even grid of at most 12 panes: the explicit choices first, else the
    // rows shown before, else the newest scan (of the listed studies) and an
    // older one of another study of the same patient, else another scan of
    // the same study. Any other grid changes nothing.
    void applyComparison(const PaneGridPreset& preset, const std::vector<QString>& studies = {},
                         const std::vector<ScanChoice>& choices = {});
    // Fills row 0 or 1 with the scan's default pair (empty without a scan),
    // one pane role per slot, and aligns the rows again when they were.
    void loadComparisonRow(const std::optional<ScanChoice>& choice, int row);
    // The preset pane count halved, at least 1.
    int panesPerComparisonRow() const;
    // A slot child at `index` of this grid, showing `volume` alone when
    // given; it shares the owner's notes and holds the owner weakly.
    std::shared_ptr<Workspace> makeSlot(int index, const VolumePtr& volume = nullptr);
    void endComparison();
    bool canSyncComparisonRows() const;
    // Aligns the prior comparison row to the current one, then shows the
    // target's view again.
    void alignScans(Workspace& target, bool matchingLandmark);
    // The alignment command: aligns from the active slot, or, when aligned,
    // only drops the offset.
    void toggleScanAlignment(bool matchingLandmark);
    // After the volume of comparison slot `slot` was replaced: keeps a
    // landmark offset that still holds, else aligns automatically.
    void realignScans(const VolumePtr& replaced, int slot);
    // After a grid or synchronisation change: the linked panes take the
    // view of a reference pane (per comparison row, else the active slot's
    // focused pane, else the first visible slice pane with a volume).
    void resyncLinkedViews();

    // ---- Study arrival ---------------------------------------------------

    // Installed by the window: asks the user for a folder or archive.
    // Without it `openFolder` does nothing.
    FolderChooser chooseFolder;
    // The open and add-comparison commands: a chooser, then `importFolder`.
    // Ignored while an import runs.
    void openFolder(bool asComparison);
    // Reads the folder (made absolute, clean and without symbolic links) on
    // the thread pool and installs the result on the main thread. A folder
    // already installed here and opened as a comparison is only shown
    // expanded in the browser. Ignored while an import runs.
    void importFolder(const QString& folder, bool asComparison);
    // The folder as `importFolder` keys it.
    static QString normalizedFolder(const QString& folder);
    // The database import of the folder, then a read of exactly the files
    // it catalogued. Instances `catalogued` holds under other files move
    // only as checkRepointedInstances allows (never to other pixels). Never
    // throws: failures become issues. Any thread.
    static StudyImport readStudyImport(const QString& folder, const StationConfiguration& settings,
                                       const std::vector<StudyRecord>& catalogued = {});
    // Puts a finished import into the browser, `volumes` and `references`;
    // a primary study (or the first study of a window) resets the window
    // and shows its first volumes, a comparison study is added beside the
    // current one. Never throws.
    void installStudyImport(const StudyImport& study, const QString& folder, bool asComparison);
    // One slot per MR series kind (T1, T2, FLAIR, DWI) of the anatomy's study.
    void applyMRGrid();
    // Newly written reference series of an open study shown in its browser row.
    void addDerivedSeries(const StudyImport& derived, const QString& study);

    // ---- Loading volumes into panes ---------------------------------------

    // Shows the pair (either side may be none) centred on `center`. A side
    // is new when its id differs: a new pair resets the study's measuring
    // state and fusion overrides and loads its saved marks; a new anatomy
    // gets its start window, a new emission volume its defaults. Every
    // install re-centres and resets the view geometry; only a top-level
    // workspace publishes the cursor.
    void install(const VolumePtr& anatomy, const VolumePtr& nuclear, Float3 center);
    // The pair a freshly loaded set of volumes opens with: an emission and
    // an anatomical series of one study and frame of reference whose boxes
    // overlap, of the same acquisition first; else the first volume alone.
    void pairDefaultVolumes();
    // The CT reconstruction to show for `volume`: a thin-slice one of the
    // same acquisition with `thinCT`, for VRT a smooth-kernel one with
    // `smoothVRT`, when it covers the volume's box pulled 10 % in.
    VolumePtr preferredCT(const VolumePtr& volume, bool forVRT) const;
    // Switches between the clinical and the MPR arrangement: ends any
    // comparison, releases the slots of the first four places, forgets the
    // fusion and projection overrides and puts every pane on the focused
    // pane's location.
    void applyArrangement(GridLayout layout);
    // Shows frame `frame` of a planar series: its planar volume as the
    // emission volume, else (or out of range: frame 0) the series as a
    // reference series.
    void showPlanarSeries(const ReferenceSeries& series, int frame);
    // Shows one volume alone: an emission volume in the emission pane, any
    // other in the anatomy pane.
    void showVolume(const VolumePtr& volume);
    // Switches the grid (1 × 1 maximises the active slot or the focused
    // pane instead): ends a comparison, spreads the frames of a planar
    // series over empty slots, gives new slots of 4 and up the anatomy
    // (else the emission volume), keeps the focus on a visible slot and
    // resynchronises the views.
    void applyGridPreset(const PaneGridPreset& preset);

    // ---- Viewer tabs -------------------------------------------------------

    // On the window's workspace: the VRT tab of the active slot's CT or MR
    // with its fusable emission partner, kept while it shows the same pair;
    // then shown. Nothing without a source volume.
    void openVRT();
    // On a VRT tab: searches the scanner couch of a CT on the thread pool;
    // the result reaches this workspace only while it exists.
    void startCouchDetection(const VolumePtr& volume);
    // The layout tab, or the oblique tab when asked for and open.
    void showLayoutTab(bool oblique);
    void closeObliqueTab();
    // The oblique tab of the active slot's focused pane, kept while it
    // shows the same volumes (then re-centred on a selected pinned mark).
    void openObliqueTab();
    // The emission volume of a drag that the oblique tab `target` (or the
    // export preview over it) may fuse; none when it may not.
    VolumePtr obliqueFusionVolume(const BrowserSeries& item, const Workspace& target) const;
    SeriesDropMode obliqueDropMode(const BrowserSeries& item, const Workspace& target) const;
    bool dropOnOblique(const BrowserSeries& item, Workspace& target, Pane pane);

    // ---- Series dropped onto panes -----------------------------------------

    // What the item would become on grid slot `slot` (the pane named when
    // the slot has no workspace of its own).
    SeriesDropMode dropMode(const BrowserSeries& item, int slot, std::optional<Pane> pane) const;
    // The slot menu and the launcher: places the item with its drop mode.
    bool dropSeries(const BrowserSeries& item, int slot, std::optional<Pane> pane, bool fusionByMode = false);
    // A drop on the grid: places the item, or opens `fusionDropReview`
    // when the reader must choose the anatomy.
    bool acceptDrop(const BrowserSeries& item, int slot, std::optional<Pane> pane);
    // Puts the item on the slot, keeping the view the reader had; false
    // when nothing was placed. Every outcome ends with the scan alignment
    // refresh of a comparison row's first slot.
    bool placeSeries(const BrowserSeries& item, int slot, std::optional<Pane> pane, bool fusionByMode,
                     SeriesDropMode mode, const VolumePtr& chosenAnatomy);
    // Answers the pending review with the chosen anatomy; a review that is
    // not the pending one changes nothing.
    bool confirmFusionReview(const FusionDropReview& review, const VolumePtr& anatomy);
    // Shows another emission volume with its defaults and saved marks.
    void replaceNuclear(const VolumePtr& volume);
    // The emission range, scale limit, threshold and colour table a newly
    // shown emission volume (or none) opens with.
    void applyEmissionDefaults(const VolumePtr& volume);
    // Reads the saved marks of the anatomy and the emission volume (those
    // in `only` when given, never those in `excluding`) into the
    // measurements, ordered by number and id.
    virtual void loadSavedMeasurements(const std::optional<std::set<QString>>& only = std::nullopt,
                                       const std::set<QString>& excluding = {});

    // ---- Scans and volumes of the browser ----------------------------------

    // Among `choices`, the scan of study `study` that a launcher acquisition
    // names: of the scans whose series all belong to it, the one with its
    // id, else the only one.
    static std::optional<ScanChoice> scanChoice(const BrowserAcquisition& matching, const QString& study,
                                                const std::vector<ScanChoice>& choices);
    static std::vector<VolumePtr> studyVolumes(const std::vector<BrowserStudy>& studies);
    static std::vector<VolumePtr> importedVolumes(const std::vector<std::pair<StudyImport, QString>>& imports);
    // The scans of the browser that hold volumes or reference series, in
    // the browser's order.
    std::vector<ScanChoice> allBrowserSeries() const;
    // The planar volumes of every frame, in frame order.
    static std::vector<VolumePtr> planarVolumes(const std::vector<ReferenceSeries>& series);

    // ---- The VRT source and the metal-reduction link ------------------------

    // On the window's workspace: the CT or MR the VRT renders for the active
    // slot; none for a planar image or a reference series.
    VolumePtr vrtSourceVolume() const;
    // On a tab's workspace: the reduction settings of a CT source and of the
    // CT anatomy follow each other, one exchange per change (none: no link).
    void linkMetalReduction(const VolumePtr& source);

    // ---- Pairing and the per-study reset ---------------------------------

    // Shows the volume with the current counterpart (the anatomy for an
    // emission volume, else the emission volume) and explains in
    // `pairingNotice` why their overlay may be wrong.
    void pairVolume(const VolumePtr& volume);
    // Drops everything about measuring the study shown: running
    // statistics, segmentation and adjustment work, the marks, the
    // selection and the on-screen aids of marks.
    void resetMeasurementState();
    // Corrects one tracer value of the volume's administration for every
    // volume of the window calibrated from the same documented
    // administration, and keeps the edit beside the study. All edits are
    // written before any calibration changes; when one cannot be written
    // those already written are put back and nothing changes. Every
    // workspace of the window is told to redraw. Throws Failure.
    void applyTracerAdministration(TracerField field, const QString& text, const QString& unit, const Volume& volume);

    // ---- Orderings (each a strict ranks-before rule, used stably) --------

    // More slices first; modality text; for two PET volumes attenuation,
    // then scatter correction first; more samples first.
    static bool volumeOrder(const Volume& a, const Volume& b);
    // Smaller number first, then the id text.
    static bool measurementOrder(const ImageMeasurement& a, const ImageMeasurement& b);
    // Newest first: the greater day text, then the greater minute (none: −1).
    static bool scanOrder(const ScanChoice& a, const ScanChoice& b);

    // ---- Plane rotation, projection drags and reference lines ------------

    // Turns each listed pane's plane by `rotation` from its base rotation.
    void applyPlaneRotation(Quaternion rotation, const PaneMap<Quaternion>& bases);
    // A pointer drag on a projection pane spins it by the larger component.
    void rotateProjection(Pane pane, float dx, float dy);
    // The reference lines drawn on a pane.
    std::vector<IntersectionLimb> intersections(Pane pane, const Camera& camera) const;
    // Lines are grabbed by their grips (oblique tab, pan or zoom tool).
    bool gripsActive() const;
    // The reference line under the pointer, if any.
    std::optional<IntersectionLimb> limb(Point pointer, Pane pane, const Camera& camera) const;
    // Moves the pane's location onto the plane the camera shows.
    void placeCursorOnPlane(const Camera& camera, Pane pane);
    // A click at world point `point`: a slice pane takes the point; a
    // projection pane searches its depth for the brightest sample.
    void locate(Float3 point, Pane pane, const Camera& camera);

    // ---- Workspace tools: the tool, segmentation jobs, pane moves ---------
    // The tool and its hand-down to the grid slots (the `tool` observer runs
    // `toolDidChange` on every write), the lesion segmentation jobs, and
    // the operations with which the rest of the system moves panes.

    // After every write of `tool`, also of an equal one: a changed tool ends
    // the drag and leaves sculpt mode; the tool is always handed down to the
    // grid slots, whose own observers then run.
    void toolDidChange(DrawTool previous);
    // Cancels the segmentation jobs of the slots, then of this workspace,
    // empties the status, cancels running gestures and returns to the
    // crosshair.
    void resetToCursorTool();
    // "Cancel Tool": abandons the active slot's drag, else clears its
    // selection and resets the tool of the whole grid.
    void cancelTool();
    // The mode of the primary owner's segmentation settings (else ours).
    SegmentationMode activeSegmentationMode() const;
    // The "Segmentation" command: moves the focus off a projection to a
    // slice pane that segments the same volume, fits the mode to the
    // focused pane and picks the segmentation tool.
    void selectSegmentationTool();
    // Sculpt mode of a VRT workspace; switching off drops the lasso and the
    // pending cut.
    void setSculpting(bool on);

    // A seed click (no line) or a CT line on a pane: shows why it cannot
    // start, or starts a job that adds a segment mark when it finishes.
    void segment(const Camera& camera, Pane pane, const std::optional<LesionLine>& line, Float3 seed);
    // Centres the mark on the mask's major caliper and turns its drawing
    // plane onto the plane of the two calipers; nothing unless the mask has
    // exactly two.
    void alignToLesionAxes(ImageMeasurement& mark, const LesionMask& mask) const;

    // Moves the pane and every grid pane that shows a volume to `point`.
    void setLocation(Float3 point, Pane pane);
    // Moves the pane to a point of the mark when the pane shows the mark's
    // volume; the shared cursor stays.
    void navigate(Pane pane, const ImageMeasurement& mark, Float3 point);
    // Gives the pane the orientation `rotation` (the oblique tab turns its
    // three planes together).
    void setRotation(Quaternion rotation, Pane pane);
    // Shows the pane alone.
    void maximizePane(Pane pane);
    // Runs `step` for every slot of the owner's grid (the preset's slots and
    // the visible ones, ascending): a slot workspace with its focused pane,
    // else the owner with its layout pane there.
    void forEachGridPane(const std::function<void(Workspace&, Pane)>& step);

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

    // `annotationOwner` while it lives, else this workspace.
    Workspace& annotationOwnerOrSelf();
    const Workspace& annotationOwnerOrSelf() const;
    // This workspace, then its grid-slot workspaces by slot index.
    std::vector<Workspace*> slotFamily();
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

    // ---- Saved workspaces -------------------------------------------------
    // A study's workspace saved beside its annotation files and restored,
    // with its comparison studies, in one pass. The records are in
    // workspace/WorkspaceSession.h.

    struct StackKey;
    struct ViewState;
    struct VRTState;
    struct SavedPane;
    struct Session;
    // A workspace rebuilt by a restore, with the saved pane it was built from.
    using RestoredPane = std::pair<Workspace*, const SavedPane*>;

    // The view and VRT states as they are now, and written back in the
    // order that keeps each property's follow-up (focus, reference lines,
    // threshold, blend, tool, tissue) as a change of that property makes it.
    ViewState captureViewState() const;
    void applyViewState(const ViewState& state);
    VRTState captureVRTState() const;
    void applyVRTState(const VRTState& state);

    // This workspace with its slots and tabs, as saved.
    SavedPane captureSavedPane() const;
    // The tabs that exist, by key: "mpr", "vrt", "export", "obliqueExport",
    // in that order.
    std::vector<std::pair<QString, Workspace*>> tabWorkspaces() const;
    // Throws Failure "A series used by this saved workspace is
    // unavailable." when a volume, reference series or frame named by the
    // pane or any pane below it is not available.
    static void validateSavedPane(const SavedPane& pane, const std::set<StackKey>& stacks,
                                  const std::map<QString, ReferenceSeries>& references);
    // Rebuilds this workspace and its slots and tabs from a validated pane,
    // listing each rebuilt workspace before its slots, and the slots before
    // the tabs. Measurements are left to the caller.
    void applySavedPane(const SavedPane& pane, const std::map<StackKey, VolumePtr>& volumesByStack,
                        const std::map<QString, ReferenceSeries>& referencesByID,
                        const std::shared_ptr<BatchPreferences>& rootPreferences,
                        std::vector<RestoredPane>& restoredPanes);

    // The step the rotate drag runs for every pane linked to the dragged
    // one: a linked slice pane of another workspace takes the rotation.
    static std::function<void(Workspace&, Pane)> shareDragRotation(const Workspace& source, Quaternion rotation);

    // On the window's workspace: writes the measurement files not written
    // yet, then "Workspace.plist". Throws Failure; a failure keeps the
    // previous file as it was.
    void storeSession();
    // On the window's workspace: reads "Workspace.plist" and the comparison
    // studies it names (one at a time, on the thread pool), checks it all,
    // then applies it in one pass on the main thread. `done` gets nothing
    // or the sentence of the failure; nothing has changed after a failure.
    // Quietly, a study without a saved workspace is no failure. A workspace
    // released meanwhile ends the restore without calling `done`.
    void restoreSession(const class StudyDatabase& database, bool quietly,
                        std::function<void(const std::optional<QString>& failure)> done);
    // How a restore reads a comparison study off the main thread; the
    // record's own read when not set (tests hold a read here).
    std::function<StudyImport(const struct StudyRecord& record)> readComparisonStudy;
    // How a restored VRT tab searches the couch; `detectScannerTable` when not set
    // (tests count the searches here).
    static std::function<std::optional<VRTMask>(const Volume& volume)> couchSearch;

    // ---- Commands of the window shell (keys and menus) --------------------
    // What the key monitor and the menus call on the workspace that commands
    // act on. (Stepping, clipboard, cards and Deauville files.)

    // The up and down arrows: the focused pane (or the reference capture
    // shown) one slice or frame on; false when nothing moved.
    bool stepFocusedPane(int steps);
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
    // else the committed mark.
    void refreshStatistics(const ImageMeasurement& mark, bool live);
    // The live copy of a mark: the drag's, else its group preview.
    std::optional<ImageMeasurement> liveMeasurement(const QString& id) const;

    // ---- Slice and frame stepping ------------------------------------------

    // One wheel or drag step of `delta` slices along the pane's view normal
    // (none: the pane's volume): native slices land on the next stored
    // slice, oblique planes stop at the volume's box; planar images page
    // their frames, an export preview its plan.
    void pointerStep(Pane pane, const VolumePtr& volume, float delta, Float3 normal);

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

    // ---- The VRT look and metal-artifact links ------------------------------

    virtual void tissueDidChange(Tissue previous);
    // The preset chosen from the gallery or a menu. Another preset is set
    // (and `tissueDidChange` runs); the current one again resets the look's
    // curve, colour curve and filter id, forgets the window anchor and
    // applies the preset's window, in or out of VRT. (WorkspaceVRT.cpp)
    void chooseTissue(Tissue tissue);
    // A saved custom preset over its base tissue: nothing when the base
    // names no preset, there is no anatomy or the base does not take its
    // modality, the curve is not eight values in 0 … 1, or opacity or depth
    // is not finite. Otherwise the base preset, then curve, colour curve, no
    // filter id, opacity (0 … 2) and depth shading (0 … 1) one by one, then
    // the colour curve's filter window, else the saved window, when finite.
    void applyCustomTransfer(const CustomVRTTransfer& custom);
    // A colour curve (none: clear it) with its filter id: a curve derived
    // from a preset first switches to that preset; a curve that is only its
    // base curve is stored as none. The window stored on every pane is the
    // stored curve's filter window, else the curve's native window, else the
    // previous curve's native window; with no curve at all, the preset's.
    void applyColorCurve(const std::optional<HUColorCurve>& curve, const std::optional<QString>& filterID);
    // Turns the pane's VRT camera to the face: playback stops, the
    // projection angle goes into `vrtOrientation`, then 16 eased steps of
    // 16 ms on the task scheduler. A new snap stops the running one where
    // it is.
    void snapVRT(VRTFace face, Pane pane);
    void noteMARDisplayChange(const std::weak_ptr<Volume>& volume);
    // "Save Copy…" of the status bar: a save panel proposing the snapshot's
    // name, then a copy. (WorkspaceKeyImages.cpp)
    void saveSnapshotCopy(const QString& file);
    // The toolbar's "Snapshot", on the window's workspace: the focused pane
    // of `from` as it is on screen, stored as the next key image of its
    // study. Failures go to the database's error. (WorkspaceKeyImages.cpp)
    void captureKeyImage(Workspace& from, class StudyDatabase& database);
    // Delete in VRT sculpt mode: the pending cut becomes a sculpt cut.
    // (WorkspaceVRT.cpp)
    void applyPendingCut();
    // The end of a lasso drag: the pending cut of the lasso in
    // `sculptDraft` over the anatomy (none when it gives no mask).
    void finishSculptOutline();
    // Leaves sculpt mode (in VRT), removes every cut and stops hiding the
    // table.
    void restoreSculptedVolume();
    // "Undo Cut": leaves sculpt mode (dropping a pending cut), then removes
    // the last applied cut.
    void undoCut();
    // One direction of a metal-reduction link: `other` takes the selection
    // announced by its partner.
    static void mirrorMARSelection(bool enabled, MARStrength strength, const std::weak_ptr<Volume>& other,
                                   const SettingsSource& settings);

signals:
    void changed(const void* property);
    // The MAR display of the anatomy changed; GPU canvases redraw on it.
    void marImageChanged();

private:
    Workspace(SettingsSource source, const StationConfiguration& settings, QObject* parent);

    void anatomyDidSet(const VolumePtr& previous);
    void referenceSeriesDidSet(const std::optional<ReferenceSeries>& previous);
    void sliceLocationDidSet(const Float3& previous);
    void paneFlipsDidSet(const PaneMap<Float2>& previous);
    void paneRollDidSet(const PaneMap<float>& previous);
    void focusedPaneDidSet(const Pane& previous);
    void referenceLinesDidSet(const bool& previous);
    void toolDidSet(const DrawTool& previous);
    void measurementDragDidSet(const std::optional<MeasurementDrag>& previous);
    void groupPreviewsDidSet(const std::map<QString, ImageMeasurement>& previous);
    void tissueDidSet(const Tissue& previous);

    Pane fusionKey(Pane pane) const;
    // The volume whose annotation folder holds the mark's files: its source
    // volume, else the window's volume that its source id names.
    VolumePtr fileVolume(const ImageMeasurement& mark) const;
    Workspace* fusionPartner() const;
    bool hasCTLineInput() const;
    // What a grid position shows: the focused pane of the slot workspace
    // there, else the pane at that position of `layoutPanes`; none beyond.
    struct GridPane {
        std::shared_ptr<Workspace> slot;  // keeps a slot alive while it is used
        Workspace* workspace = nullptr;
        Pane pane = Pane::axial;
    };
    std::optional<GridPane> gridPane(int position);
    // On the owner: the panes of its preset's and visible slots (a
    // maximised one included), in ascending slot order, each slot once.
    std::vector<GridPane> gridSlotPanes();
    // Those of them that show a volume and no reference series.
    std::vector<GridPane> visibleSlotPanes();
    // The child workspace serving a grid slot, or none.
    std::shared_ptr<Workspace> slotWorkspace(int slot) const;
    // Sets the pane's own pan and zoom again (0, 0 and 1 when it has none),
    // so that they reach the linked panes.
    void reapplyPanAndZoom(Pane pane);

    std::uint64_t changeCount_ = 0;
    std::unique_ptr<WorkspaceWindows> windowing_;
    // The windows part mirrors the blend to the fusion partner.
    friend class WorkspaceWindows;
    // Set while an install moves the slice location: the install decides
    // itself whether the cursor is published.
    bool quietSliceLocation_ = false;
};

// The workspace a window shows: the export tab, else the VRT tab, else the
// oblique tab, each while it is shown and exists; else the window's own.
Workspace& shownWorkspace(Workspace& main);

}  // namespace cardenor
