#pragma once

#include <QPointer>
#include <QWidget>

#include "workspace/Pane.h"

namespace cardenor {

class Workspace;

// The region statistics of a projection pane: the callouts of the marks on
// the emission volume, docked beside the MIP.
//
// Completed by the statistics cards work: the callouts, their layout,
// collapse and drag. Until then an empty layer that takes no clicks.
class MIPRegionStatistics : public QWidget {
    Q_OBJECT
public:
    MIPRegionStatistics(Workspace& model, Pane pane, QWidget* parent = nullptr);

private:
    QPointer<Workspace> model_;
    Pane pane_;
};

}  // namespace cardenor
