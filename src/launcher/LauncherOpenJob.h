#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "browser/BrowserSeries.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherOpenServices.h"
#include "launcher/LauncherRow.h"
#include "workspace/WorkspaceComparison.h"

namespace cardenor {

class LauncherState;
class StudyDatabase;
class Volume;
class Workspace;

// Reads a catalogued study on the thread pool and hands the import to
// `done` on the main thread. Never fails: a read that throws gives an
// import without volumes whose one issue is the failure's sentence.
// Without `read`, the record's own read tells `progress` (on the main
// thread) the share of the reading done.
void loadImport(const StudyRecord& record, std::function<void(StudyImport)> done,
                std::function<StudyImport(const StudyRecord&)> read = {},
                std::function<void(double done)> progress = {});

// Newest first: the greater date text, then the greater id text.
bool launcherOpenOrder(const StudyRecord& a, const StudyRecord& b);
// Which of two scans fills the current row: of a "delayed" and a "blood
// pool" acquisition the delayed one; else the later day, the later minute
// (none counts as earliest), the greater identifier.
bool comparisonOrder(const WorkspaceComparison::ScanChoice& a, const WorkspaceComparison::ScanChoice& b);
// The catalogued series a volume was built from: the first non-empty
// "/"-separated part of its stack key, or "".
QString volumeSeriesKey(const Volume& volume);
// Keeps the volumes and reference series of the listed series, in order.
void narrowImport(StudyImport& study, const std::set<QString>& keys);
// The series a series identifier shows among installed volumes and
// references: the volume of that series with the most slices (the first of
// equal counts), else the reference series; none when neither has it.
std::optional<BrowserSeries> seriesToShow(const QString& series, const std::vector<std::shared_ptr<Volume>>& volumes,
                                          const std::vector<ReferenceSeries>& references,
                                          const QString& session);

// Opens launcher rows in the window's workspace: one study, acquisition or
// series, or two studies or acquisitions as current and prior. Started on
// the main thread when the preconditions hold; it reads the studies one at
// a time off the main thread, installs them, arranges the view, restores a
// whole study's saved workspace quietly and shows the viewer. It outlives
// the launcher that started it: it keeps the launcher's state alive and
// the workspace and catalogue only weakly.
class LauncherOpenJob : public std::enable_shared_from_this<LauncherOpenJob> {
public:
    // Checks the preconditions (not busy; one row or a comparable pair; at
    // least one study still in the worklist) and starts the job; false
    // when nothing started.
    static bool start(LauncherState& state, const std::vector<LauncherRow>& rows,
                      const std::optional<QString>& series, const LauncherOpenServices& services);

    // What the job keeps of a row: the rows may be rebuilt while it runs.
    struct Row {
        QString study;
        std::optional<BrowserAcquisition> acquisition;
        std::optional<QString> series;
    };

    ~LauncherOpenJob();

private:
    LauncherOpenJob() = default;
    void readNext();
    void setProgress(std::optional<double> share);
    void received(StudyImport study);
    void install();
    void finish();
    void fail(const QString& message);
    void end();

    std::shared_ptr<LauncherState> keep_;  // null when the state is not shared (tests)
    QPointer<LauncherState> state_;
    QPointer<Workspace> model_;
    QPointer<StudyDatabase> db_;
    LauncherOpenServices services_;
    std::vector<StudyRecord> records_;
    std::vector<Row> rows_;
    std::optional<QString> series_;
    std::vector<StudyImport> imports_;
    std::vector<WorkspaceComparison::ScanChoice> chosen_;
};

}  // namespace cardenor
