/*
 * Decides which window presets, titles and menu rows go with an anatomical volume, by plain
 * functions that keep no state. The modality drives most of the choices, and a null volume is
 * accepted throughout.
 */
#include "display/AnatomicalWindowChoice.h"

#include <algorithm>

#include "volume/Volume.h"

namespace cardenor::AnatomicalWindowChoice {

namespace {
// Null counts as not MR, so callers without an anatomy fall through to the CT choices.
bool isMR(const Volume* anatomy) { return anatomy && anatomy->modality() == u"MR"; }
}  // namespace

std::vector<CTWindowPreset> presets(const Volume* anatomy, const std::vector<CTWindowPreset>& saved)
{
    if (isMR(anatomy))
        return {{QStringLiteral("DICOM"), anatomy->defaultWindow()}, {QStringLiteral("MR soft tissue"), {800, 400}}};
    std::vector<CTWindowPreset> list = CTWindowPreset::presets();
    list.insert(list.end(), saved.begin(), saved.end());
    return list;
}

QString title(const Volume* anatomy) { return isMR(anatomy) ? QStringLiteral("MR Window") : QStringLiteral("CT Window"); }

Pane targetPane(Pane focused) { return focused == Pane::mip || focused == Pane::emission ? Pane::anatomy : focused; }

QString value(const Volume* anatomy, const std::optional<QString>& matchingName)
{
    if (!anatomy) return QStringLiteral("\u2014");
    return matchingName ? *matchingName : QStringLiteral("Custom");
}

bool allowsSaving(const Volume* anatomy) { return anatomy && anatomy->modality() == u"CT"; }

bool offersManaging(const Volume* anatomy) { return !isMR(anatomy); }

int presetMenuHeight(int presetCount, bool custom, bool manage)
{
    // Ten presets with both extra rows give 280 + 31 + 28 = 339; eleven give 367, which is cut to
    // 360 and scrolls.
    return std::min(28 * presetCount + (custom ? 31 : 0) + (manage ? 28 : 0), 360);
}

}  // namespace cardenor::AnatomicalWindowChoice
