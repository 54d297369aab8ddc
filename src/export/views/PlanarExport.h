#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "commands/CaptureCalls.h"
#include "export/ExportRun.h"
#include "export/views/PaneCapture.h"

class QWidget;

namespace cardenor {

class Workspace;

// What the planar NM export asks of the desktop; tests replace them.
struct PlanarExportServices {
    // The window under which the view is looked for; none: the workspace's own.
    std::function<QWidget*()> window;
    // The window-modal question: the index of the pressed button.
    std::function<int(QWidget* window, const QString& text, const QString& informative, const QStringList& buttons)>
        ask;
    // The save panel in `folder` (empty: its own) with the one filter,
    // proposing the name: the chosen path, none when cancelled.
    std::function<std::optional<QString>(QWidget* window, const QString& folder, const QString& filter,
                                         const QString& proposedName)>
        save;
    // The capture of the view's pixels.
    std::function<void(SnapshotAnchor& anchor, PaneImageDone done)> capture;
    // The cine's frames; empty: the projection renderer.
    FrameRenderer cineRenderer;
};

PlanarExportServices& planarExportServices();

// Saves what the focused planar NM pane of `model` shows: the displayed
// frame as DICOM, PNG or JPEG from the screen, or, for a dynamic series,
// every frame as an MP4 cine. `directPNG` takes PNG without asking. `done`
// gets the failure sentence, or none on success and on a cancel. A playing
// pane is stopped while the export runs and plays again on every way out.
void exportPlanarNMView(Workspace& model, bool directPNG, CaptureDone done);

// The format question's answer to a file: the extension of choice 0 … 3,
// and the save panel's one filter for it.
QString planarExtension(int choice);
QString planarFilter(const QString& extension);
// "Dynamic NM Cine.mp4" for the cine, else "NM View <frame + 1>.<ext>".
QString planarProposedName(int choice, int frame);

// Makes the window shell's exportPlanarView reach exportPlanarNMView.
void installPlanarExport();

}  // namespace cardenor
