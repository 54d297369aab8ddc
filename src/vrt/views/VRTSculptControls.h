#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace cardenor {

class FloatSlider;
class Workspace;

// The sculpting group of the VRT inspector: table suppression, sculpt mode,
// the pending cut's depth slab and preview, undo and restore. Every action
// goes through the workspace's sculpt operations; the group follows the
// workspace's changes.
class VRTSculptControls : public QWidget {
    Q_OBJECT
public:
    // What the group shows for a workspace, as tests read it.
    struct State {
        bool tableToggle = false;   // a CT anatomy
        bool noCouchNote = false;   // suppression on, search ended without a mask
        bool sculpting = false;     // "Remove Object" tinted, "Cut" shown
        bool canCut = false;        // a cut is pending
        bool outlineHint = false;   // sculpting, nothing pending
        bool canUndo = false;       // cuts exist
        bool canRestore = false;    // cuts exist, or the table is being hidden
    };
    static State state(const Workspace& model);

    // The depth as the rows print it: "%.1f mm", always with a point.
    static QString depthText(double millimetres);

    explicit VRTSculptControls(Workspace& model, QWidget* parent = nullptr);

    void refresh();

    QCheckBox& tableToggle() const { return *table_; }
    QLabel& noCouchLabel() const { return *noCouch_; }
    QPushButton& removeButton() const { return *remove_; }
    QPushButton& cutButton() const { return *cut_; }
    QWidget& pendingBlock() const { return *pending_; }
    FloatSlider& nearSlider() const { return *near_; }
    FloatSlider& farSlider() const { return *far_; }
    QLabel& nearText() const { return *nearText_; }
    QLabel& farText() const { return *farText_; }
    QComboBox& previewPicker() const { return *preview_; }
    QLabel& outlineHintLabel() const { return *hint_; }
    QPushButton& undoButton() const { return *undo_; }
    QPushButton& restoreButton() const { return *restore_; }

private:
    void setDepth(double value, bool isFar);

    QPointer<Workspace> model_;
    QCheckBox* table_ = nullptr;
    QLabel* noCouch_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* cut_ = nullptr;
    QWidget* pending_ = nullptr;
    FloatSlider* near_ = nullptr;
    FloatSlider* far_ = nullptr;
    QLabel* nearText_ = nullptr;
    QLabel* farText_ = nullptr;
    QComboBox* preview_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* restore_ = nullptr;
};

}  // namespace cardenor
