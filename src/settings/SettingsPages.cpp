/*
 * Looks up the settings pages in one constant table, and turns the accents of a
 * StationConfiguration into list entries and a choice back into the record. The `represented` text
 * links the two: accentEntries writes it and chooseAccent reads it. setCustomAccentColor then
 * recolours whatever that choice left selected. No state is kept here.
 */
#include "settings/SettingsPages.h"

#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// Indexes by the enum's number, so the rows must stay in the enum's order: `pet` is 3 and reads
// the fourth row.
const SettingsPageInfo& infoOf(SettingsPage page) { return settingsPages[std::size_t(page)]; }

}  // namespace

QString settingsPageTitle(SettingsPage page) { return QString::fromUtf8(infoOf(page).title); }
QString settingsPageSymbol(SettingsPage page) { return QString::fromUtf8(infoOf(page).symbol); }

std::optional<SettingsPage> settingsPageNamed(const QString& title)
{
    for (const SettingsPageInfo& info : settingsPages)
        if (title == QString::fromUtf8(info.title)) return info.page;
    return std::nullopt;
}

SettingsPage storedSettingsPage(const std::optional<QString>& stored)
{
    return stored ? settingsPageNamed(*stored).value_or(SettingsPage::general) : SettingsPage::general;
}

std::vector<AccentEntry> accentEntries(const StationConfiguration& configuration)
{
    std::vector<AccentEntry> entries;
    for (const WorkstationAccent accent : allCases<WorkstationAccent>())
        entries.push_back({rawValue(accent), rawValue(accent),
                           workstationAccentColor(accent, configuration.customAccentRGB), false});
    for (const NamedAccent& named : configuration.savedAccents)
        entries.push_back({named.name, named.id.toString(QUuid::WithoutBraces),
                           workstationAccentColor(WorkstationAccent::custom, named.rgb), true});
    return entries;
}

void chooseAccent(StationConfiguration& configuration, const QString& represented)
{
    const QUuid id = QUuid::fromString(represented);
    // Text that is no UUID parses to the null id, so choosing a built-in accent clears the
    // selected one.
    configuration.selectedAccentID = id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    // A saved accent's UUID text names no accent and falls back to custom.
    configuration.accent = fromRawValue<WorkstationAccent>(represented).value_or(WorkstationAccent::custom);
}

void setCustomAccentColor(StationConfiguration& configuration, const RGBTriple& rgb)
{
    if (configuration.selectedAccentID)
        for (NamedAccent& named : configuration.savedAccents)
            if (named.id == *configuration.selectedAccentID) {
                named.rgb = rgb;
                return;
            }
    // Reached without a selected id, or with one that no saved accent carries.
    configuration.customAccentRGB = rgb;
}

}  // namespace cardenor
