#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cardenor {

struct StudyFilters;
class Workspace;

// What a window shows while its workspace's `databaseVisible` is set: the
// study launcher over the window's workspace `model`, with the launcher
// filters of the window's session (kept when a study is closed).
//
// Completed by the study launcher work: the database window with its
// table, albums, toolbar, import and study actions, and the removable-media
// check. Until then it offers "Import DICOM…" (the window's open panel),
// "Resume viewer" while a study is held, the patient filter, and the
// notices of an import that brought no series; the viewer replaces it once
// an import installs a series.
class StudyDatabaseLauncher : public QWidget {
    Q_OBJECT
public:
    StudyDatabaseLauncher(Workspace& model, StudyFilters& filters, QWidget* parent = nullptr);

    QPushButton* importButton() const { return import_; }
    QPushButton* resumeButton() const { return resume_; }
    QLineEdit* nameFilter() const { return name_; }
    QLabel* notices() const { return notices_; }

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
};

}  // namespace cardenor
