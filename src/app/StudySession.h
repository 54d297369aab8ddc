#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "commands/StudyFileState.h"
#include "database/StudyFilters.h"

namespace cardenor {

class CardenorApp;
class Workstation;

// What a window shows: one session, identified by a UUID, holding the
// launcher filters and one Workstation. Renewing the session (closing the
// study, or a change of the database's catalogue file) discards the
// workstation with its workspace and every view state below it and builds
// a new one showing the launcher; only the launcher filters stay.
class StudySession : public QWidget {
    Q_OBJECT
public:
    explicit StudySession(CardenorApp& app, QWidget* parent = nullptr);
    ~StudySession() override;

    QUuid session() const { return session_; }
    StudyFilters& launcherFilters() { return launcherFilters_; }
    // The launcher's active album ("" for all studies), kept like the filters.
    QString& launcherAlbumKey() { return launcherAlbumKey_; }
    Workstation* workstation() const;
    // The File-menu state of the open study, none while the launcher shows.
    std::optional<StudyFileState> studyFileState() const;

    // A new identifier, a new workstation.
    void renewSession();
    // The close-study action: renews the session from the event loop, once
    // however often it is asked before it runs, unless the reader keeps a
    // study open whose measurements could not be saved (Workstation::mayClose).
    void closeStudy();
    int renewals() const { return renewals_; }

signals:
    void renewed();

private:
    void buildWorkstation();

    CardenorApp& app_;
    QUuid session_;
    StudyFilters launcherFilters_;
    QString launcherAlbumKey_;
    QPointer<Workstation> workstation_;
    QString catalogue_;
    bool renewalPending_ = false;
    int renewals_ = 0;
};

}  // namespace cardenor
