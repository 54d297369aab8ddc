/*
 * Builds the modal form that edits one study's metadata and hands the result to a save callback.
 * The constructor fills the widgets from the record. On save, commit gathers the texts, the sex
 * tag and the date, and passes them with the record to the StudyMetadataEdit commit function,
 * which returns overrides or an error. The dialog closes as accepted only once the callback has
 * returned; otherwise it stays open with the message under the form.
 */
#include "launcher/views/StudyMetadataEditor.h"

#include <exception>

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/views/PaletteFollow.h"
#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

using namespace StudyMetadataEdit;

StudyMetadataEditor::StudyMetadataEditor(const StudyRecord& record, Save save, QWidget* parent)
    : QDialog(parent), record_(record), save_(std::move(save))
{
    setWindowTitle(QStringLiteral("Edit Study"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    const Fields initial = initialFields(record_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Edit Study"), this);
    heading->setFont(workstationHeadlineFont());
    column->addWidget(heading);

    auto* form = form_ = new QFormLayout;
    // Each text row is also entered in fields_, which is how currentFields and field find it; the
    // label is the key in all three, so initial must hold it.
    const auto addText = [&](const QString& label, const QString& prompt) {
        auto* edit = new QLineEdit(initial.at(label), this);
        edit->setPlaceholderText(prompt);
        edit->setAccessibleName(label);
        form->addRow(label, edit);
        fields_.emplace_back(label, edit);
    };
    addText(patientLabel, {});
    addText(ageLabel, QStringLiteral("e.g. 54 or 006M"));

    sex_ = new QComboBox(this);
    sex_->setAccessibleName(sexLabel);
    const QString sex = initial.at(sexLabel);
    for (const auto& [title, tag] : sexOptions(sex)) sex_->addItem(title, tag);
    // If no option carries the tag, findData gives -1, the box shows no choice and currentFields
    // reads an empty string.
    sex_->setCurrentIndex(sex_->findData(sex));
    form->addRow(sexLabel, sex_);

    addText(patientIDLabel, {});
    addText(modalityLabel, QStringLiteral("e.g. PTCT or CT / NM"));
    addText(typeLabel, {});

    date_ = new QDateEdit(initialScanDate(record_), this);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_->setCalendarPopup(true);
    date_->setAccessibleName(QStringLiteral("Scan Date"));
    form->addRow(QStringLiteral("Scan Date"), date_);
    useDate_ = new QPushButton(QStringLiteral("Use this scan date"), this);
    form->addRow(QString(), useDate_);

    addText(commentLabel, {});
    column->addLayout(form);

    error_ = new QLabel(this);
    // Plain text keeps any markup characters in an exception's message from being rendered.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    followTextHue(*error_, Qt::red);
    error_->hide();
    column->addWidget(error_);

    cancel_ = sheetButtons::cancel(this);
    saveButton_ = sheetButtons::confirm(QStringLiteral("Save Changes"), this);
    column->addLayout(sheetButtons::row({cancel_}, {saveButton_}));

    // Only a change the reader makes writes the date; the start value does not.
    connect(date_, &QDateEdit::dateChanged, this, [this] {
        dateChanged_ = true;
        refresh();
    });
    // Accepting the date already shown emits no dateChanged, so this button sets the flag instead.
    connect(useDate_, &QPushButton::clicked, this, [this] {
        dateChanged_ = true;
        refresh();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &StudyMetadataEditor::commit);
    refresh();
}

// Null for a label without a text row, such as sexLabel, whose value lives in the combo box.
QLineEdit* StudyMetadataEditor::field(const QString& label) const
{
    for (const auto& [name, edit] : fields_)
        if (name == label) return edit;
    return nullptr;
}

Fields StudyMetadataEditor::currentFields() const
{
    Fields fields;
    for (const auto& [label, edit] : fields_) fields[label] = edit->text();
    // Takes the item's tag, not the title on display.
    fields[sexLabel] = sex_->currentData().toString();
    return fields;
}

// The button's row shows only for a record without a date, and goes for good once a date is picked
// or confirmed.
void StudyMetadataEditor::refresh() { form_->setRowVisible(useDate_, record_.date.isEmpty() && !dateChanged_); }

void StudyMetadataEditor::commit()
{
    const Commit result = StudyMetadataEdit::commit(record_, currentFields(), date_->date(), dateChanged_);
    QString failure = result.error;
    if (result.overrides) {
        try {
            // An exception from save_ skips accept, so the reader's entries stay in place for
            // another try.
            save_(*result.overrides);
            accept();
            return;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    error_->setText(failure);
    error_->show();
}

}  // namespace cardenor
