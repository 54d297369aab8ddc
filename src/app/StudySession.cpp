#include "app/StudySession.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/CardenorApp.h"
#include "app/Workstation.h"
#include "app/WorkstationContent.h"
#include "database/StudyDatabase.h"

namespace cardenor {

Workstation* StudySession::workstation() const { return workstation_; }

StudySession::StudySession(CardenorApp& app, QWidget* parent)
    : QWidget(parent), app_(app), session_(QUuid::createUuid()), catalogue_(app.database().file())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Another database folder closes the study of every window.
    connect(&app_.database(), &StudyDatabase::changed, this, [this] {
        if (app_.database().file() == catalogue_) return;
        catalogue_ = app_.database().file();
        closeStudy();
    });
    buildWorkstation();
}

// The workstation and its launcher go while the filters and album they
// share are still here.
StudySession::~StudySession() { delete workstation_; }

std::optional<StudyFileState> StudySession::studyFileState() const
{
    if (!workstation_ || !workstation_->content()) return std::nullopt;
    return workstation_->content()->studyFileState();
}

void StudySession::closeStudy()
{
    if (renewalPending_) return;
    renewalPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!renewalPending_) return;
        // Measurements that could not be saved are written again, or the
        // reader keeps the study open rather than lose them. The question
        // runs a nested loop, in which the window may close.
        const QPointer<StudySession> self(this);
        const bool mayClose = !workstation_ || workstation_->mayClose();
        if (!self) return;
        if (!mayClose) {
            renewalPending_ = false;
            return;
        }
        renewSession();
    });
}

void StudySession::renewSession()
{
    renewalPending_ = false;
    session_ = QUuid::createUuid();
    if (workstation_) workstation_->retire();
    buildWorkstation();
    ++renewals_;
    emit renewed();
}

void StudySession::buildWorkstation()
{
    workstation_ = new Workstation(app_, launcherFilters_, launcherAlbumKey_, [this] { closeStudy(); }, this);
    layout()->addWidget(workstation_);
    workstation_->show();
}

}  // namespace cardenor
