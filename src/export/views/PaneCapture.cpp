/*
 * Finds the widget that marks a workspace's pane on screen and cuts that pane's pixels out of a
 * grab of its whole window. The search walks the widget trees of the open windows; the capture
 * then notes where the anchor lies, waits for the event loop, grabs, and compares the layout with
 * what it noted before it crops. Success and failure both reach the caller through one callback,
 * which runs after the capture call has returned. The last function offers the capture and a save
 * dialog through the shared key image services.
 */
#include "export/views/PaneCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include "platform/FileNames.h"
#include "platform/views/ModalDialog.h"
#include "viewport/views/SnapshotAnchor.h"

namespace cardenor {

namespace {

// The part of the widget inside its ancestors, in its own coordinates; the
// widgets in front of it do not count (the anchor lies behind its pane).
QRect visibleRect(const QWidget& widget)
{
    if (!widget.isVisible()) return {};
    QRect rect = widget.rect();
    QPoint offset;
    for (const QWidget* w = &widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        // Moves the parent's bounds into the widget's coordinates before cutting. A widget 80 high
        // at y = -30 in a parent 100 high gets bounds from 30 to 130, so its rows 30 to 79 remain.
        rect &= w->parentWidget()->rect().translated(-offset);
    }
    return rect;
}

SnapshotAnchor* search(QWidget& widget, const Workspace& model, Pane pane)
{
    if (widget.isHidden()) return nullptr;
    if (auto* anchor = qobject_cast<SnapshotAnchor*>(&widget);
        anchor && anchor->model() == &model && anchor->pane() == pane && !visibleRect(*anchor).isEmpty())
        return anchor;
    for (QObject* child : widget.children()) {
        auto* sub = qobject_cast<QWidget*>(child);
        // A child that is a window of its own is drawn apart, so a grab of this window would not
        // hold its pixels.
        if (!sub || sub->isWindow()) continue;
        if (SnapshotAnchor* found = search(*sub, model, pane)) return found;
    }
    return nullptr;
}

QRect rectInWindow(const QWidget& widget, const QWidget& window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

}  // namespace

SnapshotAnchor* findSnapshotAnchor(QWidget* root, const Workspace& model, Pane pane)
{
    return root ? search(*root, model, pane) : nullptr;
}

SnapshotAnchor* findOwnSnapshotAnchor(const Workspace& model, Pane pane)
{
    QWidget* active = QApplication::activeWindow();
    if (SnapshotAnchor* found = findSnapshotAnchor(active, model, pane)) return found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == active || !window->isVisible()) continue;
        if (SnapshotAnchor* found = findSnapshotAnchor(window, model, pane)) return found;
    }
    return nullptr;
}

std::optional<QRect> paneCrop(const QRect& pane, const QSize& window, const QSize& image)
{
    if (window.isEmpty() || image.isEmpty()) return std::nullopt;
    // The image may have more pixels than the window has points. At 1.5 pixels per point, a pane
    // at x = 101 and 201 wide runs from 151.5, taken to 152, up to 453, which is also where a
    // neighbour at x = 302 begins.
    const double sx = double(image.width()) / window.width();
    const double sy = double(image.height()) / window.height();
    // std::lround takes halves away from zero, so neighbours meet at one edge.
    const long x0 = std::lround(pane.x() * sx), x1 = std::lround((pane.x() + pane.width()) * sx);
    const long y0 = std::lround(pane.y() * sy), y1 = std::lround((pane.y() + pane.height()) * sy);
    if (x0 < 0 || y0 < 0 || x1 > image.width() || y1 > image.height() || x1 <= x0 || y1 <= y0) return std::nullopt;
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

void capturePaneImage(SnapshotAnchor& anchor, PaneImageDone done, WindowGrab grab)
{
    // Posts even an immediate failure, so that `done` cannot run inside the caller's own call.
    const auto answer = [done](const QImage& image, const std::optional<QString>& failure) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done, image, failure] { done(image, failure); });
    };
    QWidget* window = anchor.window();
    if (window == &anchor) return answer({}, QStringLiteral("The selected viewport is no longer visible."));
    const QRect pane = rectInWindow(anchor, *window);
    const QSize windowSize = window->size();
    QPointer<SnapshotAnchor> kept(&anchor);
    QPointer<QWidget> keptWindow(window);
    QTimer::singleShot(0, QCoreApplication::instance(), [=] {
        const QString changed = QStringLiteral("The layout changed while capturing. Take the snapshot again.");
        if (!keptWindow) return done({}, changed);
        QPixmap pixels;
        if (keptWindow->isVisible()) pixels = grab ? grab(*keptWindow) : keptWindow->grab();
        if (pixels.isNull()) return done({}, QStringLiteral("The workstation window is unavailable for capture."));
        // The crop uses the rectangle noted at the request, so a pane that has since moved,
        // resized or changed windows would yield the wrong pixels. The window is compared before
        // the rectangle because mapTo needs the window to be an ancestor of the anchor.
        if (!kept || kept->window() != keptWindow || rectInWindow(*kept, *keptWindow) != pane ||
            keptWindow->size() != windowSize)
            return done({}, changed);
        const std::optional<QRect> crop = paneCrop(pane, windowSize, pixels.size());
        if (!crop) return done({}, QStringLiteral("Cannot crop the selected viewport."));
        QImage image = pixels.copy(*crop).toImage();
        // The grab's ratio would otherwise stay on the image; at 1, its logical size equals its
        // pixel count.
        image.setDevicePixelRatio(1);
        done(image, std::nullopt);
    });
}

void installKeyImageServices()
{
    KeyImageServices& services = keyImageServices();
    if (!services.capture)
        services.capture = [](Workspace& model, Pane pane, PaneImageDone done) {
        SnapshotAnchor* anchor = findOwnSnapshotAnchor(model, pane);
        // On false `done` is never called, so the caller has to report the missing pane itself.
        if (!anchor) return false;
        capturePaneImage(*anchor, std::move(done));
        return true;
    };
    if (!services.savePanel)
        services.savePanel = [](const QString& proposedName) -> std::optional<QString> {
        ModalDialog<QFileDialog> dialog(QApplication::activeWindow(), QString(), plainFileName(proposedName));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
        return chosen.front();
    };
}

}  // namespace cardenor
