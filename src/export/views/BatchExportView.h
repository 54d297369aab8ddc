#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace cardenor {

class BatchPlan;
class Workspace;

// The main area of the window while the export tab is shown: the export
// preview of `model` with its plan, for the window's workspace `library`,
// over the oblique tab `obliqueHost` when the export was opened there.
//
// Completed by the export and capture work: the previews, the range and
// the export itself. Until then the area says what it will hold.
class BatchExportView : public QWidget {
    Q_OBJECT
public:
    BatchExportView(Workspace& model, std::shared_ptr<BatchPlan> plan, Workspace& library, Workspace* obliqueHost,
                    QWidget* parent = nullptr);

    Workspace* model() const { return model_; }

private:
    QPointer<Workspace> model_;
};

}  // namespace cardenor
