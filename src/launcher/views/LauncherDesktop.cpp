/*
 * Hands files and folders to the desktop session and asks the user for paths through file dialogs.
 * Showing a file is a D-Bus call that tells its caller whether it worked, while opening a folder
 * just logs a failure. The panel methods follow one path: set up a dialog, block in exec(), then
 * return the chosen paths as values. They act on none of the chosen files; that is left to the
 * caller. A cancelled panel gives nullopt, or an empty list where several templates can be picked.
 */
#include "launcher/views/LauncherDesktop.h"
#include "launcher/views/LauncherImportShortcut.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QUrl>

#include "database/StudyReport.h"
#include "platform/FileNames.h"
#include "platform/views/ModalDialog.h"
#include "reports/StudyWordTemplate.h"

namespace cardenor {

namespace {
Q_LOGGING_CATEGORY(launcherDesktop, "cardenor.launcher.desktop")
}

bool DesktopFileManager::showItem(const QString& file)
{
    // Without a session bus there is nobody to ask, so the caller gets false at once instead of
    // waiting for a call to fail.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The path goes as a URI argument, never through a shell.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // Blocks the calling thread for at most 5000 ms. A timeout or an absent service comes back as
    // an error message too, so both end in the branch below.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(launcherDesktop) << "No file manager showed the file:" << reply.errorName();
        return false;
    }
    return true;
}

void DesktopFileManager::openFolder(const QString& folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qCWarning(launcherDesktop) << "The desktop opened no folder window.";
}

std::optional<LauncherPanels::SeriesImagesChoice>
LauncherDialogPanels::chooseSeriesImagesFolder(const std::optional<QString>& startFolder)
{
    ModalDialog<QFileDialog> dialog(window_, QStringLiteral("Export Series Images"));
    // Set before the other properties, because the added format row needs the widget-based dialog:
    // a native one has no Qt layout to extend.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    if (startFolder) dialog->setDirectory(*startFolder);
    auto* format = new QComboBox(dialog.get());
    format->addItems({QStringLiteral("PNG"), QStringLiteral("JPEG")});
    format->setFixedSize(170, 26);
    format->setObjectName(QStringLiteral("seriesImagesFormat"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // rowCount() is one past the last row in use, so the format line lands below the dialog's
        // own controls.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Format:"), dialog.get()), row, 0);
        grid->addWidget(format, row, 1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    // The flag is true for PNG, which is index 0, and false for JPEG at index 1. Reordering the
    // items above would silently swap the formats.
    return SeriesImagesChoice{dialog->selectedFiles().front(), format->currentIndex() == 0};
}

// Reports are single files: a Pages document is picked as one file.
std::optional<QString> LauncherDialogPanels::chooseReportFile()
{
    ModalDialog<QFileDialog> dialog(window_, QStringLiteral("Attach Report"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The dialog's filters ignore letter case.
    dialog->setNameFilter(QStringLiteral("Reports (%1)").arg(StudyReport::attachableTypes));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().front();
}

QStringList LauncherDialogPanels::chooseReportTemplates()
{
    ModalDialog<QFileDialog> dialog(window_);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // QFileDialog reads the text between the parentheses as wildcard patterns, so templateTypes
    // must be in that form.
    dialog->setNameFilter(QStringLiteral("Report templates (%1)").arg(StudyWordTemplate::templateTypes));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog->selectedFiles();
}

std::optional<QString> LauncherDialogPanels::chooseSummaryFile(const QString& name)
{
    ModalDialog<QFileDialog> dialog(window_);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The name is just a proposal. The user can change both it and the folder, so callers must use
    // the returned path and not the name they passed in.
    dialog->selectFile(plainFileName(name));
    if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().front();
}

std::optional<std::vector<QUrl>> LauncherDialogPanels::chooseImportItems() { return chooseImportItemsPanel(window_); }

}  // namespace cardenor
