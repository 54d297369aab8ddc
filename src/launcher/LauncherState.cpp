/*
 * Holds what the launcher window shows: query, filters, album, sort, selection, expanded rows and
 * status message. Setters compare first and signal only a real change, and listeners then ask for
 * the rows, which are worked out from inputs() over the catalogue index. Changes of the database
 * and of two stored preferences arrive through observers set up in the constructor. Filters and
 * album key are reached through pointers to the window's shared values until leaveWindow gives
 * this object its own.
 */
#include "launcher/LauncherState.h"

#include <algorithm>
#include <cmath>

#include "database/StudyDatabase.h"
#include "launcher/LauncherReports.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// The key may hold any number; one that is not finite would reach the
// layout through its clamps, so it counts as the default.
double storedPreviewWidth(const UserDefaults& defaults)
{
    // Only a missing key gives 240 here; a stored finite number passes through as it is,
    // unclamped.
    if (!defaults.object(LauncherState::previewWidthKey)) return 240;
    const double width = defaults.real(LauncherState::previewWidthKey);
    return std::isfinite(width) ? width : 240;
}

}  // namespace

// Only the addresses of the window's filters and album key are kept, so those must stay alive
// until leaveWindow has been called or this object is gone.
LauncherState::LauncherState(StudyDatabase& database, WindowShare window, Workspace* workspace,
                             CTWindowLibrary* library, UserDefaults* defaults, QObject* parent)
    : QObject(parent),
      accent(currentAccentColor()),
      model(workspace),
      prefs(StationPreferences::shared()),
      windows(library),
      db(database),
      previewSelection(new LauncherPreviewSelection(this)),
      draftAlbum(StudyAlbum::makeNew()),
      defaults_(defaults ? *defaults : UserDefaults::standard()),
      filters_(&window.filters),
      albumKey_(&window.albumKey),
      byName_(defaults_.boolean(sortByNameKey)),
      previewWidth_(storedPreviewWidth(defaults_))
{
    sort_ = preferredLauncherSort(byName_);
    // The baseline for the observer below: the first change is compared with what the database
    // holds now, not with empty values.
    rowsGeneration_ = db.generation();
    rowsWhileReading_ = db.reading();
    rowsAlbums_ = db.albums();
    connect(&db, &StudyDatabase::changed, this, [this] {
        // The rows are laid out again only when what they show changed: the
        // database also changes for its indexing, its failures and its
        // waits, and at 20,000 studies each layout takes a tenth of a second.
        if (db.generation() != rowsGeneration_ || db.reading() != rowsWhileReading_ || db.albums() != rowsAlbums_) {
            // Dropped before rowsChanged goes out, so a listener that asks for rows gets an index
            // of the worklist as published. A change of the albums or of the reading state alone
            // keeps the index.
            if (db.generation() != rowsGeneration_) catalogue_.reset();
            rowsGeneration_ = db.generation();
            rowsWhileReading_ = db.reading();
            rowsAlbums_ = db.albums();
            emit rowsChanged();
        }
        // While a write waits for another window's lock, the status line says so.
        if (db.waiting() && message_ != StudyDatabase::waitingSentence)
            setMessage(StudyDatabase::waitingSentence);
        else if (!db.waiting() && message_ == StudyDatabase::waitingSentence)
            setMessage(std::nullopt);
    });
    defaults_.observe(sortByNameKey, this, [this] {
        const bool byName = defaults_.boolean(sortByNameKey);
        // Only a real change of the preference replaces the sort, so one chosen in the table
        // survives other notifications.
        if (byName == byName_) return;
        byName_ = byName;
        setSort(preferredLauncherSort(byName_));
    });
    defaults_.observe(previewWidthKey, this, [this] {
        const double width = storedPreviewWidth(defaults_);
        if (width == previewWidth_) return;
        previewWidth_ = width;
        emit previewWidthChanged();
    });
}

void LauncherState::setQuery(const QString& query)
{
    if (query == query_) return;
    query_ = query;
    emit rowsChanged();
}

// Replaces the whole selection; what follows depends on whether an id was gained. From {A} to {A,
// B}, B's study takes the focus; from {A, B} to {A}, the focus and the message stay as they are.
void LauncherState::setSelection(std::set<QString> selection)
{
    if (selection == selection_) return;
    const bool gained = std::any_of(selection.begin(), selection.end(), [&](const QString& id) { return !selection_.count(id); });
    // The old set is kept because both loops below look for rows that are selected now and were
    // not before.
    const std::set<QString> before = std::move(selection_);
    selection_ = std::move(selection);
    // The gained identifier that comes first in display order decides.
    if (gained) {
        // Reset first, so that when none of the gained ids is among the visible rows no study has
        // the focus, rather than the previous one.
        focusedStudy_.reset();
        for (const LauncherRow& row : visibleRows()) {
            const QString id = row.id();
            if (selection_.count(id) && !before.count(id)) {
                focusedStudy_ = row.record->id;
                break;
            }
        }
    }
    emit selectionChanged();
    // A message about certain studies goes once a row of another study is gained. With a message
    // about S1, adding a series row of S1 keeps it, and adding S2 clears it.
    if (!messageAbout_.empty() && gained) {
        bool another = false;
        for (const LauncherRow& row : visibleRows())
            if (selection_.count(row.id()) && !before.count(row.id()) && !messageAbout_.count(row.record->id))
                another = true;
        if (another) setMessage(std::nullopt);
    }
}

void LauncherState::setSort(LauncherSort sort)
{
    if (sort == sort_) return;
    sort_ = std::move(sort);
    emit sortChanged();
    emit rowsChanged();
}

// The studies a message is about are forgotten even when the text is unchanged, since a message
// set this way is tied to no study. Repeating the same text and notices sends no signal.
void LauncherState::setMessage(std::optional<QString> message, std::vector<QString> notices)
{
    messageAbout_.clear();
    if (message == message_ && notices == messageNotices_) return;
    message_ = std::move(message);
    messageNotices_ = std::move(notices);
    emit messageChanged();
}

void LauncherState::setStudyMessage(const QString& message, std::set<QString> about)
{
    // The order matters: setMessage clears messageAbout_, so the studies have to be stored after
    // it.
    setMessage(message);
    messageAbout_ = std::move(about);
}

void LauncherState::setExpanded(std::set<QString> expanded)
{
    if (expanded == expanded_) return;
    expanded_ = std::move(expanded);
    emit rowsChanged();
}

void LauncherState::toggleExpanded(const QString& studyID)
{
    std::set<QString> expanded = expanded_;
    // erase returns the number removed; 0 means the study was collapsed, so it is added.
    if (!expanded.erase(studyID)) expanded.insert(studyID);
    setExpanded(std::move(expanded));
}

// Takes this launcher off the window's shared filters and album key. The current values are copied
// before the pointers move, so the rows stay the same and no signal is due; later changes here no
// longer reach the window. A second call finds the pointer already moved and does nothing.
void LauncherState::leaveWindow()
{
    if (filters_ == &leftFilters_) return;
    leftFilters_ = *filters_;
    leftAlbumKey_ = *albumKey_;
    filters_ = &leftFilters_;
    albumKey_ = &leftAlbumKey_;
}

void LauncherState::setFilters(const StudyFilters& filters)
{
    if (filters == *filters_) return;
    *filters_ = filters;
    emit rowsChanged();
}

void LauncherState::setAlbumKey(const QString& key)
{
    if (key == *albumKey_) return;
    *albumKey_ = key;
    emit rowsChanged();
}

void LauncherState::setPreviewWidth(double width)
{
    if (width == previewWidth_) return;
    // Stored here before the preference is written, so the observer finds an equal width and
    // returns, and the change is signalled once.
    previewWidth_ = width;
    defaults_.set(previewWidthKey, PlistValue(width));  // the observer sees the stored value
    emit previewWidthChanged();
}

void LauncherState::setMinimumStudyTableWidth(double width)
{
    if (width == minimumStudyTableWidth_) return;
    minimumStudyTableWidth_ = width;
    emit minimumStudyTableWidthChanged();
}

// Shares selectionChanged with the selection itself, so a listener cannot tell from the signal
// which of the two moved.
void LauncherState::setFocusedStudy(std::optional<QString> studyID)
{
    if (studyID == focusedStudy_) return;
    focusedStudy_ = std::move(studyID);
    emit selectionChanged();
}

// The sort preference is read now and captured by value: the returned function uses neither the
// defaults nor a LauncherState when it runs, and a later change of the preference does not reach
// it.
std::function<std::shared_ptr<const PreparedWorklist>(const std::vector<StudyRecord>&)>
LauncherState::cataloguePreparation(const UserDefaults& defaults)
{
    return [sort = preferredLauncherSort(defaults.boolean(sortByNameKey))](const std::vector<StudyRecord>& worklist) {
        return LauncherCatalogueIndex::prepare(worklist, sort);
    };
}

// Built at the first request and kept until the database's generation changes; the reference is
// good only until then.
const LauncherCatalogueIndex& LauncherState::catalogue() const
{
    if (!catalogue_) {
        // The reader's index when it covers the worklist as published; at
        // 20,000 studies building and sorting it takes the main thread a
        // fifth of a second.
        auto prepared = std::dynamic_pointer_cast<const LauncherCatalogueIndex>(db.prepared());
        // The cast gives null when nothing was prepared or it is of another type, and an index of
        // some other worklist fails the check; either way one is built here.
        catalogue_ = prepared && prepared->indexes(db.worklist())
                         ? std::move(prepared)
                         : std::make_shared<const LauncherCatalogueIndex>(db.worklist());
    }
    return *catalogue_;
}

LauncherListInputs LauncherState::inputs() const
{
    return {catalogue(), db.albums(), *filters_, *albumKey_, query_, sort_, expanded_, selection_};
}

const StudyAlbum* LauncherState::activeAlbum() const { return cardenor::activeAlbum(db.albums(), *albumKey_); }
std::vector<LauncherRow> LauncherState::filteredStudies() const { return cardenor::filteredStudies(inputs()); }
std::vector<LauncherRow> LauncherState::visibleRows() const { return cardenor::visibleRows(inputs()); }
// Selected ids whose rows are filtered out or collapsed away do not count, though they stay in
// selection_.
std::vector<LauncherRow> LauncherState::selectedRows() const { return cardenor::selectedRows(visibleRows(), selection_); }
std::vector<const StudyRecord*> LauncherState::selectedStudies() const
{
    return cardenor::selectedStudies(selectedRows(), db.worklist());
}
QString LauncherState::studySummaryText() const { return cardenor::studySummaryText(selectedStudies()); }

void LauncherState::openReport(const StudyReport& report)
{
    emit reportOpenRequested(report);
    openLauncherReport(*this, report);
}

// Drops the ids that have no row in visible. The kept ids are a subset of the selection, so
// comparing sizes is enough to see a change: with A, B and C selected and only A and C visible, 2
// differs from 3 and the signal goes out. The focused study and the message are left alone, unlike
// in setSelection.
void LauncherState::keepSelectionWithin(const std::vector<LauncherRow>& visible)
{
    if (selection_.empty()) return;
    std::set<QString> kept;
    for (const LauncherRow& row : visible) {
        QString id = row.id();
        if (selection_.count(id)) kept.insert(std::move(id));
    }
    if (kept.size() != selection_.size()) {
        selection_ = std::move(kept);
        emit selectionChanged();
    }
}

}  // namespace cardenor
