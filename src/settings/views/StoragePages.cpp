// The Database & Storage page and the Import, Export & Anonymization page.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Failure.h"
#include "database/DatabaseFolderChange.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherThumbnails.h"
#include "launcher/views/LauncherDesktop.h"
#include "preferences/StationPreferences.h"
#include "settings/SettingsPageRules.h"
#include "settings/StorageUsageMonitor.h"
#include "settings/views/PreferencesView.h"

namespace cardenor {

namespace {

// Small explanatory text at 85 % of the label's default size, so 10 points become 8.5. The label
// has no parent yet; the form takes ownership when the caption is added as a row.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

// Most controls here edit the settings through bindings. The folder, the index rebuild and the
// thumbnail cache go through methods of their own, and the refreshers below show the state that
// those methods keep in `folderCopy` and `working`.
void PreferencesView::buildStoragePage(QVBoxLayout* column)
{
    QFormLayout* local = addSection(column, QStringLiteral("Local DICOM database"));
    // A chosen folder goes to `changeDatabaseFolder` instead of straight into the settings,
    // because the stored path may change only once the database has moved.
    QWidget* folder = folderRow([this] { return prefs_.configuration().databasePath; },
                                [this](const QString& chosen) { changeDatabaseFolder(chosen); });
    folder->setObjectName(QStringLiteral("databaseFolder"));
    local->addRow(folder);
    local->addRow(caption(QStringLiteral(
        "Choosing an empty folder copies the catalog, annotations, and reports. Existing images stay at their indexed paths.")));
    // The copy into an empty folder runs as a task; its share shows here.
    auto* copying = new QProgressBar;
    copying->setObjectName(QStringLiteral("folderCopy"));
    copying->setRange(0, 100);
    copying->setFormat(QStringLiteral("Copying reports and annotations\u2026 %p%"));
    local->addRow(copying);
    // `folderCopy` is empty when no copy runs, which hides the bar and enables the folder row.
    // During a copy it holds a share from 0 to 1, cut to a whole percentage: 0.427 shows as 42.
    addRefresher(copying, [this, copying, folder] {
        copying->setVisible(folderCopy.has_value());
        copying->setValue(int(folderCopy.value_or(0) * 100));
        folder->setEnabled(!folderCopy);
    });

    auto* revealRow = new QWidget;
    auto* revealLine = new QHBoxLayout(revealRow);
    revealLine->setContentsMargins(0, 0, 0, 0);
    auto* reveal = new QPushButton(QStringLiteral("Show in File Manager"), revealRow);
    reveal->setObjectName(QStringLiteral("reveal"));
    connect(reveal, &QPushButton::clicked, this, &PreferencesView::revealDatabaseFolder);
    auto* count = new QLabel(revealRow);
    count->setObjectName(QStringLiteral("studyCount"));
    revealLine->addWidget(reveal);
    revealLine->addStretch(1);
    revealLine->addWidget(count);
    local->addRow(revealRow);

    auto* used = new QLabel;
    used->setObjectName(QStringLiteral("usage"));
    local->addRow(used);
    addRefresher(used, [this, used] { used->setText(usage); });

    QComboBox* cleanup = optionList(cleanupPeriods(), binding(&StationConfiguration::cleanup));
    cleanup->setObjectName(QStringLiteral("cleanup"));
    local->addRow(QStringLiteral("Auto-cleanup"), cleanup);
    local->addRow(caption(QStringLiteral(
        "Retention is counted from import. Cleanup removes expired database entries and their managed copies.")));

    QFormLayout* maintenance = addSection(column, QStringLiteral("Maintenance"));
    // Made without a text, because `follow` sets both its text and whether it is enabled.
    auto* rebuild = new QPushButton;
    rebuild->setObjectName(QStringLiteral("rebuild"));
    connect(rebuild, &QPushButton::clicked, this, &PreferencesView::rebuildIndex);
    maintenance->addRow(rebuild);
    auto* clear = new QPushButton(QStringLiteral("Clear Thumbnail Cache"));
    clear->setObjectName(QStringLiteral("clearThumbnails"));
    connect(clear, &QPushButton::clicked, this, &PreferencesView::clearThumbnailCache);
    maintenance->addRow(clear);

    // The count, the measurement it keys and the rebuild button follow the
    // database as well as the settings.
    const auto follow = [this, count, rebuild] {
        const QString path = prefs_.configuration().databaseFolderURL();
        // The number of studies serves twice: as the text of the count label and as part of the
        // key for the usage measurement.
        const auto studies = std::int64_t(database_.worklist().size());
        count->setText(studyCountText(studies));
        // The key joins folder and count, so `/data` with 12 studies gives `/data12`. A different
        // folder or a different number of studies asks for a new key, while a refresh that changes
        // neither repeats the old one.
        usageMonitor_->watch(path + QString::number(studies), path);
        // The text follows only a rebuild started from this view, but the button is also disabled
        // while the database is indexing for another reason.
        rebuild->setText(working ? QStringLiteral("Rebuilding…") : QStringLiteral("Rebuild Database Index"));
        rebuild->setEnabled(!working && !database_.indexing());
    };
    // The same function is registered twice, since a settings refresh and a database change can
    // each make these controls stale. With `count` as the context object, the database connection
    // ends when that label is destroyed; `rebuild` is captured as a plain pointer and relies on
    // living as long as the label.
    addRefresher(count, follow);
    connect(&database_, &StudyDatabase::changed, count, follow);
}

// Moves the database to `folder` in the background. The first callback reports progress, and the
// second stores the new path or collects the error, then puts the controls back. The setting is
// written only after success, so a failed change leaves the old path in place.
void PreferencesView::changeDatabaseFolder(const QString& folder)
{
    // One change at a time: a second choice during a copy is ignored. The folder row is disabled
    // then as well, but this check holds for any caller.
    if (folderCopy) return;
    // Set before the task starts, so that the refresh shows the bar at 0 % and locks the folder
    // row at once.
    folderCopy = 0.0;
    refreshControls();
    // The callbacks can arrive after the window has closed and its view is gone. The guarded
    // pointer then reads null, and they skip everything that touches the view.
    const QPointer<PreferencesView> view(this);
    DatabaseFiles::changeDatabaseFolderLater(
        folder, database_,
        [view](double share) {
            if (!view) return;
            view->folderCopy = share;
            view->refreshControls();
        },
        // The database uses the folder from now on, so the setting follows
        // it even when this window closed meanwhile.
        [view, folder, prefs = &prefs_](std::exception_ptr failure) {
            // Stays empty when all goes well. Otherwise it carries the text of the failed change,
            // or the one returned when the settings store does not take the new path. The store is
            // reached through its own pointer, not through the view, so it must outlive the copy.
            std::optional<QString> problem;
            if (failure) {
                try {
                    // An exception pointer can be examined only by throwing it again. `Failure` is
                    // caught first so that its own message is used.
                    std::rethrow_exception(failure);
                } catch (const Failure& error) {
                    problem = QString::fromStdString(error.message());
                } catch (const std::exception& error) {
                    problem = QString::fromUtf8(error.what());
                }
            } else {
                // Read now and not when the copy began, so settings edited during the copy are
                // kept and only the path changes.
                StationConfiguration record = prefs->configuration();
                record.databasePath = folder;
                problem = prefs->update(record);
            }
            if (!view) return;
            // Emptying the share hides the bar and unlocks the folder row, after success and
            // failure alike, before any problem is shown.
            view->folderCopy.reset();
            view->refreshControls();
            if (problem) view->setMessage(*problem);
        });
}

void PreferencesView::revealDatabaseFolder()
{
    DesktopFileManager().openFolder(prefs_.configuration().databaseFolderURL());
}

// Starts a reindex and returns; the callback ends the busy state. `working` is set and shown
// before the call, so the button already reads "Rebuilding…" and is disabled when the run begins.
void PreferencesView::rebuildIndex()
{
    // A run already under way would never call back.
    if (working || database_.indexing()) return;
    working = true;
    refreshControls();
    // The guarded pointer lets the run finish after the view has gone; its result is then simply
    // not shown here.
    DatabaseFiles::reindex(database_, [view = QPointer<PreferencesView>(this)] {
        if (!view) return;
        view->working = false;
        view->refreshControls();
        // An older problem text still set is shown again.
        const std::optional<QString>& error = view->database_.error();
        view->setMessage(error ? *error : indexRebuiltMessage);
    });
}

// Needs no busy state: the cache is cleared within the call, and the message follows directly.
void PreferencesView::clearThumbnailCache()
{
    LauncherThumbnailCache::clear();
    setMessage(thumbnailCacheClearedMessage);
}

// Everything on this page edits the settings and starts no task. The anonymization rows share one
// field, `stripped`, each toggle standing for the membership of its own label.
void PreferencesView::buildIOPage(QVBoxLayout* column)
{
    QFormLayout* import = addSection(column, QStringLiteral("Import"));
    QComboBox* mode = optionList(importModes(), binding(&StationConfiguration::importMode));
    mode->setObjectName(QStringLiteral("importMode"));
    import->addRow(QStringLiteral("Import mode"), mode);
    import->addRow(toggle(QStringLiteral("Auto-Detect CD/USB DICOMDIR"), binding(&StationConfiguration::removable)));

    QFormLayout* exports = addSection(column, QStringLiteral("Export"));
    // Unlike the database folder, a new export folder is only stored; nothing is copied or moved.
    QWidget* folder = folderRow([this] { return prefs_.configuration().exportPath; },
                                [this](const QString& chosen) { setExportFolder(chosen); });
    folder->setObjectName(QStringLiteral("exportFolder"));
    exports->addRow(folder);
    QComboBox* format = optionList(exportFormats(), binding(&StationConfiguration::format));
    format->setObjectName(QStringLiteral("format"));
    exports->addRow(QStringLiteral("Default format"), format);
    exports->addRow(toggle(QStringLiteral("Burn-In Overlays"), binding(&StationConfiguration::burn)));

    QFormLayout* profile = addSection(column, QStringLiteral("DICOM anonymization profile"));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The label is at once the toggle's caption, part of the row's object name and the value
    // looked up in `stripped`. Rewording it in the table would also change what is matched against
    // saved settings.
    for (const AnonymizationRow& field : anonymizationRows()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("field:") + field.label);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(toggle(field.label, membership(&StationConfiguration::stripped, field.label, false)));
        line->addStretch(1);
        auto* tag = new QLabel(field.tag, row);
        tag->setObjectName(QStringLiteral("tag"));
        tag->setFont(mono);
        tag->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(tag);
        profile->addRow(row);
    }
    profile->addRow(caption(QStringLiteral("The anonymized export clears the selected metadata fields. Pixel data, "
                                           "private fields, and unselected metadata are retained.")));
}

// Changes the one field through `write`, leaving the rest of the configuration as it is.
void PreferencesView::setExportFolder(const QString& folder)
{
    write([&](StationConfiguration& record) { record.exportPath = folder; });
}

}  // namespace cardenor
