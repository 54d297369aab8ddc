#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QCollatorSortKey>
#include <QString>

#include <span>

#include "database/StudyAlbum.h"
#include "database/StudyDatabase.h"
#include "database/StudyFilters.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherRow.h"

// The launcher's row lists as plain functions of the worklist, the albums
// and the launcher's view state. Each gives, for the current inputs, what
// the table shows; only the per-catalogue search texts and collation keys
// are kept between readings (LauncherCatalogueIndex).
namespace cardenor {

// The sort values of the table's columns.
enum class LauncherSortField { title, age, modality, patientID, date, studyType, comment, status, report };

struct LauncherSortKey {
    LauncherSortField field = LauncherSortField::date;
    bool ascending = false;
    friend bool operator==(const LauncherSortKey&, const LauncherSortKey&) = default;
};
// The first key decides; equal rows go to the next; rows equal under all
// keep catalogue order.
using LauncherSort = std::vector<LauncherSortKey>;

// The sort of a new launcher: the patient name ascending when sorting by
// name, else the scan date descending.
LauncherSort preferredLauncherSort(bool byName);

// Per published catalogue: the case-folded texts the search looks in, the
// collation keys of the text columns and the whole worklist's order under
// the last sort asked for (built on first use, or beforehand by `prepare`),
// so that a keystroke compares folded text and a sort compares keys
// instead of collating each pair again, and a filter or album keeps the
// sorted order without sorting. Build a new one whenever the catalogue
// publishes; it points into the records it was built from, which a move
// of their vector keeps in place.
class LauncherCatalogueIndex : public PreparedWorklist {
public:
    explicit LauncherCatalogueIndex(const std::vector<StudyRecord>& worklist);

    // Made by the catalogue's reader, off the main thread: the index with
    // the order of `sort` in it.
    static std::shared_ptr<const LauncherCatalogueIndex> prepare(const std::vector<StudyRecord>& worklist,
                                                                 const LauncherSort& sort);

    std::span<const StudyRecord> worklist() const { return worklist_; }
    // Whether it was built over exactly these records (not a copy of them).
    bool indexes(const std::vector<StudyRecord>& worklist) const
    {
        return worklist.data() == worklist_.data() && worklist.size() == worklist_.size();
    }
    // Whether one of the record's eight search texts contains the query.
    bool searchMatches(std::size_t record, const QString& foldedQuery) const;
    // Compares two study rows (by worklist position) under one key: < 0, 0, > 0.
    int compare(std::size_t a, std::size_t b, const LauncherSortKey& key) const;
    // Every worklist position in the order of `sort` (stable: equal rows
    // keep catalogue order), sorted once per sort.
    const std::vector<std::size_t>& order(const LauncherSort& sort) const;
    // Whether the order of `sort` is at hand.
    bool hasOrder(const LauncherSort& sort) const { return order_ && order_->first == sort; }

private:
    const std::vector<QCollatorSortKey>& collationKeys(LauncherSortField field) const;

    std::span<const StudyRecord> worklist_;
    mutable std::unique_ptr<std::pair<LauncherSort, std::vector<std::size_t>>> order_;
    std::vector<std::array<QString, 8>> searchTexts_;
    mutable std::array<std::unique_ptr<std::vector<QCollatorSortKey>>, 9> collation_;
    mutable std::unique_ptr<std::vector<QString>> statusKeys_;
    mutable std::unique_ptr<std::vector<std::int64_t>> ages_;
};

// What the lists are computed from: the launcher's inputs at one moment.
struct LauncherListInputs {
    const LauncherCatalogueIndex& catalogue;
    const std::vector<StudyAlbum>& albums;
    const StudyFilters& filters;
    const QString& albumKey;
    const QString& query;
    const LauncherSort& sort;
    const std::set<QString>& expanded;
    const std::set<QString>& selection;
};

// The first album whose id equals the key exactly; none for "" or a key
// naming no album (All Studies).
const StudyAlbum* activeAlbum(const std::vector<StudyAlbum>& albums, const QString& albumKey);

// Filters, then album, then the search: one of patient, patient ID, date,
// title, comment, modalities, age and study type contains the query as
// typed, letter case ignored, accents counted.
bool launcherMatches(const StudyRecord& record, const StudyFilters& filters, const StudyAlbum* album,
                     const QString& query);

// The study rows of the matching worklist records, sorted (stable).
std::vector<LauncherRow> filteredStudies(const LauncherListInputs& inputs);
// The study row, then, when expanded, each acquisition followed by its
// catalogued series by name, then id (plain text order).
std::vector<LauncherRow> rowsExpanding(const LauncherRow& study, const std::set<QString>& expanded);
std::vector<LauncherRow> visibleRows(const LauncherListInputs& inputs);
// The visible rows whose id is selected, in display order.
std::vector<LauncherRow> selectedRows(const std::vector<LauncherRow>& visible, const std::set<QString>& selection);
// The studies of the selected rows, each once, in worklist order.
std::vector<const StudyRecord*> selectedStudies(const std::vector<LauncherRow>& selected,
                                                const std::vector<StudyRecord>& worklist);
// Two study rows, or two acquisition rows.
bool canCompare(const std::vector<LauncherRow>& rows);
// Eight lines per study, one empty line between studies, no final line feed.
QString studySummaryText(const std::vector<const StudyRecord*>& studies);

}  // namespace cardenor
