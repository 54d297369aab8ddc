#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/CardenorApp.h"
#include "app/StudySession.h"
#include "app/ViewerWindow.h"
#include "app/Workstation.h"
#include "app/WorkstationContent.h"
#include "database/StudyImport.h"
#include "viewport/ViewportTesting.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

// The application under test: a private catalogue, fake pane canvases, no
// open panel; and helpers to open a study in a window.
namespace cardenor::test {

struct ShellFixture {
    QTemporaryDir folder;
    std::shared_ptr<CanvasLog> canvases = std::make_shared<CanvasLog>();
    ShellServices services;

    ShellFixture()
    {
        services.catalogueFile = catalogue();
        services.canvases = fakeCanvases(canvases);
        services.folderPanel = [](QWidget*) { return WorkspaceStudy::FolderChooser(); };
        // Read before the application's constructor returns, as the tests expect.
        services.catalogueReader = [](std::function<void()> work) { work(); };
    }
    QString catalogue() const { return folder.filePath(QStringLiteral("Database/Studies.json")); }
};

inline Workstation& workstationOf(const ViewerWindow& window) { return *window.session()->workstation(); }
inline Workspace& mainOf(const ViewerWindow& window) { return workstationOf(window).main(); }

// A PET/CT of study `study` (geometry only) installed as the window's
// primary study and shown.
inline void openStudy(Workspace& main, const QString& study = QStringLiteral("1.2.3"))
{
    BoxRecipe recipe;
    recipe.study = study;
    recipe.sourceStack = study + QStringLiteral("/CT");
    const auto anatomy = box(recipe);
    recipe.modality = QStringLiteral("PT");
    recipe.sourceStack = study + QStringLiteral("/PT");
    const auto emission = box(recipe);
    StudyImport read;
    read.volumes = {anatomy, emission};
    main.study().installStudyImport(read, QStringLiteral("/data/") + study, false);
    main.study().databaseVisible.set(false);
}

// Runs the event loop until `done` holds (a few seconds at most).
inline bool eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

}  // namespace cardenor::test
