// A change of the station settings carried into an open window: the
// settings that shape what is on screen are applied again, the others only
// redraw, and every child workspace follows. The loading part's emission
// defaults are here too: they read the same SUV range of the settings.

#include "export/BatchPlan.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// The SUV display range of the settings. Bounds in the wrong order are
// ordered, and equal bounds widened to the least gap of a range, so that
// no inverted or empty range is stored.
std::optional<ClosedRange<Decimal>> suvRange(const StationConfiguration& settings)
{
    const std::optional<Decimal> low = Decimal::fromDouble(settings.suvMin);
    const std::optional<Decimal> high = Decimal::fromDouble(settings.suvMax);
    if (!low || !high) return std::nullopt;
    ClosedRange<Decimal> range{std::min(*low, *high), std::max(*low, *high)};
    if (range.lowerBound == range.upperBound) range.upperBound = range.lowerBound + *Decimal::parse("0.01");
    return range;
}

}  // namespace

void Workspace::applyPreferenceChange(const StationConfiguration& previous, const StationConfiguration& current)
{
    // Settings only the views read: redraw.
    if (previous.normalization != current.normalization || previous.adcColor != current.adcColor ||
        previous.quality != current.quality || previous.zeroVeil != current.zeroVeil ||
        previous.showDeauville != current.showDeauville)
        announceChange();

    if (previous.balance != current.balance && anatomy() && nuclear()) windowing().alpha.set(float(current.balance));

    const VolumePtr& shown = anatomy();
    if (isVRT()) {
        if (previous.tissuePreset != current.tissuePreset && shown) {
            const std::optional<Tissue> chosen = fromRawValue<Tissue>(current.tissuePreset);
            if (chosen && accepts(*chosen, shown->modality())) vrt().tissue.set(*chosen);
        }
        if (previous.tableSuppression != current.tableSuppression)
            vrt().sculpt().suppressTable.set(current.tableSuppression);
    } else if (shown) {
        if ((shown->modality() == u"CT" && previous.ctStartup != current.ctStartup) ||
            (shown->modality() == u"MR" && previous.mrContrast != current.mrContrast)) {
            const AnatomicalWindow window = WorkspaceWindows::startWindow(*shown, current);
            windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, window.presetName, Pane::anatomy, false,
                                  window.values.width, window.values.level);
        }
    }

    if (previous.format != current.format) {
        const BatchFormat format = BatchPreferences::formatNamed(current.format);
        exporting().batchPreferences->format = format;
        if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->format.set(format);
    }
    if (previous.burn != current.burn) {
        exporting().batchPreferences->overlays = current.burn;
        if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->overlays.set(current.burn);
    }

    if (previous.lut != current.lut)
        if (const std::optional<Palette> table = fromRawValue<Palette>(current.lut)) setStandardPalette(*table);

    if (nuclear() && isSUVUnit(nuclear()->unit()) &&
        (previous.suvMin != current.suvMin || previous.suvMax != current.suvMax))
        if (const auto range = suvRange(current)) windowing().storeEmissionRange(&PaneIntensity::emission, *range, Pane::emission, false);

    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : assignedPanes())
        if (slot) children.push_back(slot);
    for (const auto* tab : {&tabs().obliqueTab, &tabs().vrtTab, &tabs().exportTab, &tabs().exportOverOblique})
        if ((*tab)()) children.push_back((*tab)());
    for (const auto& child : children) child->applyPreferenceChange(previous, current);
}

// The station's SUV range for SUV units (and without a volume), else 0 up
// to the largest voxel; a volume without a finite voxel counts as empty.
void WorkspaceLoading::applyEmissionDefaults(const VolumePtr& volume)
{
    Workspace& w = workspace_;
    const std::shared_ptr<const StationConfiguration> held = w.settings.current();
    const StationConfiguration& settings = *held;
    if (!volume || isSUVUnit(volume->unit())) {
        const std::optional<ClosedRange<Decimal>> range = suvRange(settings);
        if (range) w.windowing().storeEmissionRange(&PaneIntensity::emission, *range, Pane::emission, true);
        w.windowing().nativeWindowLimit = std::max(range ? range->upperBound.toFloat() : 0.0f, 30.0f);
        w.windowing().threshold.set(2.5f);
    } else {
        const float top = std::max(volume->largestSample(), 1.0f);
        if (const std::optional<Decimal> upper = Decimal::fromFloat(top))
            w.windowing().storeEmissionRange(&PaneIntensity::emission, {Decimal(), *upper}, Pane::emission, true);
        w.windowing().nativeWindowLimit = std::max(top, 30.0f);
        w.windowing().threshold.set(0.4f * top);
    }
    w.palettes.modify([&](PanePalettes& tables) {
        tables.standard = fromRawValue<Palette>(settings.lut).value_or(Palette::metal);
    });
}

}  // namespace cardenor
