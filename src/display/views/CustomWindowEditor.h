#pragma once

#include <QWidget>

#include <functional>

#include "display/CustomWindowForm.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardenor {

class CTWindowLibrary;

// The small form in which the reader types a CT or MR window, optionally
// saves it as a named custom CT preset, and manages the saved ones: in the
// anatomical window selector's popup, or as a sheet of a study window. The
// rules live in CustomWindowForm; this view shows its fields and calls its
// operations. Library errors show below the fields in red.
class CustomWindowEditor : public QWidget {
    Q_OBJECT
public:
    // `cancel` (may be empty) adds a "Cancel" button; `apply` receives the
    // window and the name it was saved under.
    CustomWindowEditor(CTWindowLibrary& library, WidthLevel current, bool canSave, bool manage,
                       std::function<void()> cancel, CustomWindowForm::Apply apply, QWidget* parent = nullptr);

    // The editor in manage mode as a window-modal sheet of `parent`, opened
    // with open(): "Cancel" closes it, a successful apply calls `apply` and
    // then closes it. The sheet deletes itself when closed.
    static QDialog* presentSheet(QWidget* parent, CTWindowLibrary& library, WidthLevel current,
                                 CustomWindowForm::Apply apply);

    const CustomWindowForm& form() const { return form_; }
    QLabel* titleLabel() const { return title_; }
    QComboBox* picker() const { return picker_; }
    QLabel* countLabel() const { return count_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* widthField() const { return width_; }
    QLineEdit* levelField() const { return level_; }
    QLabel* reservedLabel() const { return reserved_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* primaryButton() const { return primary_; }

private:
    void showForm(bool withTexts);
    void commit();

    CustomWindowForm form_;
    std::function<void()> cancel_;
    CustomWindowForm::Apply apply_;
    QLabel* title_;
    QComboBox* picker_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* width_;
    QLineEdit* level_;
    QLabel* reserved_;
    QLabel* error_;
    QPushButton* delete_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* primary_;
};

}  // namespace cardenor
