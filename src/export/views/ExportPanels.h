#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>

#include "export/CineOrbit.h"
#include "export/ExportRun.h"
#include "export/views/BatchSettings.h"
#include "preferences/StationConfiguration.h"
#include "scene/Pane.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace cardenor {

class BatchPlan;
class SidebarSection;
class Workspace;

// The "VRT Export" section of the tool column over the shown workspace,
// while its `vrtExportPresented` holds: the pane, format and orbit of a
// turning VRT or MIP export, a live preview of any one frame in the
// viewer's own panes (the workspace's `cinePreview`), the export with its
// progress and cancel, and the one-line result. Being hidden or destroyed
// cancels its export and clears the preview.
class VRTCinePanel : public QWidget {
    Q_OBJECT
public:
    explicit VRTCinePanel(Workspace& m, QWidget* parent = nullptr);
    ~VRTCinePanel() override;
    Workspace* model() const { return m_; }

    // A folder dialog unless a test installs another.
    BatchSettings::FolderChooser chooseFolder;
    // "Export Now…": asks for the folder, then exports the pane.
    void exportNow();

    // The state the controls edit.
    const CineOrbit& orbit() const { return orbit_; }
    CineFormat format() const { return format_; }
    Pane pane() const { return pane_; }
    int frame() const { return frame_; }
    const QString& name() const { return name_; }
    bool isExporting() const { return job_ != nullptr; }
    std::int64_t progress() const { return progress_; }
    QString message() const;
    // The sentence under the buttons (a failure, or where the movie went);
    // empty hides it.
    void showMessage(const QString& text);

    // Children, for tests.
    SidebarSection* section() const { return section_; }
    QWidget* controls() const { return controls_; }
    QComboBox* panePicker() const { return panePicker_; }
    QComboBox* formatPicker() const { return formatPicker_; }
    QComboBox* axisPicker() const { return axisPicker_; }
    QCheckBox* fullToggle() const { return fullToggle_; }
    QLineEdit* startField() const { return startField_; }
    QWidget* endRow() const { return endRow_; }
    QLineEdit* endField() const { return endField_; }
    QLineEdit* framesField() const { return framesField_; }
    QLineEdit* stepField() const { return stepField_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QSlider* frameSlider() const { return frameSlider_; }
    QWidget* fpsRow() const { return fpsRow_; }
    QLineEdit* fpsField() const { return fpsField_; }
    QLineEdit* nameField() const { return nameField_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* leftButton() const { return leftButton_; }
    QPushButton* exportButton() const { return exportButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void fillPanes();
    void orbitChanged();
    void updatePreview();
    void settingsChanged();
    void finished(const QString& result, std::exception_ptr error);
    void removed();

    QPointer<Workspace> m_;
    StationConfiguration seen_;  // the settings the panel last reacted to
    int frame_ = 0;
    CineOrbit orbit_;
    CineFormat format_ = CineFormat::mp4;
    Pane pane_ = Pane::fused;
    QString name_ = QStringLiteral("VRT rotation");
    QPointer<ExportRun> job_;
    std::int64_t progress_ = 0;

    SidebarSection* section_ = nullptr;
    QWidget* controls_ = nullptr;
    QComboBox* panePicker_ = nullptr;
    QComboBox* formatPicker_ = nullptr;
    QComboBox* axisPicker_ = nullptr;
    QCheckBox* fullToggle_ = nullptr;
    QLineEdit* startField_ = nullptr;
    QWidget* endRow_ = nullptr;
    QLineEdit* endField_ = nullptr;
    QLineEdit* framesField_ = nullptr;
    QLineEdit* stepField_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QSlider* frameSlider_ = nullptr;
    QWidget* fpsRow_ = nullptr;
    QLineEdit* fpsField_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* leftButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
};

}  // namespace cardenor
