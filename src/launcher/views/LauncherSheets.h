#pragma once

#include <QDialog>

#include "database/StudyRecord.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardenor {

class LauncherFilterFields;
class LauncherState;

// The album editor: "Album name" (kept as typed), "Automatically include
// matching studies" and, while it is on, the rule fields; "Cancel" and
// "Save Album" (the default button, enabled for a name that is not blank).
// It edits the launcher's draft album.
class LauncherAlbumEditor : public QWidget {
    Q_OBJECT
public:
    explicit LauncherAlbumEditor(LauncherState& state, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QCheckBox* includeToggle() const { return include_; }
    LauncherFilterFields* ruleFields() const { return rules_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

private:
    void refresh();

    LauncherState& state_;
    QLineEdit* name_;
    QCheckBox* include_;
    LauncherFilterFields* rules_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// The launcher's sheet for its `sheet` text: the title, then the album
// editor ("Create Album", "Edit Album") or the study summary. 400 wide.
class LauncherSheet : public QDialog {
    Q_OBJECT
public:
    LauncherSheet(LauncherState& state, QWidget* parent = nullptr);

    // None for the study summary.
    LauncherAlbumEditor* albumEditor() const { return editor_; }

private:
    LauncherAlbumEditor* editor_ = nullptr;
};

// The study summary of the selected studies with its "Done" row.
// Completed by the launcher actions work: until then the summary text and "Done".
QWidget* makeStudySummary(LauncherState& state, QDialog* sheet);

// "Edit Study": the study information editor of a study.
// Completed by the launcher actions work: until then a titled sheet with "Cancel".
QDialog* makeStudyMetadataEditor(const StudyRecord& record, QWidget* parent);

}  // namespace cardenor
