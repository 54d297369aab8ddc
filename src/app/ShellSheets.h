#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "workspace/FusionDropReview.h"

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace cardenor {

class SheetPresenter;
class Volume;
class Workspace;

// ---- Fusion drop review ------------------------------------------------------

// The pane's place in the grid's slot order, from 1; the index itself
// plus 1 when the order does not hold it.
std::int64_t fusionReviewPaneNumber(std::int64_t index, const std::vector<int>& paneOrder);
// Why the dropped emission series cannot be fused on the pane's anatomy.
QString fusionReviewReason(const Volume& target, const Volume& emission);
// "Fuse with <name> · <slices> slices" (no singular).
QString fusionChoiceTitle(const Volume& choice);
// 32 points a choice, at most 140.
int fusionChoicesHeight(std::size_t choices);
// "Load a matching 3D <modality> series to fuse this acquisition."
QString fusionLoadHint(const Volume& target);

// The sheet over `library.loading().fusionDropReview`: the pane, the two
// series, the reason, and a button per matching anatomy or the hint to load
// one; a choice confirms the review, "Cancel" (Escape) only closes.
class FusionReviewSheet : public QDialog {
    Q_OBJECT
public:
    FusionReviewSheet(Workspace& library, FusionDropReview review, QWidget* parent = nullptr);

    const FusionDropReview& review() const { return review_; }
    const std::vector<QPushButton*>& choiceButtons() const { return choices_; }
    QScrollArea* choiceList() const { return list_; }  // null without choices
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPointer<Workspace> library_;
    FusionDropReview review_;
    std::vector<QPushButton*> choices_;
    QScrollArea* list_ = nullptr;
    QPushButton* cancel_;
};

// ---- Annotation label editor -------------------------------------------------

// The label as saved: white space and line breaks trimmed at both ends.
QString annotationNote(const QString& text);
// "Save" is enabled while the trimmed label is not empty.
bool canSaveAnnotation(const QString& text);

// The editor of a pending annotation's label, 320 wide: the field starts
// from the stored label; "Save" (Return, disabled for a blank label)
// commits the trimmed label, "Cancel" drops the draft.
class AnnotationEditor : public QDialog {
    Q_OBJECT
public:
    AnnotationEditor(Workspace& m, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPointer<Workspace> m_;
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* cancel_;
};

// The invisible host of the annotation editor: it shows the editor while
// its workspace holds an `annotationDraft` and clears the draft when the
// editor closes without saving.
class AnnotationPresenter : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationPresenter(QWidget* parent = nullptr);

    // The workspace whose draft is edited (the command workspace's active
    // slot workspace).
    void setModel(Workspace* m);
    Workspace* model() const { return m_; }
    AnnotationEditor* editor() const;

private:
    QPointer<Workspace> m_;
    QMetaObject::Connection connection_;
    SheetPresenter* sheet_;
};

}  // namespace cardenor
