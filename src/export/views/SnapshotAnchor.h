#pragma once

#include <QPointer>
#include <QWidget>

#include "scene/Pane.h"

namespace cardenor {

class Workspace;

// The invisible anchor behind a pane by which key-image capture finds the
// pane on screen. It paints nothing and takes no clicks.
//
// Completed by the export and capture work: the registration of the pane's
// on-screen view with its workspace for capture.
class SnapshotAnchor : public QWidget {
    Q_OBJECT
public:
    SnapshotAnchor(Workspace& model, Pane pane, QWidget* parent = nullptr);

    Workspace* model() const { return model_; }
    Pane pane() const { return pane_; }

private:
    QPointer<Workspace> model_;
    Pane pane_;
};

}  // namespace cardenor
