/*
 * Exports the focused planar NM view, either as a still in DICOM, PNG or JPEG or, for a dynamic
 * series, as an MP4 cine. One function drives it: it pauses the pane's playback, asks for format
 * and path, then either captures the pane and writes the encoded image or starts a cine run with a
 * progress dialog. The format travels as an index, 0 to 3, that the buttons, the extensions and
 * the encoder share, so their orders must agree. Each dialog and the capture let other events run,
 * so the workspace, its volume and the anchor are checked again afterwards.
 */
#include "export/views/PlanarExport.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include "core/Failure.h"
#include "export/BatchPlan.h"
#include "export/DerivedCapture.h"
#include "exporting/NMCineExport.h"
#include "platform/FileNames.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"
#include "platform/views/ModalDialog.h"
#include "render/gpu/ProjectionRenderer.h"
#include "viewport/views/SnapshotAnchor.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {

namespace {

constexpr std::int64_t planarSeriesNumber = 99002;

// Needs a non-null pointer, since rethrowing a null one is undefined; the caller tests for that
// first.
QString sentence(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("The export failed.");
    }
}

// Returns the index of the pressed button in `buttons`, or -1 when none of them was pressed.
// Cancel gives its own index too, so the caller has to recognise it by position.
int askWithMessageBox(QWidget* window, const QString& text, const QString& informative, const QStringList& buttons)
{
    ModalDialog<QMessageBox> box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, window);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(informative);
    std::vector<QAbstractButton*> added;
    // The reject role lets Escape and the close button count as Cancel.
    for (const QString& title : buttons)
        added.push_back(box->addButton(title, title == QLatin1String("Cancel") ? QMessageBox::RejectRole
                                                                              : QMessageBox::AcceptRole));
    box.exec();
    if (!box) return -1;  // its window closed under it
    const auto pressed = std::find(added.begin(), added.end(), box->clickedButton());
    return pressed == added.end() ? -1 : int(pressed - added.begin());
}

std::optional<QString> saveWithPanel(QWidget* window, const QString& folder, const QString& filter,
                                     const QString& proposedName)
{
    const QString name = plainFileName(proposedName);
    // With no export folder set, the bare name leaves the starting folder to the dialog.
    const QString start = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    ModalDialog<QFileDialog> dialog(window, QString(), start, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

// Turns the captured pixels into file bytes: 0 is DICOM, 1 is PNG, 2 is JPEG. The cine, 3, never
// gets here because its branch returns earlier. An image that cannot be written throws, so no
// empty file replaces the chosen one.
QByteArray encodeStill(const QImage& image, int choice, const Volume& volume)
{
    if (choice == 0) {
        // The header is built from the volume's own study, with the metadata taken at the volume's
        // centre.
        const DerivedCapture header(volume.study(), volume.clinicalMetadata(volume.worldCenter()),
                                    DerivedCapture::fallbackUID(), planarSeriesNumber);
        BatchPlan plan;
        plan.namePattern.set(volume.name() + QStringLiteral(" · Planar export"));
        // The screen capture carries the view's overlays.
        plan.overlays.set(true);
        return header.encode(image, std::nullopt, 0, plan, QStringLiteral("Rendered planar NM view."));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, choice == 1 ? "png" : "jpeg");
    // PNG is left out because there the quality sets the compression effort, not the fidelity.
    if (choice == 2) writer.setQuality(95);
    if (!writer.write(image) || bytes.isEmpty()) throw Failure("Cannot encode the planar image.");
    return bytes;
}

}  // namespace

PlanarExportServices& planarExportServices()
{
    static PlanarExportServices services;
    return services;
}

QString planarExtension(int choice)
{
    static const char* const extensions[] = {"dcm", "png", "jpg", "mp4"};
    // Out-of-range choices fall to the nearest end: -1 gives dcm and 7 gives mp4.
    return QString::fromLatin1(extensions[std::clamp(choice, 0, 3)]);
}

QString planarFilter(const QString& extension)
{
    // Matches on the extension alone, so the made-up file name need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension,
                                                           QMimeDatabase::MatchExtension);
    if (type.isDefault()) return QStringLiteral("All Files (*)");
    return type.filterString();
}

QString planarProposedName(int choice, int frame)
{
    if (choice == 3) return plainFileName(QStringLiteral("Dynamic NM Cine.mp4"));
    // Frames count from 0 but are named from 1: frame 0 as PNG becomes "NM View 1.png".
    return plainFileName(QStringLiteral("NM View %1.%2").arg(frame + 1).arg(planarExtension(choice)));
}

// Reports through `done` once the export is over: with no text after a success or a cancel, with a
// sentence after a failure. The cine and the capture finish after this function has returned.
void exportPlanarNMView(Workspace& model, bool directPNG, CaptureDone done)
{
    const PlanarExportServices& services = planarExportServices();
    const Pane pane = model.focusedPane();
    SnapshotAnchor* found = nullptr;
    if (model.isPlanar() && model.nuclear())
        found = services.window ? findSnapshotAnchor(services.window(), model, pane) : findOwnSnapshotAnchor(model, pane);
    if (!found) {
        if (done) done(QStringLiteral("Select a visible planar NM view first."));
        return;
    }
    QPointer<SnapshotAnchor> anchor(found);
    QPointer<QWidget> window(found->window());
    QPointer<Workspace> keep(&model);
    // Holding the volume keeps it alive for the encoder and lets later steps tell by pointer
    // whether the workspace has switched to another one.
    const std::shared_ptr<Volume> volume = model.nuclear();
    const int frame = model.referenceFrame();
    const bool stopped = model.cine().isPlaying(pane);
    // A running cine would move on to other frames while the dialogs are open.
    if (stopped) model.cine().setPlaying(false, pane);
    // From here on every way out goes through `end`; a plain return would leave the playback
    // stopped. It restarts only what was stopped here, and only if the workspace still exists.
    const auto end = [keep, pane, stopped, done](const std::optional<QString>& failure) {
        if (stopped && keep) keep->cine().setPlaying(true, pane);
        if (done) done(failure);
    };

    const bool dynamic = model.planarSeries && model.planarSeries->isDynamic();
    // The question and the panel run nested loops, in which the workspace
    // may go: what they need of it is read now.
    const QString folder = model.settings.current()->exportFolderURL().value_or(QString());
    // The direct route skips the question and takes PNG.
    int choice = 1;
    if (!directPNG) {
        QStringList buttons{QStringLiteral("DICOM"), QStringLiteral("PNG"), QStringLiteral("JPEG")};
        if (dynamic) buttons << QStringLiteral("MP4 Cine");
        buttons << QStringLiteral("Cancel");
        const QString informative = dynamic
                                        ? QStringLiteral("Export the displayed frame or the full acquisition as an MP4 cine.")
                                        : QStringLiteral("Choose a format for the displayed frame.");
        choice = (services.ask ? services.ask : askWithMessageBox)(window, QStringLiteral("Export planar NM view"),
                                                                   informative, buttons);
        // Cancel is last, at 4 with the cine button and at 3 without it, so a 3 gets past this
        // test only for a dynamic series. Cancelling is no failure and gives no message.
        if (choice < 0 || choice >= buttons.size() - 1) return end(std::nullopt);
        if (!keep || keep->nuclear() != volume) return end(QStringLiteral("The selected NM frame changed."));
    }
    const QString extension = planarExtension(choice);
    const std::optional<QString> path = (services.save ? services.save : saveWithPanel)(
        window, folder, planarFilter(extension), planarProposedName(choice, frame));
    if (!path || path->isEmpty()) return end(std::nullopt);
    // The save panel may have stayed open for long, so the check made after the question is
    // repeated; on the direct route this is the first one.
    if (!keep || keep->nuclear() != volume) return end(QStringLiteral("The selected NM frame changed."));

    if (choice == 3) {
        // The cine takes its size from the anchor, which may have gone while the dialogs were
        // open.
        if (!anchor || !keep->planarSeries)
            return end(QStringLiteral("The selected viewport is no longer visible."));
        const std::int64_t frames = std::int64_t(keep->planarSeries->frames.size());
        auto* progress = new QProgressDialog(QStringLiteral("Writing the dynamic NM cine…"), QStringLiteral("Cancel"),
                                             0, int(frames), window);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(500);
        // Without these two the dialog would reset and hide itself on reaching the last frame,
        // before the run has reported its end.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        QPointer<QProgressDialog> shown(progress);
        ExportRun* run = exportDynamicNMCine(
            *keep->planarSeries, *path, anchor->width(), anchor->height(), *keep,
            [shown, frames](std::int64_t written) {
                if (!shown) return;
                shown->setValue(int(written));
                shown->setLabelText(QStringLiteral("%1 of %2 frames written").arg(written).arg(frames));
            },
            [shown, end](const QString&, std::exception_ptr error) {
                if (shown) shown->deleteLater();
                // A cancel from the progress dialog ends quietly.
                const QString failure = error ? sentence(error) : QString();
                // A cancelled run arrives as an error carrying a known message, which is compared
                // here so that the user is not told of their own cancel.
                end(failure.isEmpty() || failure == QLatin1String(ExportRun::cancelledMessage())
                        ? std::nullopt
                        : std::optional<QString>(failure));
            },
            services.cineRenderer ? PaneFrameSource([render = services.cineRenderer](std::shared_ptr<Workspace>,
                                                                                     Pane) { return render; })
                                  : PaneFrameSource(projectionFrames),
            progress);
        QObject::connect(progress, &QProgressDialog::canceled, run, &ExportRun::cancel);
        // The run goes on after this return; its completion callback calls `end`.
        return;
    }

    if (!anchor) return end(QStringLiteral("The selected viewport is no longer visible."));
    PaneImageDone captured = [keep, volume, choice, path = *path, end](const QImage& image,
                                                                      const std::optional<QString>& failure) {
        if (failure) return end(failure);
        // The capture answers later, so the volume is compared once more before its metadata is
        // written beside pixels that may show another one.
        if (!keep || keep->nuclear() != volume)
            return end(QStringLiteral("The planar view changed during capture. Please export again."));
        try {
            // Encoding comes first, so a failure there leaves the chosen path untouched.
            writeWholeFileOrSayWhy(path, encodeStill(image, choice, *volume));
        } catch (const std::exception& error) {
            return end(QString::fromUtf8(error.what()));
        }
        end(std::nullopt);
    };
    if (services.capture)
        services.capture(*anchor, std::move(captured));
    else
        capturePaneImage(*anchor, std::move(captured));
}

void installPlanarExport()
{
    // An export that is already installed stays, so a second call changes nothing.
    if (planarExport) return;
    planarExport = [](Workspace& of, bool directPNG, CaptureDone done) {
        exportPlanarNMView(of, directPNG, std::move(done));
    };
}

}  // namespace cardenor
