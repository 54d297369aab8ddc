// Key images: the toolbar's "Snapshot" on the window's workspace, and the
// "Save Copy…" of the stored file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include "database/KeyImageStore.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "platform/FileNames.h"
#include "platform/WholeFile.h"
#include "volume/Volume.h"
#include "workspace/KeyImageServices.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

// Captures the focused pane as a stored key image, and copies a stored image file to a path picked
// in a save panel. A capture pauses playback and raises the busy flag, then passes through the
// capture hook and the database's worker to a completion that lists the new frame and shows a
// status text for a limited time. Every way out after the flag is raised goes through one closure,
// which lowers it again and resumes playback. The panel, the capture and the timer are hooks in
// one service object shared by the whole process.
KeyImageServices& keyImageServices()
{
    static KeyImageServices services;
    return services;
}

namespace {

Q_LOGGING_CATEGORY(keyImageLog, "cardenor.workspace.keyimages")

QString samePath(const QString& path)
{
    // Makes the path absolute and resolves "." and ".." by text alone, so "a/../b.png" and "b.png"
    // compare equal and the file need not exist.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

void WorkspaceStudy::saveSnapshotCopy(QString file)
{
    // The panel runs a nested event loop, in which the status text expires
    // and the window may close: the copy needs only the two paths, and says
    // what failed only while the workspace is still there.
    const QPointer<QObject> window = owner();
    // Copied, not referenced, so the callable outlives a change of the hook while the panel's
    // event loop runs.
    const auto panel = keyImageServices().savePanel;
    const std::optional<QString> chosen = panel ? panel(plainFileName(QFileInfo(file).fileName())) : std::nullopt;
    // A missing hook, a cancelled panel and an empty path all end quietly. Choosing the source
    // itself does too, as there is nothing to copy.
    if (!chosen || chosen->isEmpty() || samePath(*chosen) == samePath(file)) return;
    const auto fail = [this, &window](const QString& sentence, const QString& reason) {
        if (window)
            snapshotMessage.set(sentence);
        else
            qCWarning(keyImageLog) << "A key image's copy was not written:" << reason;
    };
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString(), in.errorString());
    const QByteArray bytes = in.readAll();
    // readAll returns whatever it got before an error, so without this check a partial read would
    // be written out as a complete copy.
    if (in.error() != QFileDevice::NoError) return fail(in.errorString(), in.errorString());
    if (const std::optional<QString> reason = writeWholeFileAtomically(*chosen, bytes))
        fail(fileWriteFailure(*chosen, *reason), *reason);
}

void WorkspaceStudy::captureKeyImage(Workspace& from, StudyDatabase& database)
{
    // One capture runs at a time. A second request is dropped, not queued.
    if (snapshotBusy()) return;
    const Pane pane = from.focusedPane();
    const bool stopped = from.planarSeries && from.planarSeries->isDynamic() && from.cine().isPlaying(pane);
    if (stopped) from.cine().setPlaying(false, pane);
    snapshotBusy.set(true);
    snapshotMessage.set({});
    // Clearing the last image also disarms the expiry of an earlier capture, which compares its
    // URL with this value.
    lastSnapshot.set(std::nullopt);

    QPointer<Workspace> window(&workspace_);
    QPointer<Workspace> target(&from);
    QPointer<StudyDatabase> store(&database);
    // Captured by value because it runs after this function has returned. A failure goes to the
    // store's error; nullopt ends the capture without a message.
    const auto finish = [window, target, store, pane, stopped](const std::optional<QString>& failure) {
        if (window) window->study().snapshotBusy.set(false);
        if (stopped && target) target->cine().setPlaying(true, pane);
        if (failure && store) store->setError(*failure);
    };

    QString study;
    ClinicalMetadata info;
    const std::optional<ReferenceSeries>& reference = from.referenceSeries();
    const VolumePtr shown = from.volume(pane);
    if (reference && from.referenceFrame() >= 0 && from.referenceFrame() < int(reference->frames.size())) {
        study = reference->study;
        info = reference->frames[std::size_t(from.referenceFrame())].clinical;
    } else if (shown) {
        study = shown->study();
        info = shown->clinicalMetadata(from.location(pane));
    } else {
        return finish(QStringLiteral("Select a loaded viewport first."));
    }
    const std::optional<QString> referenceID = reference ? std::optional<QString>(reference->id) : std::nullopt;

    const auto captured = [=](const QImage& image, const std::optional<QString>& failure) {
        if (failure) return finish(failure);
        const auto unchanged = [&] {
            // The null checks come first because the later ones dereference both pointers. The
            // image is stored only if pane, volume, reference series and listed study are those
            // the metadata was taken from.
            if (!window || !target || target->volume(pane) != shown || target->focusedPane() != pane) return false;
            const std::optional<ReferenceSeries>& now = target->referenceSeries();
            if ((now ? std::optional<QString>(now->id) : std::nullopt) != referenceID) return false;
            const auto& studies = window->study().browserStudies();
            return std::any_of(studies.begin(), studies.end(),
                               [&](const BrowserStudy& row) { return row.matches(study); });
        };
        if (!unchanged()) return finish(QStringLiteral("The selected study or viewport changed during capture."));
        if (!store) return finish(std::nullopt);
        // Encoding and writing run on the store's worker; the window shows
        // the image once the catalogue lists it.
        store->addKeyImageLater(image, study, info, [window, study, finish](const StoredKeyImage& stored,
                                                                            std::exception_ptr failure) {
            if (failure) return finish(failureSentence(failure));
            // The image is already stored here; without a window only its display is skipped.
            if (!window) return finish(std::nullopt);

            // The browser shows the series with the new frame at its end.
            ReferenceSeries series = stored.series;
            for (const ReferenceSeries& listed : window->study().references())
                if (listed.id == stored.series.id) {
                    series = listed;
                    break;
                }
            // The listed series may already hold the new frame, so it is matched by `sop` and not
            // appended twice.
            if (std::none_of(series.frames.begin(), series.frames.end(),
                             [&](const ReferenceCapture& frame) { return frame.sop == stored.frame.sop; }))
                series.frames.push_back(stored.frame);
            StudyImport shownImport;
            shownImport.references = {std::move(series)};
            window->study().addDerivedSeries(shownImport, study);

            window->study().lastSnapshot.set(stored.url);
            window->study().snapshotMessage.set(QStringLiteral("Key image %1 saved").arg(stored.frame.instance));
            // A later capture's text keeps its own full time.
            auto expire = [window, url = stored.url] {
                // If image B is saved while A's text is still due to expire, A's timer finds B's
                // URL and leaves the text alone.
                if (!window || window->study().lastSnapshot() != url) return;
                window->study().snapshotMessage.set({});
                window->study().lastSnapshot.set(std::nullopt);
            };
            const KeyImageServices& services = keyImageServices();
            if (services.later)
                services.later(services.messageLifetime, window.data(), expire);
            else
                QTimer::singleShot(services.messageLifetime, window.data(), expire);
            finish(std::nullopt);
        });
    };
    const auto& capture = keyImageServices().capture;
    // A false result means that no callback will come, so the busy flag is lowered here. A hook
    // that returns true has to call `captured`.
    if (!capture || !capture(from, pane, captured)) finish(QStringLiteral("Select a visible viewport first."));
}

}  // namespace cardenor
