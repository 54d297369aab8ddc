#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class QMessageBox;

namespace cardenor {

class CardenorApp;
class StudyDatabaseLauncher;
class Workspace;
class WorkstationContent;
struct StudyFilters;

// What the reader is told when the last study could not be read at
// start-up, around the failure's sentence `why` (never the type thrown).
// Opening it again from the study list is advised only after the system
// ran short (`tryAgain`), the one failure a second try can escape; any
// other says where its files were looked for.
QString reopenFailureSentence(const QString& why, const QString& folder, bool tryAgain);
// The same for a read that found no series: that its files are missing
// from `folder` when every one of its problems says so.
QString unreadLastStudySentence(const QStringList& issues, const QString& folder);

// The root of a window for one session: it owns the window's workspace
// (`main`) for as long as the session lasts and shows the study launcher
// while `main.databaseVisible` is set, else the open study
// (WorkstationContent). Around that choice it ties the workspace to the
// shared study database (the annotation store's folder and error sink, the
// catalogue of imported folders), registers the window's open studies
// (OpenStudyRegistry), runs the hourly retention clean-up, reopens the last
// study at start-up in the first window, and shows the database's error
// in the window-modal "Study database" alert.
//
// Background results (the start-up read, the clean-up timer) hold the
// workstation weakly and do nothing once it is retired.
class Workstation : public QWidget {
    Q_OBJECT
public:
    Workstation(CardenorApp& app, StudyFilters& launcherFilters, QString& launcherAlbumKey, std::function<void()> closeStudy,
                QWidget* parent = nullptr);
    ~Workstation() override;

    Workspace& main() const { return *main_; }
    // The open-study frame, none while the launcher shows.
    WorkstationContent* content() const;
    StudyDatabaseLauncher* launcher() const;
    // The "Study database" alert while it shows.
    QMessageBox* databaseAlert() const;

    // The window's workspace reads a study folder.
    bool isLoading() const;
    // The study ids this window holds open or is reading.
    std::set<QString> openStudies() const;

    // Whether the open study may close: the measurement records that could
    // not be saved are written again, and while some still fail the reader
    // is asked (ShellServices::askUnsavedMarks) whether to lose them.
    bool mayClose();

    // The session ends: tasks stop, the studies leave the registry, the
    // frame lets go of the window. The widget is deleted later.
    void retire();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showChoice();
    void connectDatabase();
    void updateRegistry();
    // Retention: (re)starts the hourly task with the `cleanup` setting now.
    void startRetention();
    void retentionPass(std::uint64_t generation, const QString& cleanup);
    void reopenLastStudy();
    void finishReopen();
    void refreshAlert();

    CardenorApp& app_;
    StudyFilters& launcherFilters_;
    QString& launcherAlbumKey_;
    std::function<void()> closeStudy_;
    std::unique_ptr<Workspace> main_;
    QPointer<WorkstationContent> content_;
    QPointer<StudyDatabaseLauncher> launcher_;
    QPointer<QMessageBox> alert_;
    bool retired_ = false;

    QString catalogue_;                            // the catalogue file the workspace was tied to
    std::map<QString, std::set<QString>> catalogued_;  // imported folder → catalogue record ids
    std::set<QString> reading_;                    // records of the start-up read
    bool reopening_ = false;                       // waiting for the catalogue, or reading the last study
    bool retentionWaits_ = false;
    QString cleanup_;
    std::uint64_t retentionGeneration_ = 0;
};

}  // namespace cardenor
