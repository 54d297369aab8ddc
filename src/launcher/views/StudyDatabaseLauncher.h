#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "launcher/LauncherLayout.h"

class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace cardenor {

class CTWindowLibrary;
class DesktopFileManager;
class GlyphView;
class LauncherActions;
class LauncherAlbumStrip;
class LauncherDialogPanels;
class LauncherMenuActions;
class LauncherPopover;
class LauncherPreviewSplit;
class LauncherReports;
class LauncherSeriesActions;
class LauncherSeriesPreview;
class LauncherState;
class LauncherTableArea;
class LauncherTileButton;
class MountedVolumes;
class StudyDatabase;
struct StudyFilters;
class Workspace;

// What a window shows while its workspace's `databaseVisible` is set: the
// study launcher over the window's workspace, with the launcher filters and
// active album of the window's session. A column of the toolbar strip, the
// header ("Search studies", "Resume viewer", "Create Album"), the album
// strip and study table beside the series preview, and the footer (the
// study count and the message). Every alert, sheet and popover follows
// one field of the launcher state; closing it by any means writes the
// field back.
class StudyDatabaseLauncher : public QWidget {
    Q_OBJECT
public:
    StudyDatabaseLauncher(Workspace& model, StudyDatabase& db, StudyFilters& filters, QString& albumKey,
                          CTWindowLibrary* windows = nullptr, QWidget* parent = nullptr);
    ~StudyDatabaseLauncher() override;

    LauncherState& state() const { return *state_; }
    LauncherSeriesActions& seriesActions() const { return *series_; }
    LauncherActions& actions() const { return *actions_; }
    LauncherReports& reports() const { return *reports_; }
    LauncherMenuActions& menuActions() const { return *menus_; }

    // The toolbar tiles by title ("Settings" … "Help").
    LauncherTileButton* tile(const QString& title) const;
    LauncherTileButton* importButton() const { return tile(QStringLiteral("Import")); }
    QLineEdit* searchField() const { return search_; }
    QPushButton* resumeButton() const { return resume_; }
    QPushButton* createAlbumButton() const { return createAlbum_; }
    QProgressBar* busyIndicator() const { return busyIndicator_; }
    QLabel* countLabel() const { return count_; }
    QLabel* messageLabel() const { return message_; }
    QWidget* root() const { return root_; }
    LauncherAlbumStrip* albumStrip() const { return strip_; }
    LauncherTableArea* tableArea() const { return tableArea_; }
    LauncherSeriesPreview* preview() const { return preview_; }
    LauncherPreviewSplit* split() const { return split_; }
    LauncherPopover* filterPopover() const { return filterPopover_; }
    LauncherPopover* exportPopover() const { return exportPopover_; }
    LauncherPopover* reportPopover() const { return reportPopover_; }
    // The alert or sheet shown now, or none.
    QMessageBox* alert() const;
    QDialog* sheet() const;

    // Files or folders dropped on the launcher: imported unless a job runs
    // or the workspace loads; false when refused.
    bool dropUrls(const QList<QUrl>& urls);
    // The tile actions that are more than a field.
    void chooseImportItems();
    void editSelectedStudy();
    void pressReport();
    // What the Import tile asks for the items to import; the open panel
    // when unset (the shell and benches give their own).
    void setImportChooser(std::function<std::optional<std::vector<QUrl>>()> chooser) { importChooser_ = std::move(chooser); }
    // Where the Report tile reads its templates; tests give their own.
    void setTemplateSource(std::function<QStringList()> source) { templateSource_ = std::move(source); }
    // What the Settings tile opens: the shell gives its settings window;
    // unset, the tile does nothing.
    void setSettingsOpener(std::function<void()> open) { settingsOpener_ = std::move(open); }

    // Shows what the state presents now: alerts, sheets, popovers, the
    // enabled state, the tiles and the footer.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeHeader();
    QWidget* makeFooter();
    void refreshWorkspace();
    void refreshTiles();
    void refreshPreview();
    void refreshFooter();
    void refreshPopovers();
    void refreshAlert();
    void refreshSheet();
    void noteWorkspaceChange(const void* property);
    bool canImport() const;
    void showProgress();
    // The secondary colour of the count, the message and the search glyph,
    // from the palette now (light or dark).
    void showSecondaryColours();

    QPointer<Workspace> model_;
    std::shared_ptr<LauncherState> state_;  // jobs keep it past the launcher
    DesktopFileManager* files_;
    LauncherDialogPanels* panels_;
    std::function<std::optional<std::vector<QUrl>>()> importChooser_;
    std::function<void()> settingsOpener_;
    LauncherSeriesActions* series_;
    LauncherActions* actions_;
    LauncherReports* reports_ = nullptr;
    LauncherMenuActions* menus_;
    MountedVolumes* volumes_;
    std::function<QStringList()> templateSource_;
    bool appeared_ = false;
    bool wasLoading_ = false;
    bool wasBusy_ = false;
    bool refreshing_ = false;

    QWidget* root_;
    std::vector<LauncherTileButton*> tiles_;
    GlyphView* magnifier_ = nullptr;
    QLineEdit* search_;
    QProgressBar* busyIndicator_;
    QPushButton* resume_;
    QPushButton* createAlbum_;
    LauncherAlbumStrip* strip_;
    LauncherTableArea* tableArea_;
    LauncherSeriesPreview* preview_;
    LauncherPreviewSplit* split_;
    QLabel* count_ = nullptr;
    QLabel* message_ = nullptr;
    LauncherPopover* filterPopover_;
    LauncherPopover* exportPopover_;
    LauncherPopover* reportPopover_;

    // The alert shown and the field it follows.
    enum class AlertKind { none, album, series, studies, merge };
    QPointer<QMessageBox> alert_;
    AlertKind alertKind_ = AlertKind::none;
    enum class SheetKind { none, edit, compare, tags, sheet, notices };
    QPointer<QDialog> sheet_;
    SheetKind sheetKind_ = SheetKind::none;
};

}  // namespace cardenor
