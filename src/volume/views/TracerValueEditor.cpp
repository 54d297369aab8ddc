/*
 * Edits one value as text: the field holds the draft, value_ the value in force. Leaving the field
 * reaches commitDraft() through focusChanged(); Return gives up the focus to take that same path,
 * and Escape restores value_ first so that nothing is left to commit. A Failure thrown by the
 * commit callback is kept in error_ and shown in an alert from the event loop.
 */
#include "volume/views/TracerValueEditor.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "core/Failure.h"
#include "platform/views/Accessible.h"

namespace cardenor {

// The editor's field: reports focus changes that mean leaving the field,
// and Escape.
class TracerDraftField : public QLineEdit {
public:
    TracerDraftField(TracerValueEditor& editor, QWidget* parent) : QLineEdit(parent), editor_(editor) {}

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        editor_.focusChanged(true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Switching windows or opening a popup, such as the field's context menu, does not count
        // as leaving. focused_ stays true and the draft is kept uncommitted.
        if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
        editor_.focusChanged(false);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            editor_.cancel();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            clearFocus();  // leaving the field commits
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    TracerValueEditor& editor_;
};

TracerValueEditor::TracerValueEditor(const QString& label, const QString& value, const QString& suffix,
                                     std::function<void(const QString&)> commit, QWidget* parent)
    : QWidget(parent), label_(label), value_(value), suffix_(suffix), commit_(std::move(commit))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* title = new QLabel(label, this);
    title->setTextFormat(Qt::PlainText);
    row->addWidget(title, 0, Qt::AlignVCenter);
    field_ = new TracerDraftField(*this, this);
    field_->setFixedWidth(fieldWidth);
    field_->setPlaceholderText(label);
    field_->setText(value);
    accessible::setLabel(*field_, QStringLiteral("Edit ") + label);
    row->addWidget(field_, 0, Qt::AlignVCenter);
    if (!suffix.isEmpty()) {
        auto* unit = new QLabel(suffix, this);
        unit->setTextFormat(Qt::PlainText);
        row->addWidget(unit, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString TracerValueEditor::draft() const { return field_->text(); }

QMessageBox* TracerValueEditor::alert() const { return alert_; }

void TracerValueEditor::setValue(const QString& value)
{
    if (value == value_) return;
    value_ = value;
    // While the user is typing only value_ changes; the draft is left alone until the field is
    // left or cancelled.
    if (!focused_) field_->setText(value);
}

void TracerValueEditor::focusChanged(bool focused)
{
    // The focus coming back from a popup or another window reports true a second time and is
    // ignored.
    if (focused == focused_) return;
    // Set before the commit, so that a setValue() arriving during it also updates the field.
    focused_ = focused;
    if (!focused) commitDraft();
}

void TracerValueEditor::cancel()
{
    // Must precede clearFocus(), which would otherwise commit the draft being cancelled.
    field_->setText(value_);
    field_->clearFocus();
    // In an inactive window no focus-out event follows, though focused_ is still true, so the
    // state is reset by hand.
    if (focused_) focusChanged(false);  // the field had no focus to lose
}

void TracerValueEditor::commitDraft()
{
    const QString typed = field_->text();
    // The draft is compared as typed but passed on trimmed, so "12 " over a value of "12" still
    // calls the callback with "12".
    if (typed == value_ || !commit_) return;
    try {
        commit_(typed.trimmed());
    } catch (const Failure& refusal) {
        // Copied because the exception is gone by the time the alert opens. Only Failure is
        // handled here; other exceptions pass through.
        error_ = QString::fromStdString(refusal.message());
        // The alert opens once the focus change that led here is over.
        QTimer::singleShot(0, this, &TracerValueEditor::showAlert);
    }
    // The value in force: a successful commit has already brought the new
    // one through setValue when the workspace told its views.
    field_->setText(value_);
}

void TracerValueEditor::showAlert()
{
    // A further refusal while an alert is open does not open a second one.
    if (!error_ || alert_) return;
    alert_ = new QMessageBox(QMessageBox::Warning, alertTitle, *error_, QMessageBox::Ok, this);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // Until the alert is closed the message stays set; clearing it keeps a late showAlert() from
    // repeating it.
    connect(alert_, &QMessageBox::finished, this, [this] { error_.reset(); });
    alert_->open();
}

}  // namespace cardenor
