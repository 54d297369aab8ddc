#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/Cancellation.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherRow.h"
#include "launcher/SeriesActions.h"

namespace cardenor {

class LauncherState;

// How the launcher reaches the desktop's file manager; tests replace it.
class LauncherFileManager {
public:
    virtual ~LauncherFileManager() = default;
    // Shows a file selected in a file-manager window; false when no file
    // manager answers.
    virtual bool showItem(const QString& file) = 0;
    // Opens a folder with the desktop's handler.
    virtual void openFolder(const QString& folder) = 0;
};

// The panels the launcher asks the user through; tests answer them. The
// launcher actions add their own panels here.
class LauncherPanels {
public:
    virtual ~LauncherPanels() = default;

    struct SeriesImagesChoice {
        QString folder;
        bool png = true;
    };
    // "Export Series Images": a folder and "PNG" or "JPEG"; nothing when
    // cancelled.
    virtual std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>& startFolder) = 0;

    struct ExportChoice {
        QString folder;
        bool zip = false;
    };
    // "Export here": a folder, and with `offerZip` "Patient folders" or
    // "ZIP archive of patient folders"; nothing when cancelled (also where
    // no such panel is given).
    virtual std::optional<ExportChoice> chooseExportFolder(const std::optional<QString>& startFolder, bool offerZip)
    {
        return std::nullopt;
    }

    // The report panels; by default each is cancelled.
    // "Attach": one report file (".docx", ".pdf", ".pages").
    virtual std::optional<QString> chooseReportFile() { return std::nullopt; }
    // Report templates (".docx", ".pages"), several at once; empty when cancelled.
    virtual QStringList chooseReportTemplates() { return {}; }
    // Where to save the study summary, proposing `name`.
    virtual std::optional<QString> chooseSummaryFile(const QString&) { return std::nullopt; }

    // The import command's panel: several files and folders at once, in the
    // order given; nothing when cancelled (and by default).
    virtual std::optional<std::vector<QUrl>> chooseImportItems() { return std::nullopt; }
};

// The launcher's actions on series and on a study's files: the four
// series preview actions, showing a study's files in the file manager and
// the series image export. Main thread.
class LauncherSeriesActions : public QObject {
    Q_OBJECT
public:
    LauncherSeriesActions(LauncherState& state, LauncherFileManager& files, LauncherPanels& panels,
                          QObject* parent = nullptr);
    // Stops the exports under way, which then leave nothing behind.
    ~LauncherSeriesActions() override;

    void performSeriesAction(SeriesPreviewAction action, const StudyRecord& record, const SeriesIndex& series);

    // Shows the first existing source file selected in the file manager
    // (its folder when no file manager answers); else opens the import
    // folder; else says "The source files are unavailable.".
    void showInFileManager(const StudyRecord& record);

    // Asks for a folder and a format, then exports in the background. The
    // series is a copy: the panel's loop may re-read the catalogue.
    void exportSeriesImages(SeriesIndex series);
    // The export itself: busy until it ends, then the message.
    void runSeriesImageExport(const SeriesIndex& series, const QString& folder, bool png);

    // Opens rows in the viewer; exactly one row passes its series on.
    void openRows(const std::vector<LauncherRow>& rows);
    // Opens one row, or compares two, in the window's workspace (the open
    // job); nothing while busy or for rows that cannot be opened together.
    void open(const std::vector<LauncherRow>& rows, const std::optional<QString>& series);
    // Asks for the destination ("ZIP archive of patient folders" offered
    // for two or more studies), then writes copies of the studies (or of
    // the one series) in the background: busy until it ends, then
    // "Exported to …" or the failure as the message. Anonymised: the
    // identifying fields of the settings are cleared. The records are
    // copies, taken before the panel's loop.
    void exportDICOM(bool anonymized, std::vector<StudyRecord> studies, std::optional<SeriesIndex> series);
    // The export itself, once the destination is known.
    void runDICOMExport(bool anonymized, const std::vector<StudyRecord>& studies,
                        const std::optional<SeriesIndex>& series, const QString& folder, bool zip);

signals:
    void seriesImageExportFinished();
    void dicomExportFinished();

private:
    LauncherState& state_;
    LauncherFileManager& files_;
    LauncherPanels& panels_;
    CancellationToken token_;
};

}  // namespace cardenor
