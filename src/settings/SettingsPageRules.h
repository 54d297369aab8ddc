#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "preferences/StationConfiguration.h"
#include "scene/CTWindowPreset.h"

// The rules of the settings pages other than General: option lists, labels,
// the guards of the number fields and the shortcut recording decision.
namespace cardenor {

// A slider over a range of doubles, moved in whole ticks of `step`.
struct SliderScale {
    double minimum;
    double maximum;
    double step;

    int ticks() const;                 // the tick of `maximum`
    double value(int tick) const;      // the top tick gives `maximum` itself
    int tick(double value) const;      // nearest tick, kept within the range
};

// Display.
inline constexpr SliderScale gapScale{0, 20, 1};
inline constexpr SliderScale strokeScale{0.5, 3, 0.05};
const QStringList& startupGridGroups();  // "PT/CT" … "XR"
QStringList gridTitles();                // the built-in grids' titles
// The grid a group opens in: its entry, else "2×2".
QString startupGrid(const std::map<QString, QString>& grids, const QString& group);
QString gapLabel(double gap);           // "Center gap · 6 pt", cut towards zero
QString strokeLabel(double lineWidth);  // "Annotation stroke · 0.75 pt"
QString crosshairColorText(const StationConfiguration& configuration);

// CT & MR.
const QStringList& ctStartupWindows();
const QStringList& adcColorMaps();

// PET & SPECT.
struct LabelledOption {
    QString title;
    QString stored;
};
std::vector<LabelledOption> lutOptions();  // every palette; "HotMetal" shown as "WarmMetal (HotMetal)"
const QStringList& thresholdOptions();     // "41% SUVmax" (false), "Fixed SUV > 2.5" (true)
inline constexpr SliderScale balanceScale{0, 1, 0.01};
QString balanceLabel(double balance);  // "Default CT ↔ PET balance · 50%"
// A typed SUV bound is stored only when the minimum stays at or above 0
// and below the maximum.
bool acceptsSUVMinimum(double value, double suvMax);
bool acceptsSUVMaximum(double value, double suvMin);

// 3D & VRT.
QStringList vrtPresetNames();  // gallery order, from "Bone"
const QStringList& renderQualities();
inline constexpr SliderScale rotationScale{0.1, 4.0, 0.05};
QString trackballLabel(double sensitivity);  // "Trackball sensitivity · 1.00×"
QString cineStepLabel(double step);          // "Cine rotation step · 1.0°"

// Workstation & Shortcuts.
const QStringList& wheelDirections();  // false, true
const QStringList& mouseActionNames();
inline constexpr SliderScale sensitivityScale{0.1, 4.0, 0.05};
QString sensitivityLabel(double sensitivity);  // "Window / Level sensitivity · 1.00×"
const QStringList& reservedShortcuts();
QStringList shortcutActions();  // the catalogue's 46 names, flattened
QString shownActionName(const QString& action);  // "Hide Text", "Sync Menu"
inline const QString shortcutTakenMessage = QStringLiteral("That shortcut is already assigned or reserved.");
// Recording `text` for `action`: the new `keys`, or the message.
std::variant<std::map<QString, QString>, QString> recordShortcut(const std::map<QString, QString>& keys,
                                                                  const QString& action, const QString& text);

// Database & Storage.
const QStringList& cleanupPeriods();
QString studyCountText(std::int64_t count);  // "0 studies"
inline const QString indexRebuiltMessage = QStringLiteral("Index rebuilt.");
inline const QString thumbnailCacheClearedMessage = QStringLiteral("Thumbnail cache cleared.");

// Import, Export & Anonymization.
const QStringList& importModes();
const QStringList& exportFormats();
QString tagText(std::uint32_t tag);  // "(0008,103E)"
struct AnonymizationRow {
    QString label;
    QString tag;
};
std::vector<AnonymizationRow> anonymizationRows();  // sorted by label

// Quantification & Annotations.
QString metricKey(const QString& group, const QString& metric);  // "CT.Min/Max HU"
QString calloutHeader(const QString& group);                      // "CT callouts"
// Equal bounds are allowed; a value that is not finite is ignored.
bool acceptsLungMinimum(double value, double lungMax);
bool acceptsLungMaximum(double value, double lungMin);

// Presets Manager.
// The built-in CT windows, then the saved ones.
std::vector<CTWindowPreset> presetChoices(const std::vector<CTWindowPreset>& saved);
QString customPresetCaption(std::int64_t count);  // "1 of 3 custom presets"
inline const QString newCustomPresetTitle = QStringLiteral("New custom preset");
inline const QString unassignedTitle = QStringLiteral("Unassigned");
// The CT window editor of the Presets Manager.
struct PresetEditor {
    QString preset;  // the preset being edited, empty for a new one
    QString name;
    double width = 400;
    double level = 40;
};
// A change of `preset`: the first choice of that exact name fills the
// editor; else the name empties and the window stays.
void loadPreset(PresetEditor& editor, const std::vector<CTWindowPreset>& choices);

}  // namespace cardenor
