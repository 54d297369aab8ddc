/*
 * Works out what the volume rendering controls show and edit, from the look, the saved curves and
 * presets, and the anatomy passed in. Some functions decide visibility, titles and name refusals;
 * editingCurve and editingNativeWindow together give the curve editor its starting point, and
 * volumeHistogram gives normalised bin heights for a range of voxel values. Nothing is stored
 * here, so a caller asks again after a change.
 */
#include "vrt/VRTControls.h"

#include <QLocale>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "volume/Volume.h"
#include "vrt/Tissue.h"

namespace cardenor {

namespace {

bool sameName(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// The colour of the stops of an eight-value base curve: a warm white.
constexpr Float3 baseCurveColor{1.0f, 0.94f, 0.81f};

}  // namespace

bool showsCTBlock(const Volume* anatomy) { return anatomy && anatomy->modality() == u"CT"; }

bool showsResetCrop(const VRTCrop& crop) { return crop.enabled || crop.isModified(); }

// Searches the saved curves only, so a look that uses a built-in curve gives none, although
// filterCurveTitle can still name it.
std::optional<VRTFilterCurve> namedSavedCurve(const VRTLook& look, const std::vector<VRTFilterCurve>& saved)
{
    if (!look.filterID) return std::nullopt;
    for (const VRTFilterCurve& curve : saved)
        if (curve.id == *look.filterID) return curve;
    return std::nullopt;
}

QString filterCurveTitle(const VRTLook& look, const std::vector<VRTFilterCurve>& saved)
{
    if (look.filterID) {
        // Built-in curves go first, so they win if an id occurs in both lists. An id found in
        // neither falls through to the generic titles below.
        std::vector<const VRTFilterCurve*> known;
        for (const VRTFilterCurve& curve : VRTFilterCurve::builtIn()) known.push_back(&curve);
        for (const VRTFilterCurve& curve : saved) known.push_back(&curve);
        for (const VRTFilterCurve* curve : known) {
            if (curve->id != *look.filterID) continue;
            // A look that names a filter but holds no colour curve also counts as changed and gets
            // the bullet.
            const bool unchanged = look.colorCurve && *look.colorCurve == curve->curve;
            return unchanged ? curve->name : curve->name + QStringLiteral(" \u2022");
        }
    }
    if (look.colorCurve || look.curve) return QStringLiteral("Edited Curve");
    return QStringLiteral("Material Default");
}

std::vector<CustomVRTTransfer> applicablePresets(const std::vector<CustomVRTTransfer>& presets,
                                                 const Volume* anatomy)
{
    std::vector<CustomVRTTransfer> result;
    if (!anatomy) return result;
    for (const CustomVRTTransfer& preset : presets) {
        // A base name that matches no preset gives none here, and that custom preset is left out
        // of the list.
        const std::optional<Tissue> base = fromRawValue<Tissue>(preset.base);
        if (base && accepts(*base, anatomy->modality())) result.push_back(preset);
    }
    return result;
}

// Rounds to a whole percent in the default locale: 0.426 gives 43%.
QString percentText(double fraction) { return QLocale().toString(qRound(fraction * 100)) + QLatin1Char('%'); }

// Only the typed name is trimmed before the comparison, which ignores case, so " Bone " clashes
// with a stored "bone".
std::optional<QString> curveNameRefusal(const QString& name, const std::vector<VRTFilterCurve>& saved)
{
    const QString trimmed = name.trimmed();
    for (const auto* list : {&VRTFilterCurve::builtIn(), &saved})
        for (const VRTFilterCurve& curve : *list)
            if (sameName(curve.name, trimmed)) return QStringLiteral("Choose a different curve name.");
    return std::nullopt;
}

std::optional<QString> presetNameRefusal(const QString& name, const std::vector<CustomVRTTransfer>& presets)
{
    const QString trimmed = name.trimmed();
    for (const CustomVRTTransfer& preset : presets)
        if (sameName(preset.name, trimmed)) return QStringLiteral("A custom preset already uses that name.");
    return std::nullopt;
}

// Tries three sources in turn: the look's colour curve, its plain opacity values placed on the HU
// anchors, and last the preset's curve for the anatomy window.
HUColorCurve editingCurve(const VRTLook& look, const std::function<HUColorCurve(WidthLevel)>& windowCurve,
                          WidthLevel anatomyWindow)
{
    if (const std::optional<HUColorCurve>& k = look.colorCurve) {
        // A curve with no native window, or one that already carries its basis, is complete and is
        // edited as it stands.
        if (!k->nativeWindow() || k->basis()) return *k;
        // The base layers from the preset's current curve for that window;
        // the filter layers stay.
        const HUColorCurve base = windowCurve(*k->nativeWindow());
        // Base layers come first and the filter layers are appended, so the order of each group is
        // kept.
        std::vector<HUColorCurve::Layer> layers = base.layers();
        for (HUColorCurve::Layer& layer : k->filterLayers()) layers.push_back(std::move(layer));
        const std::optional<HUColorCurve> rebuilt = HUColorCurve::make(std::move(layers), k->nativeWindow(), base.basis());
        // If the combined layers are refused, the look's own curve is edited unchanged.
        return rebuilt ? *rebuilt : *k;
    }
    // The size must match because the loop indexes both lists together; a list of another length
    // falls back to the preset's curve.
    if (look.curve && look.curve->size() == vrtCurveAnchorsHU.size()) {
        std::vector<HUColorCurve::Stop> stops;
        for (std::size_t i = 0; i < vrtCurveAnchorsHU.size(); ++i)
            stops.push_back({int(vrtCurveAnchorsHU[i]),
                             Float4{baseCurveColor.x, baseCurveColor.y, baseCurveColor.z, (*look.curve)[i]}});
        // Values outside 0 … 1 make no base curve: the preset's curve then.
        if (std::optional<HUColorCurve> curve = HUColorCurve::baseCurve(std::move(stops))) return *curve;
    }
    return windowCurve(anatomyWindow);
}

// Goes with editingCurve: only a look with no curve of its own starts from the window's curve, so
// only then is there a window to report.
std::optional<WidthLevel> editingNativeWindow(const VRTLook& look, WidthLevel anatomyWindow)
{
    if (look.colorCurve || look.curve) return std::nullopt;
    return anatomyWindow;
}

// Bin heights from 0 to 1 on a logarithmic scale, so that one very full bin does not flatten the
// rest: with a fullest bin of 99, a bin of 9 gets ln 10 / ln 100 = 0.5.
std::vector<float> volumeHistogram(std::span<const float> voxels, float lower, float upper)
{
    std::vector<double> counts(histogramBins, 0);
    const std::size_t n = voxels.size();
    // Whole-number division keeps the voxels visited between the budget and twice the budget: 2.5
    // budgets give a stride of 2 and about 1.25 budgets visited.
    const std::size_t stride = n < histogramBudget ? 1 : n / histogramBudget;
    const double span = double(upper) - double(lower);
    for (std::size_t index = 0; index < n; index += stride) {
        const float v = voxels[index];
        if (!std::isfinite(v) || v < lower || v > upper) continue;
        // A value equal to upper would land one past the end, so it is put in the last bin.
        const auto bin = std::min(int((double(v) - lower) / span * histogramBins), histogramBins - 1);
        counts[std::size_t(bin)] += 1;
    }
    std::vector<float> result(histogramBins, 0);
    const double top = std::log1p(*std::max_element(counts.begin(), counts.end()));
    // With no voxel counted the top is 0, and returning the zeros here avoids dividing by it.
    if (!(top > 0)) return result;
    for (int bin = 0; bin < histogramBins; ++bin) result[std::size_t(bin)] = float(std::log1p(counts[std::size_t(bin)]) / top);
    return result;
}

}  // namespace cardenor
