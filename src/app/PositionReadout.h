#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

namespace cardenor {

class Workspace;

// Where the cursor of the focused pane is: "LPS   x   y   z mm" in patient
// millimetres, or "Detector   column, row px" from 1 on a planar NM image.
QString positionReadoutText(const Workspace& model);

// The readout of the status bar over a workspace, refreshed when it
// changes. The workstation family's digits all have one width, so the
// text keeps its place while the cursor moves.
class PositionReadout : public QLabel {
    Q_OBJECT
public:
    explicit PositionReadout(QWidget* parent = nullptr);

    void setModel(Workspace* model);
    Workspace* model() const { return model_; }
    void refresh();

private:
    QPointer<Workspace> model_;
    QMetaObject::Connection connection_;
    bool pending_ = false;
};

}  // namespace cardenor
