/*
 * Builds two dialogs over a workspace: one explains why a dropped fusion was not made and offers
 * matching series, the other edits an annotation's note. Their choice and save buttons only call
 * the workspace and do not close the dialog. For annotations, AnnotationPresenter watches the
 * draft through a SheetPresenter: the editor opens when a draft appears and closes when it is
 * gone, while Cancel or Escape clears the draft.
 */
#include "app/ShellSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/SheetPresenter.h"
#include "platform/views/ClickThrough.h"
#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

std::int64_t fusionReviewPaneNumber(std::int64_t index, const std::vector<int>& paneOrder)
{
    // The number is the pane's place in the order, from 1: with order {2, 0, 1}, index 0 is pane
    // 2. An index missing from the order falls back to itself plus one, so 5 gives 6.
    const auto found = std::find(paneOrder.begin(), paneOrder.end(), index);
    return found == paneOrder.end() ? index + 1 : std::int64_t(found - paneOrder.begin()) + 1;
}

QString fusionReviewReason(const Volume& target, const Volume& emission)
{
    // The order of the tests matters: a single slice is reported whatever the frames are. No
    // overlap is measured here; a shared frame simply leaves coverage as the remaining reason, so
    // the text only fits a pair that could not be fused.
    if (target.size().z == 1) return QStringLiteral("This anatomical series has only one slice.");
    if (target.sharesFrameOfReference(emission)) return QStringLiteral("These volumes have no shared imaging coverage.");
    return QStringLiteral("These acquisitions use different DICOM coordinate frames.");
}

QString fusionChoiceTitle(const Volume& choice)
{
    return QStringLiteral("Fuse with %1 · %2 slices").arg(choice.name()).arg(std::int64_t(choice.size().z));
}

// 32 pixels for each choice, up to 140: 2 choices give 64 and 4 give 128, while 5 would need 160
// and scroll within 140. The minimum is taken before the narrowing to int.
int fusionChoicesHeight(std::size_t choices) { return int(std::min<std::size_t>(32 * choices, 140)); }

QString fusionLoadHint(const Volume& target)
{
    return QStringLiteral("Load a matching 3D ") + target.modality() + QStringLiteral(" series to fuse this acquisition.");
}

namespace {

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

FusionReviewSheet::FusionReviewSheet(Workspace& library, FusionDropReview review, QWidget* parent)
    : QDialog(parent), library_(&library), review_(std::move(review))
{
    setWindowTitle(QStringLiteral("Fusion"));
    setFont(workstationBodyFont());
    setFixedWidth(430);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Fusion in pane %1").arg(fusionReviewPaneNumber(review_.index, library.layout().paneOrder())), this);
    title->setFont(workstationHeadlineFont());
    column->addWidget(title);
    const Volume* target = review_.target.get();
    const Volume* emission = review_.emission.get();
    // Either volume may be missing. Without both, the names and the reason are left out, while the
    // choices or the hint can still show.
    if (target && emission) {
        column->addWidget(wrappedLabel(emission->name() + QStringLiteral(" → ") + target->name(), this));
        column->addWidget(wrappedLabel(fusionReviewReason(*target, *emission), this));
    }
    if (!review_.choices.empty()) {
        column->addWidget(wrappedLabel(QStringLiteral("Choose a matching series to replace the anatomy in this pane and fuse."), this));
        list_ = new QScrollArea(this);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setWidgetResizable(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setFixedHeight(fusionChoicesHeight(review_.choices.size()));
        auto* content = new QWidget(list_);
        auto* buttons = new QVBoxLayout(content);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(6);
        for (const std::shared_ptr<Volume>& choice : review_.choices) {
            auto* button = new QPushButton(fusionChoiceTitle(*choice), content);
            button->setAutoDefault(false);
            // The handler holds its own share of the volume, so the choice stays alive as long as
            // the button's connection. The whole review goes back with it, to tell the workspace
            // which drop is being confirmed.
            connect(button, &QPushButton::clicked, this, [this, choice] {
                if (library_) library_->loading().confirmFusionReview(review_, choice);
            });
            buttons->addWidget(button);
            choices_.push_back(button);
        }
        // Takes up spare height, so the buttons stay together at the top.
        buttons->addStretch(1);
        list_->setWidget(content);
        column->addWidget(list_);
    } else if (target) {
        column->addWidget(wrappedLabel(fusionLoadHint(*target), this));
    }
    cancel_ = sheetButtons::cancel(this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    column->addLayout(sheetButtons::row({}, {cancel_}));
}

// ---- Annotation label editor -------------------------------------------------

QString annotationNote(const QString& text) { return text.trimmed(); }

// Tests the trimmed note, the same text that is saved: "  " cannot be saved, and " node 1 " is
// stored as "node 1".
bool canSaveAnnotation(const QString& text) { return !annotationNote(text).isEmpty(); }

AnnotationEditor::AnnotationEditor(Workspace& m, QWidget* parent) : QDialog(parent), m_(&m)
{
    setWindowTitle(QStringLiteral("Annotation"));
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Annotation"), this);
    title->setFont(workstationHeadlineFont());
    column->addWidget(title);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Annotation"));
    if (m.marks().annotationDraft()) field_->setText(m.marks().annotationDraft()->note);
    column->addWidget(field_);
    cancel_ = sheetButtons::cancel(this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = sheetButtons::confirm(QStringLiteral("Save"), this);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Repeats the test that enables the button, so a blank note does not reach the marks from
        // here.
        if (!canSaveAnnotation(field_->text())) return;
        if (m_) m_->marks().commitAnnotationDraft(annotationNote(field_->text()));
    });
    column->addLayout(sheetButtons::row({}, {cancel_, save_}));
    const auto follow = [this] { save_->setEnabled(canSaveAnnotation(field_->text())); };
    connect(field_, &QLineEdit::textChanged, this, follow);
    // The draft's note was set before the signal was connected, so the first state of the button
    // has to be worked out by hand.
    follow();
}

AnnotationPresenter::AnnotationPresenter(QWidget* parent) : QWidget(parent)
{
    letClicksThrough(*this);
    // The widget takes no room and serves only as the host that the sheet presenter gives the
    // editor as its parent.
    setFixedSize(0, 0);
    // The draft's id is the identity. A change within the same draft keeps the open editor and the
    // text typed so far, while a draft with another id replaces the editor.
    sheet_ = new SheetPresenter(*this, {
        .identity = [this]() -> std::optional<QString> {
            if (!m_ || !m_->marks().annotationDraft()) return std::nullopt;
            return m_->marks().annotationDraft()->id;
        },
        .make = [this](QWidget* host) -> QDialog* { return new AnnotationEditor(*m_, host); },
        .clear = [this] {
            // Runs when the user closes the editor. A sheet closed because the draft went away is
            // disconnected first and does not come through here.
            if (m_) m_->marks().annotationDraft.set(std::nullopt);
        },
    });
}

AnnotationEditor* AnnotationPresenter::editor() const { return qobject_cast<AnnotationEditor*>(sheet_->sheet()); }

void AnnotationPresenter::setModel(Workspace* m)
{
    if (m_ == m) return;
    disconnect(connection_);
    m_ = m;
    if (m) {
        connection_ = connect(m, &Workspace::changed, this, [this, m](const void* property) {
            // The signal carries the address of the property that changed. Only the draft's
            // address, or null, which names no property, needs a look at the sheet; other changes
            // are skipped.
            if (property == nullptr || property == &m->marks().annotationDraft) sheet_->refresh();
        });
    }
    // Signals report later changes only, so a draft already present in the new workspace opens its
    // editor here, and a null workspace closes an open one.
    sheet_->refresh();
}

}  // namespace cardenor
