#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "commands/ToolSection.h"

namespace cardenor {

class Workspace;

// The command toolbar of the tool column over the window's workspace
// (`library`), the shown workspace (`m`) and its active slot workspace
// (`active`), showing the given sections. It carries out the work commands
// of its sections that reach it by name through the notification
// "nerith.workstationShortcut" posted with its own window's workspace;
// those of other windows it ignores.
//
// Completed by the command toolbar work: the five sections with their
// command tiles, states, popups and dispatch. Until then it shows each of
// its sections as a titled, empty column and carries out "Import DICOM"
// (the open panel of the window) when it shows "Study Management".
class CommandToolbar : public QWidget {
    Q_OBJECT
public:
    CommandToolbar(Workspace& library, Workspace& m, Workspace& active, std::vector<ToolSection> sections,
                   QWidget* parent = nullptr);

    Workspace* library() const { return library_; }
    Workspace* m() const { return m_; }
    Workspace* active() const { return active_; }
    const std::vector<ToolSection>& sections() const { return sections_; }

    // Carries out a work command by its title; unknown titles are ignored.
    void perform(const QString& title);

private:
    QPointer<Workspace> library_;
    QPointer<Workspace> m_;
    QPointer<Workspace> active_;
    std::vector<ToolSection> sections_;
};

}  // namespace cardenor
