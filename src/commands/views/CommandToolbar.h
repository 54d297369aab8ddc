#pragma once

#include <QPointer>
#include <QWidget>

namespace cardenor {

class Workspace;

// The command toolbar of the tool column over the window's workspace
// (`library`), the shown workspace and its active slot workspace. It
// carries out the work commands that reach it by name through the
// notification "nerith.workstationShortcut" posted with its own window's
// workspace; those of other windows it ignores.
//
// Completed by the command toolbar work: the five sections with their
// command tiles, states, popups and dispatch. Until then it shows nothing
// and carries out "Import DICOM" (the open panel of the window).
class CommandToolbar : public QWidget {
    Q_OBJECT
public:
    CommandToolbar(Workspace& library, Workspace& m, Workspace& active, QWidget* parent = nullptr);

    // Carries out a work command by its title; unknown titles are ignored.
    void perform(const QString& title);

private:
    QPointer<Workspace> library_;
};

}  // namespace cardenor
