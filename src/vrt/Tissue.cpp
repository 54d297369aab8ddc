/*
 * Answers what a tissue preset needs for rendering from one constant table and a few rules on
 * modality. A preset's window, render code and opacity rule share a row, found by using the
 * enumerator as the index. An MR volume supplies its own window in place of the row's, and the
 * default opacity curve is computed on request by running the row's rule over the shared HU
 * anchors.
 */
#include "vrt/Tissue.h"

#include <algorithm>

#include "scene/HUColorCurve.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// The rule of a preset's default opacity curve.
enum class CurveRule { boneLike, transparent, metal, air, skin, fat, general };

// The render code needs its own column because it does not follow the row index throughout: muscle
// is row 4 with code 3, while from prosthesis on the code is the index plus 2.
struct TissueRow {
    WidthLevel window;
    float renderCode;
    CurveRule rule;
};

using R = CurveRule;

// In declaration order.
constexpr std::array<TissueRow, 33> rows = {{
    {{1300, 850}, 2, R::boneLike},     // bone
    {{1050, 675}, 5, R::transparent},  // transparent
    {{700, 350}, 6, R::general},       // myocardium
    {{1900, 850}, 7, R::general},      // cinematic
    {{400, 100}, 3, R::general},       // muscle
    {{900, 2650}, 4, R::metal},        // metal
    {{2900, 1650}, 8, R::boneLike},    // prosthesis
    {{1300, 850}, 9, R::boneLike},     // uptakeWindow
    {{1320, 840}, 10, R::boneLike},    // corticalRelief
    {{1240, 580}, 11, R::transparent}, // marrowMap
    {{1160, 620}, 12, R::general},     // tendonFibers
    {{1500, 550}, 13, R::boneLike},    // spine
    {{2500, 1100}, 14, R::boneLike},   // dental
    {{2500, 950}, 15, R::boneLike},    // temporal
    {{1400, 620}, 16, R::general},     // cta
    {{1300, 560}, 17, R::general},     // vessels
    {{1200, 480}, 18, R::general},     // cardiac
    {{2700, 1280}, 19, R::general},    // plaque
    {{1400, -360}, 20, R::air},        // lungs
    {{1150, -425}, 21, R::air},        // airway
    {{1150, -425}, 22, R::air},        // colon
    {{2000, 0}, 23, R::air},           // sinus
    {{1100, 350}, 24, R::general},     // viscera
    {{1550, 580}, 25, R::general},     // urography
    {{450, -245}, 26, R::skin},        // skin
    {{1350, 500}, 27, R::fat},         // fat
    {{1, 0.5f}, 28, R::general},       // mra
    {{1, 0.5f}, 29, R::general},       // mrcp
    {{1, 0.5f}, 30, R::general},       // cortex
    {{1100, 450}, 31, R::general},     // lesion
    {{2000, 300}, 32, R::general},     // radiograph
    {{1500, 550}, 33, R::general},     // depth
    {{1050, -500}, 34, R::general},    // minIP
}};

// The enumerator is the index, so a row out of enum order would hand a preset another one's
// window, code and rule.
const TissueRow& row(Tissue tissue) { return rows[std::size_t(tissue)]; }

// The ramps start with a jump and end at a cap: boneLike gives 0 at 179, 0.13 at 180 and 0.88 from
// about 1043 up; general holds 0.1 from -260 to 0 and reaches 0.78 at 782.
float opacity(CurveRule rule, float x)
{
    switch (rule) {
    case R::boneLike:
        return x < 180 ? 0 : std::min((x - 180) / 1150 + 0.13f, 0.88f);
    case R::transparent:
        return x < 130 ? 0 : std::min((x - 130) / 4500 + 0.03f, 0.24f);
    case R::metal:
        return x >= 2150 ? 0.92f : x >= 400 ? 0.04f : 0;
    case R::air:
        return x < -900 ? 0 : x <= 180 ? 0.12f : 0.43f;
    case R::skin:
        return x < -310 ? 0 : 0.73f;
    case R::fat:
        return x < -300 ? 0 : x <= 150 ? 0.13f : 0.57f;
    case R::general:
        return x < -260 ? 0 : std::min(std::max(x, 0.0f) / 1150 + 0.1f, 0.78f);
    }
    return 0;
}

}  // namespace

WidthLevel defaultWindow(Tissue tissue) { return row(tissue).window; }

float renderCode(Tissue tissue) { return row(tissue).renderCode; }

bool requiresMR(Tissue tissue) { return tissue == Tissue::mra || tissue == Tissue::mrcp || tissue == Tissue::cortex; }

bool isEndoluminal(Tissue tissue) { return tissue == Tissue::airway || tissue == Tissue::colon; }

bool accepts(Tissue tissue, const QString& modality)
{
    // Tested first because requiresMR is false for these two, so they would otherwise fall through
    // to CT alone.
    if (tissue == Tissue::depth || tissue == Tissue::minIP) return modality == u"CT" || modality == u"MR";
    if (requiresMR(tissue)) return modality == u"MR";
    return modality == u"CT";
}

WidthLevel window(Tissue tissue, const QString& modality, std::optional<WidthLevel> percentileWindow,
                  WidthLevel volumeDefaultWindow)
{
    // MR intensities have no fixed scale like HU, so the window comes from the volume and not from
    // the preset's row.
    if (modality == u"MR") return percentileWindow.value_or(volumeDefaultWindow);
    return defaultWindow(tissue);
}

WidthLevel window(Tissue tissue, const Volume& volume)
{
    return window(tissue, volume.modality(), volume.percentileWindow(), volume.defaultWindow());
}

std::vector<float> defaultCurve(Tissue tissue)
{
    // One value per anchor, in anchor order; editingCurve pairs a look's curve with the anchors by
    // index.
    std::vector<float> curve;
    curve.reserve(vrtCurveAnchorsHU.size());
    for (float anchor : vrtCurveAnchorsHU) curve.push_back(opacity(row(tissue).rule, anchor));
    return curve;
}

}  // namespace cardenor
