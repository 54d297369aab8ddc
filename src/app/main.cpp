#include <QApplication>

#include "app/CardenorApp.h"
#include "preferences/StationPreferences.h"
#include "theme/Theme.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardenor"));
    QApplication::setOrganizationName(QStringLiteral("Cardenor"));
    QApplication::setApplicationVersion(QStringLiteral(CARDENOR_VERSION));

    // The settings' accent in every window, from the first one on; it
    // follows the palette swaps of the application's theme.
    cardenor::Theme theme(cardenor::StationPreferences::shared());
    cardenor::CardenorApp app;
    return app.run();
}
