#include "workspace/views/FolderPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "platform/views/ModalDialog.h"

namespace cardenor {

namespace {

// The platform panels pick either folders or files. This one lists files
// and also takes the folder that is selected when the confirm button is
// pressed; a double click still opens a folder.
class FolderOrFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QString chosenFolder;

protected:
    void accept() override
    {
        const QStringList selected = selectedFiles();
        if (selected.size() == 1 && QFileInfo(selected.front()).isDir()) {
            chosenFolder = selected.front();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

WorkspaceStudy::FolderChooser makeFolderPanel(QWidget* parent)
{
    const QPointer<QWidget> owner = parent;
    return [owner](const WorkspaceStudy::FolderRequest& request) -> std::optional<QString> {
        ModalDialog<FolderOrFileDialog> dialog(owner);
        if (request.allowFiles) {
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setFileMode(QFileDialog::ExistingFile);
        } else {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
        }
        if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        if (!dialog->chosenFolder.isEmpty()) return dialog->chosenFolder;
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty()) return std::nullopt;
        return chosen.front();
    };
}

}  // namespace cardenor
