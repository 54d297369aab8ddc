#include <QApplication>

#include "app/CardenorApp.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardenor"));
    QApplication::setOrganizationName(QStringLiteral("Cardenor"));
    QApplication::setApplicationVersion(QStringLiteral(CARDENOR_VERSION));

    cardenor::CardenorApp app;
    return app.run();
}
