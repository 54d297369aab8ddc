#pragma once

#include <QMainWindow>

class QAction;
class QMenu;

namespace cardenor {

class CardenorApp;
class StudyFileCommands;
class StudySession;

// A "viewer" window: a study session in a normally decorated window with
// its own menu bar (Linux has no application menu): File ("New Window",
// the study items while a study is open, "Quit"), Edit ("Settings…") and
// Help ("Cardenor™ User Manual", "About Cardenor™").
class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1380;
    static constexpr int defaultHeight = 860;

    explicit ViewerWindow(CardenorApp& app, QWidget* parent = nullptr);

    StudySession* session() const { return session_; }
    QMenu* fileMenu() const { return file_; }
    StudyFileCommands* studyFileCommands() const { return studyCommands_; }
    QAction* newWindowAction() const { return newWindow_; }
    QAction* quitAction() const { return quit_; }
    QAction* settingsAction() const { return settings_; }
    QAction* manualAction() const { return manual_; }
    QAction* aboutAction() const { return about_; }

private:
    StudySession* session_;
    QMenu* file_;
    StudyFileCommands* studyCommands_;
    QAction* newWindow_;
    QAction* quit_;
    QAction* settings_;
    QAction* manual_;
    QAction* about_;
};

}  // namespace cardenor
