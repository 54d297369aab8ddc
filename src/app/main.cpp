#include <QApplication>

#include <csignal>

#include "app/CardenorApp.h"
#include "platform/FreedMemory.h"
#include "preferences/StationPreferences.h"
#include "theme/Theme.h"

int main(int argc, char** argv)
{
    // A write past the file size limit (ulimit -f) then fails with EFBIG,
    // which every writer reports with its reason and cleans up after,
    // instead of the signal ending the program with a file half written.
    // Before anything else, so that every thread starts with it.
    std::signal(SIGXFSZ, SIG_IGN);
    cardenor::keepLargeBlocksMapped();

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
