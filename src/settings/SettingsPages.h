#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "preferences/StationConfiguration.h"

namespace cardenor {

// The ten pages of the settings window, in sidebar order.
enum class SettingsPage { general, display, ctMR, pet, vrt, keys, storage, io, quant, presets };

struct SettingsPageInfo {
    SettingsPage page;
    const char* title;   // shown in the sidebar and stored under "settings.selectedPage"
    const char* symbol;  // the sidebar glyph's name
};

inline constexpr std::array<SettingsPageInfo, 10> settingsPages{{
    {SettingsPage::general, "General", "gearshape"},
    {SettingsPage::display, "Display", "display"},
    {SettingsPage::ctMR, "CT & MR", "circle.dashed"},
    {SettingsPage::pet, "PET & SPECT", "waveform.path.ecg"},
    {SettingsPage::vrt, "3D & VRT", "cube"},
    {SettingsPage::keys, "Workstation & Shortcuts", "keyboard"},
    {SettingsPage::storage, "Database & Storage", "externaldrive"},
    {SettingsPage::io, "Import, Export & Anonymization", "square.and.arrow.up.on.square"},
    {SettingsPage::quant, "Quantification & Annotations", "ruler"},
    {SettingsPage::presets, "Presets Manager", "slider.horizontal.3"},
}};

QString settingsPageTitle(SettingsPage page);
QString settingsPageSymbol(SettingsPage page);
// The page of exactly one of the ten titles (letter case included).
std::optional<SettingsPage> settingsPageNamed(const QString& title);
// The page a stored text opens: General for none or any other text.
SettingsPage storedSettingsPage(const std::optional<QString>& stored);

// The user-defaults keys of the window.
inline const QString selectedPageKey = QStringLiteral("settings.selectedPage");
// The launcher's sort switch, which the General page also shows.
inline const QString sortLauncherByNameKey = QStringLiteral("database.sortByName");
inline const QString settingsFrameKey = QStringLiteral("window.frame.Nerith Preferences");

// One entry of the accent selector: the seven accents, then the saved ones
// (after a separator, which the list shows only when there are some).
struct AccentEntry {
    QString title;
    QString represented;  // the accent's name, or the saved accent's id
    QColor colour;
    bool saved = false;

    bool operator==(const AccentEntry&) const = default;
};
std::vector<AccentEntry> accentEntries(const StationConfiguration& configuration);
// What choosing the entry with `represented` does to a record: a UUID text
// selects that saved accent (custom), an accent name that accent and no id.
void chooseAccent(StationConfiguration& configuration, const QString& represented);
// The colour well: the selected saved accent's colour when one is named,
// else the unnamed custom colour.
void setCustomAccentColor(StationConfiguration& configuration, const RGBTriple& rgb);

}  // namespace cardenor
