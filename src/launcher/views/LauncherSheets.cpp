/*
 * Builds the launcher's sheets: the album editor, the study summary with its report button, and
 * the study metadata editor. LauncherSheet reads the state's sheet text once, when it is made, and
 * that title decides between album editor and summary. The album editor works straight on the
 * draft album in the state, so saving passes no values along. The metadata editor is made apart
 * from LauncherSheet and, unless given a save function, writes to the database of the launcher
 * window around it.
 */
#include "launcher/views/LauncherSheets.h"

#include <algorithm>
#include <memory>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherState.h"
#include "launcher/StudySummary.h"
#include "launcher/views/LauncherDesktop.h"
#include "launcher/views/LauncherFilterViews.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "launcher/views/StudyMetadataEditor.h"
#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

// The editor keeps no copy of its own: each edit goes to the draft album at once, and the state
// must outlive the editor.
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
    // Set before toggled is connected below, so showing the draft's value does not write to the
    // draft.
    include_->setChecked(state_.draftAlbum.includesMatches());
    column->addWidget(include_);
    // The rule fields read and replace the draft's rules through this pair. A change of rules does
    // not run refresh.
    Binding<StudyFilters> rules{[this] { return state_.draftAlbum.rules; },
                                [this](const StudyFilters& f) { state_.draftAlbum.rules = f; }};
    rules_ = new LauncherFilterFields(rules, true, {}, this);
    column->addWidget(rules_);
    // Cancel stays an automatic default here: Return on it closes the sheet.
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = sheetButtons::confirm(QStringLiteral("Save Album"), this);
    save_->setAutoDefault(true);
    column->addLayout(sheetButtons::row({cancel_}, {save_}));

    // textEdited reports typing but not setText, so a text set by code does not reach the draft.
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
        // Tested again at the click, because the draft may have changed since refresh last set the
        // button.
        if (LauncherAlbums::canSave(state_.draftAlbum)) LauncherAlbums::saveDraftAlbum(state_);
    });
    refresh();
}

// Hiding the rule fields leaves the rules in the draft, so switching the toggle off and on again
// brings them back.
void LauncherAlbumEditor::refresh()
{
    rules_->setVisible(state_.draftAlbum.includesMatches());
    save_->setEnabled(LauncherAlbums::canSave(state_.draftAlbum));
}

LauncherSheet::LauncherSheet(LauncherState& state, QWidget* parent, LauncherPanels* panels) : QDialog(parent)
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
    // The exact wording of the title picks the content, so it must match the text put into the
    // state. Any other title, or none, gives the study summary and leaves editor_ null.
    if (title == u"Create Album" || title == u"Edit Album") {
        editor_ = new LauncherAlbumEditor(state, this);
        column->addWidget(editor_);
    } else {
        column->addWidget(makeStudySummary(state, this, panels));
    }
}

// The text is taken from the state once, here, while the report is made from the state as it is
// when the button is clicked. The state, and panels if given, must outlive the sheet.
QWidget* makeStudySummary(LauncherState& state, QDialog* sheet, LauncherPanels* panels)
{
    auto* content = new QWidget(sheet);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    auto* text = new QPlainTextEdit(state.studySummaryText(), content);
    text->setObjectName(QStringLiteral("studySummaryText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // As high as the text, at most 300.
    const int lines = int(text->document()->blockCount());
    // Blocks are paragraphs, not wrapped lines, so long lines can need the scroll bar below the
    // limit too. With a line spacing of 16, a frame of 1 and a margin of 4, 10 lines give 160 + 2
    // + 8 = 170, while 30 lines give 490 and are held to 300.
    const int wanted = lines * text->fontMetrics().lineSpacing() + 2 * text->frameWidth()
                       + int(2 * text->document()->documentMargin());
    text->setFixedHeight(std::min(300, wanted));
    column->addWidget(text);
    auto* save = new QPushButton(QStringLiteral("Save report…"), content);
    // Buttons in a dialog are automatic defaults unless told otherwise; this keeps Return from
    // starting a save.
    save->setAutoDefault(false);
    column->addWidget(save, 0, Qt::AlignLeft);
    auto* done = sheetButtons::confirm(QStringLiteral("Done"), content);
    column->addLayout(sheetButtons::row({}, {done}));
    // The click handler shares ownership, so the panels made here live as long as the connection
    // does.
    std::shared_ptr<LauncherPanels> ownPanels;
    if (!panels) ownPanels = std::make_shared<LauncherDialogPanels>(sheet);
    QObject::connect(save, &QPushButton::clicked, content, [&state, panels, ownPanels] {
        saveStudyReport(state, panels ? *panels : *ownPanels);
    });
    // Nothing is edited here, so Done closes the sheet the same way Escape does.
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::reject);
    return content;
}

QDialog* makeStudyMetadataEditor(const StudyRecord& record, QWidget* parent,
                                 std::function<void(const StudyHeaderOverrides&)> save)
{
    if (!save) {
        // The catalogue of the launcher that presents the sheet.
        QWidget* owner = parent;
        while (owner && !qobject_cast<StudyDatabaseLauncher*>(owner)) owner = owner->parentWidget();
        // The launcher may be gone by the time the sheet saves, and the pointer is then null. It
        // is null from the start if no parent is a launcher; in both cases saving throws. The id
        // is copied because the record is only borrowed for this call.
        QPointer<StudyDatabaseLauncher> launcher = qobject_cast<StudyDatabaseLauncher*>(owner);
        save = [launcher, id = record.id](const StudyHeaderOverrides& overrides) {
            if (!launcher) throw Failure("The study was removed from the database.");
            launcher->state().db.editStudy(id, overrides);
        };
    }
    return new StudyMetadataEditor(record, std::move(save), parent);
}

}  // namespace cardenor
