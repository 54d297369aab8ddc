#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "export/views/BatchSettings.h"

namespace cardenor {

class BatchPlan;
class Workspace;

// The VRT export panel of the tool column over the shown workspace, while
// its `vrtExportPresented` holds.
//
// Completed by the export and capture work: the rotation, range, format
// and movie controls. Until then a titled, empty panel.
class VRTCinePanel : public QWidget {
    Q_OBJECT
public:
    explicit VRTCinePanel(Workspace& m, QWidget* parent = nullptr);
    Workspace* model() const { return m_; }

private:
    QPointer<Workspace> m_;
};

}  // namespace cardenor
