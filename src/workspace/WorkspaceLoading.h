#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "browser/BrowserSeries.h"
#include "core/Vector.h"
#include "platform/Published.h"
#include "scene/Pane.h"
#include "scene/SeriesDropMode.h"
#include "workspace/FusionDropReview.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Volume;
class Workspace;
struct ReferenceSeries;

// Which volumes a workspace shows: the install of a pair, the pair a study
// opens with, a volume or planar series shown alone, a volume paired with
// the current counterpart, and series dropped onto grid slots with the
// review of a fusion whose anatomy the reader chooses.
//
// Part of its workspace and of the main thread like it; its published
// properties announce through the workspace's `changed`.
class WorkspaceLoading : public WorkspacePart {
public:
    using VolumePtr = std::shared_ptr<Volume>;
    template <typename T>
    using Property = Published<WorkspaceLoading, T>;

    explicit WorkspaceLoading(Workspace& workspace);

    // ---- State -------------------------------------------------------------

    Property<QString> pairingNotice{this, {}};
    Property<std::optional<FusionDropReview>> fusionDropReview{this, std::nullopt};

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
    // Shows frame `frame` of a planar series: its planar volume as the
    // emission volume, else (or out of range: frame 0) the series as a
    // reference series.
    void showPlanarSeries(const ReferenceSeries& series, int frame);
    // Shows one volume alone: an emission volume in the emission pane, any
    // other in the anatomy pane.
    void showVolume(const VolumePtr& volume);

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

    // ---- Pairing -----------------------------------------------------------

    // Shows the volume with the current counterpart (the anatomy for an
    // emission volume, else the emission volume) and explains in
    // `pairingNotice` why their overlay may be wrong.
    void pairVolume(const VolumePtr& volume);
};

}  // namespace cardenor
