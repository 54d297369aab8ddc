#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cardenor {

class CTWindowLibrary;
class LauncherStandIn;
class LauncherState;
class StudyDatabase;
struct StudyFilters;
class Workspace;

// What a window shows while its workspace's `databaseVisible` is set: the
// study launcher over the window's workspace `model`, with the launcher
// filters of the window's session (kept when a study is closed).
//
// Completed by the study launcher work: the database window with its
// table, albums, toolbar, import and study actions, and the removable-media
// check. Until then it offers "Import DICOM…" (the window's open panel),
// "Resume viewer" while a study is held, the patient filter, the notices of
// an import that brought no series, and the study table under its "Search
// studies" field; the viewer replaces it once an import installs a series.
class StudyDatabaseLauncher : public QWidget {
    Q_OBJECT
public:
    StudyDatabaseLauncher(Workspace& model, StudyDatabase& db, StudyFilters& filters, QString& albumKey,
                          CTWindowLibrary* windows = nullptr, QWidget* parent = nullptr);

    QPushButton* importButton() const { return import_; }
    QPushButton* resumeButton() const { return resume_; }
    QLineEdit* nameFilter() const { return name_; }
    QLabel* notices() const { return notices_; }
    LauncherState& state() const { return *state_; }
    LauncherStandIn* studies() const { return studies_; }

private:
    void refresh();
    void noteChange(const void* property);

    QPointer<Workspace> model_;
    StudyFilters& filters_;
    bool wasLoading_ = false;
    QPushButton* import_;
    QPushButton* resume_;
    QLineEdit* name_;
    QLabel* notices_;
    LauncherState* state_;
    LauncherStandIn* studies_;
};

}  // namespace cardenor
