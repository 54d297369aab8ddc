#pragma once

#include "launcher/LauncherSeriesActions.h"

class QWidget;

namespace cardenor {

// The desktop's file manager: the freedesktop FileManager1 interface on the
// session bus, the desktop's folder handler where none answers.
class DesktopFileManager : public LauncherFileManager {
public:
    bool showItem(const QString& file) override;
    void openFolder(const QString& folder) override;
};

// The launcher's panels as non-native file dialogs, window-modal over the
// launcher window.
class LauncherDialogPanels : public LauncherPanels {
public:
    explicit LauncherDialogPanels(QWidget* window) : window_(window) {}
    std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>& startFolder) override;
    std::optional<ExportChoice> chooseExportFolder(const std::optional<QString>& startFolder, bool offerZip) override;
    std::optional<QString> chooseReportFile() override;
    QStringList chooseReportTemplates() override;
    std::optional<QString> chooseSummaryFile(const QString& name) override;
    std::optional<std::vector<QUrl>> chooseImportItems() override;

private:
    QWidget* window_;
};

}  // namespace cardenor
