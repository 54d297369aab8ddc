#pragma once

#include <functional>

#include <QDialog>

#include "database/StudyRecord.h"
#include "launcher/StudyMetadataEdit.h"

class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardenor {

// "Edit Study": corrects the header texts of one catalogued study (never
// its files). The form starts from a copy of the record; "Save Changes"
// hands the checked corrections to `save` and closes, or shows why not
// and stays open. 420 wide.
class StudyMetadataEditor : public QDialog {
    Q_OBJECT
public:
    // Stores the corrections; throws (an Failure's sentence is shown).
    using Save = std::function<void(const StudyHeaderOverrides&)>;

    StudyMetadataEditor(const StudyRecord& record, Save save, QWidget* parent = nullptr);

    // The text field of a label ("Sex" is the picker).
    QLineEdit* field(const QString& label) const;
    QComboBox* sexPicker() const { return sex_; }
    QDateEdit* datePicker() const { return date_; }
    QPushButton* useScanDateButton() const { return useDate_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return saveButton_; }
    bool dateChanged() const { return dateChanged_; }

    // "Save Changes".
    void commit();

private:
    StudyMetadataEdit::Fields currentFields() const;
    void refresh();

    StudyRecord record_;
    Save save_;
    bool dateChanged_ = false;
    std::vector<std::pair<QString, QLineEdit*>> fields_;
    QFormLayout* form_;
    QComboBox* sex_;
    QDateEdit* date_;
    QPushButton* useDate_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* saveButton_;
};

}  // namespace cardenor
