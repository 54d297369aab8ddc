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

    void performSeriesAction(SeriesPreviewAction action, const StudyRecord& record, const SeriesIndex& series);

    // Shows the first existing source file selected in the file manager
    // (its folder when no file manager answers); else opens the import
    // folder; else says "The source files are unavailable.".
    void showInFileManager(const StudyRecord& record);

    // Asks for a folder and a format, then exports in the background.
    void exportSeriesImages(const SeriesIndex& series);
    // The export itself: busy until it ends, then the message.
    void runSeriesImageExport(const SeriesIndex& series, const QString& folder, bool png);

    // Opens rows in the viewer; exactly one row passes its series on.
    void openRows(const std::vector<LauncherRow>& rows);
    // Opens one row, or compares two, in the window's workspace (the open
    // job); nothing while busy or for rows that cannot be opened together.
    void open(const std::vector<LauncherRow>& rows, const std::optional<QString>& series);
    // Completed by the launcher actions work: until then it records the call.
    void exportDICOM(bool anonymized, const std::vector<StudyRecord>& studies,
                     const std::optional<SeriesIndex>& series);

    // The calls of the stand-ins above, by row id and study id.
    struct ExportCall {
        bool anonymized;
        QStringList studies;
        std::optional<QString> series;
    };
    std::vector<ExportCall> exportDICOMCalls;

signals:
    void seriesImageExportFinished();

private:
    LauncherState& state_;
    LauncherFileManager& files_;
    LauncherPanels& panels_;
    CancellationToken token_;
};

}  // namespace cardenor
