/*
 * Builds studies and series in memory for the launcher tests and runs the launcher's list rules
 * over them without a database or a window. A test changes the fields of ListFixture directly, and
 * visible() hands all of them to visibleRows, so the title and id lists follow whatever was set
 * last. The two interface stubs answer as if the desktop and the user had declined, which lets
 * code that needs them run without a dialog.
 */
#pragma once

#include <set>
#include <vector>

#include "database/StudyAlbum.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherLists.h"
#include "launcher/LauncherSeriesActions.h"

namespace cardenor::test {

// A desktop that reveals nothing, and panels that are always cancelled.
struct NoFileManager : LauncherFileManager {
    bool showItem(const QString&) override { return false; }
    void openFolder(const QString&) override {}
};
struct CancelledPanels : LauncherPanels {
    std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>&) override
    {
        return std::nullopt;
    }
};

inline StudyRecord launcherRecord(const QString& id, const QString& patient, const QString& date = "2024-01-15")
{
    StudyRecord r;
    r.id = id;
    r.patient = patient;
    r.date = date;
    r.title = QStringLiteral("Study ") + id;
    r.folder = QStringLiteral("/data/") + id;
    return r;
}

inline SeriesIndex launcherSeries(const QString& uid, const QString& name, const QString& modality,
                                  const QString& day = "20240115", int minute = 570, int frames = 120)
{
    SeriesIndex s;
    s.id = uid;
    s.name = name;
    s.modality = modality;
    s.info.day = day;
    s.info.minute = minute;
    std::map<QString, SeriesIndex::Instance> images;
    // The instance key is derived from the uid, so series "s1" holds "s1/1" with the path
    // "/data/s1". Series with different uids therefore share neither keys nor paths.
    images.emplace(uid + "/1", SeriesIndex::Instance{QStringLiteral("/data/") + uid, 1, frames});
    s.images = std::move(images);
    return s;
}

// The inputs of the lists over a worklist, with everything else empty.
struct ListFixture {
    std::vector<StudyRecord> worklist;
    std::vector<StudyAlbum> albums;
    StudyFilters filters;
    QString albumKey;
    QString query;
    LauncherSort sort = preferredLauncherSort(false);
    std::set<QString> expanded;
    std::set<QString> selection;

    std::vector<LauncherRow> visible() const
    {
        // The index is rebuilt on each call, so records added to the worklist between two calls
        // are seen.
        const LauncherCatalogueIndex index(worklist);
        return visibleRows({index, albums, filters, albumKey, query, sort, expanded, selection});
    }
    QStringList visibleTitles() const
    {
        QStringList titles;
        for (const LauncherRow& row : visible()) titles << row.title();
        return titles;
    }
    QStringList visibleIDs() const
    {
        QStringList ids;
        for (const LauncherRow& row : visible()) ids << row.id();
        return ids;
    }
};

}  // namespace cardenor::test
