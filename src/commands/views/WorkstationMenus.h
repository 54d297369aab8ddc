#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace cardenor {

class WorkstationKeys;

// The shared menu object of the workstation: it knows the key view of
// every window that shows an open study (its "hosts"), through which menu
// items reach the window's workspaces and close-study action.
//
// Completed by the menus work: the five injected menus ("View & Layout" …
// "Image Display") with their items, images, validation and shortcuts, the
// rebuild when another window becomes active, and the decoration of the
// standard items. Until then it only keeps the hosts.
class WorkstationMenus : public QObject {
    Q_OBJECT
public:
    static WorkstationMenus& shared();

    // A key view entering and leaving its window.
    void registerHost(WorkstationKeys* host);
    void unregisterHost(WorkstationKeys* host);
    // The host of the window `widget` belongs to, or none.
    WorkstationKeys* hostOf(const QWidget* widget) const;
    // The host of the active window, or none.
    WorkstationKeys* current() const;

    // Puts the workstation's items into the menus of the windows.
    void install();
    // Runs the host's close-study action, when it has one.
    static void closeStudy(WorkstationKeys* host);

private:
    std::vector<QPointer<WorkstationKeys>> hosts_;
};

}  // namespace cardenor
