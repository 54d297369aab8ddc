#pragma once

#include <QString>

#include <optional>

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "platform/Published.h"
#include "scene/AnatomicalWindow.h"
#include "scene/Pane.h"
#include "scene/PaneIntensity.h"
#include "scene/WindowTarget.h"
#include "volume/Calibration.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Volume;
class Workspace;
struct StationConfiguration;

// The windows of one workspace: the anatomical window and the emission
// range of every pane, the window target of fused panes, the fusion blend
// and the statistics threshold, with the verbs that set them from the
// window bar, the keys, the drags and the linked panes.
//
// Part of its workspace and of the main thread like it; its published
// properties announce through the workspace's `changed`.
class WorkspaceWindows : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceWindows, T>;

    // The blend starts at the `balance` setting.
    WorkspaceWindows(Workspace& workspace, const StationConfiguration& settings);

    // ---- State -------------------------------------------------------------

    Property<PaneMap<PaneIntensity>> windows{this, {}};
    Pane lastAnatomyPane = Pane::anatomy;
    Pane lastEmissionPane = Pane::emission;
    Property<WindowTarget> fusedWindowTarget{this, WindowTarget::anatomy};
    Property<float> alpha;  // from the `balance` setting
    // The MTV threshold in force: a change gives it to the spheres of the
    // emission volume, which are counted and saved again with it.
    Property<float> threshold{this, 2.5f, &WorkspaceWindows::thresholdDidSet};
    PaneMap<float> savedBalances;
    float nativeWindowLimit = 30;

    // ---- Pane windows and fusion blend -------------------------------------

    // The pane's stored setting, else the default (400 / 40, 0 … 10).
    PaneIntensity intensity(Pane pane) const;
    // Write one anatomical window (the member `path` of the setting) or one
    // emission range for the pane, or for all seven panes when `allPanes`
    // is set, the workspace is synchronised or an oblique session. Panes
    // that already hold the value are skipped; `windows` is published once,
    // and only when something changed.
    void storeAnatomicalWindow(AnatomicalWindow PaneIntensity::*path, const std::optional<QString>& presetName,
                               Pane pane, bool allPanes, float width, float level);
    void storeEmissionRange(ClosedRange<Decimal> PaneIntensity::*path, const ClosedRange<Decimal>& range, Pane pane,
                            bool allPanes);
    // The window bar, the number keys, the preset menus and the window drag:
    // stores the window for the pane (none: the focused pane) and offers it
    // to the linked panes; in VRT the colour curve follows instead.
    void setAnatomicalWindow(float width, float level, const std::optional<QString>& presetName = std::nullopt,
                             std::optional<Pane> pane = std::nullopt);
    // Moves one end of the CT window of a pane to `value` (HU), keeping the
    // window at least 1 wide.
    void setAnatomicalBound(double value, bool upper, Pane pane);
    float focusedEmissionUpperBound() const;

    // ---- Emission windows and window target --------------------------------

    // The top of the emission scale: bounds every range change.
    float emissionScaleMaximum() const;
    // Store an emission range for a pane (none: the focused pane) and carry
    // it to the linked panes.
    void setEmission(const ClosedRange<Decimal>& range, std::optional<Pane> pane = std::nullopt);
    // Exact setters of one bound of a pane's range (none: the focused pane).
    void setEmissionLowerBound(const Decimal& value, std::optional<Pane> pane = std::nullopt);
    void setEmissionUpperBound(const Decimal& value, std::optional<Pane> pane = std::nullopt);
    // The window drag of a pane, from the range when the drag began and the
    // total offset since then (already multiplied by the sensitivity).
    // Bounds: x moves the lower bound, y the upper one (emission and MIP
    // panes). Window: x changes the width, y moves the centre.
    void dragEmissionBounds(const ClosedRange<Decimal>& start, Pane pane, Float2 offset);
    void dragEmissionWindow(const ClosedRange<Decimal>& start, Pane pane, Float2 offset);
    // Which window a drag in the pane adjusts; none without a volume for it.
    std::optional<WindowTarget> windowTarget(Pane pane) const;
    // The display unit of the emission volume; "SUVbw" without one.
    QString suvUnit() const;
    // A volume's display calibration under this workspace's `normalization`
    // setting.
    Calibration suvDisplay(const Volume& volume) const;
    bool usesInversePalette(Pane pane) const;
    // The blend applied: 1 with only an emission volume, 0 with only an
    // anatomy, else `alpha`.
    float effectiveAlpha() const;

    // ---- Linked panes ------------------------------------------------------

    // What a linked pane `pane` of this workspace does when the window or
    // range of `source` changes; each is run once per linked target.
    void followAnatomicalWindow(const Workspace& source, WidthLevel values, const std::optional<QString>& presetName,
                                Pane pane);
    void followEmissionRange(const Workspace& source, const ClosedRange<Decimal>& range, Pane pane);

    // ---- Start window ------------------------------------------------------

    // The window a newly shown anatomy opens with: the built-in CT window
    // named by `ctStartup` for a CT, the percentile window of an MR with
    // `mrContrast`, else the volume's own window without a name.
    static AnatomicalWindow startWindow(const Volume& volume, const StationConfiguration& settings);
    // Writes the start window of a new anatomy into every pane.
    void applyStartWindow(const Volume& volume, const StationConfiguration& settings);

    // Puts in force the threshold that marks just read from their files
    // count at, recounting and rewriting none of them.
    void adoptThreshold(float kept);

private:
    void alphaDidSet(const float& previous);
    void thresholdDidSet(const float& previous);

    bool adoptingThreshold_ = false;
};

}  // namespace cardenor
