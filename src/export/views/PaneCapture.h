#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

#include "scene/Pane.h"
#include "workspace/KeyImageServices.h"

class QWidget;

namespace cardenor {

class SnapshotAnchor;
class Workspace;

// The first anchor of the workspace and pane under `root`, depth first over
// the child widgets in their order: a hidden widget is passed over with its
// children, and an anchor counts only while some of it is visible inside
// its ancestors. None when there is no such anchor.
SnapshotAnchor* findSnapshotAnchor(QWidget* root, const Workspace& model, Pane pane);

// The anchor of the workspace and pane in the window that shows them: the
// active window's first, then any other top-level window's. A workspace
// belongs to one window, so a command acts on its own window even while no
// window is active (right after a modal dialog closes).
SnapshotAnchor* findOwnSnapshotAnchor(const Workspace& model, Pane pane);

// The pixels of a top-level window as drawn (GPU canvases included), with
// its device pixel ratio; null when they cannot be had.
using WindowGrab = std::function<QPixmap(QWidget& window)>;

// Takes the anchor's pixels from a grab of its window, on the next turn of
// the event loop: "The selected viewport is no longer visible.", "The
// workstation window is unavailable for capture.", "The layout changed
// while capturing. Take the snapshot again." or "Cannot crop the selected
// viewport." otherwise. `grab` defaults to QWidget::grab of the window.
void capturePaneImage(SnapshotAnchor& anchor, PaneImageDone done, WindowGrab grab = {});

// The pixels of `pane` (window points, top-left origin) in an image of the
// window (`window` points) that is `image` pixels big: each edge scaled and
// taken to the nearest pixel, halves away from zero. None when the crop is
// empty or reaches outside the image.
std::optional<QRect> paneCrop(const QRect& pane, const QSize& window, const QSize& image);

// The real capture and the real "Save Copy…" panel where none is set, for
// the window shell: the capture looks in the workspace's own window.
void installKeyImageServices();

}  // namespace cardenor
