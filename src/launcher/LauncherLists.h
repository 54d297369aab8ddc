#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QCollatorSortKey>
#include <QString>

#include "database/StudyAlbum.h"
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

// Per published catalogue: the case-folded texts the search looks in and
// the collation keys of the text columns (built on first use), so that a
// keystroke compares folded text and a sort compares keys instead of
// collating each pair again. Build a new one whenever the catalogue
// publishes; it points into the worklist it was built from.
class LauncherCatalogueIndex {
public:
    explicit LauncherCatalogueIndex(const std::vector<StudyRecord>& worklist);

    const std::vector<StudyRecord>& worklist() const { return *worklist_; }
    // Whether one of the record's eight search texts contains the query.
    bool searchMatches(std::size_t record, const QString& foldedQuery) const;
    // Compares two study rows (by worklist position) under one key: < 0, 0, > 0.
    int compare(std::size_t a, std::size_t b, const LauncherSortKey& key) const;

private:
    const std::vector<QCollatorSortKey>& collationKeys(LauncherSortField field) const;

    const std::vector<StudyRecord>* worklist_;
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
