/*
 * Supplies the settings pages with option lists, label texts and the tests that accept or refuse a
 * typed value. Lists of constants are built once and returned by reference, while those drawn from
 * presets, palettes, tissues, actions or tags are assembled at each call. Nothing here saves a
 * setting: recordShortcut hands back a changed copy of the map or a message, and loadPreset writes
 * into the editor it is given.
 */
#include "settings/SettingsPageRules.h"

#include <algorithm>
#include <cmath>

#include "commands/WorkstationActionGroup.h"
#include "display/CTWindowLibrary.h"
#include "preferences/SettingsTables.h"
#include "scene/Palette.h"
#include "scene/PaneGridPreset.h"
#include "vrt/VRTCategory.h"

namespace cardenor {

// Rounds instead of truncating because the division can fall just short: 0.7 / 0.1 gives 6.999…,
// which must count as 7 ticks.
int SliderScale::ticks() const { return int(std::lround((maximum - minimum) / step)); }

double SliderScale::value(int tick) const
{
    const int clamped = std::clamp(tick, 0, ticks());
    // The last tick returns the maximum itself, even when the step does not divide the range: from
    // 0 to 1 by 0.3 there are 3 ticks, at 0.3, 0.6 and 1 instead of 0.9.
    return clamped == ticks() ? maximum : minimum + clamped * step;
}

int SliderScale::tick(double value) const
{
    // Rounding NaN or an infinity to an integer has no defined result, so these go to the first
    // tick.
    if (!std::isfinite(value)) return 0;
    // Takes the nearest tick: with minimum 0.25 and step 0.25, a value of 1.1 is 3.4 steps up and
    // gives tick 3. A value below the minimum rounds to a negative tick and is clamped to 0.
    return std::clamp(int(std::lround((value - minimum) / step)), 0, ticks());
}

const QStringList& startupGridGroups()
{
    static const QStringList groups{QStringLiteral("PT/CT"), QStringLiteral("NM/SPECT"), QStringLiteral("CT"),
                                    QStringLiteral("MR"),    QStringLiteral("US"),       QStringLiteral("XR")};
    return groups;
}

QStringList gridTitles()
{
    QStringList titles;
    for (const PaneGridPreset& preset : PaneGridPreset::presets()) titles << preset.title();
    return titles;
}

QString startupGrid(const std::map<QString, QString>& grids, const QString& group)
{
    const auto entry = grids.find(group);
    // A group without an entry gets the quad grid; a stored title is returned as it is, without a
    // look at gridTitles.
    return entry == grids.end() ? PaneGridPreset::quad().title() : entry->second;
}

QString gapLabel(double gap)
{
    // Drops the fraction, so 2.9 is shown as 2, and shows 0 for a value that is not finite, which
    // has no integer form.
    const double whole = std::isfinite(gap) ? std::trunc(gap) : 0;
    return QStringLiteral("Center gap · %1 pt").arg(qint64(whole));
}

// asprintf ignores the user's locale, so the decimal separator is a point everywhere.
QString strokeLabel(double lineWidth) { return QString::asprintf("Annotation stroke · %.2f pt", lineWidth); }

QString crosshairColorText(const StationConfiguration& configuration)
{
    return QStringLiteral("Matches accent · ") + configuration.accentName();
}

const QStringList& ctStartupWindows()
{
    static const QStringList windows{QStringLiteral("Soft Tissue"), QStringLiteral("Lung"), QStringLiteral("Bone"),
                                     QStringLiteral("Brain"), QStringLiteral("DICOM Default")};
    return windows;
}

const QStringList& adcColorMaps()
{
    static const QStringList maps{QStringLiteral("Grayscale"), QStringLiteral("Color LUT")};
    return maps;
}

std::vector<LabelledOption> lutOptions()
{
    std::vector<LabelledOption> options;
    for (const Palette palette : allCases<Palette>()) {
        const QString stored = rawValue(palette);
        // Only the label differs for this palette; the second member stays the raw value, so
        // rewording the label leaves stored settings readable.
        options.push_back({palette == Palette::metal ? QStringLiteral("WarmMetal (HotMetal)") : stored, stored});
    }
    return options;
}

const QStringList& thresholdOptions()
{
    static const QStringList options{QStringLiteral("41% SUVmax"), QStringLiteral("Fixed SUV > 2.5")};
    return options;
}

QString balanceLabel(double balance)
{
    // The test is made on the product, so a balance that overflows when multiplied shows 0 as
    // well; 0.456 shows 46%.
    const double percent = balance * 100;
    return QStringLiteral("Default CT ↔ PET balance · %1%").arg(std::isfinite(percent) ? qint64(std::lround(percent)) : 0);
}

// NaN fails the first comparison and infinity the second, so no separate finite test is needed.
// Equal limits are refused.
bool acceptsSUVMinimum(double value, double suvMax) { return value >= 0 && value < suvMax; }

// Infinity would pass the comparison with the minimum, hence the finite test.
bool acceptsSUVMaximum(double value, double suvMin) { return std::isfinite(value) && value > suvMin; }

QStringList vrtPresetNames()
{
    QStringList names;
    for (const VRTCategory category : allCases<VRTCategory>()) {
        if (category == VRTCategory::all) continue;
        for (const Tissue tissue : tissues(category)) names << rawValue(tissue);
    }
    return names;
}

const QStringList& renderQualities()
{
    static const QStringList qualities{QStringLiteral("Interactive"), QStringLiteral("Ultra-High Precision")};
    return qualities;
}

QString trackballLabel(double sensitivity)
{
    // asprintf reads its format as UTF-8, which is what lets the multiplication sign stand in the
    // literal.
    return QString::asprintf("Trackball sensitivity · %.2f×", sensitivity);
}

QString cineStepLabel(double step) { return QString::asprintf("Cine rotation step · %.1f°", step); }

const QStringList& wheelDirections()
{
    // The second is the desktop's natural scrolling (the content follows the fingers).
    static const QStringList directions{QStringLiteral("Standard Radiology"), QStringLiteral("Natural scrolling")};
    return directions;
}

const QStringList& mouseActionNames()
{
    static const QStringList names{QStringLiteral("Pan"),           QStringLiteral("Zoom"),
                                   QStringLiteral("Window / Level"), QStringLiteral("3D Rotate"),
                                   QStringLiteral("Scroll Slices"),  QStringLiteral("Toggle Crosshairs"),
                                   QStringLiteral("Context Menu")};
    return names;
}

QString sensitivityLabel(double sensitivity)
{
    return QString::asprintf("Window / Level sensitivity · %.2f×", sensitivity);
}

const QStringList& reservedShortcuts()
{
    // "⌘Tab" can never be recorded (Tab makes no text); "⌘H" and "⌘M" keep
    // their place among the window keys of other desktops.
    static const QStringList reserved{
        QStringLiteral("⌘,"), QStringLiteral("⌘Q"), QStringLiteral("⌘W"), QStringLiteral("⌘H"), QStringLiteral("⌘M"),
        QStringLiteral("⌘Tab"), QStringLiteral("⌫"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
        QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    return reserved;
}

QStringList shortcutActions()
{
    QStringList actions;
    for (const WorkstationActionGroup& group : WorkstationActionGroup::all()) actions << group.actions;
    return actions;
}

// Changes the displayed text only. Shortcuts are stored under the action's own name, so the result
// must not be used as the key for recordShortcut.
QString shownActionName(const QString& action)
{
    if (action == u"Hide Viewport Overlays") return QStringLiteral("Hide Text");
    if (action == u"Sync") return QStringLiteral("Sync Menu");
    return action;
}

std::variant<std::map<QString, QString>, QString> recordShortcut(const std::map<QString, QString>& keys,
                                                                  const QString& action, const QString& text)
{
    // The one exception to the reserved list. It lifts that test alone: the scan below still
    // refuses the key if another action holds it.
    const bool closeStudyKey = text == u"⌘W" && action == u"Close Study";
    if (reservedShortcuts().contains(text) && !closeStudyKey) return shortcutTakenMessage;
    // Every entry counts, also one under a name no row shows any more.
    for (const auto& [owner, shortcut] : keys)
        if (owner != action && shortcut == text) return shortcutTakenMessage;
    // The caller's map is left untouched. The action's earlier shortcut is overwritten, and
    // recording the same one again succeeds because the scan skips the action's own entry.
    std::map<QString, QString> recorded = keys;
    recorded[action] = text;
    return recorded;
}

const QStringList& cleanupPeriods()
{
    static const QStringList periods{QStringLiteral("Never"), QStringLiteral("30 Days"), QStringLiteral("90 Days"),
                                     QStringLiteral("1 Year")};
    return periods;
}

QString studyCountText(std::int64_t count) { return QStringLiteral("%1 studies").arg(count); }

const QStringList& importModes()
{
    static const QStringList modes{QStringLiteral("Link Files in Place"),
                                   QStringLiteral("Copy DICOMs into Local Database")};
    return modes;
}

const QStringList& exportFormats()
{
    static const QStringList formats{QStringLiteral("DICOM"), QStringLiteral("PNG"), QStringLiteral("JPEG"),
                                     QStringLiteral("MP4 Cine")};
    return formats;
}

// The upper 16 bits are the group and the lower 16 the element, each as four hex digits:
// 0x0008103E becomes (0008,103E).
QString tagText(std::uint32_t tag) { return QString::asprintf("(%04X,%04X)", tag >> 16, tag & 0xFFFFu); }

std::vector<AnonymizationRow> anonymizationRows()
{
    // The table is a map keyed by label: already in plain string order.
    std::vector<AnonymizationRow> rows;
    for (const auto& [label, tag] : strippedFieldTags()) rows.push_back({label, tagText(tag)});
    return rows;
}

QString metricKey(const QString& group, const QString& metric) { return group + u'.' + metric; }

QString calloutHeader(const QString& group) { return group + QStringLiteral(" callouts"); }

// Unlike the SUV limits, the two lung limits may be equal, and negative values are accepted. The
// finite test stops minus infinity, which would pass the comparison.
bool acceptsLungMinimum(double value, double lungMax) { return std::isfinite(value) && value <= lungMax; }

bool acceptsLungMaximum(double value, double lungMin) { return std::isfinite(value) && value >= lungMin; }

std::vector<CTWindowPreset> presetChoices(const std::vector<CTWindowPreset>& saved)
{
    std::vector<CTWindowPreset> choices = CTWindowPreset::presets();
    // Saved presets follow the built-in ones, and loadPreset takes the first match, so a built-in
    // preset wins over a saved one of the same name.
    choices.insert(choices.end(), saved.begin(), saved.end());
    return choices;
}

QString customPresetCaption(std::int64_t count)
{
    return QStringLiteral("%1 of %2 custom presets").arg(count).arg(CTWindowLibrary::maximumCount);
}

void loadPreset(PresetEditor& editor, const std::vector<CTWindowPreset>& choices)
{
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [&](const CTWindowPreset& choice) { return choice.name == editor.preset; });
    // For an unknown preset only the name is cleared; width and level keep what the editor held
    // before.
    if (found == choices.end()) {
        editor.name.clear();
        return;
    }
    editor.name = found->name;
    editor.width = double(found->window.width);
    editor.level = double(found->window.level);
}

}  // namespace cardenor
