#include <QApplication>

#include "app/ViewerWindow.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardenor"));
    QApplication::setOrganizationName(QStringLiteral("Cardenor"));

    cardenor::ViewerWindow window;
    window.show();
    return QApplication::exec();
}
