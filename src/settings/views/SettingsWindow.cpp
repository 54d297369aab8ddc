#include "settings/views/SettingsWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cardenor {

SettingsWindow& SettingsWindow::shared()
{
    static SettingsWindow* instance = new SettingsWindow;
    return *instance;
}

void SettingsWindow::open(StudyDatabase&, CTWindowLibrary&)
{
    if (!window_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Settings"));
        auto* column = new QVBoxLayout(window);
        column->addWidget(new QLabel(QStringLiteral("Settings"), window));
        window->resize(720, 520);
        window_ = window;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace cardenor
