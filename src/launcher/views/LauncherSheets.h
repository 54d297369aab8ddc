#pragma once

#include <functional>

#include <QDialog>

#include "database/StudyRecord.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardenor {

class LauncherFilterFields;
class LauncherPanels;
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
    // `panels` answers "Save report…" (none: file dialogs over the sheet).
    LauncherSheet(LauncherState& state, QWidget* parent = nullptr, LauncherPanels* panels = nullptr);

    // None for the study summary.
    LauncherAlbumEditor* albumEditor() const { return editor_; }

private:
    LauncherAlbumEditor* editor_ = nullptr;
};

// The study summary of the selected studies: the selectable text (at most
// 300 high, scrolling), "Save report…" and the "Done" row. `panels` asks
// where to save (none: a file dialog over the sheet).
QWidget* makeStudySummary(LauncherState& state, QDialog* sheet, LauncherPanels* panels = nullptr);

// "Edit Study" over a copy of the record. `save` stores the corrections;
// none: `editStudy` of the catalogue of the launcher window that `parent`
// lies in, for the record's id.
QDialog* makeStudyMetadataEditor(const StudyRecord& record, QWidget* parent,
                                 std::function<void(const StudyHeaderOverrides&)> save = {});

}  // namespace cardenor
