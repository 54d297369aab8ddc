/*
 * Turns the cursor of the focused pane into one line of status text. A change of the workspace
 * queues a zero-delay refresh, which formats the line again and sets it only when it differs.
 */
#include "app/PositionReadout.h"

#include <QTimer>

#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

QString positionReadoutText(const Workspace& model)
{
    const Float3 point = model.cursorPoint(model.focusedPane());
    if (model.isPlanar() && model.nuclear()) {
        const Float3 voxel = model.nuclear()->voxelCoordinate(point);
        // Voxel coordinates count from 0 and the text from 1: x = 11 reads as column 12.
        return QString::asprintf("Detector   %.0f, %.0f px", double(voxel.x) + 1, double(voxel.y) + 1);
    }
    return QString::asprintf("LPS   %.1f   %.1f   %.1f mm", double(point.x), double(point.y), double(point.z));
}

PositionReadout::PositionReadout(QWidget* parent) : QLabel(parent)
{
    setFont(workstationCaptionFont());
    setForegroundRole(QPalette::PlaceholderText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void PositionReadout::setModel(Workspace* model)
{
    if (model_ == model) return;
    disconnect(connection_);
    model_ = model;
    if (model) {
        // Merges a burst of changes (a drag step writes several) into one.
        connection_ = connect(model, &Workspace::changed, this, [this] {
            if (pending_) return;
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                if (pending_) refresh();
            });
        });
    }
    refresh();
}

void PositionReadout::refresh()
{
    // Reset first, so a direct call also settles a queued refresh: the timer then finds nothing
    // pending and does nothing.
    pending_ = false;
    if (!model_ || !model_->primaryVolume()) {
        clear();
        return;
    }
    const QString text = positionReadoutText(*model_);
    if (text != this->text()) setText(text);
}

}  // namespace cardenor
