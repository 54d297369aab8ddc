/*
 * Handles albums in the launcher: dragging studies onto tabs, tab colours, the create and edit
 * sheet, and the study menu's album entries. The functions work on the shared `LauncherState`:
 * they change the draft, sheet, drop target or pending album there and then emit
 * `presentationChanged` so that views follow. Catalogue changes go through `state.db`, and a
 * `Failure` from it becomes the launcher's message.
 */
#include "launcher/LauncherAlbums.h"

#include <QMimeData>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "launcher/AlbumStudyItem.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"

namespace cardenor {

// Only a drag begun in this process and carrying the album-study type is accepted, as a copy.
AlbumDragAnswer albumTabDragEntry(bool fromThisProcess, const QStringList& formats)
{
    if (!fromThisProcess || !formats.contains(AlbumStudyItem::mimeType)) return AlbumDragAnswer::none;
    return AlbumDragAnswer::copy;
}

std::set<QString> albumTabDropIDs(const QMimeData& data)
{
    const QStringList ids = AlbumStudyItem::decode(data);
    return {ids.begin(), ids.end()};
}

AlbumTabState albumTabState(const std::optional<QString>& albumID, const std::optional<QString>& activeAlbumID,
                            const std::optional<QString>& dropAlbumID)
{
    // The drop highlight wins over the active look. A tab without an album can't be a drop target;
    // without the first test, its empty id would equal an empty `dropAlbumID` and light it up when
    // nothing is dragged. The same equality is wanted below, where it makes that tab active when
    // no album is.
    if (albumID && dropAlbumID == albumID) return AlbumTabState::dropTarget;
    if (albumID == activeAlbumID) return AlbumTabState::active;
    return AlbumTabState::plain;
}

AlbumTabLook albumTabLook(AlbumTabState state, const QColor& accent, const QColor& primary, const QColor& secondary)
{
    // Scales the colour's own alpha instead of replacing it: an accent at 0.5 with factor 0.24
    // ends at 0.12.
    const auto withAlpha = [](QColor color, double alpha) {
        color.setAlphaF(float(color.alphaF() * alpha));
        return color;
    };
    switch (state) {
    case AlbumTabState::dropTarget: return {withAlpha(accent, 0.24), accent};
    case AlbumTabState::active: return {withAlpha(accent, 0.1), accent};
    case AlbumTabState::plain: break;
    }
    return {withAlpha(primary, 0.025), withAlpha(secondary, 0.55)};
}

namespace LauncherAlbums {

std::optional<QString> activeAlbumID(const LauncherState& state)
{
    const StudyAlbum* album = state.activeAlbum();
    return album ? std::optional<QString>(album->id) : std::nullopt;
}

void select(LauncherState& state, const std::optional<QString>& albumID) { state.setAlbumKey(albumID.value_or(QString())); }

void createAlbum(LauncherState& state)
{
    state.draftAlbum = StudyAlbum::makeNew();
    state.sheet = QStringLiteral("Create Album");
    emit state.presentationChanged();
}

void editAlbum(LauncherState& state, const StudyAlbum& album)
{
    // The draft is a copy, so edits reach the catalogue only through `saveDraftAlbum`.
    state.draftAlbum = album;
    state.sheet = QStringLiteral("Edit Album");
    emit state.presentationChanged();
}

void requestAlbumDeletion(LauncherState& state, const StudyAlbum& album)
{
    // Nothing is deleted yet; the album is only noted as pending.
    state.pendingAlbum = album;
    emit state.presentationChanged();
}

void setDropTarget(LauncherState& state, bool hovering, const QString& albumID)
{
    // Leaving clears the target only if it is still this album. When a drag enters B before A
    // reports its leave, A's late call finds B and returns without a signal, so B stays lit.
    if (hovering)
        state.dropAlbumID = albumID;
    else if (state.dropAlbumID == albumID)
        state.dropAlbumID.reset();
    else
        return;
    emit state.presentationChanged();
}

bool dropStudies(LauncherState& state, const std::set<QString>& ids, const StudyAlbum& album)
{
    // Ids that are not in the worklist are dropped: with A and B listed, a drop of A and X adds
    // only A. If none remain, the drop is refused and the catalogue is not touched.
    std::set<QString> worklist;
    for (const StudyRecord& record : state.db.worklist()) worklist.insert(record.id);
    std::set<QString> accepted;
    for (const QString& id : ids)
        if (worklist.count(id)) accepted.insert(id);
    if (accepted.empty()) return false;
    try {
        state.db.addStudies(accepted, album.id);
    } catch (const Failure& error) {
        state.setMessage(QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

bool canSave(const StudyAlbum& draft) { return !draft.name.trimmed().isEmpty(); }

bool saveDraftAlbum(LauncherState& state)
{
    // Saving comes first, as a failure must leave the sheet open with its draft and the selection
    // unchanged. Only a stored album is selected, and then the sheet closes.
    try {
        state.db.saveAlbum(state.draftAlbum);
    } catch (const Failure& error) {
        state.setMessage(QString::fromUtf8(error.what()));
        return false;
    }
    state.setAlbumKey(state.draftAlbum.id);
    closeSheet(state);
    return true;
}

void closeSheet(LauncherState& state)
{
    state.sheet.reset();
    emit state.presentationChanged();
}

}  // namespace LauncherAlbums

std::vector<LauncherMenuItem> LauncherMenuActions::albumMenuItems(const std::set<QString>& ids)
{
    std::vector<LauncherMenuItem> items;
    LauncherMenuItem add;
    // One id gives the singular title; three give "Add 3 Studies to Album".
    add.title = ids.size() == 1 ? QStringLiteral("Add Study to Album")
                                : QStringLiteral("Add %1 Studies to Album").arg(ids.size());
    add.role = LauncherMenuItem::Role::submenu;
    add.children = albumChoices(ids);
    items.push_back(std::move(add));
    if (const StudyAlbum* active = state_.activeAlbum()) {
        LauncherMenuItem remove;
        remove.title = QStringLiteral("Remove from This Album");
        // The album active when the menu was built, whatever happens meanwhile.
        remove.action = [this, ids, albumID = active->id] { changeAlbumMembership(Membership::remove, ids, albumID); };
        items.push_back(std::move(remove));
    }
    return items;
}

std::vector<LauncherMenuItem> LauncherMenuActions::albumChoices(const std::set<QString>& ids)
{
    std::vector<LauncherMenuItem> choices;
    for (const StudyAlbum& album : state_.db.albums()) choices.push_back(albumButton(album, ids));
    // A disabled line stands in, so the submenu is never empty.
    if (choices.empty()) {
        LauncherMenuItem none;
        none.title = QStringLiteral("No Albums");
        none.role = LauncherMenuItem::Role::text;
        none.enabled = false;
        choices.push_back(std::move(none));
    }
    return choices;
}

LauncherMenuItem LauncherMenuActions::albumButton(const StudyAlbum& album, const std::set<QString>& ids)
{
    LauncherMenuItem item;
    item.title = album.name;
    // The ids and the album's id are captured by value because the arguments may be gone when the
    // item is chosen. `this` is captured as a pointer, so this object must outlive the menu item.
    item.action = [this, ids, albumID = album.id] { changeAlbumMembership(Membership::add, ids, albumID); };
    return item;
}

void LauncherMenuActions::changeAlbumMembership(Membership operation, const std::set<QString>& ids, const QString& albumID)
{
    try {
        if (operation == Membership::add)
            state_.db.addStudies(ids, albumID);
        else
            state_.db.removeStudies(ids, albumID);
    } catch (const Failure& error) {
        state_.setMessage(QString::fromUtf8(error.what()));
    }
}

void LauncherMenuActions::exportAnonymizedStudies(const std::vector<StudyRecord>& studies)
{
    // An empty selection stops here, before the administrator check is started.
    if (studies.empty()) return;
    actions_.exportAnonymizedAfterAuthorization(studies, std::nullopt);
}

LauncherMenuItem LauncherMenuActions::deleteStudiesLabel(std::size_t count)
{
    // Sets only the item's appearance; no action is attached here.
    LauncherMenuItem item;
    item.title = QStringLiteral("Delete %1 Studies…").arg(count);
    item.role = LauncherMenuItem::Role::destructive;
    item.symbol = QStringLiteral("trash");
    return item;
}

void LauncherMenuActions::launchStudy(const StudyRecord& record)
{
    LauncherRow row;
    // The row borrows the record, which must stay alive while `open` uses it.
    row.record = &record;
    series_.open({row}, std::nullopt);
}

void LauncherMenuActions::compareStudy(const StudyRecord& record)
{
    // Opens nothing yet: a copy of the first study is kept in the state and the views are told.
    state_.compareRecord = record;
    emit state_.presentationChanged();
}

}  // namespace cardenor
