#include <QApplication>

#include "app/ViewerWindow.h"
#include "browser/Theme.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardenor"));
    QApplication::setOrganizationName(QStringLiteral("Cardenor"));

    // The settings' accent in every window, from the first one on.
    cardenor::Theme theme;
    cardenor::ViewerWindow window;
    window.show();
    return QApplication::exec();
}
