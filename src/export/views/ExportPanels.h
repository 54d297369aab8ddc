#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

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

// The batch export settings of the tool column over the export workspace
// and its plan; `obliqueHost` is the oblique tab an export was opened
// over, else none.
//
// Completed by the export and capture work: the range, spacing, format and
// destination form. Until then a titled, empty panel.
class BatchSettings : public QWidget {
    Q_OBJECT
public:
    BatchSettings(Workspace& model, std::shared_ptr<BatchPlan> plan, Workspace& library, Workspace* obliqueHost,
                  QWidget* parent = nullptr);
    Workspace* model() const { return model_; }
    Workspace* obliqueHost() const { return obliqueHost_; }

private:
    QPointer<Workspace> model_;
    std::shared_ptr<BatchPlan> plan_;
    QPointer<Workspace> library_;
    QPointer<Workspace> obliqueHost_;
};

}  // namespace cardenor
