#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/Cancellation.h"
#include "database/StudyRecord.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace cardenor {

class AccessibleSlider;
class BatchPlan;
class ExportRun;
class SidebarSection;
class StudyDatabase;
class Workspace;
struct StudyImport;

// The two-handle slider of the export slice range: slice 1 sits 9 points
// from the left edge, the last slice 9 points from the right; dragging a
// handle moves that end through the plan, which keeps the ends in order.
class BatchRangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit BatchRangeSlider(std::shared_ptr<BatchPlan> plan, QWidget* parent = nullptr);

    // The slices of the target's stack, at least 1.
    std::int64_t count() const;
    // The centre of a handle ("From" above, "To" below).
    QPointF handleCentre(bool lower) const;
    // What assistive technology reads and sets for a handle: "From slice
    // handle" or "To slice handle", valued with its bound.
    AccessibleSlider* handle(bool lower) const { return lower ? fromHandle_ : toHandle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dragTo(double x);
    void placeHandles();

    std::shared_ptr<BatchPlan> plan_;
    AccessibleSlider* fromHandle_ = nullptr;
    AccessibleSlider* toHandle_ = nullptr;
    std::optional<bool> dragging_;  // lower handle, upper handle
};

// The "Export Settings" section of the tool column over the export
// workspace and its plan: format, target, range or rotation, thickness,
// series name, burn-in, the export button, progress and the one-line
// result. `obliqueHost` is the oblique tab an export was opened over, else
// none. Hiding or destroying the form cancels its export.
class BatchSettings : public QWidget {
    Q_OBJECT
public:
    // Asks for the destination folder, starting at a folder (none: the
    // dialog's own); nothing when the user cancelled.
    using FolderChooser = std::function<std::optional<QString>(const std::optional<QString>& start)>;

    BatchSettings(Workspace& model, std::shared_ptr<BatchPlan> plan, Workspace& library, Workspace* obliqueHost,
                  QWidget* parent = nullptr);
    ~BatchSettings() override;

    Workspace* model() const { return model_; }
    Workspace* obliqueHost() const { return obliqueHost_; }
    // The study catalogue of "Add to Current Study".
    void setDatabase(StudyDatabase* database) { database_ = database; }
    // A folder dialog unless a test installs another.
    FolderChooser chooseFolder;

    // The averaged slab of the export thickness on the slice panes.
    void applyExportThickness();
    // The export button.
    void exportNow();

    bool isExporting() const { return exporting_; }
    QString message() const;

    // Children, for tests.
    SidebarSection* section() const { return section_; }
    QComboBox* formatPicker() const { return format_; }
    QComboBox* targetPicker() const { return target_; }
    QWidget* rotationRow() const { return rotationRow_; }
    QLineEdit* rotationField() const { return rotationField_; }
    QToolButton* stepUp() const { return stepUp_; }
    QToolButton* stepDown() const { return stepDown_; }
    QWidget* rangeRow() const { return rangeRow_; }
    QLineEdit* fromField() const { return fromField_; }
    QLineEdit* toField() const { return toField_; }
    BatchRangeSlider* slider() const { return slider_; }
    QWidget* thicknessRow() const { return thicknessRow_; }
    QLineEdit* thicknessField() const { return thicknessField_; }
    QLabel* countLabel() const { return count_; }
    QLineEdit* nameField() const { return name_; }
    QCheckBox* addToStudy() const { return addToStudy_; }
    QCheckBox* overlays() const { return overlays_; }
    QPushButton* exportButton() const { return export_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* messageLabel() const { return message_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void setMessage(const QString& text);
    void cancelJob();
    void finished(const QString& result, std::exception_ptr error, bool toStudy,
                  std::shared_ptr<Workspace> frozen, std::shared_ptr<const BatchPlan> plan);
    void endExport();

    QPointer<Workspace> model_;
    std::shared_ptr<BatchPlan> plan_;
    QPointer<Workspace> library_;
    QPointer<Workspace> obliqueHost_;
    StudyDatabase* database_ = nullptr;

    bool exporting_ = false;
    std::int64_t progress_ = 0;
    QPointer<ExportRun> job_;
    CancellationToken readBack_;

    SidebarSection* section_ = nullptr;
    QWidget* controls_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* target_ = nullptr;
    QWidget* rotationRow_ = nullptr;
    QLineEdit* rotationField_ = nullptr;
    QToolButton* stepUp_ = nullptr;
    QToolButton* stepDown_ = nullptr;
    QWidget* rangeRow_ = nullptr;
    QLineEdit* fromField_ = nullptr;
    QLineEdit* toField_ = nullptr;
    BatchRangeSlider* slider_ = nullptr;
    QWidget* thicknessRow_ = nullptr;
    QLineEdit* thicknessField_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* addToStudy_ = nullptr;
    QCheckBox* overlays_ = nullptr;
    QPushButton* export_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace cardenor
