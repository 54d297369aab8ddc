#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/Quaternion.h"
#include "core/Vector.h"
#include "export/BatchPlanSaved.h"
#include "measure/DrawTool.h"
#include "platform/KeyedCoding.h"
#include "scene/GridLayout.h"
#include "scene/Pane.h"
#include "scene/PaneGridPreset.h"
#include "scene/PaneIntensity.h"
#include "scene/SlabSettings.h"
#include "scene/WindowTarget.h"
#include "segmentation/SegmentationSettings.h"
#include "vrt/Tissue.h"
#include "vrt/VRTCrop.h"
#include "vrt/VRTLook.h"
#include "vrt/VRTMask.h"
#include "workspace/PanePalettes.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSaving.h"

// The records of a study's saved workspace, "Workspace.plist": the window's
// tree of workspaces with their view and VRT states, the comparison studies
// and the metal-artifact reduction switches. Each record is written as a
// dictionary keyed by its field names; optional fields are absent keys when
// empty. `check()` refuses values that decode but that no workspace holds
// (NaN, a zoom of 0, a slot beyond the grid), so that a damaged file is
// refused whole before anything changes.
namespace cardenor {

// A volume across sessions: its study instance UID and source stack.
struct WorkspaceSaving::StackKey {
    QString study;
    QString stack;

    static StackKey of(const Volume& volume);

    friend bool operator==(const StackKey&, const StackKey&) = default;
    friend auto operator<=>(const StackKey& a, const StackKey& b)
    {
        if (const auto order = QString::compare(a.study, b.study); order != 0) return order <=> 0;
        return QString::compare(a.stack, b.stack) <=> 0;
    }

    PlistValue encode() const;  // {"study", "stack"}
    static StackKey decode(const PlistValue& value);
};

// The view state of one workspace: each field the workspace property of
// the same name.
struct WorkspaceSaving::ViewState {
    PaneGridPreset preset;
    GridLayout gridLayout = GridLayout::clinical;
    std::vector<int> paneOrder;
    std::optional<Pane> singlePane;
    std::optional<Pane> maximizedPane;
    Pane focusedPane = Pane::fused;
    Pane clinicalPlane = Pane::axial;
    bool orthogonalRows = false;
    bool comparing = false;
    bool oblique = true;
    bool viewportTextVisible = true;
    bool referenceLines = true;
    bool synchronized = true;
    std::vector<QString> rowSources;
    float scanScale = 1;
    QString scanAlignment;
    std::optional<float> scanOffset;
    std::set<int> markedPanes;
    std::set<int> linkedSelection;
    PaneMap<Float3> paneLocations;
    Float3 sliceLocation;
    PaneMap<Pane> mprPlanes;
    PaneMap<float> zoom;
    PaneMap<float> paneRoll;
    PaneMap<float> projectionAngles;
    PaneMap<Float2> pan;
    PaneMap<Float2> paneFlips;
    PaneMap<bool> projectionOverrides;
    PaneMap<bool> projectionPlaying;
    PaneMap<SlabSettings> slabs;
    float threshold = 0;
    float alpha = 0;
    float yaw = 0;
    float tilt = 0;
    float angle = 0;
    float nativeWindowLimit = 0;
    std::set<Pane> clearedFusion;
    std::set<Pane> addedFusion;
    PaneMap<float> savedBalances;
    PaneMap<PaneIntensity> windows;
    Pane lastAnatomyPane = Pane::anatomy;
    Pane lastEmissionPane = Pane::emission;
    WindowTarget fusedWindowTarget = WindowTarget::anatomy;
    PanePalettes palettes;
    bool rotating = true;
    SegmentationSettings segmentationSettings;
    std::optional<Pane> batchSourceRole;
    DrawTool tool = DrawTool::cursor;

    friend bool operator==(const ViewState&, const ViewState&) = default;

    PlistValue encode() const;
    static ViewState decode(const PlistValue& value);
    void check() const;
};

// The volume-rendering state of one VRT workspace.
struct VRTState {
    Tissue tissue = Tissue::bone;
    VRTCrop vrtCrop;
    VRTLook vrtLook;
    float hotspotRadiusMM = 0;
    float boneOpacity = 0;
    float sourceActivityPeak = 0;
    float vrtActivityLimit = 0;
    Float4 hardwareColor;
    std::optional<Float3> vrtLumenOrigin;
    std::optional<QString> vrtLesionID;  // upper-case UUID text
    std::vector<VRTMask> sculptCuts;
    bool suppressTable = false;
    bool vrtExportPresented = false;

    friend bool operator==(const VRTState&, const VRTState&) = default;

    PlistValue encode() const;
    static VRTState decode(const PlistValue& value);
    void check() const;
};

// One workspace of a window (the window's own, a grid slot or a tab) with
// its slots and tabs. Measurements are listed by id: each lives in its own
// annotation file.
struct WorkspaceSaving::SavedPane {
    ViewState view;
    std::optional<StackKey> anatomy;
    std::optional<StackKey> nuclear;
    std::optional<StackKey> fusionCandidate;
    std::optional<StackKey> marLink;
    std::optional<QString> reference;  // reference series id
    std::optional<QString> planar;     // planar series id
    int frame = 0;
    Quaternion rotation;
    PaneMap<Quaternion> rotations;
    PaneMap<Quaternion> offsets;
    std::optional<PatientCursor> cursor;
    std::vector<QString> marks;     // upper-case UUID texts, in list order
    std::vector<QString> selected;  // upper-case UUID texts
    std::optional<QString> inspected;
    std::optional<int> active;
    std::optional<int> maximized;
    std::map<int, SavedPane> assigned;      // slot index → slot
    std::map<QString, SavedPane> tabs;      // "mpr", "vrt", "export", "obliqueExport"
    QString activeTab = QStringLiteral("main");
    std::optional<BatchPlan::Saved> batch;  // batch previews only
    std::optional<Workspace::VRTState> vrt;  // VRT workspaces only
    std::optional<Quaternion> vrtRotation;

    friend bool operator==(const SavedPane&, const SavedPane&) = default;

    PlistValue encode() const;
    static SavedPane decode(const PlistValue& value);
    // Also the slots and tabs, depth first.
    void check() const;
};

// The root of "Workspace.plist".
struct WorkspaceSaving::Session {
    // The metal-artifact reduction switch of one CT volume. The strength is
    // plain text: an unknown one still decodes, and a restore skips it.
    struct MetalDisplay {
        StackKey stack;
        bool enabled = false;
        QString strength;

        friend bool operator==(const MetalDisplay&, const MetalDisplay&) = default;

        PlistValue encode() const;  // {"stack", "enabled", "strength"}
        static MetalDisplay decode(const PlistValue& value);
    };

    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::vector<QString> studies;  // the open study first, then the comparison studies
    bool browserVisible = true;
    std::vector<MetalDisplay> metal;
    SavedPane root;

    friend bool operator==(const Session&, const Session&) = default;

    PlistValue encode() const;  // {"version", "studies", "browserVisible", "metal", "root"}
    static Session decode(const PlistValue& value);
    void check() const;
};

}  // namespace cardenor
