/*
 * Lets the reader type a window's width and level and, where the constructor's flags allow it,
 * name, pick and delete presets. The state is kept in form_: edits are copied into it, and
 * showForm() then brings the widgets in line with it. Applying and deleting are handed to form_
 * too, and a change of the library leads back to showForm(). The same editor works inside a popup
 * or, through presentSheet(), in a dialog of its own.
 */
#include "display/views/CustomWindowEditor.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/CTWindowLibrary.h"
#include "platform/views/Accessible.h"
#include "platform/views/PaletteFollow.h"
#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(workstationCaptionFont());
    label->setWordWrap(true);
    return label;
}

QLineEdit* field(const QString& accessibleLabel, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    accessible::setLabel(*edit, accessibleLabel);
    return edit;
}

void setText(QLineEdit* edit, const QString& text)
{
    // Equal text is left alone, because setText() moves the cursor to the end and clears the undo
    // history. A null edit is a field this editor was built without.
    if (edit && edit->text() != text) edit->setText(text);
}

}  // namespace

CustomWindowEditor::CustomWindowEditor(CTWindowLibrary& library, WidthLevel current, bool canSave, bool manage,
                                       std::function<void()> cancel, CustomWindowForm::Apply apply, QWidget* parent)
    : QWidget(parent),
      form_(library, current, canSave, manage, locale()),
      cancel_(std::move(cancel)),
      apply_(std::move(apply))
{
    setFixedWidth(manage ? 282 : 210);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    title_ = new QLabel(form_.title(), this);
    title_->setFont(workstationHeadlineFont());
    column->addWidget(title_);

    auto* rows = new QFormLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    if (manage) {
        picker_ = new QComboBox(this);
        rows->addRow(QStringLiteral("Preset"), picker_);
        // activated is sent for the reader's choice only, not when showForm() sets the index, so
        // refilling the list cannot pick a preset.
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            form_.pick(picker_->itemData(index).toString());
            // A pick may change the form's texts, so the fields are written as well.
            showForm(true);
        });
    }
    column->addLayout(rows);
    if (manage) {
        count_ = captionLabel(this);
        count_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(count_);
    }
    auto* fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    if (canSave) {
        name_ = field(QStringLiteral("Preset name"), this);
        name_->setPlaceholderText(QStringLiteral("Optional"));
        fields->addRow(QStringLiteral("Name"), name_);
        // textEdited, unlike textChanged, is not sent for setText(), so showForm() does not feed
        // its own texts back into the form. Passing false leaves the field alone while the reader
        // types in it.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
            form_.name = text;
            showForm(false);
        });
    }
    width_ = field(QStringLiteral("Custom width"), this);
    fields->addRow(QStringLiteral("Width"), width_);
    level_ = field(QStringLiteral("Custom level"), this);
    fields->addRow(QStringLiteral("Level"), level_);
    column->addLayout(fields);
    connect(width_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.width = text;
        showForm(false);
    });
    connect(level_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.level = text;
        showForm(false);
    });

    reserved_ = captionLabel(this);
    reserved_->setText(QStringLiteral("This name is reserved."));
    reserved_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(reserved_);
    error_ = captionLabel(this);
    followTextHue(*error_, Qt::red);
    column->addWidget(error_);

    if (manage) {
        delete_ = new QPushButton(QStringLiteral("Delete Custom Preset"), this);
        // In a dialog an auto-default button could be pressed by Return, which here is meant to
        // apply the window.
        delete_->setAutoDefault(false);
        column->addWidget(delete_, 0, Qt::AlignLeft);
        connect(delete_, &QPushButton::clicked, this, [this] {
            // The administrator's prompt may run a nested loop, in which
            // the editor may close.
            const QPointer<CustomWindowEditor> self(this);
            form_.deleteSelected();
            // The fields are refilled only when no error is left; after a failed deletion the
            // typed texts stay.
            if (self) showForm(!form_.saveError);
        });
    }

    std::vector<QWidget*> leading;
    // Without a cancel action there is no button, and the host has to offer another way out.
    if (cancel_) {
        cancelButton_ = sheetButtons::cancel(this);
        leading.push_back(cancelButton_);
        connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel_(); });
    }
    primary_ = new QPushButton(this);
    primary_->setAutoDefault(false);
    column->addLayout(sheetButtons::row(leading, {primary_}));
    connect(primary_, &QPushButton::clicked, this, &CustomWindowEditor::commit);
    // Return applies from any field; a dialog's default button is not used,
    // so that it cannot apply twice.
    for (QLineEdit* edit : {name_, width_, level_})
        if (edit) connect(edit, &QLineEdit::returnPressed, this, &CustomWindowEditor::commit);

    // A change of the library updates the list, the messages and the buttons, but does not
    // overwrite what is being typed.
    connect(&library, &CTWindowLibrary::changed, this, [this] { showForm(false); });
    // The form is started before the first showForm(true), which copies its texts into the fields.
    form_.start();
    showForm(true);
}

void CustomWindowEditor::commit()
{
    // Return gets here even while the primary button is disabled, so the condition is tested
    // again.
    if (!form_.primaryEnabled()) return;
    // The apply action may close the popup or sheet around this editor and destroy it, after which
    // no member may be touched.
    const QPointer<CustomWindowEditor> self(this);
    form_.commit(apply_);
    if (self) showForm(false);
}

// Writes the form's state into the widgets; it runs after every edit, so it has to be cheap to
// repeat and must not disturb typing. With `withTexts` the fields are overwritten too, which suits
// the start, a pick or a deletion, when the form and not the reader has set the texts.
void CustomWindowEditor::showForm(bool withTexts)
{
    if (withTexts) {
        setText(name_, form_.name);
        setText(width_, form_.width);
        setText(level_, form_.level);
    }
    title_->setText(form_.title());
    if (picker_) {
        // Clearing and refilling move the current index several times; no signal of that should
        // get out while the list is incomplete.
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const auto& [title, value] : form_.pickerOptions()) picker_->addItem(title, value);
        // findData() gives -1 for a value that is not in the list, which leaves nothing chosen.
        picker_->setCurrentIndex(picker_->findData(form_.original));
        count_->setText(form_.countLine());
    }
    reserved_->setVisible(form_.nameIsReserved());
    error_->setVisible(form_.saveError.has_value());
    error_->setText(form_.saveError.value_or(QString()));
    if (delete_) delete_->setVisible(form_.showsDelete());
    primary_->setText(form_.primaryTitle());
    primary_->setEnabled(form_.primaryEnabled());
}

QDialog* CustomWindowEditor::presentSheet(QWidget* parent, CTWindowLibrary& library, WidthLevel current,
                                          CustomWindowForm::Apply apply)
{
    auto* sheet = new QDialog(parent);
    // The sheet deletes itself when it closes, so a caller that keeps the returned pointer needs a
    // guarded one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Custom CT Windows"));
    const QPointer<QWidget> owner = parent;
    const QPointer<QDialog> weakSheet = sheet;
    // Both actions hold guarded pointers, so that a call after the parent or the sheet is gone
    // does nothing.
    auto cancel = [owner, weakSheet] {
        if (owner && weakSheet) weakSheet->reject();
    };
    auto applied = [owner, weakSheet, apply = std::move(apply)](WidthLevel window, const std::optional<QString>& name) {
        if (!owner || !weakSheet) return;
        apply(window, name);
        weakSheet->accept();
    };
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // Holds the dialog at its size hint, so that it grows and shrinks as messages and the delete
    // button come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new CustomWindowEditor(library, current, true, true, cancel, applied, sheet));
    // open() returns at once without waiting for the reader; the outcome arrives later through
    // `apply`.
    sheet->open();
    return sheet;
}

}  // namespace cardenor
