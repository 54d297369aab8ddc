// The HU colour curves of the built-in tissue presets, sampled from the
// CPU ray caster's own materials so that an edit in the gallery starts
// from exactly what the preset draws.

#include <algorithm>
#include <cmath>

#include "render/TissueMaterial.h"
#include "render/TissuePresetCurve.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr float keyTolerance = 0.012f;

// The preset's colour and opacity at every whole HU, opacity as o^(1/2.2)
// so that the render opacity 0.35 · a^2.2 gives back 0.35 · o.
HUColorCurve::Table presetTable(int code, WidthLevel window, WidthLevel reference, Float3 hardware)
{
    HUColorCurve::Table table(std::size_t(HUColorCurve::tableSize));
    const auto put = [&table](int h, Float3 color, float opacity) {
        const auto channel = [](float c) { return RayMath::clampOrLow(c, 0, 1); };
        table[std::size_t(h - HUColorCurve::minimumHU)] = {channel(color.x), channel(color.y), channel(color.z),
                                                           std::pow(channel(opacity), 1 / 2.2f)};
    };

    if (code == 32 || code == 34) {  // radiograph and minimum intensity: white ramps over the window
        for (int h = HUColorCurve::minimumHU; h <= HUColorCurve::maximumHU; ++h) {
            const float q = (float(h) - window.level) / window.width + 0.5f;
            float o;
            if (code == 32)
                o = q < 0 ? 0 : q >= 1 ? 1 : RayMath::clampOrLow(q / 0.35f, 0, 1);
            else
                o = q < 0 ? 1 : q >= 1 ? 0 : RayMath::clampOrLow((1 - q) / 0.35f, 0, 1);
            put(h, {1, 1, 1}, o);
        }
        return table;
    }

    // One sample of value h in preview: no volume around it to probe.
    RayScene scene;
    scene.window = {window.width, window.level, 0, 1};
    scene.reference = {reference.width, reference.level, 0, 0};
    scene.mode = code;
    scene.hardware = hardware;
    scene.boneOpacity = 1;
    scene.strictCutoff = true;
    RayVolume unit;
    unit.grid = RayGrid::make({1, 1, 1}, {0.0f});
    unit.transform = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    unit.spacing = {1, 1, 1};
    const TissueClassifier classify(scene, unit);
    for (int h = HUColorCurve::minimumHU; h <= HUColorCurve::maximumHU; ++h) {
        const TissueMaterial m = classify({}, {}, float(h), false, true);
        put(h, m.color, std::max(m.glow, 1 - std::exp(-1.5f * m.density)) / 0.35f);
    }
    return table;
}

// The entries between `first` and `last` that keep the run within the
// tolerance of straight lines between them (recursive split at the first
// largest deviation), appended in ascending order; `first` is already there.
void appendKeys(const HUColorCurve::Table& t, std::size_t first, std::size_t last, std::vector<std::size_t>& keys)
{
    for (;;) {
        const Float4 a = t[first];
        const Float4 b = t[last];
        std::size_t split = 0;
        float largest = keyTolerance;
        for (std::size_t k = first + 1; k < last; ++k) {
            const float s = float(k - first) / float(last - first);
            const Float4 line = a + (b - a) * s;
            const Float4 e = t[k];
            const float colour = std::max({std::fabs(e.x - line.x), std::fabs(e.y - line.y), std::fabs(e.z - line.z)});
            const float deviation = std::max(std::fabs(e.w - line.w), e.w * colour);
            if (deviation > largest) {
                largest = deviation;
                split = k;
            }
        }
        if (split == 0) {
            keys.push_back(last);
            return;
        }
        appendKeys(t, first, split, keys);
        first = split;
    }
}

}  // namespace

HUColorCurve tissuePresetCurve(int renderCode, const QString& name, WidthLevel window, WidthLevel reference,
                               Float3 hardware)
{
    using Layer = HUColorCurve::Layer;
    using Basis = HUColorCurve::Basis;
    constexpr int minimumHU = HUColorCurve::minimumHU;
    const auto make = [](std::vector<Layer> layers, std::optional<WidthLevel> nativeWindow, std::optional<Basis> basis) {
        return HUColorCurve::make(std::move(layers), nativeWindow, std::move(basis));
    };
    const HUColorCurve::Table table = presetTable(renderCode, window, reference, hardware);
    const auto opacity = [&table](std::size_t k) { return table[k].w; };
    const std::size_t count = table.size();

    std::vector<Layer> layers;
    std::size_t k = 0;
    while (k < count) {
        if (!(opacity(k) > 0)) {
            ++k;
            continue;
        }
        const std::size_t start = k;
        std::size_t last = start;
        while (last + 1 < count && opacity(last + 1) > 0) ++last;
        std::size_t end = count - 1;
        if (last + 1 < count) {
            const std::size_t zero = last + 1;
            // A run that fades out ends on its first transparent entry.
            end = opacity(last) < 0.02f ? zero : last;
            k = zero;
        } else {
            k = count;
        }
        // Likewise one that fades in starts on the transparent entry before it.
        std::size_t begin = start > 0 && opacity(start) < 0.02f ? start - 1 : start;
        begin = std::min(begin, count - 2);
        end = std::max(end, begin + 1);

        std::vector<std::size_t> keys{begin};
        appendKeys(table, begin, end, keys);
        Layer layer;
        layer.id = QStringLiteral("material-%1-%2").arg(renderCode).arg(layers.size());
        if (renderCode == 8)
            layer.name = opacity(start) > 0.9f ? QStringLiteral("Prosthesis") : QStringLiteral("Ghost Bone");
        else
            layer.name = name;
        layer.extendEnds = false;
        for (std::size_t key : keys) layer.stops.push_back({int(key) + minimumHU, table[key]});
        layers.push_back(std::move(layer));
    }

    // The layers are valid by construction (channels clamped, stops
    // ascending); a window the curve cannot carry is left out rather than
    // losing the preset.
    auto basis = Basis::make(renderCode, layers);
    if (auto curve = make(layers, window, basis)) return *curve;
    if (auto curve = make(layers, std::nullopt, basis)) return *curve;
    return *make({}, std::nullopt, std::nullopt);
}

HUColorCurve tissueColorCurve(Workspace& model, WidthLevel window)
{
    const Tissue preset = model.vrt().tissue();
    const WidthLevel reference = model.anatomy() ? cardenor::window(preset, *model.anatomy()) : defaultWindow(preset);
    const Float4 color = model.vrt().hardwareColor();
    const Float3 hardware{color.x, color.y, color.z};
    // Floats by value: a NaN never matches, so it is always built anew.
    const auto same = [](Float2 a, Float2 b) { return a.x == b.x && a.y == b.y; };
    if (const auto& cached = model.vrt().galleryCache;
        cached && cached->tissue == preset && same({cached->window.width, cached->window.level}, {window.width, window.level}) &&
        same(cached->reference, {reference.width, reference.level}) && cached->hardware.x == hardware.x &&
        cached->hardware.y == hardware.y && cached->hardware.z == hardware.z)
        return cached->curve;
    HUColorCurve curve = tissuePresetCurve(int(renderCode(preset)), rawValue(preset), window, reference, hardware);
    model.vrt().galleryCache = WorkspaceVRT::GalleryCache{preset, window, {reference.width, reference.level}, hardware, curve};
    return curve;
}

HUColorCurve tissueColorCurve(Workspace& model)
{
    return tissueColorCurve(model, model.windowing().intensity(Pane::anatomy).windowWidthLevel());
}

}  // namespace cardenor
