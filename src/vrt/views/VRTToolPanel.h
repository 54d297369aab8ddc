#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cardenor {

class AnchoredPopup;
class VRTCurveEditor;
class FloatSlider;
class HUColorCurve;
class StationPreferences;
class Workspace;

// The tool panel of the VRT inspector: the station's rendering engine, the
// projection, the 3D crop, and for a CT the filter curves with their saved
// curves and custom presets, then tissue opacity and depth shading. It owns
// no rendering state: it reads and writes the workspace's look and crop and
// the station configuration, and follows both.
class VRTToolPanel : public QWidget {
    Q_OBJECT
public:
    VRTToolPanel(Workspace& model, StationPreferences& preferences, QWidget* parent = nullptr);

    void refresh();

    // The curve the graph edits and the save form stores, from the look now.
    HUColorCurve editingCurve() const;

    // The save form under "+ Save Curve…": a filter curve, or with
    // `material` a custom preset.
    void openSaveForm(bool material);
    // The form's "Save": the trimmed name through the administrator check.
    void save();
    // "Update Curve" and the delete button of the saved curve the look names.
    void updateCurve();
    void deleteCurve();

    bool saving() const;
    bool savingMaterial() const { return savingMaterial_; }
    QString saveError() const;

    QButtonGroup& enginePicker() const { return *engine_; }
    QButtonGroup& projectionPicker() const { return *projection_; }
    QPushButton& cropToggle() const { return *crop_; }
    QPushButton& resetCropButton() const { return *resetCrop_; }
    QWidget& ctBlock() const { return *ctBlock_; }
    QToolButton& filterMenuButton() const { return *filterMenu_; }
    // The curve editor under the filter menu; none outside a CT.
    VRTCurveEditor* curveEditor() const { return editor_; }
    QPushButton& saveCurveButton() const { return *saveCurve_; }
    QPushButton& updateCurveButton() const { return *updateCurve_; }
    QPushButton& deleteCurveButton() const { return *deleteCurve_; }
    QToolButton& presetMenuButton() const { return *presetMenu_; }
    FloatSlider& opacitySlider() const { return *opacity_; }
    FloatSlider& depthSlider() const { return *depth_; }
    QLabel& opacityText() const { return *opacityText_; }
    QLabel& depthText() const { return *depthText_; }
    QLineEdit& nameField() const { return *name_; }
    AnchoredPopup& saveForm() const { return *form_; }

private:
    void buildSaveForm();
    // The id of the saved curve the look names, or none.
    std::optional<QString> namedCurveID() const;
    void fillFilterMenu();
    // Makes a new editor when the identity changed and hands it the curve.
    void refreshEditor();
    void fillPresetMenu();
    void chooseEngine(const QAbstractButton* row);
    void store(const QString& name);
    void setSaveError(const QString& text);

    QPointer<Workspace> model_;
    QPointer<StationPreferences> preferences_;
    bool savingMaterial_ = false;

    QButtonGroup* engine_ = nullptr;
    QButtonGroup* projection_ = nullptr;
    QPushButton* crop_ = nullptr;
    QPushButton* resetCrop_ = nullptr;
    QWidget* ctBlock_ = nullptr;
    QToolButton* filterMenu_ = nullptr;
    QMenu* filters_ = nullptr;
    QVBoxLayout* ctStack_ = nullptr;
    VRTCurveEditor* editor_ = nullptr;
    QPushButton* saveCurve_ = nullptr;
    QPushButton* updateCurve_ = nullptr;
    QPushButton* deleteCurve_ = nullptr;
    QToolButton* presetMenu_ = nullptr;
    QMenu* presets_ = nullptr;
    FloatSlider* opacity_ = nullptr;
    FloatSlider* depth_ = nullptr;
    QLabel* opacityText_ = nullptr;
    QLabel* depthText_ = nullptr;

    AnchoredPopup* form_ = nullptr;
    QLabel* formTitle_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace cardenor
