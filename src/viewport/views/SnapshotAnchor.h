#pragma once

#include <QPointer>
#include <QWidget>

#include "scene/Pane.h"

namespace cardenor {

class Workspace;

// The invisible anchor behind a pane by which capture finds the pane on
// screen: it names the workspace (held weakly, so a closed window's
// workspace matches nothing) and the pane. It paints nothing, takes no
// clicks and is no accessibility element.
class SnapshotAnchor : public QWidget {
    Q_OBJECT
public:
    SnapshotAnchor(Workspace& model, Pane pane, QWidget* parent = nullptr);

    Workspace* model() const;
    Pane pane() const { return pane_; }
    // Views that show their workspace's focused pane keep it current.
    void setPane(Pane pane) { pane_ = pane; }

private:
    QPointer<Workspace> model_;
    Pane pane_;
};

}  // namespace cardenor
