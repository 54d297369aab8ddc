#include "app/ViewerWindow.h"

#include <QMenuBar>

#include "app/CardenorApp.h"
#include "app/StudySession.h"
#include "commands/views/StudyFileCommands.h"
#include "platform/ProductNotice.h"
#include "platform/views/WindowFrame.h"

namespace cardenor {

ViewerWindow::ViewerWindow(CardenorApp& app, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Cardenor"));

    session_ = new StudySession(app, this);
    setCentralWidget(session_);

    file_ = menuBar()->addMenu(QStringLiteral("&File"));
    newWindow_ = file_->addAction(QStringLiteral("New Window"), &app, [&app] { app.openWindow(); });
    newWindow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    quit_ = file_->addAction(QStringLiteral("Quit"), &app, [&app] { app.quit(); });
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);
    studyCommands_ =
        new StudyFileCommands(*file_, quit_, *this, [this] { return session_->studyFileState(); }, app.prefs());

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    settings_ = edit->addAction(QStringLiteral("Settings…"), &app, [&app] { app.showSettings(); });
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    manual_ = help->addAction(ProductNotice::name + QStringLiteral(" User Manual"), &app, [&app] { app.showUserManual(); });
    // One sequence only: X11 offers the "?" key (Shift+/ on most layouts)
    // as both Ctrl+? and Ctrl+Shift+/, and two matching sequences would
    // make the press ambiguous and trigger nothing.
    manual_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    about_ = help->addAction(QStringLiteral("About ") + ProductNotice::name, &app, [&app] { app.showAboutPanel(); });
    about_->setMenuRole(QAction::AboutRole);

    // The window manager places it; its size fits a laptop's screen.
    placeWindow(*this, QSize(defaultWidth, defaultHeight), std::nullopt, false);
}

}  // namespace cardenor
