#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "database/UnsavedMarks.h"
#include "viewport/views/PaneCanvas.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

class QWidget;

namespace cardenor {

class StudyDatabase;
struct StudyImport;
struct StudyRecord;

// What the window shell takes from its surroundings. The application fills
// every empty member with the real service; tests replace the ones they
// drive (an open panel that answers at once, a read of a study from
// memory, a failing restore, a counted clean-up pass).
struct ShellServices {
    // The open panel of a window's workspace: `makeFolderPanel`.
    std::function<WorkspaceStudy::FolderChooser(QWidget* window)> folderPanel;
    // The launcher's open panel of files and folders to import:
    // `chooseImportItemsPanel`; none when cancelled.
    std::function<std::optional<std::vector<QUrl>>(QWidget* window)> importPanel;
    // Reads a catalogued study (off the main thread): `StudyRecord::readImport`.
    std::function<StudyImport(const StudyRecord& record)> readStudy;
    // Restores the saved workspace of the study just installed:
    // `WorkspaceSaving::restoreSession`.
    std::function<void(Workspace& main, const StudyDatabase& database, bool quietly,
                       std::function<void(const std::optional<QString>& failure)> done)>
        restoreSession;
    // One retention pass: `DatabaseFiles::removeExpiredStudies`.
    std::function<void(const std::set<QString>& keep, StudyDatabase& database, const QString& cleanup)> retentionPass;
    // The canvases of the panes: `PaneCanvasMaker::standard()` when empty.
    PaneCanvasMaker canvases;
    // Asks whether a study whose measurements could not be saved closes:
    // a message box over the window when empty.
    std::function<UnsavedMarksAnswer(QWidget* window, const UnsavedMarksQuestion& question)> askUnsavedMarks;
    // The catalogue file of the shared database; empty: the settings' one.
    QString catalogueFile;
    // Where the catalogue is read, after the first window shows: off the
    // main thread on the thread pool when empty; a starter that runs the
    // read at once has it read before the constructor returns.
    std::function<void(std::function<void()> work)> catalogueReader;

    // These services with every empty member filled in.
    ShellServices completed() const;
};

}  // namespace cardenor
