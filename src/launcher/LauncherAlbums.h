#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>

#include "database/StudyAlbum.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherMenuItem.h"

class QMimeData;

namespace cardenor {

class LauncherActions;
class LauncherSeriesActions;
class LauncherState;

// ---- The album tab control's drag decisions ----

// What a tab answers a drag entering it: only a drag of this process that
// carries the album-study type is taken (and highlights the tab).
enum class AlbumDragAnswer { none, copy };
AlbumDragAnswer albumTabDragEntry(bool fromThisProcess, const QStringList& formats);
// The study ids a drop carries, duplicates merged; empty for data without
// the album-study type or with a damaged payload.
std::set<QString> albumTabDropIDs(const QMimeData& data);

// ---- The album strip ----

enum class AlbumTabState { plain, active, dropTarget };
// The state of the tab of `albumID` (none: All Studies), the drop target first.
AlbumTabState albumTabState(const std::optional<QString>& albumID, const std::optional<QString>& activeAlbumID,
                            const std::optional<QString>& dropAlbumID);
struct AlbumTabLook {
    QColor fill;
    QColor stroke;
};
AlbumTabLook albumTabLook(AlbumTabState state, const QColor& accent, const QColor& primary, const QColor& secondary);

namespace AlbumTabMetrics {
inline constexpr int leadingInset = 11;
inline constexpr int trailingInset = 18;
inline constexpr int height = 26;
inline constexpr int spacing = 5;
inline constexpr int stripTrailing = 14;
inline constexpr int stripTop = 7;
inline constexpr double strokeWidth = 0.85;
}  // namespace AlbumTabMetrics

// The album actions of the launcher over its state. Each emits the state's
// `presentationChanged` when it opens or closes something.
namespace LauncherAlbums {

// The id of the active album, none for All Studies.
std::optional<QString> activeAlbumID(const LauncherState& state);
// A click on a tab: the album's id, or "" for All Studies.
void select(LauncherState& state, const std::optional<QString>& albumID);
// "Create Album": a new empty draft and the album sheet.
void createAlbum(LauncherState& state);
// "Edit Album…": a copy of the album as the draft.
void editAlbum(LauncherState& state, const StudyAlbum& album);
// "Delete Album": asks for confirmation.
void requestAlbumDeletion(LauncherState& state, const StudyAlbum& album);
// A drag entering (true) or leaving (false) the album's tab; leaving
// clears the highlight only while it is still on that album.
void setDropTarget(LauncherState& state, bool hovering, const QString& albumID);
// Adds the dropped ids of worklist studies to the album; false when none
// is one, or when the catalogue fails (its sentence in the message).
bool dropStudies(LauncherState& state, const std::set<QString>& ids, const StudyAlbum& album);
// "Save Album" is enabled for a name with something besides white space.
bool canSave(const StudyAlbum& draft);
// Saves the draft as typed; on success it becomes this window's active
// album and the sheet closes, on failure the message holds the sentence
// and the sheet stays.
bool saveDraftAlbum(LauncherState& state);
void closeSheet(LauncherState& state);

}  // namespace LauncherAlbums

// ---- The album and study items of the row menus ----

// The launcher's menu actions over its state and the actions that do the work.
class LauncherMenuActions {
public:
    LauncherMenuActions(LauncherState& state, LauncherSeriesActions& series, LauncherActions& actions)
        : state_(state), series_(series), actions_(actions)
    {
    }

    // The add-to-album submenu, then "Remove from This Album" while an album is active.
    std::vector<LauncherMenuItem> albumMenuItems(const std::set<QString>& ids);
    std::vector<LauncherMenuItem> albumChoices(const std::set<QString>& ids);
    LauncherMenuItem albumButton(const StudyAlbum& album, const std::set<QString>& ids);
    enum class Membership { add, remove };
    // Runs the catalogue operation; its failure becomes the message.
    void changeAlbumMembership(Membership operation, const std::set<QString>& ids, const QString& albumID);
    // Nothing for no studies.
    void exportAnonymizedStudies(const std::vector<StudyRecord>& studies);
    // "Delete N Studies…" in red with the trash symbol.
    static LauncherMenuItem deleteStudiesLabel(std::size_t count);
    // Opens the study's whole-study row.
    void launchStudy(const StudyRecord& record);
    // Shows the comparison picker for the study.
    void compareStudy(const StudyRecord& record);

private:
    LauncherState& state_;
    LauncherSeriesActions& series_;
    LauncherActions& actions_;
};

}  // namespace cardenor
