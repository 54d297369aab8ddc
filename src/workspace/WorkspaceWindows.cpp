// The intensity settings of the panes: the anatomical window and its VRT
// colour-curve mapping, the CT bar's handles, and the emission range with
// its scale, exact setters, pointer drags and the window target.

#include "workspace/WorkspaceWindows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "preferences/SettingsTables.h"
#include "preferences/StationConfiguration.h"
#include "scene/CTWindowPreset.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"

namespace cardenor {

namespace {

// The exact setters keep the bounds this far apart; VRT works at a finer
// grain. The drags always use the coarser gap.
const Decimal setterGap = *Decimal::parse("0.01");
const Decimal vrtSetterGap = *Decimal::parse("0.000001");
const Decimal dragGap = setterGap;

// A float through its double value. A scale maximum or offset that is not
// finite never reaches here in practice; the fallback keeps the arithmetic
// total.
Decimal decimalOf(float value, float fallback = 0)
{
    if (const auto exact = Decimal::fromFloat(value)) return *exact;
    return *Decimal::fromFloat(std::isnan(fallback) ? 0.0f : fallback);
}

// The neighbouring 32-bit floats of a bound: the renderers and the window
// bar see bounds as floats, so a range must stay two floats wide there too.
Decimal floatBelow(const Decimal& value)
{
    return decimalOf(std::nextafter(value.toFloat(), -INFINITY), -FLT_MAX);
}

Decimal floatAbove(const Decimal& value)
{
    return decimalOf(std::nextafter(value.toFloat(), INFINITY), FLT_MAX);
}

// The spacing of 32-bit floats at a value: the unit in the last place, the
// smallest positive float at zero and among the subnormals.
Decimal floatSpacing(const Decimal& value)
{
    const float f = std::fabs(value.toFloat());
    if (!std::isfinite(f)) return decimalOf(std::ldexp(1.0f, FLT_MAX_EXP - FLT_MANT_DIG));
    if (f < FLT_MIN) return decimalOf(std::numeric_limits<float>::denorm_min());
    return decimalOf(std::ldexp(1.0f, std::ilogb(f) - (FLT_MANT_DIG - 1)));
}

// Writes one field of the pane's setting, or of every pane's when asked,
// while synchronised and in an oblique session. Panes that hold the value
// already are skipped; `windows` is published once, and only on a change.
template <typename Field>
void storeSetting(WorkspaceWindows& windowing, const Workspace& workspace, Field PaneIntensity::*path,
                  const Field& value, Pane pane, bool allPanes)
{
    PaneMap<PaneIntensity> copy = windowing.windows();
    bool changed = false;
    const bool everyPane = allPanes || workspace.linking().synchronized() || workspace.tabs().isObliqueSession;
    for (Pane target : allCases<Pane>()) {
        if (!everyPane && target != pane) continue;
        PaneIntensity setting = windowing.intensity(target);
        if (setting.*path == value) continue;
        setting.*path = value;
        copy.insert_or_assign(target, setting);
        changed = true;
    }
    if (changed) windowing.windows.set(std::move(copy));
}

Decimal clamped(const Decimal& value, const Decimal& low, const Decimal& high)
{
    return std::min(std::max(value, low), high);
}

// What one unit of drag offset moves a bound by: a 200th of the range
// width, or of a 30th of the scale when the range is narrower.
Decimal dragStep(const Decimal& width, const Decimal& top)
{
    return std::max(width, top / Decimal(30)) / Decimal(200);
}

}  // namespace

WorkspaceWindows::WorkspaceWindows(Workspace& workspace, const StationConfiguration& settings)
    : WorkspacePart(workspace), alpha(this, float(settings.balance), &WorkspaceWindows::alphaDidSet)
{
}

// The blend of an oblique session and of the export preview opened over it
// is one setting; the partner's own setter mirrors back only while the
// values differ, so the exchange stops after one round.
void WorkspaceWindows::alphaDidSet(const float&)
{
    Workspace* partner = workspace_.fusionPartner();
    if (partner && !(partner->windowing().alpha() == alpha())) partner->windowing().alpha.set(alpha());
}

void WorkspaceWindows::thresholdDidSet(const float& previous)
{
    if (previous == threshold() || adoptingThreshold_) return;
    for (const ImageMeasurement& mark : workspace_.marks().displayedMeasurements())
        if (!mark.ctSourceID) workspace_.marks().refreshStatistics(mark, false, true);
}

void WorkspaceWindows::adoptThreshold(float kept)
{
    adoptingThreshold_ = true;
    threshold.set(kept);
    adoptingThreshold_ = false;
}

// ---- Pane windows ----------------------------------------------------------

PaneIntensity WorkspaceWindows::intensity(Pane pane) const
{
    const auto entry = windows().find(pane);
    return entry != windows().end() ? entry->second : PaneIntensity{};
}

void WorkspaceWindows::storeAnatomicalWindow(AnatomicalWindow PaneIntensity::*path,
                                             const std::optional<QString>& presetName, Pane pane, bool allPanes,
                                             float width, float level)
{
    storeSetting(*this, workspace_, path, AnatomicalWindow{{width, level}, presetName}, pane, allPanes);
}

void WorkspaceWindows::storeEmissionRange(ClosedRange<Decimal> PaneIntensity::*path, const ClosedRange<Decimal>& range,
                                          Pane pane, bool allPanes)
{
    storeSetting(*this, workspace_, path, range, pane, allPanes);
}

void WorkspaceWindows::setAnatomicalWindow(float width, float level, const std::optional<QString>& presetName,
                                           std::optional<Pane> given)
{
    if (!std::isfinite(width) || !std::isfinite(level)) return;
    if (workspace_.isVRT()) {
        workspace_.vrt().applyVRTWindow(width, level, presetName);
        return;
    }
    width = std::max(width, 1.0f);
    const Pane pane = given.value_or(workspace_.focusedPane());
    lastAnatomyPane = pane;
    storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, presetName, pane, false, width, level);
    if (const auto position = workspace_.gridIndex(pane))
        workspace_.linking().applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.windowing().followAnatomicalWindow(workspace_, {width, level}, presetName, linked);
        });
}

// The CT bar is shown on the fused and slice panes too, and its centre
// drag and presets serve every pane; its handles therefore do as well,
// whenever the anatomy is a CT.
void WorkspaceWindows::setAnatomicalBound(double value, bool upper, Pane pane)
{
    const Workspace::VolumePtr& anatomy = workspace_.anatomy();
    if (!std::isfinite(value) || !anatomy || anatomy->modality() != u"CT") return;
    const ClosedRange<double> range = intensity(pane).anatomicalRange();
    double low = range.lowerBound;
    double high = range.upperBound;
    if (upper)
        high = std::max(value, low + 1);
    else
        low = std::min(value, high - 1);
    const double width = high - low;
    const double level = width / 2 + low;
    setAnatomicalWindow(float(width), float(level), std::nullopt, pane);
}

float WorkspaceWindows::focusedEmissionUpperBound() const
{
    return intensity(workspace_.focusedPane()).emissionUpperBound();
}

// ---- Emission windows -----------------------------------------------------

float WorkspaceWindows::emissionScaleMaximum() const
{
    const auto& stored = windows();
    if (workspace_.isVRT()) {
        float top = std::max(workspace_.vrt().vrtActivityLimit, workspace_.vrt().displayedActivityPeak());
        if (stored.empty()) return top > 0 ? top : 0;
        for (const auto& [pane, setting] : stored) top = std::max(top, setting.emissionUpperBound());
        return top;
    }
    if (isSUVUnit(suvUnit())) return std::max(float(workspace_.settings.current()->suvMax), 30.0f);

    float top = 0;
    for (const auto& [pane, setting] : stored) top = std::max(top, setting.emissionUpperBound());
    top = std::max(nativeWindowLimit, top);
    // Aligned comparison rows of the same kind of study share one scale.
    const Workspace* owner = workspace_.primaryOwner;
    const Workspace::VolumePtr& nuclear = workspace_.nuclear();
    if (owner && owner->comparison().scanOffset() && nuclear) {
        for (const auto& [index, slot] : owner->assignedPanes()) {
            if (!slot || !slot->nuclear()) continue;
            if (slot->nuclear()->modality() == nuclear->modality() && slot->nuclear()->unit() == nuclear->unit())
                top = std::max(top, slot->windowing().nativeWindowLimit);
        }
    }
    return top;
}

void WorkspaceWindows::setEmission(const ClosedRange<Decimal>& range, std::optional<Pane> given)
{
    const Pane pane = given.value_or(workspace_.focusedPane());
    lastEmissionPane = pane;
    storeEmissionRange(&PaneIntensity::emission, range, pane, false);
    if (const auto position = workspace_.gridIndex(pane))
        workspace_.linking().applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.windowing().followEmissionRange(workspace_, range, linked);
        });
}

// Neither setter ever stores a range whose lower bound is not below its
// upper one: a pane whose bound is already past the scale (after the SUV
// maximum setting was lowered, say) keeps its range.
void WorkspaceWindows::setEmissionLowerBound(const Decimal& value, std::optional<Pane> given)
{
    const Pane pane = given.value_or(workspace_.focusedPane());
    const Decimal upper = intensity(pane).emission.upperBound;
    const Decimal& gap = workspace_.isVRT() ? vrtSetterGap : setterGap;
    Decimal lower = std::min({value, upper - gap, floatBelow(upper)});
    if (lower.isNegative()) lower = Decimal();
    if (!(lower < upper)) return;
    setEmission({lower, upper}, pane);
}

void WorkspaceWindows::setEmissionUpperBound(const Decimal& value, std::optional<Pane> given)
{
    const Pane pane = given.value_or(workspace_.focusedPane());
    const Decimal lower = intensity(pane).emission.lowerBound;
    const Decimal& gap = workspace_.isVRT() ? vrtSetterGap : setterGap;
    const Decimal floor = std::max(lower + gap, floatAbove(lower));
    Decimal upper = std::max(value, floor);
    const Decimal top = decimalOf(emissionScaleMaximum(), FLT_MAX);
    if (upper > top) upper = top;
    if (!(lower < upper)) return;
    setEmission({lower, upper}, pane);
}

void WorkspaceWindows::dragEmissionBounds(const ClosedRange<Decimal>& start, Pane pane, Float2 offset)
{
    const Decimal top = decimalOf(emissionScaleMaximum(), FLT_MAX);
    const Decimal width = start.upperBound - start.lowerBound;
    const Decimal step = dragStep(width, top);
    const Decimal lower = clamped(start.lowerBound + decimalOf(offset.x) * step, Decimal(), top);
    const Decimal upper = clamped(start.upperBound - decimalOf(offset.y) * step, Decimal(), top);
    const Decimal gap = std::min(std::max(dragGap, floatSpacing(lower)), width);

    ClosedRange<Decimal> range{lower, upper};
    if (upper - lower < gap) {
        // The bounds came too close or crossed: the one that moved stops
        // `gap` short of the other; when both moved, the lower one travels
        // in proportion until the range is exactly `gap` wide.
        if (lower == start.lowerBound) {
            range = {lower, lower + gap};
        } else if (upper == start.upperBound) {
            range = {upper - gap, upper};
        } else {
            const Decimal ratio = (width - gap) / (width - (upper - lower));
            Decimal moved = start.lowerBound + (lower - start.lowerBound) * ratio;
            if (moved.isNegative()) moved = Decimal();
            if (moved > top - gap) moved = top - gap;
            range = {moved, moved + gap};
        }
    }
    setEmission(range, pane);
}

void WorkspaceWindows::dragEmissionWindow(const ClosedRange<Decimal>& start, Pane pane, Float2 offset)
{
    if (offset.x == 0 && offset.y == 0) {
        setEmission(start, pane);
        return;
    }
    const Decimal top = decimalOf(emissionScaleMaximum(), FLT_MAX);
    const Decimal width = start.upperBound - start.lowerBound;
    const Decimal step = dragStep(width, top);
    const Decimal newWidth = std::min(std::max(width + decimalOf(offset.x) * step, dragGap), top);
    const Decimal centre = start.lowerBound + width / Decimal(2);
    const Decimal newCentre = centre - decimalOf(offset.y) * step;
    Decimal lower = newCentre - newWidth / Decimal(2);
    if (lower.isNegative()) lower = Decimal();
    if (lower > top - newWidth) lower = top - newWidth;
    setEmission({lower, lower + newWidth}, pane);
}

std::optional<WindowTarget> WorkspaceWindows::windowTarget(Pane pane) const
{
    const bool hasAnatomy = workspace_.anatomy() != nullptr;
    const bool hasEmission = workspace_.nuclear() != nullptr;
    switch (workspace_.role(pane)) {
    case Pane::emission: return hasEmission ? std::optional(WindowTarget::emission) : std::nullopt;
    case Pane::anatomy: return hasAnatomy ? std::optional(WindowTarget::anatomy) : std::nullopt;
    default:
        if (hasAnatomy && hasEmission) return fusedWindowTarget();
        if (hasAnatomy) return WindowTarget::anatomy;
        if (hasEmission) return WindowTarget::emission;
        return std::nullopt;
    }
}

Calibration WorkspaceWindows::suvDisplay(const Volume& volume) const
{
    return volume.suvDisplay(workspace_.settings.current()->normalization);
}

QString WorkspaceWindows::suvUnit() const
{
    return workspace_.nuclear() ? suvDisplay(*workspace_.nuclear()).unit : QStringLiteral("SUVbw");
}

bool WorkspaceWindows::usesInversePalette(Pane pane) const
{
    return workspace_.role(pane) == Pane::emission && workspace_.palette(pane) == Palette::inverse;
}

float WorkspaceWindows::effectiveAlpha() const
{
    const bool hasAnatomy = workspace_.anatomy() != nullptr;
    const bool hasEmission = workspace_.nuclear() != nullptr;
    if (hasEmission && !hasAnatomy) return 1;
    if (hasAnatomy && !hasEmission) return 0;
    return alpha();
}

// ---- The step of each linked pane -------------------------------------------

// A window reaches a pane of another anatomy only between workspaces that
// are not synchronised, or across aligned comparison rows, and only for the
// same modality.
void WorkspaceWindows::followAnatomicalWindow(const Workspace& source, WidthLevel values,
                                              const std::optional<QString>& presetName, Pane pane)
{
    const Workspace::VolumePtr& theirs = source.anatomy();
    if (!theirs) return;
    const Workspace::VolumePtr& ours = workspace_.anatomy();
    if (ours != theirs) {
        if (source.linking().synchronized() && !(source.primaryOwner && source.primaryOwner->comparison().scanOffset())) return;
        if (!ours || ours->modality() != theirs->modality()) return;
    }
    storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, presetName, pane, false, values.width, values.level);
}

// An emission range reaches a pane that shows its values in the same
// display unit: of the same modality, or any emission volume when the
// source is stored in an SUV unit.
void WorkspaceWindows::followEmissionRange(const Workspace& source, const ClosedRange<Decimal>& range, Pane pane)
{
    const Workspace::VolumePtr& theirs = source.nuclear();
    const Workspace::VolumePtr& ours = workspace_.nuclear();
    if (ours != theirs && source.linking().synchronized() && !(source.primaryOwner && source.primaryOwner->comparison().scanOffset()))
        return;
    if (!theirs || !ours) return;
    if (suvDisplay(*ours).unit != suvDisplay(*theirs).unit) return;
    if (ours->modality() != theirs->modality() && !isSUVUnit(theirs->unit())) return;
    storeEmissionRange(&PaneIntensity::emission, range, pane, false);
}

// ---- Start window ------------------------------------------------------------

AnatomicalWindow WorkspaceWindows::startWindow(const Volume& volume, const StationConfiguration& settings)
{
    if (volume.modality() == u"CT")
        for (const CTWindowPreset& preset : CTWindowPreset::presets())
            if (preset.name == settings.ctStartup) return {preset.window, preset.name};
    if (volume.modality() == u"MR" && settings.mrContrast && volume.percentileWindow())
        return {*volume.percentileWindow(), std::nullopt};
    return {volume.defaultWindow(), std::nullopt};
}

void WorkspaceWindows::applyStartWindow(const Volume& volume, const StationConfiguration& settings)
{
    const AnatomicalWindow window = startWindow(volume, settings);
    storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, window.presetName, Pane::anatomy, true,
                          window.values.width, window.values.level);
}

}  // namespace cardenor
