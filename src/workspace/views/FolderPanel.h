#pragma once

#include "workspace/WorkspaceStudy.h"

class QWidget;

namespace cardenor {

// The open panel of the open and add-comparison commands, installed by the
// window as its workspace's `chooseFolder`: a folder, or with archives on a
// folder or a file, with the request's prompt on the confirm button. Modal
// to `parent`.
WorkspaceStudy::FolderChooser makeFolderPanel(QWidget* parent);

}  // namespace cardenor
