#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace cardenor {

class CTWindowLibrary;
class Workspace;

// What the workstation menus see of a window showing an open study: its
// workspaces, its CT window library and its close-study action. The shell's
// key view of the window is one (`WorkstationKeys`); the menus register it
// and find it again by its window.
class WorkstationMenuHost : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    QPointer<Workspace> model;      // the shown workspace (the command workspace of the frame)
    QPointer<Workspace> library;    // the window's workspace
    QPointer<CTWindowLibrary> windows;
    std::function<void()> closeStudy;
};

}  // namespace cardenor
