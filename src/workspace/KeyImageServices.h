#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "scene/Pane.h"

namespace cardenor {

class Workspace;

// Answered once, on a later turn of the event loop: the pane's pixels as
// the reader sees them, or the sentence of the failure.
using PaneImageDone = std::function<void(const QImage& image, const std::optional<QString>& failure)>;

// What the key-image command uses of the screen and the desktop. The window
// shell installs the real ones (installKeyImageServices); tests their own.
struct KeyImageServices {
    // Finds the pane of the workspace under the key window and starts its
    // capture; false when no visible pane is found (nothing starts then).
    std::function<bool(Workspace& model, Pane pane, PaneImageDone done)> capture;
    // "Save Copy…"'s save panel proposing a name: the chosen path, or none.
    std::function<std::optional<QString>(const QString& proposedName)> savePanel;
    // How long a stored key image's status text stays.
    std::chrono::milliseconds messageLifetime{10000};
    // Runs `expire` once `after` has passed, unless `context` is gone first;
    // empty means a Qt single-shot timer. Tests hold the expiries and run
    // them in the order they choose.
    std::function<void(std::chrono::milliseconds after, QObject* context, std::function<void()> expire)> later;
};

KeyImageServices& keyImageServices();

}  // namespace cardenor
