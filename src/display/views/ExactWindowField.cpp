/*
 * A line edit with two states, resting text and number entry, switched by beginEditing() and
 * endEditing(). Focus and mouse events start an entry; Return goes through submit(), while Escape
 * and loss of focus end it without applying. The owner supplies text, limit and callbacks through
 * configure(), which may come at any time, also in the middle of an entry. Until the first
 * configure() no entry can start.
 */
#include "display/views/ExactWindowField.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "display/WindowNumberText.h"
#include "platform/views/Accessible.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

ExactWindowField::ExactWindowField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setFont(workstationFont(10));
    setToolTip(toolTipText);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(3, 0, 3, 0);
    // A click starts an entry; activating the window never does.
    setFocusPolicy(Qt::ClickFocus);
    applyLook();
}

void ExactWindowField::configure(Configuration configuration)
{
    // Label and locale do not count as a change of the resting look. During an entry the new
    // configuration is stored but the typed text stays; endEditing() shows the stored text later.
    const bool first = !configuration_;
    const bool changed = first || configuration_->display != configuration.display ||
                         configuration_->darkInk != configuration.darkInk;
    configuration_ = std::move(configuration);
    if (first) accessible::setLabel(*this, configuration_->label);
    // endEditing() doubles as the routine that puts the resting text and colours in place.
    if (!editing_ && changed) endEditing();
}

void ExactWindowField::beginEditing()
{
    if (editing_ || !configuration_) return;
    // Runs while editing_ is still false, so a configure() caused by the callback can still update
    // the resting text. The placeholder below is read from the configuration that holds
    // afterwards.
    if (configuration_->activate) configuration_->activate();
    if (!configuration_) return;
    editing_ = true;
    setPlaceholderText(exactEntryPlaceholder(configuration_->value, configuration_->locale));
    setText(QString());
    applyLook();
}

void ExactWindowField::endEditing()
{
    if (!configuration_) return;
    editing_ = false;
    setPlaceholderText(QString());
    applyLook();
    setText(configuration_->display);
    setCursorPosition(0);  // a narrow field shows the start of its text
}

void ExactWindowField::cancelEntry()
{
    if (hasFocus()) clearFocus();  // ends editing through focusOutEvent
    // Covers a field that has no focus, for example while its window is inactive, where no
    // focusOutEvent() would come.
    if (editing_) endEditing();
}

void ExactWindowField::applyLook()
{
    setReadOnly(!editing_);  // the resting text is not for typing into
    // Starting from the application's palette drops the transparent base and the ink that the
    // resting state had set.
    QPalette colours = QApplication::palette(this);
    if (editing_) {
        setAutoFillBackground(true);
    } else {
        setAutoFillBackground(false);
        colours.setColor(QPalette::Base, Qt::transparent);
        const bool dark = configuration_ && configuration_->darkInk;
        colours.setColor(QPalette::Text, dark ? Qt::black : Qt::white);
    }
    setPalette(colours);
}

void ExactWindowField::mousePressEvent(QMouseEvent* event)
{
    // Qt gives click focus before it delivers the press, so focusInEvent() may already have begun
    // the entry. selectOnPress_ tells that first press from later ones, which place the cursor as
    // usual.
    if (editing_ && !selectOnPress_) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    // The press that starts an entry selects the whole text.
    selectOnPress_ = false;
    if (!editing_) {
        activateWindow();
        setFocus(Qt::MouseFocusReason);
        beginEditing();
    }
    selectAll();
    event->accept();
}

void ExactWindowField::focusInEvent(QFocusEvent* event)
{
    const bool wasEditing = editing_;
    if (event->reason() != Qt::ActiveWindowFocusReason) beginEditing();
    if (!wasEditing && editing_ && event->reason() == Qt::MouseFocusReason) selectOnPress_ = true;
    QLineEdit::focusInEvent(event);
}

void ExactWindowField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Switching windows or opening a popup keeps the entry going.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    selectOnPress_ = false;
    if (editing_) endEditing();
}

void ExactWindowField::keyPressEvent(QKeyEvent* event)
{
    if (editing_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Accepting Return and Escape keeps them from a surrounding dialog, which would press its
        // default button or close.
        submit();
        event->accept();
        return;
    }
    if (editing_ && event->key() == Qt::Key_Escape) {
        cancelEntry();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ExactWindowField::submit()
{
    if (!configuration_) return;
    const ExactEntry entry = parseExactEntry(text(), configuration_->locale);
    switch (entry.kind) {
    case ExactEntry::Kind::empty: cancelEntry(); return;
    case ExactEntry::Kind::value: {
        // Copied first: applying can change the model, whose refresh calls configure() and
        // replaces the stored function while it is still running.
        const auto apply = configuration_->apply;
        if (apply) apply(entry.value);
        // Comes after the apply, so the resting text is taken from a configuration that may
        // already hold the new limit.
        cancelEntry();
        return;
    }
    case ExactEntry::Kind::invalid:
        QApplication::beep();
        selectAll();
        emit entryRefused();
        return;
    }
}

}  // namespace cardenor
