#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "browser/BrowserStudy.h"
#include "database/StudyDatabase.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "support/MarkTesting.h"
#include "support/StationEnvironment.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"

// A window's workspace with a small PET/CT, its browser study and an
// annotation folder, for the toolbar tests.
namespace cardenor::test {

struct ToolbarWindow {
    QTemporaryDir folder;
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    std::unique_ptr<Workspace> library = windowWorkspace();

    ToolbarWindow()
    {
        Workspace& w = *library;
        w.marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return folder.path(); });
        auto pet = makeVolume();
        auto ct = ctVolume();
        w.volumes.set({ct, pet});
        w.anatomy.set(ct);
        w.nuclear.set(pet);
        BrowserStudy study;
        study.id = QStringLiteral("1.2.840.1");
        study.title = QStringLiteral("PET/CT");
        study.volumes = {ct, pet};
        w.study().browserStudies.set({study});
    }
};

// Lets queued refreshes and posted calls run.
inline void turnEventLoop()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace cardenor::test
