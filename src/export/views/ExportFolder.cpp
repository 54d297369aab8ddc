/*
 * Runs a modal folder dialog and hands back the one directory the user picked, or nothing.
 */
#include "export/views/ExportFolder.h"

#include <QFileDialog>

#include "platform/views/ModalDialog.h"

namespace cardenor {

std::optional<QString> chooseExportFolder(QWidget* parent, const std::optional<QString>& start)
{
    ModalDialog<QFileDialog> dialog(parent ? parent->window() : nullptr, QString(), start.value_or(QString()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export here"));
    // An accepted dialog with an empty selection counts as a cancel, so constFirst below has an
    // element to read.
    if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

}  // namespace cardenor
