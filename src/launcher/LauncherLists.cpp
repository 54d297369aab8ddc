/*
 * Turns the worklist into the rows the launcher table shows, and the selection back into studies.
 * The index caches folded search texts, sort keys and one sorted order, all by worklist position;
 * filteredStudies walks that order and keeps what passes filters, album and search, and
 * visibleRows then unfolds the expanded studies. Index and rows point into the caller's records,
 * which must stay in place while either is used. Const calls on the index fill its caches without
 * a lock, so one thread at a time may use it.
 */
#include "launcher/LauncherLists.h"

#include <algorithm>
#include <numeric>

#include "platform/LocalizedCompare.h"

namespace cardenor {

namespace {

QString textOf(const StudyRecord& record, LauncherSortField field)
{
    switch (field) {
    // The title key sorts by the patient, not by record.title.
    case LauncherSortField::title: return record.patient;
    case LauncherSortField::modality: return record.modalitiesText();
    case LauncherSortField::patientID: return record.patientID;
    case LauncherSortField::date: return record.date;
    case LauncherSortField::studyType: return record.studyType();
    case LauncherSortField::comment: return record.comment;
    case LauncherSortField::report:  // the name the cell shows
        return record.reports && !record.reports->empty() ? record.reports->front().filename : QString();
    // compare() orders these two from their own caches and never asks for their text.
    case LauncherSortField::age:
    case LauncherSortField::status: break;
    }
    return {};
}

}  // namespace

LauncherSort preferredLauncherSort(bool byName)
{
    if (byName) return {{LauncherSortField::title, true}};
    return {{LauncherSortField::date, false}};
}

LauncherCatalogueIndex::LauncherCatalogueIndex(const std::vector<StudyRecord>& worklist) : worklist_(worklist)
{
    // Entry i belongs to worklist record i, so searchMatches can take the positions that order()
    // yields.
    searchTexts_.reserve(worklist.size());
    for (const StudyRecord& r : worklist)
        searchTexts_.push_back({r.patient.toCaseFolded(), r.patientID.toCaseFolded(), r.date.toCaseFolded(),
                                r.title.toCaseFolded(), r.comment.toCaseFolded(),
                                r.modalitiesText().toCaseFolded(), r.age.toCaseFolded(),
                                r.studyType().toCaseFolded()});
}

// The query must already be case-folded like the stored texts: the search is a plain contains, so
// an unfolded "MR" would miss a stored "mr".
bool LauncherCatalogueIndex::searchMatches(std::size_t record, const QString& foldedQuery) const
{
    for (const QString& text : searchTexts_[record])
        if (text.contains(foldedQuery)) return true;
    return false;
}

const std::vector<QCollatorSortKey>& LauncherCatalogueIndex::collationKeys(LauncherSortField field) const
{
    // The field's enum value picks the slot, so the array of nine must grow when a sort field is
    // added.
    auto& slot = collation_[std::size_t(field)];
    if (!slot) {
        const QCollator collator = localizedStandardCollator();
        slot = std::make_unique<std::vector<QCollatorSortKey>>();
        slot->reserve(worklist_.size());
        for (const StudyRecord& r : worklist_) slot->push_back(collator.sortKey(textOf(r, field)));
    }
    return *slot;
}

int LauncherCatalogueIndex::compare(std::size_t a, std::size_t b, const LauncherSortKey& key) const
{
    int order = 0;
    switch (key.field) {
    case LauncherSortField::age: {
        if (!ages_) {
            ages_ = std::make_unique<std::vector<std::int64_t>>();
            ages_->reserve(worklist_.size());
            for (const StudyRecord& r : worklist_) ages_->push_back(r.ageInDays());
        }
        const std::int64_t x = (*ages_)[a], y = (*ages_)[b];
        // Compared rather than subtracted, since a difference of 64-bit day counts might not fit
        // the int result.
        order = x < y ? -1 : x > y ? 1 : 0;
        break;
    }
    case LauncherSortField::status: {
        // Plain text: "52nd read" must stay before "6" (no status).
        if (!statusKeys_) {
            statusKeys_ = std::make_unique<std::vector<QString>>();
            statusKeys_->reserve(worklist_.size());
            for (const StudyRecord& r : worklist_) statusKeys_->push_back(statusSortKey(r.statusName));
        }
        order = (*statusKeys_)[a].compare((*statusKeys_)[b]);
        break;
    }
    default: {
        const auto& keys = collationKeys(key.field);
        order = keys[a].compare(keys[b]);
        break;
    }
    }
    // Negating leaves 0 as 0, so ties go on to the next key in either direction.
    return key.ascending ? order : -order;
}

std::shared_ptr<const LauncherCatalogueIndex> LauncherCatalogueIndex::prepare(const std::vector<StudyRecord>& worklist,
                                                                             const LauncherSort& sort)
{
    auto index = std::make_shared<LauncherCatalogueIndex>(worklist);
    // Fills the order now, so that a later order() call with an equal sort returns at once.
    index->order(sort);
    return index;
}

const std::vector<std::size_t>& LauncherCatalogueIndex::order(const LauncherSort& sort) const
{
    // Only the last sort is kept: asking for another replaces the vector, which ends the
    // references returned earlier.
    if (hasOrder(sort)) return order_->second;
    std::vector<std::size_t> positions(worklist_.size());
    std::iota(positions.begin(), positions.end(), std::size_t(0));
    if (!sort.empty())
        std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            // The first key that tells two rows apart decides. With title ascending, then date
            // descending, two studies of one patient are placed by date. When no key differs, the
            // stable sort leaves them in worklist order.
            for (const LauncherSortKey& key : sort) {
                // Study rows: the title is the patient, as the index holds it.
                if (const int order = compare(a, b, key)) return order < 0;
            }
            return false;
        });
    order_ = std::make_unique<std::pair<LauncherSort, std::vector<std::size_t>>>(sort, std::move(positions));
    return order_->second;
}

const StudyAlbum* activeAlbum(const std::vector<StudyAlbum>& albums, const QString& albumKey)
{
    if (albumKey.isEmpty()) return nullptr;
    for (const StudyAlbum& album : albums)
        if (album.id == albumKey) return &album;
    return nullptr;
}

bool launcherMatches(const StudyRecord& record, const StudyFilters& filters, const StudyAlbum* album,
                     const QString& query)
{
    if (!filters.matches(record)) return false;
    if (album && !album->contains(record)) return false;
    if (query.isEmpty()) return true;
    // The same eight fields as the index's search texts; a field added to one must be added to the
    // other, or the two searches give different matches.
    const QString texts[] = {record.patient, record.patientID,       record.date, record.title,
                             record.comment, record.modalitiesText(), record.age,  record.studyType()};
    for (const QString& text : texts)
        if (text.contains(query, Qt::CaseInsensitive)) return true;
    return false;
}

std::vector<LauncherRow> filteredStudies(const LauncherListInputs& in)
{
    const std::span<const StudyRecord> worklist = in.catalogue.worklist();
    const StudyAlbum* album = activeAlbum(in.albums, in.albumKey);
    const QString folded = in.query.toCaseFolded();
    // A stable sort of the matching rows is the sorted worklist without the
    // others: the whole order is sorted once per sort and filtered here.
    std::vector<LauncherRow> rows;
    rows.reserve(worklist.size());
    for (std::size_t i : in.catalogue.order(in.sort)) {
        const StudyRecord& record = worklist[i];
        if (!in.filters.matches(record)) continue;
        if (album && !album->contains(record)) continue;
        if (!in.query.isEmpty() && !in.catalogue.searchMatches(i, folded)) continue;
        rows.push_back(LauncherRow{&record, nullptr, nullptr});
    }
    return rows;
}

std::vector<LauncherRow> rowsExpanding(const LauncherRow& study, const std::set<QString>& expanded)
{
    std::vector<LauncherRow> rows{study};
    const StudyRecord& record = *study.record;
    if (!expanded.count(record.id)) return rows;
    const BrowserStudy browser = record.browserStudy();
    for (const BrowserAcquisition& acquisition : browser.acquisitions) {
        // A copy owned jointly by the acquisition row and its series rows, since `browser` ends
        // with this call.
        auto shared = std::make_shared<const BrowserAcquisition>(acquisition);
        rows.push_back(LauncherRow{&record, shared, nullptr});
        std::vector<const ReferenceSeries*> entries;
        for (const ReferenceSeries& reference : acquisition.references) entries.push_back(&reference);
        // std::sort is not stable, so the id settles equal names and keeps their order the same on
        // each call.
        std::sort(entries.begin(), entries.end(), [](const ReferenceSeries* a, const ReferenceSeries* b) {
            if (a->name != b->name) return a->name < b->name;  // QString's < is code-unit order
            return a->id < b->id;
        });
        // The acquisition row is already in, so a study without catalogued series still shows its
        // acquisitions.
        if (!record.series || record.series->empty()) continue;
        for (const ReferenceSeries* entry : entries) {
            const auto found = record.series->find(entry->id);
            // A reference with no catalogued series gets no row. The row points at the series held
            // by the record, not at a copy.
            if (found != record.series->end()) rows.push_back(LauncherRow{&record, shared, &found->second});
        }
    }
    return rows;
}

std::vector<LauncherRow> visibleRows(const LauncherListInputs& inputs)
{
    std::vector<LauncherRow> rows;
    for (const LauncherRow& study : filteredStudies(inputs)) {
        if (inputs.expanded.count(study.record->id)) {
            for (LauncherRow& row : rowsExpanding(study, inputs.expanded)) rows.push_back(std::move(row));
        } else {
            rows.push_back(study);
        }
    }
    return rows;
}

std::vector<LauncherRow> selectedRows(const std::vector<LauncherRow>& visible, const std::set<QString>& selection)
{
    std::vector<LauncherRow> rows;
    if (selection.empty()) return rows;
    // Walking the visible rows gives display order, and a selected id drops out when its row is
    // filtered away or its study is collapsed.
    for (const LauncherRow& row : visible)
        if (selection.count(row.id())) rows.push_back(row);
    return rows;
}

std::vector<const StudyRecord*> selectedStudies(const std::vector<LauncherRow>& selected,
                                                const std::vector<StudyRecord>& worklist)
{
    // The set folds several rows of one study into one id, and the walk over the worklist sets the
    // order. An acquisition row and a series row of one study plus another study's row give two
    // studies.
    std::set<QString> ids;
    for (const LauncherRow& row : selected) ids.insert(row.record->id);
    std::vector<const StudyRecord*> studies;
    for (const StudyRecord& record : worklist)
        if (ids.count(record.id)) studies.push_back(&record);
    return studies;
}

bool canCompare(const std::vector<LauncherRow>& rows)
{
    if (rows.size() != 2) return false;
    if (rows[0].isStudyRow() && rows[1].isStudyRow()) return true;
    // The test on `series` keeps series rows out, as rowsExpanding gives them an acquisition too.
    // A study row paired with an acquisition row fails both tests.
    const auto acquisitionRow = [](const LauncherRow& r) { return r.acquisition && !r.series; };
    return acquisitionRow(rows[0]) && acquisitionRow(rows[1]);
}

QString studySummaryText(const std::vector<const StudyRecord*>& studies)
{
    QStringList blocks;
    // An empty field keeps its line, so the blocks stay alike in layout; no studies give an empty
    // text.
    for (const StudyRecord* r : studies) {
        const QStringList lines{r->title,
                                QStringLiteral("Patient: ") + r->patient,
                                QStringLiteral("ID: ") + r->patientID,
                                QStringLiteral("Age: ") + r->age,
                                QStringLiteral("Scan date: ") + r->date,
                                QStringLiteral("Modalities: ") + r->modalitiesText(),
                                QStringLiteral("Indexed files: ") + QString::number(r->files.size()),
                                QStringLiteral("Comment: ") + r->comment};
        blocks.push_back(lines.join(u'\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace cardenor
