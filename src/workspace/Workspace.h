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
#include <vector>

#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "scene/Palette.h"
#include "planar/ReferenceSeries.h"
#include "preferences/SettingsSource.h"
#include "scene/Camera.h"
#include "scene/Pane.h"
#include "workspace/PanePalettes.h"
#include "workspace/PatientCursor.h"
#include "platform/Published.h"
#include "scene/SlabSettings.h"

namespace cardenor {

struct BrowserSeries;
struct ImageMeasurement;
struct IntersectionLimb;
struct NavigationSnapshot;
struct PaneDrag;
struct StationConfiguration;
enum class TracerField;
class UserDefaults;
struct VRTState;
class Volume;
class WorkspaceCine;
class WorkspaceComparison;
class WorkspaceExport;
class WorkspaceLayout;
class WorkspaceLinking;
class WorkspaceLoading;
class WorkspaceMARLink;
class WorkspaceMarks;
class WorkspaceSaving;
class WorkspaceStudy;
class WorkspaceTabs;
class WorkspaceTools;
class WorkspaceVRT;
class WorkspaceWindows;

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

    // ---- Parts -------------------------------------------------------------
    // The concerns with their own state and verbs, each in its own header;
    // their properties announce themselves through `changed`.

    WorkspaceVRT& vrt() { return *vrt_; }  // the VRT look, curves, sculpting and cuts
    const WorkspaceVRT& vrt() const { return *vrt_; }
    WorkspaceMARLink& marLink() { return *marLink_; }  // the metal-artifact display and link
    const WorkspaceMARLink& marLink() const { return *marLink_; }
    WorkspaceStudy& study() { return *study_; }  // browser, imports, study arrival, snapshots
    const WorkspaceStudy& study() const { return *study_; }
    WorkspaceSaving& saving() { return *saving_; }  // the saved workspace
    const WorkspaceSaving& saving() const { return *saving_; }
    WorkspaceWindows& windowing() { return *windowing_; }  // pane windows, fusion blend, threshold
    const WorkspaceWindows& windowing() const { return *windowing_; }
    WorkspaceComparison& comparison() { return *comparison_; }  // comparison rows, scan alignment
    const WorkspaceComparison& comparison() const { return *comparison_; }
    WorkspaceExport& exporting() { return *exporting_; }  // export preview, plan, frozen copy
    const WorkspaceExport& exporting() const { return *exporting_; }
    WorkspaceMarks& marks() { return *marks_; }  // measurements, drawing, statistics, segmentation
    const WorkspaceMarks& marks() const { return *marks_; }
    WorkspaceLinking& linking() { return *linking_; }  // synchronisation and linked panes
    const WorkspaceLinking& linking() const { return *linking_; }
    WorkspaceTabs& tabs() { return *tabs_; }  // the oblique, VRT and export tabs
    const WorkspaceTabs& tabs() const { return *tabs_; }
    WorkspaceLayout& layout() { return *layout_; }  // arrangement, preset, pane order, resets
    const WorkspaceLayout& layout() const { return *layout_; }
    WorkspaceLoading& loading() { return *loading_; }  // installs, pairing, drops of series
    const WorkspaceLoading& loading() const { return *loading_; }
    WorkspaceTools& tools() { return *tools_; }  // the pointer tool
    const WorkspaceTools& tools() const { return *tools_; }
    WorkspaceCine& cine() { return *cine_; }  // projection angles, play state, cine
    const WorkspaceCine& cine() const { return *cine_; }

    // ---- Constants -------------------------------------------------------

    // Slot indexes 0 … n − 1, n the largest pane count of the built-in grid
    // presets (12), or 4 without presets.
    static const std::vector<int>& defaultPaneOrder();
    static constexpr std::array<Pane, 3> obliquePanes{Pane::sagittal, Pane::axial, Pane::coronal};
    // A volume's frame-of-reference key: its UID, or its id when that is empty.
    static QString frameKey(const Volume& volume);

    // ---- Volumes, displayed series and metal-artifact links --------------

    Property<std::vector<VolumePtr>> volumes{this, {}};
    Property<VolumePtr> anatomy{this, nullptr, &Workspace::anatomyDidSet};
    Property<VolumePtr> nuclear{this, nullptr};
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
    Property<PaneMap<bool>> projectionOverrides{this, {}};
    Property<PaneMap<SlabSettings>> slabs{this, {}};
    PaneMap<Size> viewportSizes;

    // ---- Windows, colour tables and fusion -------------------------------

    Property<std::set<Pane>> clearedFusion{this, {}};
    Property<std::set<Pane>> addedFusion{this, {}};
    VolumePtr obliqueFusionCandidate;
    Property<PanePalettes> palettes;  // standard table from the `lut` setting

    // ---- Layout, grid slots and linking ----------------------------------

    Property<Pane> focusedPane{this, Pane::fused, &Workspace::focusedPaneDidSet};
    Property<std::map<int, std::shared_ptr<Workspace>>> assignedPanes{this, {}};
    Property<std::optional<int>> activeAssignment{this, std::nullopt};
    Property<std::optional<int>> maximizedAssignment{this, std::nullopt};
    Property<std::optional<PatientCursor>> sharedCursor{this, std::nullopt};
    Property<bool> oblique{this, true};
    Property<bool> referenceLines{this, true, &Workspace::referenceLinesDidSet};
    Property<bool> viewportTextVisible{this, true};
    std::function<void()> didFocus;
    std::function<void()> maximizeSlot;

    // ---- Owners, kind and export state ------------------------------------

    QPointer<Workspace> primaryOwner;
    QPointer<Workspace> annotationOwner;
    Property<bool> isVRT{this, false};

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

    // ---- Pane roles, pane volumes and the shared cursor ------------------

    // anatomy, emission or fused, or an ordinary slice pane itself.
    Pane role(Pane pane) const;
    VolumePtr volume(Pane pane) const;
    VolumePtr primaryVolume() const { return anatomy() ? anatomy() : nuclear(); }
    // The anatomy as rendered: the MAR-corrected copy while one is shown.
    VolumePtr renderedAnatomy() const;
    VolumePtr displayedAnatomy() const { return renderedAnatomy(); }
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
    Palette fusedPalette() const;
    Palette palette(Pane pane) const;
    void setStandardPalette(Palette palette);
    void setPalette(Palette palette, Pane pane);
    Float3 location(Pane pane) const;
    bool isPlanar() const;

    // ---- Observable state ------------------------------------------------

    void setReferenceLines(bool on) { referenceLines.set(on); }

    // ---- Fusion switch ---------------------------------------------------

    bool isFused(Pane pane) const;
    bool isFusionCleared(Pane pane) const;
    void clearFusion(Pane pane);
    void restoreFusion(Pane pane);
    bool fuseOblique(const VolumePtr& candidate, Pane pane);
    bool toggleFusion(Pane pane);

    // ---- Focus and planar frames ------------------------------------------

    void focus(Pane pane) { focusedPane.set(pane); }
    void selectPlanarFrame(int index);

    // ---- Preference changes in open workspaces ---------------------------

    // Carries a change of the settings into this workspace and its children.
    void applyPreferenceChange(const StationConfiguration& previous, const StationConfiguration& current);

    // ---- Plane cycling and MPR rotation ----------------------------------

    // Steps the pane's plane axial → sagittal → coronal → axial and resets
    // its rotation; the MPR panes of a synchronised MPR grid turn together.
    void cyclePlane(Pane pane);
    // A linked pane takes the plane chosen in `sourcePane` of `source`.
    void adoptPlane(Pane plane, Pane pane, const Workspace& source, Pane sourcePane);

    // ---- Linked panes, the cursor and comparison rows ---------------------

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

    // ---- Grid slots and linked views -------------------------------------

    // A slot child at `index` of this grid, showing `volume` alone when
    // given; it shares the owner's notes and holds the owner weakly.
    std::shared_ptr<Workspace> makeSlot(int index, const VolumePtr& volume = nullptr);

    // ---- Tracer administration -------------------------------------------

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

    // ---- Plane rotation and reference lines ------------------------------

    // Turns each listed pane's plane by `rotation` from its base rotation.
    void applyPlaneRotation(Quaternion rotation, const PaneMap<Quaternion>& bases);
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

    // ---- Pane moves -------------------------------------------------------
    // The operations with which the rest of the system moves panes.

    // Moves the pane and every grid pane that shows a volume to `point`.
    void setLocation(Float3 point, Pane pane);
    // Moves the pane to a point of the mark when the pane shows the mark's
    // volume; the shared cursor stays.
    void navigate(Pane pane, const ImageMeasurement& mark, Float3 point);
    // Gives the pane the orientation `rotation` (the oblique tab turns its
    // three planes together).
    void setRotation(Quaternion rotation, Pane pane);
    // Runs `step` for every slot of the owner's grid (the preset's slots and
    // the visible ones, ascending): a slot workspace with its focused pane,
    // else the owner with its layout pane there.
    void forEachGridPane(const std::function<void(Workspace&, Pane)>& step);

    // `annotationOwner` while it lives, else this workspace.
    Workspace& annotationOwnerOrSelf();
    const Workspace& annotationOwnerOrSelf() const;
    // This workspace, then its grid-slot workspaces by slot index.
    std::vector<Workspace*> slotFamily();

    // ---- Saved workspaces -------------------------------------------------
    // Saving and restoring are the saving part's (workspace/WorkspaceSaving.h);
    // the records are in workspace/WorkspaceSession.h.

    using VRTState = cardenor::VRTState;

    // ---- Commands of the window shell (keys and menus) --------------------
    // What the key monitor and the menus call on the workspace that commands
    // act on. (Stepping; the marks' commands are on `marks()`.)

    // The up and down arrows: the focused pane (or the reference capture
    // shown) one slice or frame on; false when nothing moved.
    bool stepFocusedPane(int steps);
    // One wheel or drag step of `delta` slices along the pane's view normal
    // (none: the pane's volume): native slices land on the next stored
    // slice, oblique planes stop at the volume's box; planar images page
    // their frames, an export preview its plan.
    void pointerStep(Pane pane, const VolumePtr& volume, float delta, Float3 normal);

signals:
    void changed(const void* property);
    // The MAR display of the anatomy changed; GPU canvases redraw on it.
    void marImageChanged();

protected:
    // Puts another marks part in place of the one made at construction
    // (tests observe the marks' hooks through one of their own).
    void installMarks(std::unique_ptr<WorkspaceMarks> marks);
    // Makes the VRT part of a new workspace: the tests hand in a part that
    // records its hooks.
    using VRTPartMaker = std::unique_ptr<WorkspaceVRT> (*)(Workspace& workspace, const StationConfiguration& settings);
    // Over the default settings record, with the VRT part `makeVRT` makes.
    explicit Workspace(VRTPartMaker makeVRT, QObject* parent = nullptr);

private:
    // The parts reach the private grid helpers below; the saving and loading
    // parts also move the slice location as quietly as an install does, and
    // the windows part mirrors the blend to the fusion partner.
    friend class WorkspaceCine;
    friend class WorkspaceComparison;
    friend class WorkspaceLayout;
    friend class WorkspaceLinking;
    friend class WorkspaceLoading;
    friend class WorkspaceMarks;
    friend class WorkspaceSaving;
    friend class WorkspaceWindows;

    Workspace(SettingsSource source, const StationConfiguration& settings, QObject* parent,
              VRTPartMaker makeVRT = nullptr);

    void anatomyDidSet(const VolumePtr& previous);
    void referenceSeriesDidSet(const std::optional<ReferenceSeries>& previous);
    void sliceLocationDidSet(const Float3& previous);
    void paneFlipsDidSet(const PaneMap<Float2>& previous);
    void paneRollDidSet(const PaneMap<float>& previous);
    void focusedPaneDidSet(const Pane& previous);
    void referenceLinesDidSet(const bool& previous);

    Pane fusionKey(Pane pane) const;
    Workspace* fusionPartner() const;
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
    // Set while an install moves the slice location: the install decides
    // itself whether the cursor is published.
    bool quietSliceLocation_ = false;

    // In the order they are made.
    std::unique_ptr<WorkspaceVRT> vrt_;
    std::unique_ptr<WorkspaceMARLink> marLink_;
    std::unique_ptr<WorkspaceStudy> study_;
    std::unique_ptr<WorkspaceSaving> saving_;
    std::unique_ptr<WorkspaceWindows> windowing_;
    std::unique_ptr<WorkspaceComparison> comparison_;
    std::unique_ptr<WorkspaceExport> exporting_;
    std::unique_ptr<WorkspaceMarks> marks_;
    std::unique_ptr<WorkspaceLinking> linking_;
    std::unique_ptr<WorkspaceTabs> tabs_;
    std::unique_ptr<WorkspaceLayout> layout_;
    std::unique_ptr<WorkspaceLoading> loading_;
    std::unique_ptr<WorkspaceTools> tools_;
    std::unique_ptr<WorkspaceCine> cine_;
};

}  // namespace cardenor
