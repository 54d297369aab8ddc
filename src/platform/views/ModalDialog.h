#pragma once

#include <QDialog>
#include <QPointer>

#include <utility>

namespace cardenor {

// A dialog run in a nested event loop (`exec`), made on the heap and
// watched. While the loop runs, timers and other windows go on: the
// dialog's parent may close and delete it with its other children, which
// would delete a dialog on the stack (or the one inside Qt's static
// getters) a second time. `exec` answers Rejected when the dialog went, so
// an accepted dialog can still be read; the dialog goes with the holder.
template <typename Dialog>
class ModalDialog {
public:
    template <typename... Arguments>
    explicit ModalDialog(Arguments&&... arguments) : dialog_(new Dialog(std::forward<Arguments>(arguments)...))
    {
    }
    ~ModalDialog() { delete dialog_.data(); }
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    Dialog* get() const { return dialog_.data(); }
    Dialog* operator->() const { return dialog_.data(); }
    Dialog& operator*() const { return *dialog_; }
    // The dialog is still there (it may go with its parent during `exec`).
    explicit operator bool() const { return !dialog_.isNull(); }

    int exec()
    {
        if (!dialog_) return QDialog::Rejected;
        const int result = dialog_->exec();
        return dialog_ ? result : QDialog::Rejected;
    }

private:
    QPointer<Dialog> dialog_;
};

}  // namespace cardenor
