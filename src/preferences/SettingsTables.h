#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Fixed tables and small derived values of the station settings.
namespace cardenor {

// The corner-overlay items that `hiddenOverlays` may name, in display order.
const QStringList& overlayItems();

// The statistics metrics the settings offer for hiding, as group + "." + metric.
struct MetricGroup {
    QString group;
    QStringList metrics;
};
const std::vector<MetricGroup>& metricGroups();

// Identifying-field label of the anonymisation profile → DICOM tag (group << 16 | element).
const std::map<QString, std::uint32_t>& strippedFieldTags();

// In-process notification names.
inline const QString workstationShortcutNotification = QStringLiteral("nerith.workstationShortcut");
inline const QString thumbnailCacheClearedNotification = QStringLiteral("nerith.thumbnailCacheCleared");

// True exactly for the SUV units "SUVbw", "SUL" and "SUVbsa".
bool isSUVUnit(const QString& unit);

// A key press as the shortcut bindings see it: the Qt key code and the
// modifiers held.
struct ShortcutKeyEvent {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
};

// The stored text of a key press ("⌘R", "⌃⌥⇧⌘A", "Esc", "⌘⌫"), or nothing
// for keys that cannot be bound (arrows, special keys). Modifier glyphs in
// the order ⌃⌥⇧⌘, with Qt's mapping of the stored glyphs on this platform:
// Ctrl ↔ "⌘", Meta ↔ "⌃", Alt ↔ "⌥".
std::optional<QString> shortcutText(const ShortcutKeyEvent& event);

// The storage folder inside a data folder: its "Nerith Viewer" when an item
// of that name exists there, else its "Cardenor". Not created here.
QString databaseFolderIn(const QString& dataFolder);

// The station's default storage folder (~/.local/share/Cardenor, or an
// existing "Nerith Viewer" there), computed once per process.
QString defaultDatabaseFolder();

}  // namespace cardenor
