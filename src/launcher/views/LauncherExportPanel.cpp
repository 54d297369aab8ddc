// The destination panel of the launcher's DICOM export.
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "launcher/views/LauncherDesktop.h"
#include "platform/views/ModalDialog.h"

namespace cardenor {

// Asks for a folder and, when offerZip is set, for the form of the export as well. The extra row
// relies on the widget-based dialog having a grid layout. Without offerZip no combo box is made
// and the result says folders.
std::optional<LauncherPanels::ExportChoice>
LauncherDialogPanels::chooseExportFolder(const std::optional<QString>& startFolder, bool offerZip)
{
    ModalDialog<QFileDialog> dialog(window_, QStringLiteral("Export DICOM"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export here"));
    // Without a start folder the dialog keeps the directory it would open in by itself.
    if (startFolder) dialog->setDirectory(*startFolder);
    QComboBox* layout = nullptr;
    if (offerZip) {
        layout = new QComboBox(dialog.get());
        layout->addItems({QStringLiteral("Patient folders"), QStringLiteral("ZIP archive of patient folders")});
        layout->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        layout->setObjectName(QStringLiteral("exportLayout"));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            const int row = grid->rowCount();
            grid->addWidget(new QLabel(QStringLiteral("Export as:"), dialog.get()), row, 0);
            grid->addWidget(layout, row, 1);
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    // The null test comes first because layout exists just when offerZip was set. Index 1 is the
    // ZIP entry, so choosing Patient folders at index 0 gives false, the same as not being offered
    // the choice.
    return ExportChoice{dialog->selectedFiles().front(), layout && layout->currentIndex() == 1};
}

}  // namespace cardenor
