#include "launcher/views/LauncherSheets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/WorkstationTheme.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherFilterViews.h"

namespace cardenor {

LauncherAlbumEditor::LauncherAlbumEditor(LauncherState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    name_ = new QLineEdit(state_.draftAlbum.name, this);
    name_->setPlaceholderText(QStringLiteral("Album name"));
    name_->setAccessibleName(QStringLiteral("Album name"));
    column->addWidget(name_);
    include_ = new QCheckBox(QStringLiteral("Automatically include matching studies"), this);
    include_->setChecked(state_.draftAlbum.includesMatches());
    column->addWidget(include_);
    Binding<StudyFilters> rules{[this] { return state_.draftAlbum.rules; },
                                [this](const StudyFilters& f) { state_.draftAlbum.rules = f; }};
    rules_ = new LauncherFilterFields(rules, true, {}, this);
    column->addWidget(rules_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save Album"), this);
    save_->setDefault(true);
    save_->setAutoDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.draftAlbum.name = text;
        refresh();
    });
    connect(include_, &QCheckBox::toggled, this, [this](bool on) {
        state_.draftAlbum.automaticallyIncludesMatches = on;
        refresh();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { LauncherAlbums::closeSheet(state_); });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (LauncherAlbums::canSave(state_.draftAlbum)) LauncherAlbums::saveDraftAlbum(state_);
    });
    refresh();
}

void LauncherAlbumEditor::refresh()
{
    rules_->setVisible(state_.draftAlbum.includesMatches());
    save_->setEnabled(LauncherAlbums::canSave(state_.draftAlbum));
}

LauncherSheet::LauncherSheet(LauncherState& state, QWidget* parent) : QDialog(parent)
{
    const QString title = state.sheet.value_or(QString());
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(15);
    auto* heading = new QLabel(title, this);
    heading->setFont(workstationHeadlineFont());
    heading->setTextFormat(Qt::PlainText);
    column->addWidget(heading);
    if (title == u"Create Album" || title == u"Edit Album") {
        editor_ = new LauncherAlbumEditor(state, this);
        column->addWidget(editor_);
    } else {
        column->addWidget(makeStudySummary(state, this));
    }
}

QWidget* makeStudySummary(LauncherState& state, QDialog* sheet)
{
    auto* content = new QWidget(sheet);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(state.studySummaryText(), content);
    text->setReadOnly(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    auto* done = new QPushButton(QStringLiteral("Done"), content);
    row->addStretch(1);
    row->addWidget(done);
    column->addLayout(row);
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::reject);
    return content;
}

QDialog* makeStudyMetadataEditor(const StudyRecord& record, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Edit Study"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Edit Study"), dialog);
    heading->setFont(workstationHeadlineFont());
    column->addWidget(heading);
    auto* patient = new QLabel(record.patient, dialog);
    patient->setTextFormat(Qt::PlainText);
    column->addWidget(patient);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    row->addStretch(1);
    row->addWidget(cancel);
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return dialog;
}

}  // namespace cardenor
