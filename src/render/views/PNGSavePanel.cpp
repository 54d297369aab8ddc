/*
 * Builds the callable that asks where to save a PNG: it runs a modal save dialog and returns the
 * chosen path, or nothing when the dialog is not accepted.
 */
#include "render/views/PNGSavePanel.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "platform/FileNames.h"
#include "platform/views/ModalDialog.h"

namespace cardenor {

ImageSavePanel pngSavePanel(QWidget* parent)
{
    // QPointer turns null once the parent widget is destroyed, so a callable kept longer holds no
    // dangling pointer.
    return [owner = QPointer<QWidget>(parent)](const QString& suggestion) -> std::optional<QString> {
        const QString suggestedName = plainFileName(suggestion);
        ModalDialog<QFileDialog> dialog(owner, QString(), suggestedName, QStringLiteral("PNG image (*.png)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("png"));
        dialog->selectFile(suggestedName);
        if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        return dialog->selectedFiles().constFirst();
    };
}

}  // namespace cardenor
